/*
 * Hands compiled blocks from the compiling thread to a writer thread through a bounded queue.
 * addJitBlock() names the block, moves its listing records into a job, announces it to the
 * collector if listings are on, and queues it. The writer takes the jobs in order and does the
 * slow part: disassembling, writing the listing file and adding the perf map line. The destructor
 * queues a stop job and joins the writer, so jobs queued earlier are finished first.
 */
#include "dsp/jit/jitProfiling.h"

#include "base/profilerApi.h"
#include "base/threadUtils.h"
#include "dsp/core/disassembler.h"
#include "dsp/core/dsp.h"
#include "dsp/core/opcodes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace dsp56k
{
	JitProfiling::JitProfiling(DSP& _dsp) : JitProfiling(_dsp, Options{})
	{
	}

	JitProfiling::JitProfiling(DSP& _dsp, const Options& _options) : m_dsp(_dsp), m_listings(_options.listings)
	{
		if (m_listings)
		{
			const auto folder = std::filesystem::current_path() / "profiling_src";

			std::error_code ec;
			// create_directory also returns false when the folder already exists; only a set error
			// code is a failure.
			if (!std::filesystem::create_directory(folder, ec) && ec)
				throw std::filesystem::filesystem_error("create_directory", folder, ec);

			m_folder = folder.string();
		}

		if (!_options.perfMapPath.empty())
			m_perfMap = JitPerfMap::open(_options.perfMapPath);

		// Started last: the writer reads m_perfMap without a lock, and if a step above throws, no
		// running thread is left to be joined.
		m_writer = std::thread([this] { threadFunc(); });
	}

	JitProfiling::~JitProfiling()
	{
		Job stop;
		stop.stop = true;
		push(std::move(stop));
		if (m_writer.joinable())
			m_writer.join();
	}

	std::string JitProfiling::makeBlockName(const JitBlockRuntimeData& _block, const uint32_t _version)
	{
		const TWord start = _block.getStart();
		// The last address is inclusive: 3 words at 0x100 in version 1 give "000100-000102_1".
		const TWord last = start + _block.getSizeWords() - 1;

		char name[64];
		snprintf(name, sizeof(name), "%06x-%06x_%x", start, last, _version);

		std::string result = name;
		if (_block.info.endReason == JitBlockEndReason::LoopEnd)
			result += "_L";
		else if (_block.info.endReason == JitBlockEndReason::ProgramMemoryWrite)
			result += "_P";
		return result;
	}

	std::string JitProfiling::makePerfMapName(const std::string& _blockName, const std::string& _firstInstruction)
	{
		std::string name = "dsp " + _blockName;
		if (_firstInstruction.empty())
			return name;

		// the disassembler pads columns; one space reads better in a profiler's symbol column
		name += ": ";
		// Starts as true because the name already ends in a space, so leading blanks of the
		// instruction are dropped.
		bool space = true;
		for (const char c : _firstInstruction)
		{
			// The cast matters: isspace is undefined for negative char values other than EOF.
			const bool isSpace = std::isspace(static_cast<unsigned char>(c)) != 0;
			if (isSpace && !space)
				name += ' ';
			else if (!isSpace)
				name += c;
			space = isSpace;
		}
		if (!name.empty() && name.back() == ' ')
			name.pop_back();
		return name;
	}

	void JitProfiling::addJitBlock(JitBlockRuntimeData& _block)
	{
		const TWord start = _block.getStart();

		// A start address compiled again gets the next version number, which keeps the names and
		// listing files of its blocks apart. The map has no lock, so calls must not overlap.
		auto it = m_versions.find(start);
		uint32_t version = 1;
		if (it == m_versions.end())
			m_versions.emplace(start, 1);
		else
			version = ++it->second;

		std::string name = makeBlockName(_block, version);

		Job job;
		job.name = name;
		job.codeStart = reinterpret_cast<uint64_t>(_block.func);
		job.codeSize = _block.codeSize;
		// The block gives up its records here; from now on they are read from the job, by
		// announce() as well as by the writer.
		job.records = std::move(_block.listing);
		_block.listing.clear();

		if (m_listings)
		{
			job.path = m_folder + "/" + name + ".asm";
			announce(_block, name, job);
		}

		push(std::move(job));
	}

	void JitProfiling::announce(const JitBlockRuntimeData& _block, std::string& _name, Job& _job)
	{
		const auto& records = _job.records;

		// Line 1 is "<prolog>", record i starts at line L(i), the last line is "<epilog>"
		std::vector<LineNumberInfo> lines;
		if (!records.empty())
		{
			lines.reserve(records.size() + 2);
			lines.push_back({static_cast<unsigned int>(records.front().codeStart), 1});
			int32_t line = 2;
			for (const auto& r : records)
			{
				lines.push_back({static_cast<unsigned int>(r.codeEnd), static_cast<unsigned int>(line)});
				line += r.lines;
			}
			lines.push_back({static_cast<unsigned int>(records.back().codeEnd), static_cast<unsigned int>(line)});
		}

		iJIT_Method_Load method;
		method.method_id = iJIT_GetNewMethodID();
		method.method_name = _name.data();
		method.method_load_address = reinterpret_cast<void*>(_block.func);
		method.method_size = static_cast<unsigned int>(_block.codeSize);
		method.line_number_size = static_cast<unsigned int>(lines.size());
		method.line_number_table = lines.empty() ? nullptr : lines.data();
		method.class_id = 0;
		// The event structure takes mutable char pointers, hence a local string instead of a
		// literal.
		std::string className = "dsp56k::Jit";
		method.class_file_name = className.data();
		method.source_file_name = _job.path.data();

		if (method.method_id != 0)
			iJIT_NotifyEvent(iJVM_EVENT_TYPE_METHOD_LOAD_FINISHED, &method);
	}

	void JitProfiling::push(Job&& _job)
	{
		std::unique_lock lock(m_mutex);
		// A full queue makes the compiling thread wait for the writer instead of dropping a block.
		m_cvNotFull.wait(lock, [this] { return m_queue.size() < QueueSize; });
		m_queue.push_back(std::move(_job));
		m_cvNotEmpty.notify_one();
	}

	JitProfiling::Job JitProfiling::pop()
	{
		std::unique_lock lock(m_mutex);
		m_cvNotEmpty.wait(lock, [this] { return !m_queue.empty(); });
		// The job is moved out under the lock, so disassembly and file output run without holding
		// up push().
		Job job = std::move(m_queue.front());
		m_queue.pop_front();
		m_cvNotFull.notify_one();
		return job;
	}

	void JitProfiling::threadFunc()
	{
		setCurrentThreadName("jitSourceWriter");

		// The disassembler belongs to this thread alone and is set up once, before the first job
		// is taken.
		const Opcodes opcodes;
		Disassembler disasm(opcodes);
		disasm.addSymbols(m_dsp.memory());
		if (auto* px = m_dsp.getPeriph(0))
			px->setSymbols(disasm);
		if (auto* py = m_dsp.getPeriph(1))
			py->setSymbols(disasm);

		while (true)
		{
			Job job = pop();
			if (job.stop)
				break;
			if (!job.path.empty())
				writeListing(disasm, job);
			if (m_perfMap)
				writePerfMapLine(disasm, job);
		}
	}

	void JitProfiling::writeListing(Disassembler& _disasm, const Job& _job) const
	{
		// A listing that cannot be written is skipped; the queue keeps draining until the stop job
		std::ofstream out(_job.path, std::ios::out | std::ios::trunc);
		if (!out.is_open())
			return;

		out << "<prolog>" << std::endl;
		for (const auto& r : _job.records)
		{
			// Records without a DSP address carry a text instead of an instruction and take one
			// line.
			if (r.pc == Jit::InvalidAddress)
			{
				out << '<' << r.text << '>' << std::endl;
				continue;
			}
			std::string text;
			_disasm.disassemble(text, r.opcode, r.next, r.pc);
			out << text << std::endl;
			// The second line shows the following word disassembled by itself, as if an
			// instruction stood at pc + 1.
			if (r.lines > 1)
			{
				std::string repeated;
				_disasm.disassemble(repeated, r.next, 0, r.pc + 1);
				out << repeated << std::endl;
			}
		}
		out << "<epilog>" << std::endl;
		out.close();
	}

	void JitProfiling::writePerfMapLine(Disassembler& _disasm, const Job& _job) const
	{
		if (!_job.codeStart || !_job.codeSize)
			return;

		std::string first;
		// Skips records without a DSP address; if no other is found, the name stays without an
		// instruction.
		const auto it = std::find_if(_job.records.begin(), _job.records.end(), [](const JitListingRecord& _r) { return _r.pc != Jit::InvalidAddress; });
		if (it != _job.records.end())
			_disasm.disassemble(first, it->opcode, it->next, it->pc);

		m_perfMap->add(_job.codeStart, _job.codeSize, makePerfMapName(_job.name, first));
	}
}
