#pragma once

#include "dsp/core/executionEngine.h"
#include "dsp/core/types.h"
#include "dsp/jit/jitTypes.h"

#include <asmjit/core/api-config.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

ASMJIT_BEGIN_NAMESPACE
class JitRuntime;
ASMJIT_END_NAMESPACE

namespace dsp56k
{
	class JitBlockChain;
	class JitProfiling;
	struct JitBlockRuntimeData;
	struct JitBlockInfo;
	struct JitCompileUnit;

	// Options of the recompiler. Copied into every block; per-address overrides through getBlockConfig.
	struct JitConfig
	{
		bool aguBitReverse = false;
		bool aguMultiWrapRuntime = true;
		bool cacheSingleOpBlocks = true;
		bool linkBlocks = true;
		bool nopMarkers = false;
		bool dynamicPeripheralAddressing = false;
		uint32_t maxInstructionsPerBlock = 0;
		bool memoryWritesViaHostCall = false;
		bool sixteenBitMode = false;
		uint32_t maxDoIterations = 0;
		bool dynamicFastInterrupts = false;
		// asmjit's intermediate and assembler validation of every compiled block; on in Debug builds
#ifdef NDEBUG
		bool asmjitValidation = false;
#else
		bool asmjitValidation = true;
#endif
		// Logs the host code of every compiled block (also asked for by AsmJitLogger::EnvironmentVariable)
		bool listBlocks = false;
		bool debugDynamicPeripheralAddressing = false;
		std::function<std::optional<JitConfig>(TWord _address)> getBlockConfig;
	};

	// The processor settings compiled code is specialised on: the addressing mode of M0..M7 in bits
	// 0..15 and SR's S0, S1, SC, RM and SM shifted up by 8.
	class JitDspMode
	{
	public:
		static constexpr TWord SrKeyMask = 0x302C00;

		JitDspMode() = default;
		explicit JitDspMode(TWord _key) : m_key(_key) {}

		// From the low 16 bits of each Mn and SR.
		static JitDspMode calc(const TWord* _m, TWord _sr);
		static JitDspMode calc(const DSP& _dsp);

		static uint32_t addressingModeOf(TWord _m);

		TWord key() const { return m_key; }
		uint32_t getAddressingMode(uint32_t _n) const { return (m_key >> (_n << 1)) & 3; }
		TWord getSR() const { return (m_key >> 8) & 0xFFFF00; }
		TWord testSR(uint32_t _bit) const { return getSR() & (1u << _bit); }

		bool operator==(const JitDspMode& _other) const { return m_key == _other.m_key; }
		bool operator!=(const JitDspMode& _other) const { return m_key != _other.m_key; }

	private:
		TWord m_key = 0;
	};

	// The recompiler's manager: owns the code runtime, one block chain per mode key and everything
	// that outlives a single block. Lives inside the DSP object (DspUnit) at a fixed distance from
	// its register block, which compiled code derives from the manager's address.
	class Jit final : public IExecutionEngine
	{
	public:
		static constexpr TWord InvalidAddress = 0xFFFFFFFF;

		// Block chains kept at most: the current one and the ones of the modes used most recently.
		// Each holds tables as long as P memory, so a program that visits ever new modes would
		// otherwise grow without end; the chain of a mode left longer ago is released and made
		// again if the mode comes back.
		static constexpr size_t MaxChains = 8;

		explicit Jit(DSP& _dsp);
		~Jit() override;

		Jit(const Jit&) = delete;
		Jit& operator=(const Jit&) = delete;

		DSP& dsp() const { return m_dsp; }
		asmjit::JitRuntime& getRuntime() const { return *m_runtime; }

		Jit* entryArgument() override { return this; }

		// Recomputes the mode key and makes its chain current; publishes its entry table.
		void checkModeChange() override;

		// The P word at _address has a new value.
		void notifyProgramMemWrite(TWord _address) override;

