#include "dsp/jit/jitProfiling.h"

#include "base/profilerApi.h"
#include "base/threadUtils.h"
#include "dsp/core/disassembler.h"
#include "dsp/core/dsp.h"
#include "dsp/core/opcodes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace dsp56k
{
	JitProfiling::JitProfiling(DSP& _dsp) : m_dsp(_dsp)
	{
		const auto folder = std::filesystem::current_path() / "profiling_src";

		std::error_code ec;
		if (!std::filesystem::create_directory(folder, ec) && ec)
			throw std::filesystem::filesystem_error("create_directory", folder, ec);

		m_folder = folder.string();
		m_writer = std::thread([this] { threadFunc(); });
	}

	JitProfiling::~JitProfiling()
	{
		push(Job{});
		if (m_writer.joinable())
			m_writer.join();
	}

	std::string JitProfiling::makeBlockName(const JitBlockRuntimeData& _block, const uint32_t _version)
	{
		const TWord start = _block.getStart();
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

	void JitProfiling::addJitBlock(JitBlockRuntimeData& _block)
	{
		const TWord start = _block.getStart();

		auto it = m_versions.find(start);
		uint32_t version = 1;
		if (it == m_versions.end())
			m_versions.emplace(start, 1);
		else
			version = ++it->second;

		std::string name = makeBlockName(_block, version);
		std::string path = m_folder + "/" + name + ".asm";

		Job job;
		job.path = path;
		job.records = std::move(_block.listing);
		_block.listing.clear();

		// Line 1 is "<prolog>", record i starts at line L(i), the last line is "<epilog>"
		std::vector<LineNumberInfo> lines;
		if (!job.records.empty())
		{
			lines.reserve(job.records.size() + 2);
			lines.push_back({static_cast<unsigned int>(job.records.front().codeStart), 1});
			int32_t line = 2;
			for (const auto& r : job.records)
			{
				lines.push_back({static_cast<unsigned int>(r.codeEnd), static_cast<unsigned int>(line)});
				line += r.lines;
			}
			lines.push_back({static_cast<unsigned int>(job.records.back().codeEnd), static_cast<unsigned int>(line)});
		}

		iJIT_Method_Load method;
		method.method_id = iJIT_GetNewMethodID();
		method.method_name = name.data();
		method.method_load_address = reinterpret_cast<void*>(_block.func);
		method.method_size = static_cast<unsigned int>(_block.codeSize);
		method.line_number_size = static_cast<unsigned int>(lines.size());
		method.line_number_table = lines.empty() ? nullptr : lines.data();
		method.class_id = 0;
		std::string className = "dsp56k::Jit";
		method.class_file_name = className.data();
		method.source_file_name = path.data();

		if (method.method_id != 0)
			iJIT_NotifyEvent(iJVM_EVENT_TYPE_METHOD_LOAD_FINISHED, &method);

		push(std::move(job));
	}

	void JitProfiling::push(Job&& _job)
	{
		std::unique_lock lock(m_mutex);
		m_cvNotFull.wait(lock, [this] { return m_queue.size() < QueueSize; });
		m_queue.push_back(std::move(_job));
		m_cvNotEmpty.notify_one();
	}

	JitProfiling::Job JitProfiling::pop()
	{
		std::unique_lock lock(m_mutex);
		m_cvNotEmpty.wait(lock, [this] { return !m_queue.empty(); });
		Job job = std::move(m_queue.front());
		m_queue.pop_front();
		m_cvNotFull.notify_one();
		return job;
	}

	void JitProfiling::threadFunc()
	{
		setCurrentThreadName("jitSourceWriter");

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
			if (job.path.empty())
				break;

			// A listing that cannot be written is skipped; the queue keeps draining until the stop job
			std::ofstream out(job.path, std::ios::out | std::ios::trunc);
			if (!out.is_open())
				continue;

			out << "<prolog>" << std::endl;
			for (const auto& r : job.records)
			{
				if (r.pc == Jit::InvalidAddress)
				{
					out << '<' << r.text << '>' << std::endl;
					continue;
				}
				std::string text;
				disasm.disassemble(text, r.opcode, r.next, r.pc);
				out << text << std::endl;
				if (r.lines > 1)
				{
					std::string repeated;
					disasm.disassemble(repeated, r.next, 0, r.pc + 1);
					out << repeated << std::endl;
				}
			}
			out << "<epilog>" << std::endl;
			out.close();
		}
	}
}
