#pragma once

#include "dsp/core/types.h"
#include "dsp/jit/jitBlockRuntimeData.h"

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
	// Announces compiled blocks to an attached JIT profiler and writes a listing per block
	class JitProfiling
	{
	public:
		static constexpr size_t QueueSize = 128;

		explicit JitProfiling(DSP& _dsp);
		~JitProfiling();

		JitProfiling(const JitProfiling&) = delete;
		JitProfiling& operator=(const JitProfiling&) = delete;

		void addJitBlock(JitBlockRuntimeData& _block);

		const std::string& getFolder() const { return m_folder; }

		// "%06x-%06x_%x" of start, last address and version, with "_L" for a loop end, "_P" for a P write
		static std::string makeBlockName(const JitBlockRuntimeData& _block, uint32_t _version);

	private:
		struct Job
		{
			std::string path;
			std::vector<JitListingRecord> records;
		};

		void push(Job&& _job);
		Job pop();
		void threadFunc();

		DSP& m_dsp;
		std::map<TWord, uint32_t> m_versions;

		// A bounded hand-over from the compiling thread to the writer
		std::mutex m_mutex;
		std::condition_variable m_cvNotFull;
		std::condition_variable m_cvNotEmpty;
		std::deque<Job> m_queue;

		std::string m_folder;
		std::thread m_writer;
	};
}