		// A P word from the external start on changed through X or Y (also from inside compiled
		// code or a peripheral it called): the blocks made of it are released at the next dispatch,
		// which the DSP's emptied entry table sends through applyDeferredReleases.
		void notifySharedDataWrite(TWord _address) override;
		// Releases what notifySharedDataWrite left and publishes the entry table again; false when nothing was left
		bool applyDeferredReleases() override;
		// A block of _count words from _start was compiled
		void noteCompiledWords(TWord _start, TWord _count);
		JitSharedPCode& getSharedPCode() { return m_sharedPCode; }
		// The record of a constant-address peripheral read that compiled code passes to the read
		// helper; made once per set, address and instruction, kept as long as the manager
		const JitPeriphReadSite* getPeriphReadSite(IPeripherals* const* _set, TWord _address, TWord _instruction);
		// Next to the registers (the manager lies at a fixed distance from them): compiled code reads it through r8
		const JitCcrTables& getCcrTables() const { return m_ccrTables; }
		// LC where a self-looping block entered its loop's second copy: its exits count the
		// iterations of that copy from it (blocks never run inside each other)
		uint32_t* getLoopEntryCount() { return &m_loopEntryCount; }
		// The lowest and the last address of Rn's modulo buffer where a self-looping block's second
		// copy steps Rn inside it: {base, last} per address register
		uint32_t* getLoopModuloBounds(const uint32_t _rrr) { return &m_loopModuloBounds[_rrr * 2]; }
		// LC where the run of a self-looping block's iterations that no modulo wrap interrupts ends
		uint32_t* getLoopSegmentEnd() { return &m_loopSegmentEnd; }

		// Runs the current chain's block at _address and handles the P write it made.
		void runWithProgramWriteCheck(TWord _address);
		void checkPendingPWrite(TWord _address);

		void reset();

		JitConfig getConfig(TWord _address) const;
		const JitConfig& getConfig() const { return m_config; }
		void setConfig(const JitConfig& _config) { m_config = _config; }

		// Test seam: a block starting where this returns true fails to compile as if its code could
		// not be generated, so that what follows a failure can be checked without a program that
		// really fails (the emitters compile every instruction)
		void setInjectedCompileFailure(std::function<bool(TWord _start)> _fails) { m_injectedCompileFailure = std::move(_fails); }
		bool isCompileFailureInjected(const TWord _start) const { return m_injectedCompileFailure && m_injectedCompileFailure(_start); }

		JitCompileUnit* acquireCompileUnit(TWord _address);
		void releaseCompileUnit(JitCompileUnit* _unit);
		JitBlockRuntimeData* acquireRuntimeData();
		void releaseRuntimeData(JitBlockRuntimeData* _record);
		// Records handed out and not yet back in the pool: the chains' tables must name every one
		size_t getLiveRuntimeDataCount() const { return m_liveRuntimeData; }

		void registerLoop(TWord _doAddress, TWord _loopEndPlusOne);
		void unregisterLoop(TWord _doAddress);
		void registerLoop(const JitBlockInfo& _info);
		void unregisterLoop(const JitBlockInfo& _info);
		// Drops the loops kept for the DSP running them once it has left them
		void forgetEndedLoops();

		// Reports every distinct block record of every chain once per run of addresses.
		void enumerateBlocks(const std::function<void(TWord _key, const JitBlockRuntimeData& _block)>& _func) const;
		void reportCompiledBlocks(IDspDebugger& _debugger) const override;

