#pragma once

#include "dsp/core/types.h"
#include "dsp/jit/jit.h"
#include "dsp/jit/jitBlockChain.h"
#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/jitEmitContext.h"
#include "dsp/jit/jitEmitter.h"
#include "dsp/jit/jitStackHelper.h"

#include <asmjit/x86.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace dsp56k
{
	class Opcodes;

	// The block emitter: analysis, emission and linking on top of the emit context. One per
	// compile unit, reused from compile to compile.
	class JitBlock final : public JitEmitContext
	{
	public:
		JitBlock(JitEmitter& _asm, Jit& _jit, TWord* _pendingPWriteAddress, const JitConfig& _config);
		~JitBlock() override;

		// Prepares the block for the next compile with a fresh emitter and configuration
		void reset(JitEmitter& _asm, const JitConfig& _config);

		bool emit(JitBlockRuntimeData& _record, JitBlockChain* _chain, TWord _start, const std::vector<JitBlockChain::Entry>& _entries,
			const std::set<TWord>& _volatileP, const std::map<TWord, TWord>& _loopEnds, const std::set<TWord>& _loopEndSet, bool _profiling);

		JitEmitter& asm_() const { return *m_asm; }
		DSP& dsp() const { return m_dsp; }
		Jit& jit() const { return m_jit; }
		const Opcodes& opcodes() const;
		const JitConfig& getConfig() const { return m_config; }
		JitBlockChain* getChain() const { return m_chain; }
		JitBlockRuntimeData* currentRecord() const { return m_currentRecord; }
		TWord* pendingPWriteAddress() const { return m_pendingPWriteAddress; }
		// The address after the block that its start set PC to, until an instruction changes PC;
		// Jit::InvalidAddress where PC got no such constant
		TWord fallThroughPc() const { return m_fallThroughPc; }
		TWord takeBackFallThroughPc() override;
		void putBackFallThroughPc() override;

		void setModeKeyPointer(const TWord* _key) { m_modeKeyPointer = _key; }

		bool getModeKey(TWord& _key) const override;
		// Two mode bits of Mn from the chain's key (or the key pointer); -1 without a key
		int32_t getAddressingMode(uint32_t _n) const { return getAddressingModeOf(_n); }

		bool sixteenBitMode() const override { return m_config.sixteenBitMode; }
		bool memoryWritesViaHostCall() const override { return m_config.memoryWritesViaHostCall; }
		void emitDirtyCcrUpdate(JitBlockRuntimeData* _runtimeData) override;

		// 64-bit add of an immediate or a 64-bit host register to a counter of the register block
		void addToDspCounter(const asmjit::Imm& _value, const JitRegField& _counter);
		void addToDspCounter(const JitGp& _value, const JitRegField& _counter);
		void addToInstructionCounter(const asmjit::Imm& _value) { addToDspCounter(_value, jitRegFields::instructions); }
		void addToCycleCounter(const asmjit::Imm& _value) { addToDspCounter(_value, jitRegFields::cycles); }
		void addToInstructionCounter(const JitGp& _value) { addToDspCounter(_value, jitRegFields::instructions); }
		void addToCycleCounter(const JitGp& _value) { addToDspCounter(_value, jitRegFields::cycles); }

		static JitVectorMode vectorModeFor(TWord _start, const JitConfig& _config);
		JitVectorMode getVectorMode() const { return m_vectorMode; }

		// The accumulator (0 A, 1 B) that the second copy of a self-loop keeps scaled, its 56 bits
		// in bits 63..8 of its host register, or -1. Only MPY and MAC of the register forms use it
		// there: each adds its product with one 64-bit add whose overflow is the DSP's V; the
		// exits build the pending CCR from the last product.
		int32_t scaledLoopAccumulator() const { return m_scaledAccumulator; }
		// The last product, in _product from here on: the exits read it there when nothing
		// before them changes that register, or from xmm0, where it is copied here otherwise
		void noteScaledProduct(bool _subtracted, const asmjit::x86::Gpq& _product);
		// Where the second copy of a self-loop finds the base and the last address of Rn's modulo
		// buffer when it has checked on entry that Rn lies inside it and only (Rn)+ of X:Y moves
		// change Rn in the body: Rn+1 is then Rn past the last address, the base at it
		bool loopModuloBounds(TWord _rrr, asmjit::x86::Mem& _base, asmjit::x86::Mem& _last);
		// In a copy that runs only iterations in which Rn does not reach its last address, (Rn)+
		// is a plain increment
		bool loopModuloPlainStep(const TWord _rrr) const { return (m_loopModuloPlain >> _rrr) & 1; }

	private:
		struct Links
		{
			JitBlockRuntimeData* target = nullptr;
			JitBlockRuntimeData* next = nullptr;
			// The block may leave elsewhere than into next (a DO whose count may skip the body):
			// next is entered only when PC is its start
			bool nextIfPc = false;
		};

		// Whether a block may go round a loop inside itself: the dispatcher's idle test applies
		bool canLoopInsideBlock() const;
		bool canBranchToItself(const JitBlockInfo& _info, TWord _start) const;
		Links linkAfterBranchToItself(JitBlockRuntimeData& _record, TWord _next);
		void emitBranchToItself(const asmjit::Label& _loopBegin, const JitGp& _pcCopy, TWord _start);
		bool takeBackBranchToStart(const JitGp& _pcCopy, TWord _start, std::vector<asmjit::LabelNode*>& _labels);
		bool canLoopBackByItself(const JitBlockRuntimeData& _record) const;
		const JitBlockRuntimeData* loopBodyStartRecord(TWord _loopEndPlusOne) const;
		void emitFrameHandOverAtLoopBack(const JitBlockRuntimeData& _loopStart);
		void emitLoopBackDispatch(const JitGp& _pcCopy, TWord _after, const JitBlockRuntimeData* _loopStart, const asmjit::Label& _loopBegin);
		// Jumps to _notIdle unless the dispatcher's next step would only call a block again: the
		// peripheral hook is the current hook and the peripherals are not due. Given _idle, it
		// jumps there when idle and falls through when the last test fails.
		void emitDispatcherIdleTest(const asmjit::Label& _notIdle, const asmjit::Label& _idle = asmjit::Label());
		// Emits the words from _fromWord up to _toWord (all by default); returns how many it emitted
		uint32_t emitInstructions(JitBlockRuntimeData& _record, TWord _start, uint32_t& _loopFlags, bool _profiling, uint32_t _fromWord = 0, uint32_t _toWord = ~0u);
		void emitPollLoop(JitBlockRuntimeData& _record, TWord _start, const asmjit::Label& _loopBegin, asmjit::BaseNode* _counterPosition, JitPushPosition& _pushPosition, bool _profiling);
		bool leavePollForIdleTest(const JitGp& _pc, TWord _start, const asmjit::Label& _loopBegin, const asmjit::Label& _pollExit);
		Links link(JitBlockRuntimeData& _record, TWord _start, uint32_t _wordsEmitted, bool _selfLoop, uint32_t _loopFlags);
		// Where a self-looping block leaves its loop
		struct LoopExit
		{
			asmjit::Label label;
			JitDspRegCache::State state;
			uint32_t ccrDirty = 0;
			TWord pc = 0;
			bool doEnd = false;		// the loop ends here: the stack entry of the DO goes
			bool setPc = true;
			// how the counters learn of the iterations before this exit
			enum Counting : uint8_t { CountedPerIteration, CountedFromLc, CountedFromLcPlusOne };
			Counting countedIterations = CountedPerIteration;
			int32_t scaledAccumulator = -1;		// left scaled by the second copy: normalised here
			bool scaledSubtracted = false;		// the last product was subtracted from it
			int32_t productReg = -1;			// the host register of the last product, or -1: xmm0
		};

		// What the poll loop's second copy counts: the poll on every pass, the rest once through
		struct PollPass
		{
			uint32_t pollWords = 0;
			int32_t pollInstructions = 0;
			uint32_t pollCycles = 0;
			int32_t restInstructions = 0;
			uint32_t restCycles = 0;
			bool restReadsPc = false;
		};
		void keepAcrossHostCalls();
		static bool leavesLoopRegistersAlone(const JitBlockInfo& _info);
		void emitPollLoopEndAgain(JitBlockRuntimeData& _record, TWord _after, std::vector<LoopExit>& _exits);
		bool emitPollLoopAgain(JitBlockRuntimeData& _record, TWord _start, const PollPass& _pass, std::vector<LoopExit>& _exits);

		void emitLoopEnd(JitBlockRuntimeData& _record, TWord _end, bool _profiling);
		bool pcStillFallThrough(const JitGp& _pc);
		void emitCcrUpdate(JitBlockRuntimeData& _record, const Links& _links, bool _profiling);
		// Given _tailEpilogue, the loop's end goes on with the words after it (emitLoopTail) and
		// its other exits leave through _tailEpilogue
		void emitSelfLoop(JitBlockRuntimeData& _record, TWord _start, const asmjit::Label& _loopBegin, JitPushPosition& _pushPosition, const Links& _links, bool _bodyCalls, bool _profiling, const asmjit::Label* _tailEpilogue = nullptr);
		uint32_t emitLoopTail(JitBlockRuntimeData& _record, TWord _start, uint32_t& _loopFlags, bool _profiling);
		bool emitLoopBackBeforeCcrUpdate(JitBlockRuntimeData& _record, TWord _start, const asmjit::Label& _loopBegin);
		bool loopsBackBeforeCcrUpdate(const JitBlockRuntimeData& _record, TWord _start);
		void emitLoopBackAfterCcrUpdate(JitBlockRuntimeData& _record, TWord _start, const asmjit::Label& _loopBegin);
		bool loopsBackToItself(const JitBlockRuntimeData& _record, TWord _start) const;
		void emitLoopBackInBlock(JitBlockRuntimeData& _record, TWord _start, const asmjit::Label& _loopBegin);
		void prepareLoopEntry(JitBlockRuntimeData& _record, const JitBlockInfo& _whole, bool _profiling);
		void emitWordsBeforeDoAgain(JitBlockRuntimeData& _record, TWord _start);
		void prepareCacheForLoopEntry(uint64_t _loopUses);
		void emitDoIntoLoop(JitBlockRuntimeData& _record, TWord _start, JitBlockInfo&& _whole, JitPushPosition& _pushPosition, const asmjit::Label& _epilogue, bool _profiling);
		void hoistLoopConstants(asmjit::BaseNode* _entry, asmjit::BaseNode* _begin, asmjit::BaseNode* _end);
		// Returns the host register of LC
		bool loopBackInstead(asmjit::BaseNode* _exitJump, const asmjit::Label& _exit, const asmjit::Label& _loopBack);
		JitGp emitSelfLoopEnd(JitBlockRuntimeData& _record, TWord _start, std::vector<LoopExit>& _exits, bool _testLoopFlag, bool _secondCopy);
		void addLoopIterations(const JitBlockRuntimeData& _record, bool _beforeDecrement);
		asmjit::x86::Mem loopEntryCountPtr();
		void emitLoopExit(JitBlockRuntimeData& _record, const LoopExit& _exit, const asmjit::Label& _epilogue);
		// The exit's label and its way out of the loop, its cache state left for what follows
		void emitLoopExitBody(JitBlockRuntimeData& _record, const LoopExit& _exit, uint32_t _leavePending = 0);
		void emitLoopDoneIntoTail(JitBlockRuntimeData& _record, const std::vector<LoopExit>& _exits, const asmjit::Label& _epilogue);
		int32_t scaledAccumulatorFor(const JitBlockRuntimeData& _record, bool _bodyCalls);
		void scaleLoopAccumulator(int32_t _acc);
		void normaliseScaledAccumulator(int32_t _acc, uint32_t _ccrDirty, bool _subtracted, int32_t _productReg, uint32_t _leavePending = 0);
		int32_t scaledProductForExits();
		// Emits the body once more, the record still counting it once
		void emitBodyCopy(JitBlockRuntimeData& _record, TWord _start);
		void emitBodyAgain(JitBlockRuntimeData& _record, TWord _start, std::vector<LoopExit>& _exits);
		bool emitSecondCopyEntry(const JitDspRegCache::State& _atSecond, const JitGp& _lc, int32_t _scaled, const asmjit::Label& _second, const asmjit::Label& _outsideBuffer);
		uint32_t loopModuloCandidates(const JitBlockRuntimeData& _record, const JitDspRegCache::State& _atSecond);
		bool canRunWithoutWraps(const JitBlockRuntimeData& _record, uint32_t _registers) const;
		bool loopModuloRegisters(const JitDspRegCache::State& _atSecond, std::vector<std::pair<uint32_t, asmjit::x86::Gp>>& _result) const;
		bool emitWithoutWraps(JitBlockRuntimeData& _record, TWord _start, const JitDspRegCache::State& _atSecond, const asmjit::Label& _orig);
		bool emitRunCopy(JitBlockRuntimeData& _record, TWord _start, const JitDspRegCache::State& _atSecond, uint32_t _plain);
		asmjit::BaseNode* emitUnrolledCopies(JitBlockRuntimeData& _record, TWord _start, const JitDspRegCache::State& _atSecond, const asmjit::Label& _second, const asmjit::Label& _last);
		void emitLoopModuloBounds(uint32_t _registers, const JitDspRegCache::State& _state, const asmjit::Label& _outside);
		void emitLeaveForFirstCopy(const asmjit::Label& _label, const JitDspRegCache::State& _state, int32_t _scaled, const asmjit::Label& _target);
		void jumpToBlock(const JitBlockRuntimeData& _target, bool _ifEqual);
		void addMarker(JitBlockRuntimeData& _record, const char* _text, bool _profiling);
		bool finishEmit(JitBlockRuntimeData& _record, TWord _start);
		void setFallThroughPc(const JitBlockInfo& _info, TWord _start);
		void returnWhileReleasesWait();
		void returnFromFrame();

		TWord* m_pendingPWriteAddress;
		JitEmitter* m_asm;
		Jit& m_jit;
		DSP& m_dsp;
		JitConfig m_config;
		JitBlockChain* m_chain = nullptr;
		const TWord* m_modeKeyPointer = nullptr;
		JitBlockRuntimeData* m_currentRecord = nullptr;
		JitVectorMode m_vectorMode = JitVectorMode::Program;
		int32_t m_scaledAccumulator = -1;
		bool m_scaledSubtracted = false;
		TWord m_fallThroughPc = Jit::InvalidAddress;
		asmjit::BaseNode* m_fallThroughPcNode = nullptr;	// the move that set it
		asmjit::BaseNode* m_scaledProductPosition = nullptr;	// where the last product is complete
		asmjit::x86::Gpq m_scaledProduct;
		uint32_t m_loopModulo = 0;		// the address registers loopModuloBounds answers for, one bit each
		uint32_t m_loopModuloChecked = 0;	// those whose bounds every entry into the second copy sets
		uint32_t m_loopModuloPlain = 0;		// the address registers the copy being emitted steps without wraps
		asmjit::Label m_firstCopyLabel;		// where a direct entry goes to the first copy instead
		bool m_handOverFrame = false;		// the exits being emitted keep the shared entry frame until they leave
		bool m_loopJustEntered = false;		// the self-loop follows its DO in the block: LF set, FV clear
		bool m_ccrPendingIntoTail = false;
		asmjit::BaseNode* m_asidePosition = nullptr;	// where the carrier's exit puts what runs seldom: code before it leaves by a jump
		asmjit::Label m_deferredLoopDone;	// the loop's end leaves its last iteration's pop to the loop back after it	// the inner loop's end may leave Z/N/E/U pending for the block's own loop back
		// A DO's block: where a pass that cannot enter the loop's second copy joins the first
		// (empty cache there), and the counts of the words before the DO
		asmjit::Label m_intoLoopJoin;
		int32_t m_prefixInstructions = 0;
		uint32_t m_prefixCycles = 0;
		// The DO's entry into its loop's second copy, made again by the pass that goes round
		struct LoopEntry
		{
			bool valid = false;
			JitDspRegCache::State atSecond;
			JitGp lc;
			int32_t scaled = -1;
			asmjit::Label secondEntry;
			asmjit::Label outsideFromDirect;
			uint32_t moduloChecked = 0;
		};
		LoopEntry m_loopEntry;
		// Where the first copy of a self-loop's body starts (after the block's counters) and the
		// empty cache it starts from
		asmjit::BaseNode* m_firstCopyPosition = nullptr;
		JitDspRegCache::State m_firstCopyState;
	};

	// A pooled unit of compilation: code holder, emitter and the block emitter built on them
	struct JitCompileUnit
	{
		JitCompileUnit(Jit& _jit, TWord* _pendingPWriteAddress, const JitConfig& _config);
		~JitCompileUnit();

		void reset(const JitConfig& _config);

		asmjit::CodeHolder code;
		std::unique_ptr<JitEmitter> emitter;
		std::unique_ptr<JitBlock> block;
	};
}
