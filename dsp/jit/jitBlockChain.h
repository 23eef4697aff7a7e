#pragma once

#include "dsp/core/types.h"
#include "dsp/jit/jit.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dsp56k
{
	struct JitBlockRuntimeData;
	class AsmJitLogger;
	class AsmJitErrorHandler;

	// The compiled code of one mode key: per P address the block that covers it, a cache of released
	// one-instruction blocks and the entry function the DSP calls there.
	class JitBlockChain
	{
	public:
		struct Entry
		{
			JitBlockRuntimeData* block = nullptr;
			std::unique_ptr<std::map<uint64_t, JitBlockRuntimeData*>> singleOpCache;
		};

		// Blocks compiled inside the compilation of another one (to link to them), at most
		static constexpr size_t MaxNestedCompiles = 32;

		// Instructions and cycles a step adds while the block at the program counter cannot be compiled
		static constexpr uint32_t IdleInstructionsOnFailure = 32;

		JitBlockChain(Jit& _jit, TWord _key, TWord _addressToCover);
		~JitBlockChain();

		JitBlockChain(const JitBlockChain&) = delete;
		JitBlockChain& operator=(const JitBlockChain&) = delete;

		Jit& getJit() const { return m_jit; }
		TWord getKey() const { return m_key; }
		JitDspMode getMode() const { return JitDspMode(m_key); }

		void exec(TWord _address, bool _run);
		JitBlockRuntimeData* emit(TWord _address);
		void occupy(JitBlockRuntimeData* _record);
		void unoccupy(JitBlockRuntimeData* _record);
		void release(JitBlockRuntimeData* _record);
		void destroy(JitBlockRuntimeData* _record);

		JitBlockRuntimeData* getChildBlock(JitBlockRuntimeData* _parent, TWord _address, bool _allowCreate);

		bool isCurrentEntry(TWord _address) const;
		bool isBeingEmitted(const JitBlockRuntimeData* _record) const;
		// The record of the block being emitted or installed at the address, or null
		const JitBlockRuntimeData* getRecordStartingAt(TWord _address) const;
		// Being emitted, but a block it jumps into was released: it is never installed
		bool isStale(const JitBlockRuntimeData* _record) const { return m_staleEmits.count(_record) != 0; }

		// Distinct records the chain holds: installed, cached, being emitted or stale
		size_t countRecords() const;

		bool ensureSize(TWord _n);
		bool ensureCacheSize(TWord _n);
		bool ensureFuncSize(TWord _n);

		// The block covering the address, or null (also outside the tables)
		JitBlockRuntimeData* getBlock(TWord _address) const
		{
			return _address < m_entries.size() ? m_entries[_address].block : nullptr;
		}

		void releaseAt(TWord _address);
		void releaseAtIfNotStart(TWord _address);

		const std::vector<Entry>& getEntries() const { return m_entries; }
		const std::vector<JitEntry>& getFuncs() const { return m_funcs; }
		JitEntry* getFuncsPtr() { return m_funcs.data(); }
		size_t getFuncsSize() const { return m_funcs.size(); }
		uint64_t getCodeBytes() const { return m_codeBytes; }

		AsmJitLogger* getLogger() const { return m_logger.get(); }
		AsmJitErrorHandler* getErrorHandler() const { return m_errorHandler.get(); }


		// The log line of a code addition the runtime refused
		static std::string formatRuntimeError(uint32_t _error, TWord _pc);

		// Entry functions: all act on the manager's current chain
		static void DSP56K_JIT_CALL entryCompile(Jit* _jit, TWord _pc) noexcept;
		static void DSP56K_JIT_CALL entryInsideBlock(Jit* _jit, TWord _pc) noexcept;
		static void DSP56K_JIT_CALL entryRunCheckMode(Jit* _jit, TWord _pc) noexcept;
		static void DSP56K_JIT_CALL entryRunCheckPWrite(Jit* _jit, TWord _pc) noexcept;
		static void DSP56K_JIT_CALL entryRunCheckPWriteAndMode(Jit* _jit, TWord _pc) noexcept;
		static void DSP56K_JIT_CALL entryRunViaRecord(Jit* _jit, TWord _pc) noexcept;

	private:
		static TWord newTableSize(TWord _n) { return (_n + 0x10000) & ~0xFFFFu; }
		JitEntry fillEntry(TWord _address) const;
		JitEntry startEntry(const JitBlockRuntimeData& _record) const;
		void destroySingleOpCaches();
		void setErrorRecord(JitBlockRuntimeData* _record);
		void releaseOne(JitBlockRuntimeData* _record, bool _mayCache);
		void destroyCachedChildrenOf(TWord _parentAddress, TWord _childStart);
		static bool jumpsInto(const JitBlockRuntimeData& _parent, TWord _parentAddress, TWord _childStart);
		bool isEmitting(const JitBlockRuntimeData* _record) const;
		bool overlapsEmitting(const JitBlockRuntimeData& _record) const;

		Jit& m_jit;
		const TWord m_key;
		std::vector<Entry> m_entries;
		std::vector<JitEntry> m_funcs;
		std::map<TWord, JitBlockRuntimeData*> m_emitting;
		std::set<const JitBlockRuntimeData*> m_staleEmits;	// being emitted, but a block they jump into was released
		std::unique_ptr<AsmJitLogger> m_logger;
		std::unique_ptr<AsmJitErrorHandler> m_errorHandler;
		const bool m_listingFromEnvironment;
		uint64_t m_codeBytes = 0;
		std::set<TWord> m_failedAddresses;		// start addresses whose last compile failed
	};
}