		JitBlockChain* getCurrentChain() const { return m_currentChain; }
		// Free compile units; the last one holds the code of the last compiled block until it is reused
		const std::vector<JitCompileUnit*>& getCompileUnitPool() const { return m_compileUnitPool; }
		JitBlockChain* getChain(TWord _key) const;
		const std::unordered_map<TWord, std::unique_ptr<JitBlockChain>>& getChains() const { return m_chains; }
		const std::set<TWord>& getVolatilePAddresses() const { return m_volatilePAddresses; }
		const std::map<TWord, TWord>& getLoopEnds() const { return m_loopEnds; }
		const std::set<TWord>& getLoopEndSet() const { return m_loopEndSet; }
		JitProfiling* getProfiler() const { return m_profiler.get(); }
		uint64_t getHighestWrittenPAddress() const { return m_highestWrittenPAddress; }

		// The two words compiled code writes after changing a P word: address, then value.
		TWord* getPendingPWrite() { return m_pendingPWrite; }
		TWord getPendingPWriteAddress() const { return m_pendingPWrite[0]; }

		// Distance from this object to the DSP's register block, as compiled code addresses it.
		int32_t getRegBlockOffset() const { return m_regBlockOffset; }

		// Called by a chain whose entry table moved or grew while it is current.
		void publishEntries(JitBlockChain& _chain);

		// Number of P words; entry table slots at or above it get the DSP's out-of-range handler.
		TWord getPSize() const;
		TWord readP(TWord _address) const;
		// The highest address the entry tables cover for a written address (never beyond P)
		TWord tableCover(uint64_t _address) const;
		static JitEntry getOutOfRangeEntry();
		// The entry function of addresses outside P memory: the DSP idles there
		static void DSP56K_JIT_CALL execPcOutOfRange(Jit* _jit, TWord _pc) noexcept;

		// Logs once per address that a word decodes to nothing and is not compiled
		void reportUndecodableWord(TWord _address, TWord _word);
		// Logs once per address that an instruction has no emitter yet
		void reportUncompiledInstruction(TWord _address, const char* _name);

	private:
		void noteRecentKey(TWord _key);
		void releaseChain(TWord _key);
		void collectChangedCompiledWords(std::set<TWord>& _changed) const;
		void markVolatileIfCompiled(TWord _address);
		void handlePWrite(TWord _address);
		bool loopRunning(TWord _doAddress, TWord _loopEndPlusOne) const;
		void eraseLoop(TWord _doAddress);

		DSP& m_dsp;
		std::unique_ptr<asmjit::JitRuntime> m_runtime;
		std::unordered_map<TWord, std::unique_ptr<JitBlockChain>> m_chains;
		std::vector<TWord> m_recentKeys;	// the keys of m_chains, least recently current first
		JitBlockChain* m_currentChain = nullptr;
		std::set<TWord> m_volatilePAddresses;
		std::map<TWord, TWord> m_loopEnds;
		std::set<TWord> m_loopEndSet;
		std::set<TWord> m_runningLoops;	// DO addresses kept in m_loopEnds after their blocks went
		std::unique_ptr<JitProfiling> m_profiler;
		std::vector<JitCompileUnit*> m_compileUnitPool;
		std::vector<JitBlockRuntimeData*> m_runtimeDataPool;
		size_t m_liveRuntimeData = 0;
		JitConfig m_config;
		std::function<bool(TWord)> m_injectedCompileFailure;
		uint64_t m_highestWrittenPAddress = 0;
		TWord m_pendingPWrite[2] = {InvalidAddress, 0};
		JitSharedPCode m_sharedPCode;
		std::map<std::tuple<const void*, TWord, TWord>, JitPeriphReadSite> m_periphReadSites;
		JitCcrTables m_ccrTables;
		uint32_t m_loopEntryCount = 0;
		uint32_t m_loopModuloBounds[16] = {};
		uint32_t m_loopSegmentEnd = 0;
		std::set<TWord> m_deferredReleases;		// a loop that never returns may write one word again and again
		int32_t m_regBlockOffset = 0;
		std::set<TWord> m_reportedUndecodable;
		std::set<TWord> m_reportedUncompiled;
	};

	// Six lower-case hexadecimal digits with leading zeros, the form of addresses in log lines
	std::string jitHex6(TWord _value);
}
