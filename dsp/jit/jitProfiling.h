#pragma once

#include "dsp/core/types.h"
#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/jitPerfMap.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dsp56k
{
	class Disassembler;

	// Announces compiled blocks to an attached JIT profiler and writes a listing per block, and/or
	// names them in perf's JIT map
	class JitProfiling
	{
	public:
		static constexpr size_t QueueSize = 128;

		struct Options
		{
			bool listings = true;		// announcements and listing files for an attached collector
			std::string perfMapPath;	// empty: no perf map
		};

		explicit JitProfiling(DSP& _dsp);
		JitProfiling(DSP& _dsp, const Options& _options);
		~JitProfiling();

		JitProfiling(const JitProfiling&) = delete;
		JitProfiling& operator=(const JitProfiling&) = delete;

		void addJitBlock(JitBlockRuntimeData& _block);

		const std::string& getFolder() const { return m_folder; }
		const JitPerfMap* getPerfMap() const { return m_perfMap.get(); }

		// "%06x-%06x_%x" of start, last address and version, with "_L" for a loop end, "_P" for a P write
		static std::string makeBlockName(const JitBlockRuntimeData& _block, uint32_t _version);

		// The perf map's symbol of a block: "dsp " + the block name + ": " + its first instruction
		static std::string makePerfMapName(const std::string& _blockName, const std::string& _firstInstruction);

	private:
		struct Job
		{
			bool stop = false;
			std::string path;		// empty: no listing file
			std::string name;
			uint64_t codeStart = 0;
			uint64_t codeSize = 0;
			std::vector<JitListingRecord> records;
		};

		// Line table and announcement to the collector
		void announce(const JitBlockRuntimeData& _block, std::string& _name, Job& _job);
		void push(Job&& _job);
		Job pop();
		void threadFunc();
		void writeListing(Disassembler& _disasm, const Job& _job) const;
		void writePerfMapLine(Disassembler& _disasm, const Job& _job) const;

		DSP& m_dsp;
		std::map<TWord, uint32_t> m_versions;

		// A bounded hand-over from the compiling thread to the writer
		std::mutex m_mutex;
		std::condition_variable m_cvNotFull;
		std::condition_variable m_cvNotEmpty;
		std::deque<Job> m_queue;

		const bool m_listings;
		std::string m_folder;
		std::shared_ptr<JitPerfMap> m_perfMap;
		std::thread m_writer;
	};
}
