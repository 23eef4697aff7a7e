#include "dsp/jit/jitBlock.h"

#include "dsp/core/dsp.h"
#include "dsp/core/opcodeAnalysis.h"
#include "dsp/core/opcodeFields.h"
#include "dsp/core/opcodeTypes.h"
#include "dsp/jit/jitBlockAnalysis.h"
#include "dsp/jit/jitBlockDecoder.h"
#include "dsp/jit/jitDspValue.h"
#include "dsp/jit/jitHelpers.h"
#include "dsp/jit/jitOps.h"
#include "dsp/jit/jitStackHelper.h"

#include <set>
#include <vector>

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		bool isCalleeSavedOrRcx(const JitGp& _reg)
		{
			return JitStackHelper::isNonVolatile(_reg) || _reg.id() == x86::Gp::kIdCx;
		}

		bool isGpOperand(const Operand& _op, const uint32_t _id)
		{
			return _op.isReg() && _op.as<BaseReg>().isGp() && _op.id() == _id;
		}

		// an address through the register only reads it
		bool addressesThrough(const Operand& _op, const uint32_t _id)
		{
			if (!_op.isMem())
				return false;
			const auto& m = _op.as<x86::Mem>();
			return (m.hasBaseReg() && m.baseId() == _id) || (m.hasIndexReg() && m.indexId() == _id);
		}

		// mov r9..r15, imm: a host address or constant put into a register no instruction reads
		// implicitly
		bool isConstantLoad(const InstNode& _inst)
		{
			if (_inst.id() != x86::Inst::kIdMov || _inst.opCount() != 2 || !_inst.op(0).isReg() || !_inst.op(1).isImm())
				return false;
			const auto& r = _inst.op(0).as<BaseReg>();
			return r.isGp() && r.id() >= x86::Gp::kIdR9 && r.id() <= x86::Gp::kIdR15;
		}

		// Whether an instruction outside _begin.._end names one of the labels _inside
		bool jumpsInFromOutside(JitEmitter& _a, const BaseNode* _begin, const BaseNode* _end, const std::set<uint32_t>& _inside)
		{
			bool between = false;
			for (BaseNode* n = _a.firstNode(); n; n = n->next())
			{
				if (n == _begin)
					between = true;
				if (!between && n->isInst())
				{
					const auto* inst = n->as<InstNode>();
					for (uint32_t i = 0; i < inst->opCount(); ++i)
					{
						if (inst->op(i).isLabel() && _inside.count(inst->op(i).id()))
							return true;
					}
				}
				if (n == _end)
					between = false;
			}
			return false;
		}

		bool isUnconditionalJump(const BaseNode* _node)
		{
			if (!_node || !_node->isInst())
				return false;
			const auto id = _node->as<InstNode>()->id();
			return id == x86::Inst::kIdJmp || id == x86::Inst::kIdRet;
		}

		// What the record has counted of the words emitted so far: a second copy of words the
		// block already counted puts it back, so that the record counts them once
		struct RecordCounts
		{
			explicit RecordCounts(const JitBlockRuntimeData& _r)
				: instructions(_r.instructionCount), cycles(_r.cycles), ccrRead(_r.ccrRead), ccrWritten(_r.ccrWritten), ccrOverwritten(_r.ccrOverwritten)
				, lastOpcode(_r.lastOpcode), lastExtWord(_r.lastExtWord), lastWordCount(_r.lastWordCount)
			{
			}

			void restore(JitBlockRuntimeData& _r) const
			{
				_r.instructionCount = instructions;
				_r.cycles = cycles;
				_r.ccrRead = ccrRead;
				_r.ccrWritten = ccrWritten;
				_r.ccrOverwritten = ccrOverwritten;
				_r.lastOpcode = lastOpcode;
				_r.lastExtWord = lastExtWord;
				_r.lastWordCount = lastWordCount;
			}

			const int32_t instructions;
			const uint32_t cycles, ccrRead, ccrWritten, ccrOverwritten;
			const TWord lastOpcode, lastExtWord;
			const uint32_t lastWordCount;
		};
	}

	JitBlock::JitBlock(JitEmitter& _asm, Jit& _jit, TWord* _pendingPWriteAddress, const JitConfig& _config)
		: JitEmitContext(_asm, makeJitDspBinding(_jit))
		, m_pendingPWriteAddress(_pendingPWriteAddress)
		, m_asm(&_asm)
		, m_jit(_jit)
		, m_dsp(_jit.dsp())
		, m_config(_config)
	{
		setOptions(m_config.sixteenBitMode, m_config.memoryWritesViaHostCall);
	}

	JitBlock::~JitBlock() = default;

	void JitBlock::reset(JitEmitter& _asm, const JitConfig& _config)
	{
		m_asm = &_asm;
		setEmitter(_asm);
		m_config = _config;
		setOptions(m_config.sixteenBitMode, m_config.memoryWritesViaHostCall);
		resetEmitState();
		m_chain = nullptr;
		m_currentRecord = nullptr;
	}

	const Opcodes& JitBlock::opcodes() const
	{
		return m_dsp.getOpcodes();
	}

	bool JitBlock::getModeKey(TWord& _key) const
	{
		if (m_chain)
		{
			_key = m_chain->getKey();
			return true;
		}
		if (m_modeKeyPointer)
		{
			_key = *m_modeKeyPointer;
			return true;
		}
		return false;
	}

	// Both vector modes test at run time whether the block runs as an interrupt's vector: the
	// vector area is also reached by ordinary program flow, and must then run as anywhere else
	JitVectorMode JitBlock::vectorModeFor(const TWord _start, const JitConfig& _config)
	{
		if (_start >= 256)
			return JitVectorMode::Program;
		return _config.dynamicFastInterrupts ? JitVectorMode::DynamicFastInterrupts : JitVectorMode::Vector;
	}

	void JitBlock::emitDirtyCcrUpdate(JitBlockRuntimeData* _runtimeData)
	{
		auto* rt = _runtimeData ? _runtimeData : m_currentRecord;
		if (!rt)
			return;
		JitOps ops(*this, *rt, m_vectorMode);
		ops.updateDirtyCCR(regAccess().ccrDirty());
	}

	void JitBlock::addToDspCounter(const Imm& _value, const JitRegField& _counter)
	{
		asm_().add(JitDspRegCache::fieldPtr(_counter, 8), _value);
	}

	void JitBlock::addToDspCounter(const JitGp& _value, const JitRegField& _counter)
	{
		asm_().add(JitDspRegCache::fieldPtr(_counter, 8), _value.r64());
	}

	void JitBlock::addMarker(JitBlockRuntimeData& _record, const char* _text, const bool _profiling)
	{
		if (!_profiling)
			return;
		auto& a = asm_();
		JitListingRecord rec;
		rec.text = _text;
		const Label start = a.newLabel();
		const Label end = a.newLabel();
		a.bind(start);
		a.bind(end);
		rec.labelStart = start.id();
		rec.labelEnd = end.id();
		_record.listing.push_back(std::move(rec));
	}

	bool JitBlock::emit(JitBlockRuntimeData& _record, JitBlockChain* _chain, const TWord _start, const std::vector<JitBlockChain::Entry>& _entries,
		const std::set<TWord>& _volatileP, const std::map<TWord, TWord>& _loopEnds, const std::set<TWord>& _loopEndSet, const bool _profiling)
	{
		auto& a = asm_();

		_record.emitting = true;
		m_currentRecord = &_record;
		m_chain = _chain;
		_record.disassembly.clear();
		m_vectorMode = vectorModeFor(_start, m_config);
		m_scaledAccumulator = -1;
		regAccess().setCcrDirty(0);

		// r8 = the register block for the whole block; the saves of callee-saved registers go here
		a.lea(jitRegs::regBase, x86::ptr(x86::rcx, jit().getRegBlockOffset()));
		JitPushPosition pushPosition(*this);

		const Label loopBegin = a.newNamedLabel("loopBegin");
		a.bind(loopBegin);
		_record.afterSavesLabel = loopBegin.id();
		m_handOverFrame = false;
		BaseNode* counterPosition = a.cursor();
		m_firstCopyState = regs().saveState();

		// Analysis
		const auto& mem = m_dsp.memory();
		const JitCoreWordDecoder decoder(m_dsp.getOpcodes());
		JitAnalysisInput in;
		in.p = mem.p();
		in.pSize = mem.sizeP();
		in.decoder = &decoder;
		in.isBlockAt = [&_entries](const TWord _a) { return _a < _entries.size() && _entries[_a].block; };
		in.volatilePAddresses = &_volatileP;
		in.loopEnds = &_loopEnds;
		in.loopEndSet = &_loopEndSet;
		in.maxInstructionsPerBlock = m_config.maxInstructionsPerBlock;
		in.joinPollWithLoopBody = canLoopInsideBlock();
		in.joinTailWithLoopBody = m_chain && jit().getConfig().linkBlocks && m_vectorMode == JitVectorMode::Program;
		in.maxDoIterations = m_config.maxDoIterations;
		_record.info = analyzeBlock(_start, in);

		auto& info = _record.info;

		jit().noteCompiledWords(_start, info.sizeWords);

		// The words the block is compiled from, to find what a repeated P write changed
		_record.words.clear();
		for (TWord i = 0; i < info.sizeWords; ++i)
			_record.words.push_back(in.readP(_start + i));

		// A loop body that the block goes on after is emitted as the block of the body alone
		// would be; the whole block's analysis comes back for the words after the loop
		JitBlockInfo whole;
		const bool tailAfterLoop = info.goesOnAfterLoopBody();
		const bool doIntoLoop = info.goesOnIntoLoopBody();
		if (tailAfterLoop)
		{
			whole = info;
			_record.info = doIntoLoop ? whole.doPrefixOnly() : whole.loopBodyOnly();
		}

		// A block that is a whole loop body sets PC where it leaves the loop; one that polls at its
		// start goes round inside the block as its two parts would between them
		const bool pollLoop = info.hasFlag(JitBlockInfo::PollsAtStart);
		const bool selfLoop = !pollLoop && info.hasFlag(JitBlockInfo::LoopBodyStart) && info.endReason == JitBlockEndReason::LoopEnd;
		m_fallThroughPc = Jit::InvalidAddress;
		m_fallThroughPcNode = nullptr;
		if (!selfLoop && !pollLoop)
			setFallThroughPc(info, _start);

		_record.cycles = static_cast<uint32_t>(info.analysedCycles);

		if (pollLoop)
		{
			emitPollLoop(_record, _start, loopBegin, counterPosition, pushPosition, _profiling);
			return finishEmit(_record, _start);
		}

		uint32_t loopFlags = 0;
		const uint32_t callsBefore = stack().callCount();
		const uint32_t wordsEmitted = emitInstructions(_record, _start, loopFlags, _profiling);
		const bool bodyCalls = stack().callCount() != callsBefore;

		Links links = tailAfterLoop ? Links() : link(_record, _start, wordsEmitted, selfLoop, loopFlags);

		// Counters, once per run (and per iteration of a self-looping block)
		{
			BaseNode* end = a.cursor();
			a.setCursor(counterPosition);
			addToInstructionCounter(Imm(_record.instructionCount));
			addToCycleCounter(Imm(_record.cycles));
			// a direct entry into a self-loop's second copy goes before the counters: its exits
			// count the first iteration with the others
			m_firstCopyPosition = counterPosition;
			a.setCursor(end == counterPosition ? a.cursor() : end);
		}
		m_prefixInstructions = _record.instructionCount;
		m_prefixCycles = _record.cycles;
		m_intoLoopJoin = Label();
		m_loopEntry = LoopEntry();

		Label loopExitsEpilogue;
		if (selfLoop && !tailAfterLoop)
		{
			emitSelfLoop(_record, _start, loopBegin, pushPosition, links, bodyCalls, _profiling);
			return finishEmit(_record, _start);
		}
		if (selfLoop)
		{
			loopExitsEpilogue = a.newLabel();
			emitSelfLoop(_record, _start, loopBegin, pushPosition, links, bodyCalls, _profiling, &loopExitsEpilogue);
			_record.info = std::move(whole);
			loopFlags = 0;
			const uint32_t tailWords = emitLoopTail(_record, _start, loopFlags, _profiling);
			links = link(_record, _start, _record.info.loopBody.sizeWords + tailWords, false, loopFlags);
		}
		else if (doIntoLoop)
		{
			loopExitsEpilogue = a.newLabel();
			m_ccrPendingIntoTail = whole.endReason == JitBlockEndReason::LoopEnd && loopBodyStartRecord(_start + whole.sizeWords) == &_record;
			emitDoIntoLoop(_record, _start, std::move(whole), pushPosition, loopExitsEpilogue, _profiling);
			loopFlags = 0;
			m_ccrPendingIntoTail = false;
			const uint32_t tailWords = emitLoopTail(_record, _start, loopFlags, _profiling);
			links = link(_record, _start, _record.info.doPrefix.sizeWords + _record.info.loopBody.sizeWords + tailWords, false, loopFlags);
		}

		// BRKcc, TRAP and the like at a loop's last address end the block as branches without a
		// target; the loop's end still follows them
		const bool branchAtLoopEnd = info.endReason == JitBlockEndReason::Branch && info.branchTarget == Jit::InvalidAddress && _loopEndSet.count(_start + info.sizeWords);
		const bool loopBackInBlock = doIntoLoop && !links.target && !links.next;
		if (info.endReason == JitBlockEndReason::LoopEnd || branchAtLoopEnd)
		{
			// where the loop back follows the loop's end, the loop done goes after it, out of the way
			if (loopBackInBlock && loopsBackBeforeCcrUpdate(_record, _start))
				m_deferredLoopDone = a.newLabel();
			emitLoopEnd(_record, _start + info.sizeWords, _profiling);
		}

		const bool loopedBackBeforeCcr = loopBackInBlock && emitLoopBackBeforeCcrUpdate(_record, _start, loopBegin);
		if (m_deferredLoopDone.isValid())
		{
			m_deferredLoopDone = Label();
			reportCodegenFailure("the loop's end of the block at P:$" + jitHex6(_start) + " found no loop back for its last iteration");
		}
		emitCcrUpdate(_record, links, _profiling);
		if (loopBackInBlock && !loopedBackBeforeCcr)
			emitLoopBackAfterCcrUpdate(_record, _start, loopBegin);

		// Release: write back the cache, restore the saved registers
		addMarker(_record, "release", _profiling);

		const bool branchesToItself = canBranchToItself(info, _start);
		const bool loopsBackByItself = !links.target && !links.next && canLoopBackByItself(_record);
		const bool needPc = (links.target && info.branchConditional) || branchesToItself || (links.next && links.nextIfPc) || loopsBackByItself;
		JitGp pcCopy;
		if (needPc)
		{
			const auto pc = regs().get(DspPC, JitAccess::Read);
			if (isCalleeSavedOrRcx(pc))
			{
				a.mov(x86::eax, pc.r32());
				pcCopy = x86::eax;
			}
			else
			{
				pcCopy = pc.r32();
			}
		}

		// a block branching to itself stores PC only where it leaves: going round again, PC is
		// its start, which it already holds
		if (branchesToItself)
			regs().clearWritten(DspPC);
		regs().clear();

		if (branchesToItself)
			emitBranchToItself(loopBegin, pcCopy, _start);

		// a polling block hands its frame to the block after it and takes it back on every word
		if (branchesToItself)
			stack().saveAsPollingFrame();
		pushPosition.flush();
		// the loop's other exits leave through the frame as it stands here
		const bool exitsRestoreFrame = stack().canHandOverFrame();
		if (loopExitsEpilogue.isValid() && !exitsRestoreFrame && stack().pushedBytes())
			reportCodegenFailure("the loop's exits of the block at P:$" + jitHex6(_start) + " find no frame to restore");
		// a jump into a block whose entry frame is laid out as this one's hands the saves over
		m_handOverFrame = (links.target || links.next) && stack().canHandOverFrame();
		const JitBlockRuntimeData* loopStart = !links.target && !links.next && loopsBackByItself && stack().canHandOverFrame() ? loopBodyStartRecord(_start + info.sizeWords) : nullptr;
		if (!m_handOverFrame && !loopStart)
			stack().popAll();

		if (links.target || links.next)
		{
			addMarker(_record, "jump", _profiling);
			if (writesSharedPMemory())
				returnWhileReleasesWait();
			a.lea(x86::rcx, x86::ptr(jitRegs::regBase, -jit().getRegBlockOffset()));

			if (!links.target && links.nextIfPc)
			{
				a.cmp(pcCopy.r32(), Imm(static_cast<int32_t>(links.next->getStart())));
				jumpToBlock(*links.next, true);
				returnFromFrame();
			}
			else if (!links.target)
			{
				jumpToBlock(*links.next, false);
			}
			else if (info.branchConditional)
			{
				a.cmp(pcCopy.r32(), Imm(static_cast<int32_t>(info.branchTarget)));
				jumpToBlock(*links.target, true);
				if (links.next)
					jumpToBlock(*links.next, false);
				else
					returnFromFrame();
			}
			else
			{
				jumpToBlock(*links.target, false);
			}
		}
		else
		{
			if (loopsBackByItself)
				emitLoopBackDispatch(pcCopy, _start + info.sizeWords, loopStart, loopBegin);
			if (loopStart)
				stack().emitFrameRestore();
			a.ret();
		}

		if (loopExitsEpilogue.isValid())
		{
			a.bind(loopExitsEpilogue);
			if (exitsRestoreFrame)
				stack().emitFrameRestore();
			a.ret();
		}

		return finishEmit(_record, _start);
	}

	// A block that is the body of the DO loop it ends goes round before the condition codes still
	// pending are computed, where the words at its start overwrite them all before reading any:
	// under the same idle test as the loop back after the saves, into its own frame (nothing is
	// restored yet). Every other way out computes them as before.
	bool JitBlock::emitLoopBackBeforeCcrUpdate(JitBlockRuntimeData& _record, const TWord _start, const Label& _loopBegin)
	{
		if (!loopsBackBeforeCcrUpdate(_record, _start))
			return false;
		emitLoopBackInBlock(_record, _start, _loopBegin);
		return true;
	}

	bool JitBlock::loopsBackBeforeCcrUpdate(const JitBlockRuntimeData& _record, const TWord _start)
	{
		const uint32_t pending = regAccess().ccrDirty();
		return pending && !(pending & ~_record.ccrOverwritten) && loopsBackToItself(_record, _start);
	}

	// A DO's block that is the body of the DO loop it ends and found no loop back before the
	// condition codes were computed goes round once they are, before its registers are stored
	void JitBlock::emitLoopBackAfterCcrUpdate(JitBlockRuntimeData& _record, const TWord _start, const Label& _loopBegin)
	{
		if (m_intoLoopJoin.isValid() && !regAccess().ccrDirty() && loopsBackToItself(_record, _start))
			emitLoopBackInBlock(_record, _start, _loopBegin);
	}

	bool JitBlock::loopsBackToItself(const JitBlockRuntimeData& _record, const TWord _start) const
	{
		return canLoopBackByItself(_record) && loopBodyStartRecord(_start + _record.info.sizeWords) == &_record;
	}

	// PC at the block's start and the dispatcher idle: a DO's block runs the words before its DO
	// again from the registers as they are; any other block stores them and jumps back
	void JitBlock::emitLoopBackInBlock(JitBlockRuntimeData& _record, const TWord _start, const Label& _loopBegin)
	{
		auto& a = asm_();
		const auto pc = regs().get(DspPC, JitAccess::Read);
		regs().forgetSpillRecords();
		const auto state = regs().saveState();
		const Label leave = a.newLabel();
		a.cmp(pc.r32(), Imm(static_cast<int32_t>(_start)));
		a.jne(leave);
		emitDispatcherIdleTest(leave);
		if (m_intoLoopJoin.isValid())
		{
			emitWordsBeforeDoAgain(_record, _start);
		}
		else
		{
			regs().clear();
			a.jmp(_loopBegin);
		}
		regs().restoreState(state);
		// the loop's end left its last iteration for here: PC is the loop's end, not the block's
		// start, so it leaves as the test above would have it
		if (m_deferredLoopDone.isValid())
		{
			a.bind(m_deferredLoopDone);
			m_deferredLoopDone = Label();
			JitPooledReg temp(*this);
			JitOps ops(*this, _record, m_vectorMode);
			ops.do_end(temp.get());
		}
		a.bind(leave);
	}

	// The DO done, what the words before it left cached is made ready for the loop's entry: the
	// condition codes still pending computed, a written half of X or Y the loop does not use
	// stored; the entry into the loop's second copy starts from this state
	void JitBlock::prepareLoopEntry(JitBlockRuntimeData& _record, const JitBlockInfo& _whole, const bool _profiling)
	{
		emitCcrUpdate(_record, Links(), _profiling);
		m_fallThroughPc = Jit::InvalidAddress;
		m_fallThroughPcNode = nullptr;
		prepareCacheForLoopEntry(_whole.loopBody.readRegisters | _whole.loopBody.writtenRegisters);
		regs().forgetSpillRecords();
		m_firstCopyState = regs().saveState();
	}

	// Going round, the words before the DO run again from the registers the pass left in host
	// registers: nothing is stored or loaded again for them. The DO then enters the loop's second
	// copy from what they left cached, as on the first pass; where the registers cannot be
	// brought there, it stores them and joins the first copy. The condition codes still pending
	// count as at the block's start: these words overwrite them before reading any.
	void JitBlock::emitWordsBeforeDoAgain(JitBlockRuntimeData& _record, const TWord _start)
	{
		auto& a = asm_();
		JitBlockInfo whole = std::move(_record.info);
		_record.info = whole.doPrefixOnly();
		const RecordCounts counted(_record);
		const TWord fallThroughPc = m_fallThroughPc;
		BaseNode* fallThroughPcNode = m_fallThroughPcNode;
		const uint32_t ccrDirty = regAccess().ccrDirty();
		regAccess().setCcrDirty(0);

		addToInstructionCounter(Imm(m_prefixInstructions));
		addToCycleCounter(Imm(m_prefixCycles));
		m_fallThroughPc = Jit::InvalidAddress;
		m_fallThroughPcNode = nullptr;
		setFallThroughPc(_record.info, _start);
		uint32_t loopFlags = 0;
		emitInstructions(_record, _start, loopFlags, false);
		prepareLoopEntry(_record, whole, false);
		if (m_loopEntry.valid)
		{
			const Label firstCopyLabel = m_firstCopyLabel;
			m_loopJustEntered = true;
			m_loopModuloChecked = m_loopEntry.moduloChecked;
			emitSecondCopyEntry(m_loopEntry.atSecond, m_loopEntry.lc, m_loopEntry.scaled, m_loopEntry.secondEntry, m_loopEntry.outsideFromDirect);
			m_loopModuloChecked = 0;
			m_loopJustEntered = false;
			m_firstCopyLabel = firstCopyLabel;
		}
		regs().clear();
		a.jmp(m_intoLoopJoin);

		regAccess().setCcrDirty(ccrDirty);
		m_fallThroughPc = fallThroughPc;
		m_fallThroughPcNode = fallThroughPcNode;
		counted.restore(_record);
		_record.info = std::move(whole);
	}

	// The DO done, the block goes on into its body as the self-looping block of the body would
	// run it, entered straight into the copy that loops: the DO has just set LF and cleared FV.
	// The entry moves what the words before left cached into the places the loop keeps them in
	// (and stores what it does not keep); the first copy starts from an empty cache, so the way
	// into it stores everything first.
	void JitBlock::emitDoIntoLoop(JitBlockRuntimeData& _record, const TWord _start, JitBlockInfo&& _whole, JitPushPosition& _pushPosition, const Label& _epilogue, const bool _profiling)
	{
		auto& a = asm_();
		const TWord body = _start + _whole.doPrefix.sizeWords;
		prepareLoopEntry(_record, _whole, _profiling);
		BaseNode* directEntryPosition = a.cursor();
		// the way into the first copy: past the stores where the entry goes to it
		const Label bodyBegin = a.newLabel();
		// a pass that goes round and cannot enter the second copy joins the first, cache empty
		m_intoLoopJoin = bodyBegin;
		a.jmp(bodyBegin);
		BaseNode* skipStores = a.cursor();
		regs().clear();
		BaseNode* storesEnd = a.cursor();

		// the body's counts and condition codes on their own, as the body's block has them
		const int32_t prefixInstructions = _record.instructionCount;
		const uint32_t prefixCycles = _record.cycles;
		const uint32_t prefixCcrWritten = _record.ccrWritten;
		const uint32_t prefixCcrOverwritten = _record.ccrOverwritten;
		_record.instructionCount = 0;
		_record.ccrRead = _record.ccrWritten = _record.ccrOverwritten = 0;
		_record.info = _whole.loopBodyOnly();
		_record.cycles = static_cast<uint32_t>(_record.info.analysedCycles);

		addMarker(_record, "loop body", _profiling);
		a.bind(bodyBegin);
		BaseNode* counterPosition = a.cursor();
		uint32_t loopFlags = 0;
		const uint32_t callsBefore = stack().callCount();
		emitInstructions(_record, body, loopFlags, _profiling);
		const bool bodyCalls = stack().callCount() != callsBefore;
		{
			BaseNode* end = a.cursor();
			a.setCursor(counterPosition);
			addToInstructionCounter(Imm(_record.instructionCount));
			addToCycleCounter(Imm(_record.cycles));
			a.setCursor(end == counterPosition ? a.cursor() : end);
		}

		m_firstCopyPosition = directEntryPosition;
		m_loopJustEntered = true;
		emitSelfLoop(_record, body, bodyBegin, _pushPosition, Links(), bodyCalls, _profiling, &_epilogue);
		m_loopJustEntered = false;
		{
			// no entry went in: the words before fall through the stores into the first copy;
			// else nothing reaches the stores
			BaseNode* end = a.cursor();
			const bool entered = directEntryPosition->next() != skipStores;
			if (!entered)
				a.removeNode(skipStores);
			else if (storesEnd != skipStores)
				a.removeNodes(skipStores->next(), storesEnd);
			a.setCursor(end);
		}

		_record.info = std::move(_whole);
		_record.instructionCount += prefixInstructions;
		_record.cycles += prefixCycles;
		// callers learn only what the words before the DO overwrite: every bit counts as read after them
		_record.ccrRead = ~0u;
		_record.ccrWritten |= prefixCcrWritten;
		_record.ccrOverwritten = prefixCcrOverwritten;
	}

	// What the words before a DO leave cached, made fit for the loop's entry to take along: a
	// written half of X or Y that the loop does not use goes home (the entry cannot carry it
	// written where the loop does not hold it)
	void JitBlock::prepareCacheForLoopEntry(const uint64_t _loopUses)
	{
		const struct { int32_t slot; OpReg reg; } halves[] =
		{
			{DspX0, OpReg_X0}, {DspX1, OpReg_X1}, {DspY0, OpReg_Y0}, {DspY1, OpReg_Y1},
		};
		for (const auto& h : halves)
		{
			if (regs().isWritten(h.slot) && !(_loopUses & getRegisterMask(h.reg)))
				regs().release(h.slot);
		}
	}

	// The words after the loop's end, as the block starting there would run them: PC its
	// fall-through, the counters added once before them
	uint32_t JitBlock::emitLoopTail(JitBlockRuntimeData& _record, const TWord _start, uint32_t& _loopFlags, const bool _profiling)
	{
		auto& a = asm_();
		const auto& info = _record.info;
		const int32_t instructionsBefore = _record.instructionCount;
		const uint32_t cyclesBefore = _record.cycles;
		_record.cycles += static_cast<uint32_t>(info.analysedCycles - info.doPrefix.cycles - info.loopBody.cycles);

		BaseNode* counterPosition = a.cursor();
		setFallThroughPc(info, _start);
		const uint32_t words = emitInstructions(_record, _start, _loopFlags, _profiling, info.doPrefix.sizeWords + info.loopBody.sizeWords);

		BaseNode* end = a.cursor();
		a.setCursor(counterPosition);
		addToInstructionCounter(Imm(_record.instructionCount - instructionsBefore));
		addToCycleCounter(Imm(_record.cycles - cyclesBefore));
		a.setCursor(end == counterPosition ? a.cursor() : end);
		return words;
	}

	void JitBlock::returnFromFrame()
	{
		if (m_handOverFrame)
			stack().emitFrameRestore();
		asm_().ret();
	}

	bool JitBlock::finishEmit(JitBlockRuntimeData& _record, const TWord _start)
	{
		_record.frameSaves = stack().sharedFrameSaves();
		m_handOverFrame = false;
		m_intoLoopJoin = Label();
		m_loopEntry = LoopEntry();
		if (jit().isCompileFailureInjected(_start))
			reportCodegenFailure("failure injected for the block at P:$" + jitHex6(_start));
		if (m_asm->findInvalidRegister())
			reportCodegenFailure("an instruction of the block at P:$" + jitHex6(_start) + " uses an invalid register");

		m_currentRecord = nullptr;
		_record.emitting = false;
		return !hasCodegenFailure();
	}

	void JitBlock::returnWhileReleasesWait()
	{
		// the block overwrote compiled words through X or Y: the block it would jump into may be
		// one of them, so it returns and the dispatcher releases them first
		auto& a = asm_();
		const auto* pending = &jit().getSharedPCode().releasePending;
		const Label jumpOn = a.newLabel();
		// r10 is a pool register, free here and never the PC copy; needed only when out of reach of r8
		a.cmp(mem().makePtr(pending, 4, x86::r10), Imm(0));
		a.je(jumpOn);
		returnFromFrame();
		a.bind(jumpOn);
	}

	bool JitBlock::canLoopInsideBlock() const
	{
		return m_chain && jit().getConfig().linkBlocks && m_vectorMode == JitVectorMode::Program && m_dsp.getPeriph(0);
	}

	bool JitBlock::canBranchToItself(const JitBlockInfo& _info, const TWord _start) const
	{
		return canLoopInsideBlock() &&
			_info.endReason == JitBlockEndReason::Branch && _info.branchConditional && !_info.hasFlag(JitBlockInfo::ModeMayChange) &&
			_info.branchTarget == _start;
	}

	// A block that branches back to its own start when a condition holds (a loop polling a
	// peripheral bit) runs again inside the call for as long as the dispatcher would do nothing
	// but call it again: the peripheral hook is the current hook (no interrupt is pending) and the
	// peripherals' deadline has not come. Every register but PC has been stored, the callee-saved
	// ones are still pushed. An unconditional jump to itself still returns every pass: it is the way
	// programs and tests stop at an address.
	void JitBlock::emitBranchToItself(const Label& _loopBegin, const JitGp& _pcCopy, const TWord _start)
	{
		auto& a = asm_();
		const Label done = a.newLabel();

		const Label notIdle = a.newLabel();

		std::vector<LabelNode*> arrivals;
		if (takeBackBranchToStart(_pcCopy, _start, arrivals))
		{
			// the pass that goes round again: PC is not needed until it leaves
			const Label idleTest = a.newLabel();
			a.bind(idleTest);
			emitDispatcherIdleTest(notIdle, _loopBegin);
			a.bind(notIdle);
			a.mov(_pcCopy.r32(), Imm(static_cast<int32_t>(_start)));
			a.jmp(done);

			// the branch's other paths, PC as they set it
			for (auto* label : arrivals)
				a.addNode(label);
			a.cmp(_pcCopy.r32(), Imm(static_cast<int32_t>(_start)));
			a.jne(done);
			a.jmp(idleTest);

			a.bind(done);
			regs().storeToPtr(jitRegFields::pc, _pcCopy.r32());
			return;
		}

		a.cmp(_pcCopy.r32(), Imm(static_cast<int32_t>(_start)));
		a.jne(done);
		emitDispatcherIdleTest(notIdle, _loopBegin);

		// not idle (the test's last failure falls through to here): the test used rax and rcx; the
		// PC copy, which may be eax, is the block's start again, so that what follows returns to
		// the dispatcher rather than jump into the fall-through block
		a.bind(notIdle);
		a.mov(_pcCopy.r32(), Imm(static_cast<int32_t>(_start)));
		a.bind(done);
		regs().storeToPtr(jitRegFields::pc, _pcCopy.r32());
	}

	// A conditional branch to the block's start ends it as "jz/jnz skip; mov pc, start; skip:": the
	// fall-through is the pass going round again. Where that is all that stands at the end, the
	// move is taken out and so are the labels after it (returned, to be placed again): the
	// fall-through can go on into the idle test without setting and testing PC.
	bool JitBlock::takeBackBranchToStart(const JitGp& _pcCopy, const TWord _start, std::vector<LabelNode*>& _labels)
	{
		auto& a = asm_();
		std::vector<LabelNode*> labels;
		BaseNode* n = a.cursor();
		while (n && n->isLabel())
		{
			labels.insert(labels.begin(), n->as<LabelNode>());
			n = n->prev();
		}
		if (labels.empty() || !n || !n->isInst())
			return false;

		auto* mov = n->as<InstNode>();
		if (mov->id() != x86::Inst::kIdMov || mov->opCount() != 2 || !mov->op(0).isReg() || !mov->op(1).isImm())
			return false;
		const auto& dst = mov->op(0).as<BaseReg>();
		if (!dst.isGp() || dst.id() != _pcCopy.id() || dst.size() != 4 || mov->op(1).as<Imm>().value() != static_cast<int64_t>(_start))
			return false;

		BaseNode* j = mov->prev();
		if (!j || !j->isInst())
			return false;
		const auto* jump = j->as<InstNode>();
		if ((jump->id() != x86::Inst::kIdJz && jump->id() != x86::Inst::kIdJnz) || jump->opCount() != 1 || !jump->op(0).isLabel())
			return false;
		const uint32_t skip = jump->op(0).as<Label>().id();
		if (std::none_of(labels.begin(), labels.end(), [skip](const LabelNode* _l) { return _l->labelId() == skip; }))
			return false;

		a.setCursor(mov->prev());
		a.removeNode(mov);
		for (auto* label : labels)
			a.removeNode(label);
		_labels = std::move(labels);
		return true;
	}

	// A DO loop body that starts with a poll of a peripheral bit by a branch to itself and goes
	// straight on to the loop's end is one block. A failed poll and the loop going back both go
	// round again inside the block for as long as the dispatcher would only call this block next
	// (its idle test), every register stored and PC the block's start; otherwise they leave with
	// PC the start, as the poll's block and the body's last block would. The counters add the
	// poll's instruction on every pass and the rest of the body once the poll is through.
	void JitBlock::emitPollLoop(JitBlockRuntimeData& _record, const TWord _start, const Label& _loopBegin, BaseNode* _counterPosition, JitPushPosition& _pushPosition, const bool _profiling)
	{
		auto& a = asm_();
		const auto& info = _record.info;
		const TWord after = _start + info.sizeWords;

		uint32_t loopFlags = 0;
		const uint32_t cyclesBefore = _record.cycles;
		const uint32_t pollWords = info.words.front().wordCount;
		// the poll sets PC after its read (the address after it), not across the call; through,
		// PC is the address after the body, which nothing in it changes until the loop's end
		m_fallThroughPc = _start + pollWords;
		putBackFallThroughPc();
		emitInstructions(_record, _start, loopFlags, _profiling, 0, pollWords);
		const int32_t pollInstructions = _record.instructionCount;
		const uint32_t pollCycles = info.words.front().cycles + (_record.cycles - cyclesBefore);

		const Label pollExit = a.newLabel();
		JitGp pc;
		if (!regs().lookup(pc, DspPC))
		{
			reportCodegenFailure("the poll at P:$" + jitHex6(_start) + " left no PC in a register");
			return;
		}
		if (!leavePollForIdleTest(pc, _start, _loopBegin, pollExit))
		{
			const Label polled = a.newLabel();
			a.cmp(pc.r32(), Imm(static_cast<int32_t>(_start)));
			a.jne(polled);
			emitDispatcherIdleTest(pollExit, _loopBegin);
			a.jmp(pollExit);
			a.bind(polled);
		}
		BaseNode* restCounterPosition = a.cursor();
		m_fallThroughPc = Jit::InvalidAddress;
		m_fallThroughPcNode = nullptr;

		// PC is set once the rest has run unless a word of it reads PC: so it is not kept across its calls
		const bool restReadsPc = std::any_of(info.words.begin() + 1, info.words.end(), [](const JitDecodedWord& _w) { return (_w.read & jitAnalysisBits::PC) != 0; });
		const auto setPcAfter = [&] { regAccess().setPC(DspValue(*this, static_cast<int32_t>(after), DspValue::Immediate24)); };
		regs().discard(DspPC);
		if (restReadsPc)
			setPcAfter();
		emitInstructions(_record, _start, loopFlags, _profiling, pollWords);
		if (!restReadsPc)
			setPcAfter();
		emitLoopEnd(_record, after, _profiling);
		// the loop done, the block returns, as the body's last block does
		emitCcrUpdate(_record, Links(), _profiling);

		const Label epilogue = a.newLabel();
		std::vector<LoopExit> exits;
		const PollPass pass{pollWords, pollInstructions, pollCycles, _record.instructionCount - pollInstructions, _record.cycles - pollCycles, restReadsPc};
		if (emitPollLoopAgain(_record, _start, pass, exits))
		{
			for (const auto& e : exits)
				emitLoopExit(_record, e, epilogue);
		}
		else
		{
			// looping: every register stored, PC the start again
			regs().clear();
			a.cmp(JitDspRegCache::fieldPtr(jitRegFields::pc, 4), Imm(static_cast<int32_t>(_start)));
			a.jne(epilogue);
			emitDispatcherIdleTest(epilogue, _loopBegin);
			a.jmp(epilogue);
		}

		a.bind(pollExit);
		a.mov(JitDspRegCache::fieldPtr(jitRegFields::pc, 4), Imm(static_cast<int32_t>(_start)));

		{
			BaseNode* end = a.cursor();
			a.setCursor(_counterPosition);
			addToInstructionCounter(Imm(pollInstructions));
			addToCycleCounter(Imm(pollCycles));
			a.setCursor(restCounterPosition);
			addToInstructionCounter(Imm(_record.instructionCount - pollInstructions));
			addToCycleCounter(Imm(_record.cycles - pollCycles));
			a.setCursor(end);
		}

		a.bind(epilogue);
		addMarker(_record, "release", _profiling);
		_pushPosition.flush();
		stack().popAll();
		a.ret();
	}

	namespace
	{
		// what a call of the host's convention keeps (rsi and rdi are saved around it)
		bool keptByHostCall(const JitGp& _reg)
		{
			switch (_reg.id())
			{
			case x86::Gp::kIdBx: case x86::Gp::kIdBp: case x86::Gp::kIdR12: case x86::Gp::kIdR13: case x86::Gp::kIdR14: case x86::Gp::kIdR15:
				return true;
			default:
				return false;
			}
		}
	}

	// Only what a call of the host's convention keeps stays cached: into its registers as far as
	// they are free, the rest stored
	void JitBlock::keepAcrossHostCalls()
	{
		static const JitGp kept[] = {x86::rbx, x86::rbp, x86::r12, x86::r13};
		for (int32_t slot = 0; slot < DspSlotCount; ++slot)
		{
			JitGp reg;
			if (!regs().isCached(slot) || (regs().lookup(reg, slot) && keptByHostCall(reg)))
				continue;
			const auto* free = std::find_if(std::begin(kept), std::end(kept), [this](const JitGp& _r) { return !regs().isHostRegInUse(_r); });
			if (!regs().isMapped(slot) || free == std::end(kept) || !regs().moveTo(slot, *free))
				regs().release(slot);
		}
	}

	// The pass that goes round keeps the registers that a failed poll's read keeps for free: a
	// second copy of the poll and the body starts from them (PC the start, uncached) and goes
	// round to itself, after failed polls too, with every one of them in the same place; the
	// others are stored and loaded by the body as in the first copy. Its exits store the
	// registers from where they branch off. False, with nothing emitted, where the first copy's
	// loop end holds PC in no register.
	bool JitBlock::emitPollLoopAgain(JitBlockRuntimeData& _record, const TWord _start, const PollPass& _pass, std::vector<LoopExit>& _exits)
	{
		auto& a = asm_();
		JitGp pc;
		if (!regs().lookup(pc, DspPC) || regs().getLockedMask())
			return false;
		regs().forgetSpillRecords();
		const auto atFirstEnd = regs().saveState();

		const auto leave = [&](const JitDspRegCache::State& _state, const bool _pcStart)
		{
			LoopExit e;
			e.label = a.newLabel();
			e.state = _state;
			e.setPc = _pcStart;
			e.pc = _start;
			_exits.push_back(e);
			return e.label;
		};

		// the first copy's loop end goes on into the second copy while the dispatcher would only
		// call this block again
		a.cmp(pc.r32(), Imm(static_cast<int32_t>(_start)));
		a.jne(leave(atFirstEnd, false));
		regs().discard(DspPC);
		keepAcrossHostCalls();
		regs().forgetSpillRecords();
		regs().markCachedWritten();
		const auto atSecond = regs().saveState();
		const Label leaveAtSecond = leave(atSecond, true);
		emitDispatcherIdleTest(leaveAtSecond);

		// the record counts the block once
		const RecordCounts counted(_record);
		uint32_t loopFlags = 0;

		const Label second = a.newLabel();
		a.bind(second);
		// no condition code is pending here: xmm0 holds nothing the poll's read has to keep
		regAccess().setCcrDirty(0);
		stack().unsetUsed(x86::xmm0);
		addToInstructionCounter(Imm(_pass.pollInstructions));
		addToCycleCounter(Imm(_pass.pollCycles));
		// the poll's branch stores every unlocked register on both of its paths: the copy's
		// registers stay locked across it
		std::vector<int32_t> kept;
		for (int32_t slot = 0; slot < DspSlotCount; ++slot)
		{
			if (atSecond.holds(slot))
			{
				regs().lock(slot);
				kept.push_back(slot);
			}
		}
		m_fallThroughPc = _start + _pass.pollWords;
		putBackFallThroughPc();
		emitInstructions(_record, _start, loopFlags, false, 0, _pass.pollWords);
		for (const auto slot : kept)
			regs().unlock(slot);

		JitGp polledPc;
		if (!regs().lookup(polledPc, DspPC))
		{
			reportCodegenFailure("the poll at P:$" + jitHex6(_start) + " left no PC in a register");
			return true;
		}
		// a failed poll goes round with the registers back where the copy started them
		std::vector<LabelNode*> arrivals;
		const Label polled = a.newLabel();
		const bool takenBack = takeBackBranchToStart(polledPc, _start, arrivals);
		if (!takenBack)
		{
			a.cmp(polledPc.r32(), Imm(static_cast<int32_t>(_start)));
			a.jne(polled);
		}
		// through, the rest sets PC itself
		regs().discard(DspPC);
		regs().forgetSpillRecords();
		if (regs().canTransitionTo(atSecond))
		{
			regs().emitTransitionTo(atSecond);
			emitDispatcherIdleTest(leaveAtSecond, second);
			a.jmp(leaveAtSecond);
		}
		else
		{
			a.jmp(leave(regs().saveState(), true));
		}
		for (auto* label : arrivals)
			a.addNode(label);
		if (!takenBack)
			a.bind(polled);
		m_fallThroughPc = Jit::InvalidAddress;
		m_fallThroughPcNode = nullptr;

		addToInstructionCounter(Imm(_pass.restInstructions));
		addToCycleCounter(Imm(_pass.restCycles));
		const TWord after = _start + _record.info.sizeWords;
		const auto setPcAfter = [&] { regAccess().setPC(DspValue(*this, static_cast<int32_t>(after), DspValue::Immediate24)); };
		// PC is the address after the body only for a word that reads it and for the loop's end
		const bool leanEnd = leavesLoopRegistersAlone(_record.info);
		if (_pass.restReadsPc)
			setPcAfter();
		emitInstructions(_record, _start, loopFlags, false, _pass.pollWords);
		if (!_pass.restReadsPc && !leanEnd)
			setPcAfter();
		if (leanEnd)
		{
			emitPollLoopEndAgain(_record, after, _exits);
		}
		else
		{
			emitLoopEnd(_record, after, false);
			emitCcrUpdate(_record, Links(), false);
			// going round when the loop's end took PC back to the start
			JitGp endPc;
			regs().forgetSpillRecords();
			const auto atEnd = regs().saveState();
			if (!regs().lookup(endPc, DspPC))
			{
				a.jmp(leave(atEnd, false));
				return true;
			}
			a.cmp(endPc.r32(), Imm(static_cast<int32_t>(_start)));
			a.jne(leave(atEnd, false));
			regs().discard(DspPC);
		}

		counted.restore(_record);

		// going round: the registers brought back to where the copy started them
		if (!regs().canTransitionTo(atSecond))
		{
			a.jmp(leave(regs().saveState(), true));
			return true;
		}
		regs().emitTransitionTo(atSecond);
		emitDispatcherIdleTest(leaveAtSecond, second);
		a.jmp(leaveAtSecond);
		return true;
	}

	// Whether the words after the poll write nothing the loop's end tests or takes its start from
	bool JitBlock::leavesLoopRegistersAlone(const JitBlockInfo& _info)
	{
		using namespace jitAnalysisBits;
		const uint64_t loopRegisters = PC | LA | LC | SSH | SSL | EMR | MR | getRegisterMask(OpReg_SP) | getRegisterMask(OpReg_SC);
		return std::none_of(_info.words.begin() + 1, _info.words.end(), [loopRegisters](const JitDecodedWord& _w) { return (_w.written & loopRegisters) != 0; });
	}

	// The second copy's loop end where the body leaves the loop's registers alone: the first pass
	// went round, so LF is set, PC is at the loop's end, LA is this loop's and the loop's start is
	// on the stack, as they still are. Going round only counts LC (nothing under FV); PC is the
	// start again, uncached. The last iteration leaves with the DO's stack entry gone.
	void JitBlock::emitPollLoopEndAgain(JitBlockRuntimeData& _record, const TWord _after, std::vector<LoopExit>& _exits)
	{
		auto& a = asm_();
		const auto sr = regs().get(DspSR, JitAccess::Read);
		regs().lock(DspSR);
		const auto lc = regs().get(DspLC, JitAccess::ReadWrite);
		regs().unlock(DspSR);
		regs().forgetSpillRecords();

		LoopExit done{a.newLabel(), regs().saveState(), regAccess().ccrDirty(), _after, true, true};
		const Label back = a.newLabel();
		a.bt(sr.r32(), Imm(16));
		a.jc(back);
		a.cmp(lc.r32(), Imm(1));
		a.jle(done.label);
		a.dec(lc.r32());
		a.bind(back);
		_exits.push_back(std::move(done));

		regs().discard(DspPC);
		emitCcrUpdate(_record, Links(), false);
	}

	// The poll's branch taken (PC its start) goes into the idle test without setting PC, where
	// the branch ends in the shape takeBackBranchToStart takes apart; the code after it goes on
	// with the poll through
	bool JitBlock::leavePollForIdleTest(const JitGp& _pc, const TWord _start, const Label& _loopBegin, const Label& _pollExit)
	{
		auto& a = asm_();
		std::vector<LabelNode*> arrivals;
		if (!takeBackBranchToStart(_pc, _start, arrivals))
			return false;
		emitDispatcherIdleTest(_pollExit, _loopBegin);
		a.jmp(_pollExit);
		for (auto* label : arrivals)
			a.addNode(label);
		return true;
	}

	bool JitBlock::canLoopBackByItself(const JitBlockRuntimeData& _record) const
	{
		// a block that needs the dispatcher's checks after it ran (mode, P writes) returns
		return m_chain && jit().getConfig().linkBlocks && m_vectorMode == JitVectorMode::Program && m_dsp.getPeriph(0) &&
			_record.info.endReason == JitBlockEndReason::LoopEnd && !_record.mayChangeMode() && !_record.endsWithPWrite();
	}

	// The last block of a DO loop whose body spans several blocks: when it loops back, it calls the
	// entry of the body's start itself, as the dispatcher would next, for as long as the dispatcher
	// would do nothing else first (the same test as a polling block's). Its registers are stored and
	// its saved registers restored: the entry is jumped to as if the dispatcher had called it.
	// The block at the start of the DO loop this block ends, the one the loop goes back to: only
	// where one DO has its end here
	const JitBlockRuntimeData* JitBlock::loopBodyStartRecord(const TWord _loopEndPlusOne) const
	{
		TWord start = Jit::InvalidAddress;
		uint32_t loops = 0;
		for (const auto& [doAddress, endPlusOne] : jit().getLoopEnds())
		{
			if (endPlusOne != _loopEndPlusOne)
				continue;
			start = doAddress + 2;	// every DO form is two words
			++loops;
		}
		return loops == 1 && m_chain ? m_chain->getRecordStartingAt(start) : nullptr;
	}

	void JitBlock::emitLoopBackDispatch(const JitGp& _pcCopy, const TWord _after, const JitBlockRuntimeData* _loopStart, const Label& _loopBegin)
	{
		auto& a = asm_();
		const Label done = a.newLabel();

		if (_pcCopy.r32() != x86::edx)
			a.mov(x86::edx, _pcCopy.r32());		// zero-extends: the index below and the second argument
		a.cmp(x86::edx, Imm(static_cast<int32_t>(_after)));
		a.je(done);

		// the loop's body is this block, its frame still in place: going round is a jump back
		// to after its saves, as the entry found in the table would make it
		if (_loopStart && _loopStart == m_currentRecord)
		{
			const Label elsewhere = a.newLabel();
			a.cmp(x86::edx, Imm(static_cast<int32_t>(m_currentRecord->getStart())));
			a.jne(elsewhere);
			emitDispatcherIdleTest(done, _loopBegin);
			a.jmp(done);
			a.bind(elsewhere);
		}

		emitDispatcherIdleTest(done);

		a.cmp(mem().makePtr(m_dsp.getJitEntryCountPtr(), 8, x86::rax), x86::rdx);
		a.jbe(done);
		a.mov(x86::rax, mem().makePtr(m_dsp.getJitEntriesPtr(), 8, x86::rax));
		a.mov(x86::rax, x86::qword_ptr(x86::rax, x86::rdx, 3));
		if (_loopStart)
			emitFrameHandOverAtLoopBack(*_loopStart);
		a.lea(x86::rcx, x86::ptr(jitRegs::regBase, -jit().getRegBlockOffset()));
		a.jmp(x86::rax);

		a.bind(done);
	}

	// The entry in rax is the block at the loop's start as it was compiled when it saves exactly
	// what a polling block saves: the frame is handed over (what this block saved and that one does
	// not is restored, what that one saves and this one did not is saved) and it goes on after that
	// block's saves. Anything else (another block there, other saves) gets the frame restored and
	// the entry called as usual. The record is read at run time: that block's saves are known
	// only once it is compiled, which may be after this one.
	void JitBlock::emitFrameHandOverAtLoopBack(const JitBlockRuntimeData& _loopStart)
	{
		auto& a = asm_();
		constexpr uint32_t polling = JitStackHelper::PollingFrameSlots;
		const Label full = a.newLabel();
		const Label other = a.newLabel();
		const auto* base = reinterpret_cast<const uint8_t*>(&_loopStart.func);
		const auto offsetOf = [base](const void* _field) { return static_cast<int32_t>(reinterpret_cast<const uint8_t*>(_field) - base); };
		const auto saves = x86::dword_ptr(x86::rcx, offsetOf(&_loopStart.frameSaves));
		const auto afterSaves = x86::qword_ptr(x86::rcx, offsetOf(&_loopStart.afterSavesOffset));
		a.cmp(x86::edx, Imm(static_cast<int32_t>(_loopStart.getStart())));
		a.jne(full);
		a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(base)));
		a.cmp(x86::rax, x86::qword_ptr(x86::rcx));
		a.jne(full);
		// saved alike: nothing moves
		const uint32_t mine = stack().sharedFrameSaves();
		if (mine != polling)
		{
			const Label notAlike = a.newLabel();
			a.cmp(saves, Imm(static_cast<int32_t>(mine)));
			a.jne(notAlike);
			a.add(x86::rax, afterSaves);
			a.jmp(x86::rax);
			a.bind(notAlike);
		}
		a.cmp(saves, Imm(static_cast<int32_t>(polling)));
		a.jne(other);
		stack().emitFrameHandOver(polling);
		a.add(x86::rax, afterSaves);
		a.jmp(x86::rax);

		// a block that saves general-purpose registers only, whichever: every such slot is made
		// to hold what the caller left
		a.bind(other);
		a.cmp(saves, Imm(0));
		a.je(full);
		a.test(saves, Imm(static_cast<int32_t>(~JitStackHelper::GeneralPurposeSlots)));
		a.jnz(full);
		stack().emitFrameHandOverToGeneralPurpose();
		a.add(x86::rax, afterSaves);
		a.jmp(x86::rax);

		a.bind(full);
		stack().emitFrameRestore();
	}

	void JitBlock::emitDispatcherIdleTest(const Label& _notIdle, const Label& _idle)
	{
		auto& a = asm_();
		// compiled words overwritten through X or Y wait for the dispatcher to release them
		a.cmp(mem().makePtr(&jit().getSharedPCode().releasePending, 4, x86::rax), Imm(0));
		a.jne(_notIdle);

		// the DSP's fields lie next to its registers: read where they are, as the dispatcher does
		a.mov(x86::rax, mem().makePtr(m_dsp.getCurrentHookPtr(), 8, x86::rax));
		a.cmp(x86::rax, mem().makePtr(m_dsp.getPeripheralHookPtr(), 8, x86::rcx));
		a.jne(_notIdle);

		// the X set's deadline, through the set the DSP has now
		const IPeripherals* x = m_dsp.getPeriph(0);
		const auto deadlineOffset = reinterpret_cast<const uint8_t*>(x->getNextExecDeadlinePtr()) - reinterpret_cast<const uint8_t*>(x);
		a.mov(x86::rax, mem().makePtr(m_dsp.getPeriphPtr(0), 8, x86::rax));
		a.mov(x86::rax, x86::qword_ptr(x86::rax, static_cast<int32_t>(deadlineOffset)));
		a.cmp(JitDspRegCache::fieldPtr(jitRegFields::instructions, 8), x86::rax);
		// given where to go on when idle, the last test branches there and the code falls through
		// when not: one branch a pass of a polling loop instead of two
		if(_idle.isValid())
			a.jb(_idle);
		else
			a.jae(_notIdle);
	}

	static_assert(JitEmitContext::NoFallThroughPc == Jit::InvalidAddress);

	TWord JitBlock::takeBackFallThroughPc()
	{
		if (!m_fallThroughPcNode || !m_fallThroughPcNode->isInst() || !regs().isMapped(DspPC) || !regs().isWritten(DspPC) || regs().isLocked(DspPC))
			return Jit::InvalidAddress;
		// labels of the listing may follow; any instruction may have read the register
		BaseNode* n = asm_().cursor();
		while (n && n != m_fallThroughPcNode && n->isLabel())
			n = n->prev();
		if (n != m_fallThroughPcNode)
			return Jit::InvalidAddress;
		regs().discard(DspPC);
		asm_().removeNode(m_fallThroughPcNode);
		m_fallThroughPcNode = nullptr;
		return m_fallThroughPc;
	}

	void JitBlock::putBackFallThroughPc()
	{
		BaseNode* before = asm_().cursor();
		regAccess().setPC(DspValue(*this, static_cast<int32_t>(m_fallThroughPc), DspValue::Immediate24));
		m_fallThroughPcNode = asm_().cursor() != before ? asm_().cursor() : nullptr;
	}

	void JitBlock::setFallThroughPc(const JitBlockInfo& _info, const TWord _start)
	{
		// unless the block always leaves through a branch or a return
		if (_info.endReason == JitBlockEndReason::Return || (_info.branchTarget != Jit::InvalidAddress && !_info.branchConditional))
			return;

		const auto next = static_cast<int32_t>(_start + _info.sizeWords);
		if (m_vectorMode == JitVectorMode::Program)
		{
			m_fallThroughPc = static_cast<TWord>(next);
			putBackFallThroughPc();
			return;
		}

		// A block in the vector area runs as an interrupt's vector or is reached by ordinary program
		// flow. Run as a vector it keeps the interrupted program's PC, which a subroutine call there
		// pushes (the dispatch puts PC back after a fast interrupt); otherwise it moves on like any block.
		auto& a = asm_();
		DspValue pc(*this, DspPC, JitAccess::Read);
		pc.toTemp();
		a.mov(x86::rax, Imm(reinterpret_cast<uint64_t>(m_dsp.getProcessingModePtr())));
		a.cmp(x86::dword_ptr(x86::rax), Imm(FastInterrupt));
		a.mov(x86::eax, Imm(next));
		a.cmovne(pc.r32(), x86::eax);
		regAccess().setPC(pc);
	}

	uint32_t JitBlock::emitInstructions(JitBlockRuntimeData& _record, const TWord _start, uint32_t& _loopFlags, const bool _profiling, const uint32_t _fromWord, const uint32_t _toWord)
	{
		auto& a = asm_();
		const auto& info = _record.info;
		const auto& decoded = info.words;
		size_t next = 0;

		uint32_t words = _fromWord;
		const uint32_t end = std::min(_toWord, info.sizeWords);
		while (words < end)
		{
			const TWord pc = _start + words;

			// the words as the analysis decoded them; a REP's repeated word was consumed with it
			while (next < decoded.size() && decoded[next].pc < pc)
				++next;
			JitOps ops(*this, _record, m_vectorMode);
			const JitDecodedWord word = next < decoded.size() && decoded[next].pc == pc ? decoded[next] : ops.decodedWordAt(pc);
			const JitDecodedWord* following = next + 1 < decoded.size() ? &decoded[next + 1] : nullptr;
			const TWord w0 = word.word;
			const TWord w1 = word.extWord;

			Label lStart, lEnd;
			if (_profiling)
			{
				lStart = a.newLabel();
				lEnd = a.newLabel();
				a.bind(lStart);
				JitListingRecord rec;
				rec.pc = pc;
				rec.opcode = w0;
				rec.next = w1;
				rec.lines = 1;
				rec.labelStart = lStart.id();
				rec.labelEnd = lEnd.id();
				_record.listing.push_back(std::move(rec));
			}

			if (m_config.nopMarkers)
				a.nop();

			ops.emit(word, following);

			if (m_config.nopMarkers)
				a.nop();

			// Never stand still on a word: a word nothing consumed counts as one
			const uint32_t size = ops.getOpSize() ? ops.getOpSize() : 1;

			if (_profiling)
			{
				auto& rec = _record.listing.back();
				rec.wordCount = size;
				const auto props = getOpcodeProperties(static_cast<int32_t>(ops.getInstruction()));
				if (props & (PropRepImmediate | PropRepDynamic))
					rec.lines = 2;
				a.bind(lEnd);
			}

			_loopFlags |= ops.getResultFlags();
			_record.lastOpcode = w0;
			_record.lastExtWord = w1;
			_record.lastWordCount = size;
			_record.instructionCount += 1;
			_record.ccrRead |= ops.getCcrRead();
			_record.ccrWritten |= ops.getCcrWritten();
			_record.ccrOverwritten |= ops.getCcrWritten() & ~_record.ccrRead;

			words += size;
		}
		return words - _fromWord;
	}

	JitBlock::Links JitBlock::link(JitBlockRuntimeData& _record, const TWord _start, const uint32_t _wordsEmitted, const bool _selfLoop, const uint32_t _loopFlags)
	{
		Links l;
		if (!m_chain)
			return l;

		const auto& info = _record.info;

		if (info.endReason == JitBlockEndReason::Branch && !info.hasFlag(JitBlockInfo::ModeMayChange))
		{
			if (info.branchTarget == JitBlockInfo::BranchTargetRuntime)
			{
				_record.child = JitBlockInfo::BranchTargetRuntime;
				return l;
			}
			if (canBranchToItself(info, _start))
				return linkAfterBranchToItself(_record, _start + _wordsEmitted);
			if (info.branchTarget == Jit::InvalidAddress || (info.branchTarget >= _start && info.branchTarget < _start + _wordsEmitted))
				return l;

			l.target = m_chain->getChildBlock(&_record, info.branchTarget, true);
			if (!l.target)
				return l;

			l.target->addParent(_start);
			_record.child = info.branchTarget;

			if (info.branchConditional)
			{
				l.next = m_chain->getChildBlock(&_record, _start + _wordsEmitted, true);
				if (l.next)
				{
					l.next->addParent(_start);
					_record.nonBranchChild = _start + _wordsEmitted;
				}
			}

			// Compiling the fall-through may have released the target: the block is never
			// installed then, and its jumps must not read a record that went back to the pool
			if (m_chain->isStale(&_record))
				return {};
			return l;
		}

		// A whole loop body goes on with what follows the loop once the loop is done, a DO with the
		// body (unless its count skips it); no block reaches them again without passing the
		// dispatcher, as a block being compiled is never linked into
		const TWord after = _start + info.sizeWords;
		const bool linkAfterLoop = _selfLoop || info.endReason == JitBlockEndReason::LoopStart;
		if (linkAfterLoop && _start >= 256 && m_vectorMode == JitVectorMode::Program && !info.hasFlag(JitBlockInfo::ModeMayChange))
		{
			l.next = m_chain->getChildBlock(&_record, after, true);
			if (l.next)
			{
				_record.child = after;
				l.next->addParent(_start);
				l.nextIfPc = true;
			}
			return l;
		}

		const bool fallThrough = info.endReason == JitBlockEndReason::ExistingBlock || info.endReason == JitBlockEndReason::VolatileP;
		if (!_selfLoop && fallThrough && _start >= 256 && !_loopFlags && !info.hasFlag(JitBlockInfo::ModeMayChange))
		{
			l.next = m_chain->getChildBlock(&_record, _start + info.sizeWords, false);
			if (l.next)
			{
				_record.child = _start + info.sizeWords;
				l.next->addParent(_start);
			}
		}
		return l;
	}

	// A block polling by a branch to itself goes on into the block after it once the bit has its
	// value, as the dispatcher would call that block next; it is entered only when PC is its start,
	// as the polling loop also returns with PC at the block itself
	JitBlock::Links JitBlock::linkAfterBranchToItself(JitBlockRuntimeData& _record, const TWord _next)
	{
		Links l;
		l.next = m_chain->getChildBlock(&_record, _next, true);
		if (!l.next)
			return l;
		if (m_chain->isStale(&_record))
			return {};
		l.next->addParent(_record.info.start);
		_record.nonBranchChild = _next;
		l.nextIfPc = true;
		return l;
	}

	void JitBlock::emitLoopEnd(JitBlockRuntimeData& _record, const TWord _end, const bool _profiling)
	{
		// the loop's last instruction ends a block that did not start the body: looping goes back
		// to the body's start from the stack
		auto& a = asm_();
		addMarker(_record, "loop", _profiling);

		const Label skip = a.newLabel();
		const Label done = a.newLabel();

		const auto sr = regs().get(DspSR, JitAccess::ReadWrite);
		regs().lock(DspSR);
		const auto lc = regs().get(DspLC, JitAccess::ReadWrite);
		regs().lock(DspLC);
		const auto pc = regs().get(DspPC, JitAccess::ReadWrite);
		regs().lock(DspPC);
		// the last iteration writes LA: loaded on every path, so that all paths join with it cached
		regs().get(DspLA, JitAccess::ReadWrite);
		regs().lock(DspLA);

		a.bt(sr.r32(), Imm(15));
		a.jnc(skip);

		// as on the chip, only when PC is the address after LA and LA is this loop's: a jump taken
		// away, or a BRKcc that left the loop (LA is the outer loop's then), skip the loop's end.
		// PC needs no test where it still holds the block's fall-through, the loop's end.
		if (m_fallThroughPc != _end || !pcStillFallThrough(pc))
		{
			a.cmp(pc.r32(), Imm(_end));
			a.jne(skip);
		}
		const auto la = regs().get(DspLA, JitAccess::Read);
		a.cmp(la.r32(), Imm(_end - 1));
		a.jne(skip);

		// DO FOREVER (FV set) loops back without counting
		const Label back = a.newLabel();
		a.bt(sr.r32(), Imm(16));
		a.jc(back);

		a.cmp(lc.r32(), Imm(1));
		a.jle(m_deferredLoopDone.isValid() ? m_deferredLoopDone : done);

		a.dec(lc.r32());
		a.bind(back);
		regAccess().getSSH24(pc);
		regs().setWritten(DspPC);

		// going round falls through into the loop back that follows; the last iteration's end
		// waits there where it is
		if (!m_deferredLoopDone.isValid())
		{
			a.jmp(skip);
			a.bind(done);
			JitPooledReg temp(*this);
			JitOps ops(*this, _record, m_vectorMode);
			ops.do_end(temp.get());
		}

		a.bind(skip);
		regs().unlock(DspSR);
		regs().unlock(DspLC);
		regs().unlock(DspPC);
		regs().unlock(DspLA);
	}

	// Whether PC's host register still holds what the move of the fall-through PC put there: no
	// instruction since names that register, and no jump from elsewhere enters the code since
	bool JitBlock::pcStillFallThrough(const JitGp& _pc)
	{
		auto& a = asm_();
		BaseNode* from = m_fallThroughPcNode;
		if (!from || !from->isInst() || !regs().isWritten(DspPC))
			return false;
		const auto* move = from->as<InstNode>();
		if (move->opCount() < 1 || !isGpOperand(move->op(0), _pc.id()))
			return false;

		std::set<uint32_t> inside;
		BaseNode* end = a.cursor();
		for (BaseNode* n = from->next(); n; n = n->next())
		{
			if (n->isLabel())
			{
				inside.insert(n->as<LabelNode>()->labelId());
			}
			else if (n->isInst())
			{
				const auto* inst = n->as<InstNode>();
				if (inst->extraReg().isReg() && inst->extraReg().id() == _pc.id())
					return false;
				for (uint32_t i = 0; i < inst->opCount(); ++i)
				{
					if (isGpOperand(inst->op(i), _pc.id()) || addressesThrough(inst->op(i), _pc.id()))
						return false;
				}
			}
			if (n == end)
				break;
		}

		return !jumpsInFromOutside(a, from, end, inside);
	}

	void JitBlock::emitCcrUpdate(JitBlockRuntimeData& _record, const Links& _links, const bool _profiling)
	{
		const auto& info = _record.info;

		uint32_t overwritten = 0;
		if (_links.target && _links.next)
			overwritten = _links.target->ccrOverwritten & _links.next->ccrOverwritten;
		else if (_links.target && !info.branchConditional)
			overwritten = _links.target->ccrOverwritten;
		else if (!_links.target && _links.next && !_links.nextIfPc)
			overwritten = _links.next->ccrOverwritten;

		const uint32_t pending = regAccess().ccrDirty() & ~overwritten;
		if (!pending)
			return;

		addMarker(_record, "ccrUpdate", _profiling);
		JitOps ops(*this, _record, m_vectorMode);
		ops.updateDirtyCCR(pending);
	}

	// A loop body that is a block of its own runs all its iterations inside the block. The first
	// copy of the body starts from an empty cache; a second copy starts from what the first left
	// cached and jumps back to itself with every register in the same place, so that iterations
	// neither store nor reload the registers they use. The exits are emitted after both copies,
	// each from the cache state where it branches off.
	// When nothing in the body can see the counters (no call out of compiled code) and LC only
	// counts the iterations, the second copy adds nothing to them per iteration: its exits add
	// what its iterations ran, from LC where the copy was entered.
	void JitBlock::emitSelfLoop(JitBlockRuntimeData& _record, const TWord _start, const Label& _loopBegin, JitPushPosition& _pushPosition, const Links& _links, const bool _bodyCalls, const bool _profiling, const Label* _tailEpilogue)
	{
		auto& a = asm_();
		std::vector<LoopExit> exits;

		addMarker(_record, "loop", _profiling);
		const int32_t scaled = scaledAccumulatorFor(_record, _bodyCalls);
		const JitGp lc = emitSelfLoopEnd(_record, _start, exits, true, false);

		if (scaled >= 0)
			scaleLoopAccumulator(scaled);
		regs().forgetSpillRecords();
		regs().markCachedWritten();
		const auto atSecond = regs().saveState();
		// address registers that step through their modulo buffers: every entry into the second
		// copy sets their bounds and goes on only when they lie inside them
		m_loopModuloChecked = loopModuloCandidates(_record, atSecond);
		const Label outsideFromFirst = a.newLabel();
		const Label outsideFromDirect = a.newLabel();
		if (m_loopModuloChecked)
			emitLoopModuloBounds(m_loopModuloChecked, atSecond, outsideFromFirst);
		BaseNode* entryCountPosition = a.cursor();
		// the second copy is entered at secondEntry, looped at second: what is loaded once for
		// all its iterations goes between the two
		const Label secondEntry = a.newLabel();
		a.bind(secondEntry);
		BaseNode* entryPosition = a.cursor();
		const Label second = a.newLabel();
		a.bind(second);
		BaseNode* counterPosition = a.cursor();
		const size_t secondExits = exits.size();
		m_loopModulo = m_loopModuloChecked;
		emitBodyAgain(_record, _start, exits);
		m_loopModulo = 0;
		BaseNode* lastExitJump = a.cursor();

		regs().forgetSpillRecords();
		const bool loopsInSecond = regs().canTransitionTo(atSecond);
		const x86::Mem entryCount = loopEntryCountPtr();
		const bool countAtExits = loopsInSecond && !_bodyCalls && entryCount.hasBase() && !(_record.info.writtenRegisters & (jitAnalysisBits::LA | jitAnalysisBits::LC));
		BaseNode* loopBack = nullptr;
		BaseNode* hoistBegin = counterPosition;
		if (loopsInSecond)
		{
			regs().emitTransitionTo(atSecond);
			if (a.cursor() != lastExitJump || !loopBackInstead(lastExitJump, exits.back().label, second))
				a.jmp(second);
			loopBack = a.cursor();
			// the copy that wraps no modulo register goes first, at the second copy's start; the
			// copies of a whole short loop before it, where the copy is entered
			if (countAtExits && m_loopModuloChecked && canRunWithoutWraps(_record, m_loopModuloChecked))
			{
				a.setCursor(counterPosition);
				const Label wrapping = a.newLabel();
				const bool runs = emitWithoutWraps(_record, _start, atSecond, wrapping);
				if (runs)
					a.bind(wrapping);
				a.setCursor(entryPosition);
				if (BaseNode* unrolled = emitUnrolledCopies(_record, _start, atSecond, second, runs ? wrapping : second))
					hoistBegin = unrolled;
				a.setCursor(loopBack);
			}
		}
		else
		{
			// the registers ended up in other places than the second copy expects: start over
			if (scaled >= 0)
				a.shr(x86::gpq(regs().get(DspA + scaled, JitAccess::ReadWrite).id()), Imm(8));
			regs().clear();
			a.jmp(_loopBegin);
		}
		m_scaledAccumulator = -1;

		bool directEntry = false;
		{
			BaseNode* end = a.cursor();
			if (countAtExits)
			{
				a.setCursor(entryCountPosition);
				a.mov(entryCount, lc.r32());
				// the first iteration can run in the second copy when nothing the first copy's
				// end tests once can differ (LF and FV, MR and EMR unwritten)
				if (!(_record.info.writtenRegisters & (jitAnalysisBits::MR | jitAnalysisBits::EMR)))
				{
					a.setCursor(m_firstCopyPosition);
					directEntry = emitSecondCopyEntry(atSecond, lc, scaled, secondEntry, outsideFromDirect);
					if (directEntry && m_loopJustEntered)
						m_loopEntry = {true, atSecond, lc, scaled, secondEntry, outsideFromDirect, m_loopModuloChecked};
				}
			}
			else
			{
				a.setCursor(counterPosition);
				addToInstructionCounter(Imm(_record.instructionCount));
				addToCycleCounter(Imm(_record.cycles));
				for (size_t i = secondExits; i < exits.size(); ++i)
					exits[i].countedIterations = LoopExit::CountedPerIteration;
			}
			a.setCursor(end);
		}
		if (loopBack)
			hoistLoopConstants(entryPosition, hoistBegin, loopBack);

		const Label epilogue = _tailEpilogue ? *_tailEpilogue : a.newLabel();
		addMarker(_record, "release", _profiling);
		for (const auto& e : exits)
		{
			if (!_tailEpilogue || !e.doEnd)
				emitLoopExit(_record, e, epilogue);
		}
		if (m_loopModuloChecked)
		{
			emitLeaveForFirstCopy(outsideFromFirst, atSecond, scaled, directEntry ? m_firstCopyLabel : _loopBegin);
			if (directEntry)
				emitLeaveForFirstCopy(outsideFromDirect, atSecond, scaled, m_firstCopyLabel);
		}
		m_loopModuloChecked = 0;
		if (_tailEpilogue)
		{
			emitLoopDoneIntoTail(_record, exits, epilogue);
			return;
		}

		a.bind(epilogue);
		_pushPosition.flush();
		// the block after the loop takes the frame over where it is laid out as this one's
		m_handOverFrame = _links.next && stack().canHandOverFrame() && !writesSharedPMemory();
		if (!m_handOverFrame)
			stack().popAll();

		// every exit has stored PC: those that leave the loop for the block after it go on there
		if (_links.next)
		{
			addMarker(_record, "jump", _profiling);
			a.cmp(JitDspRegCache::fieldPtr(jitRegFields::pc, 4), Imm(static_cast<int32_t>(_links.next->getStart())));
			a.lea(x86::rcx, x86::ptr(jitRegs::regBase, -jit().getRegBlockOffset()));
			jumpToBlock(*_links.next, true);
		}
		returnFromFrame();
	}

	// A register that the second copy only ever loads with one constant (a memory area's host
	// address) is loaded once before the copy instead of in every iteration. Nothing in the copy
	// writes it otherwise or reads it before the load (it is only ever an address after it), no
	// call can change it and no jump enters the copy past its start, so every instruction that
	// used the load sees the same value; the exits branch off after it.
	void JitBlock::hoistLoopConstants(BaseNode* _entry, BaseNode* _begin, BaseNode* _end)
	{
		auto& a = asm_();
		std::set<uint32_t> inside;
		for (BaseNode* n = _begin; ; n = n->next())
		{
			if (n->isLabel())
				inside.insert(n->as<LabelNode>()->labelId());
			else if (n->isInst() && n->as<InstNode>()->id() == x86::Inst::kIdCall)
				return;
			else if (!n->isInst() && !n->isComment())
				return;
			if (n == _end)
				break;
		}
		inside.erase(_begin->as<LabelNode>()->labelId());

		if (jumpsInFromOutside(a, _begin, _end, inside))
			return;

		BaseNode* cursor = a.cursor();
		for (uint32_t id = x86::Gp::kIdR9; id <= x86::Gp::kIdR15; ++id)
		{
			std::vector<InstNode*> loads;
			bool otherUse = false;
			for (BaseNode* n = _begin; !otherUse; n = n->next())
			{
				if (n->isInst())
				{
					auto* inst = n->as<InstNode>();
					if (isConstantLoad(*inst) && inst->op(0).id() == id)
					{
						otherUse = !loads.empty() && !(inst->op(0) == loads.front()->op(0) && inst->op(1) == loads.front()->op(1));
						loads.push_back(inst);
					}
					else
					{
						// any other write, or a read before the first load
						otherUse = inst->extraReg().isReg() && inst->extraReg().id() == id;
						for (uint32_t i = 0; i < inst->opCount() && !otherUse; ++i)
							otherUse = isGpOperand(inst->op(i), id) || (loads.empty() && addressesThrough(inst->op(i), id));
					}
				}
				if (n == _end)
					break;
			}
			if (otherUse || loads.empty())
				continue;
			const Operand reg = loads.front()->op(0);
			const Operand value = loads.front()->op(1);
			for (auto* l : loads)
				a.removeNode(l);
			a.setCursor(_entry);
			a.emit(x86::Inst::kIdMov, reg, value);
		}
		a.setCursor(cursor);
	}

	// The second copy's last exit test is a conditional jump out with the loop's jump back right
	// after it: where no register moves stand between them, one jump back on the opposite
	// condition is taken each iteration instead of two jumps, the exit follows it
	bool JitBlock::loopBackInstead(BaseNode* _exitJump, const Label& _exit, const Label& _loopBack)
	{
		if (!_exitJump->isInst())
			return false;
		auto* inst = _exitJump->as<InstNode>();
		if (inst->opCount() != 1 || !inst->op(0).isLabel() || inst->op(0).as<Label>().id() != _exit.id())
			return false;
		InstId opposite;
		switch (inst->id())
		{
		case x86::Inst::kIdJle: opposite = x86::Inst::kIdJg; break;
		case x86::Inst::kIdJz: opposite = x86::Inst::kIdJnz; break;
		default: return false;
		}
		auto& a = asm_();
		a.removeNode(_exitJump);
		a.emit(opposite, _loopBack);
		a.jmp(_exit);
		return true;
	}

	JitGp JitBlock::emitSelfLoopEnd(JitBlockRuntimeData& _record, const TWord _start, std::vector<LoopExit>& _exits, const bool _testLoopFlag, const bool _secondCopy)
	{
		auto& a = asm_();
		JitOps ops(*this, _record, m_vectorMode);

		// Condition codes still pending at the loop's end: the next iteration writes those it
		// writes before reading them, the others have to be in SR when it starts
		const uint32_t keep = regAccess().ccrDirty() & ~_record.ccrOverwritten;
		if (keep)
			ops.updateDirtyCCR(keep);

		const auto sr = regs().get(DspSR, JitAccess::Read);
		regs().lock(DspSR);
		const auto lc = regs().get(DspLC, JitAccess::ReadWrite);
		regs().unlock(DspSR);

		// nothing is allocated from here to the branches: every exit leaves from this state
		regs().forgetSpillRecords();
		const auto state = regs().saveState();
		const uint32_t ccr = regAccess().ccrDirty();
		const int32_t productReg = _secondCopy && m_scaledAccumulator >= 0 ? scaledProductForExits() : -1;
		const TWord after = _start + _record.info.sizeWords;
		// the second copy's exits before the decrement have run one iteration more than LC tells
		auto exitTo = [&](const TWord _pc, const bool _doEnd, const bool _setPc, const bool _beforeDecrement)
		{
			LoopExit e{a.newLabel(), state, ccr, _pc, _doEnd, _setPc};
			if (_secondCopy)
			{
				e.countedIterations = _beforeDecrement ? LoopExit::CountedFromLcPlusOne : LoopExit::CountedFromLc;
				e.scaledAccumulator = m_scaledAccumulator;
				e.scaledSubtracted = m_scaledSubtracted;
				e.productReg = productReg;
			}
			_exits.push_back(std::move(e));
			return _exits.back().label;
		};

		// not inside a loop (LF clear), last iteration (LC was 1 or less: the loop's end takes LC
		// from the stack, the decrement is lost), or time to return to the caller
		if (_testLoopFlag)
		{
			a.bt(sr.r32(), Imm(15));
			a.jnc(exitTo(after, false, true, true));
		}
		// DO FOREVER (FV set) counts nothing: back to the dispatcher at the body's start every
		// pass. The second copy runs only after the first found FV clear, and only an
		// instruction that writes EMR sets it.
		if (!_secondCopy || (_record.info.writtenRegisters & jitAnalysisBits::EMR))
		{
			a.bt(sr.r32(), Imm(16));
			a.jc(exitTo(_start, false, true, true));
		}
		a.dec(lc.r32());
		a.jle(exitTo(after, true, true, false));
		if (m_config.maxDoIterations)
		{
			a.test(lc.r32(), Imm(static_cast<int32_t>(m_config.maxDoIterations - 1)));
			a.jz(exitTo(_start, false, true, false));
		}

		// looping: what is still pending is written again before it is read
		regAccess().setCcrDirty(0);
		return lc;
	}

	// The loop done, the block goes on after its end with the registers where the second copy's
	// end leaves them; the first copy's end moves them there, or leaves with all of them stored
	// and PC after the loop where it cannot
	void JitBlock::emitLoopDoneIntoTail(JitBlockRuntimeData& _record, const std::vector<LoopExit>& _exits, const Label& _epilogue)
	{
		auto& a = asm_();
		const LoopExit* carrier = nullptr;
		std::vector<const LoopExit*> others;
		for (const auto& e : _exits)
		{
			if (!e.doEnd)
				continue;
			if (carrier)
				others.push_back(carrier);
			carrier = &e;
		}
		if (!carrier)
		{
			reportCodegenFailure("the loop at P:$" + jitHex6(_record.getStart()) + " has no end to go on after");
			return;
		}

		// Z, N, E and U of the loop's last result stay pending into the words after it where every
		// way into them leaves the same of them pending: a loop back into the block that
		// overwrites them first need not compute them
		uint32_t leavePending = m_ccrPendingIntoTail ? carrier->ccrDirty & (JitOps::CCR_Z | JitOps::CCR_N | JitOps::CCR_E | JitOps::CCR_U) : 0;
		for (const auto* e : others)
		{
			if ((e->ccrDirty & leavePending) != leavePending)
				leavePending = 0;
		}

		std::vector<std::pair<BaseNode*, JitDspRegCache::State>> pending;
		for (const auto* e : others)
		{
			emitLoopExitBody(_record, *e, leavePending);
			regs().forgetSpillRecords();
			pending.emplace_back(a.cursor(), regs().saveState());
		}
		// what goes before the carrier's exit is never run into from above: the other exits'
		// bodies end with the jump their moves into the tail get, anything else with a jump
		BaseNode* outOfTheWay = a.cursor();
		const bool canPutAside = !pending.empty() || isUnconditionalJump(outOfTheWay);
		m_asidePosition = canPutAside ? outOfTheWay : nullptr;
		emitLoopExitBody(_record, *carrier, leavePending);
		m_asidePosition = nullptr;
		if (writesSharedPMemory())
		{
			// compiled words overwritten through X or Y may be the ones after the loop: the
			// dispatcher releases them first, on a way out put before the carrier's exit
			const Label release = a.newLabel();
			const Label goOn = a.newLabel();
			a.cmp(mem().makePtr(&jit().getSharedPCode().releasePending, 4, x86::rax), Imm(0));
			if (canPutAside)
				a.jne(release);
			else
				a.je(goOn);
			BaseNode* here = a.cursor();
			if (canPutAside)
				a.setCursor(outOfTheWay);
			a.bind(release);
			const auto atEnd = regs().saveState();
			const uint32_t ccrPending = regAccess().ccrDirty();
			emitDirtyCcrUpdate(&_record);
			regs().clear();
			a.jmp(_epilogue);
			regs().restoreState(atEnd);
			regAccess().setCcrDirty(ccrPending);
			if (canPutAside)
				a.setCursor(here);
			a.bind(goOn);
		}
		regs().forgetSpillRecords();
		const Label tail = a.newLabel();
		a.bind(tail);
		const auto atTail = regs().saveState();

		BaseNode* end = a.cursor();
		for (const auto& [position, state] : pending)
		{
			a.setCursor(position);
			regs().restoreState(state);
			if (regs().canTransitionTo(atTail))
			{
				regs().emitTransitionTo(atTail);
				a.jmp(tail);
			}
			else
			{
				regs().clear();
				a.jmp(_epilogue);
			}
		}
		a.setCursor(end);
		regs().restoreState(atTail);
	}

	void JitBlock::emitLoopExit(JitBlockRuntimeData& _record, const LoopExit& _exit, const Label& _epilogue)
	{
		emitLoopExitBody(_record, _exit);
		regs().clear();
		asm_().jmp(_epilogue);
	}

	void JitBlock::emitLoopExitBody(JitBlockRuntimeData& _record, const LoopExit& _exit, const uint32_t _leavePending)
	{
		auto& a = asm_();
		a.bind(_exit.label);
		regs().restoreState(_exit.state);
		regAccess().setCcrDirty(_exit.ccrDirty);
		if (_exit.scaledAccumulator >= 0)
			normaliseScaledAccumulator(_exit.scaledAccumulator, _exit.ccrDirty, _exit.scaledSubtracted, _exit.productReg, _leavePending);

		JitOps ops(*this, _record, m_vectorMode);
		if (_exit.countedIterations != LoopExit::CountedPerIteration)
			addLoopIterations(_record, _exit.countedIterations == LoopExit::CountedFromLcPlusOne);
		if (_exit.doEnd)
		{
			JitPooledReg temp(*this);
			ops.do_end(temp.get());
		}
		if (_exit.setPc)
			regAccess().setPC(DspValue(*this, static_cast<int32_t>(_exit.pc), DspValue::Immediate24));
		if (regAccess().ccrDirty() & ~_leavePending)
			ops.updateDirtyCCR(regAccess().ccrDirty() & ~_leavePending);
	}

	// The accumulator the second copy of a self-loop may keep scaled: the one that MPY and MAC of
	// the register forms write, where nothing else in the body touches it or the CCR (nothing
	// else could read the scaled form or the pending CCR), no helper is called and no CCR bit is
	// pending across the loop's end
	int32_t JitBlock::scaledAccumulatorFor(const JitBlockRuntimeData& _record, const bool _bodyCalls)
	{
		if (_bodyCalls || (regAccess().ccrDirty() & ~_record.ccrOverwritten))
			return -1;

		int32_t acc = -1;
		uint64_t others = 0;
		for (const auto& w : _record.info.words)
		{
			if (!w.valid())
				return -1;
			const auto i1 = static_cast<Instruction>(w.i1);
			if (i1 != Mac_S1S2 && i1 != Mpy_S1S2)
			{
				others |= w.read | w.written;
				continue;
			}
			const auto d = static_cast<int32_t>(i1 == Mac_S1S2 ? getFieldValue<Mac_S1S2, Field_d>(w.word) : getFieldValue<Mpy_S1S2, Field_d>(w.word));
			if (acc >= 0 && acc != d)
				return -1;
			acc = d;
			if (w.i2 != JitDecodedWord::None)
			{
				RegisterMask w2 = 0, r2 = 0;
				getRegisters(w2, r2, static_cast<Instruction>(w.i2), w.word);
				others |= w2 | r2;
			}
		}
		if (acc < 0)
			return -1;
		const uint64_t accBits = getRegisterMask(acc ? OpReg_B : OpReg_A);
		return (others & (accBits | jitAnalysisBits::SR)) ? -1 : acc;
	}

	// Entering the second copy: the accumulator moves up by 8 bits
	void JitBlock::scaleLoopAccumulator(const int32_t _acc)
	{
		const auto d = regs().get(DspA + _acc, JitAccess::ReadWrite);
		asm_().shl(x86::gpq(d.id()), Imm(8));
		m_scaledAccumulator = _acc;
		m_scaledSubtracted = false;
		m_scaledProductPosition = nullptr;
	}

	void JitBlock::noteScaledProduct(const bool _subtracted, const x86::Gpq& _product)
	{
		m_scaledSubtracted = _subtracted;
		m_scaledProduct = _product;
		m_scaledProductPosition = asm_().cursor();
	}

	// Where the exits about to branch off find the last product: still in its register when no
	// instruction since it names that register and no call can change it, else in xmm0, copied
	// where the product was complete
	int32_t JitBlock::scaledProductForExits()
	{
		if (!m_scaledProductPosition)
			return -1;
		auto& a = asm_();
		const uint32_t id = m_scaledProduct.id();
		bool untouched = true;
		for (BaseNode* n = m_scaledProductPosition->next(); n && untouched; n = n->next())
		{
			if (!n->isInst())
			{
				untouched = n->isLabel() || n->isComment();
				continue;
			}
			const auto* inst = n->as<InstNode>();
			untouched = inst->id() != x86::Inst::kIdCall && !(inst->extraReg().isReg() && inst->extraReg().id() == id);
			for (uint32_t i = 0; i < inst->opCount() && untouched; ++i)
				untouched = !isGpOperand(inst->op(i), id) && !addressesThrough(inst->op(i), id);
		}
		if (untouched)
			return static_cast<int32_t>(id);
		BaseNode* cursor = a.cursor();
		a.setCursor(m_scaledProductPosition);
		a.movq(x86::xmm0, m_scaledProduct);
		a.setCursor(cursor);
		m_scaledProductPosition = nullptr;
		return -1;
	}

	// Leaving the second copy: the accumulator back in its 56 bits. V is the overflow of the last
	// add (or subtraction), done again from the value before it, and goes to SR at once (L has
	// had every overflow already). The other pending CCR bits are computed at once from the
	// result, sign-extended, while it is in a register: every exit computes them before it
	// leaves, and the way through xmm0 would lengthen SR's path out of the loop
	void JitBlock::normaliseScaledAccumulator(const int32_t _acc, const uint32_t _ccrDirty, const bool _subtracted, const int32_t _productReg, const uint32_t _leavePending)
	{
		auto& a = asm_();
		// the product first, before anything here may take its register: it stays where it is
		// when nothing below can be given that register (A and SR cached, not a pool register)
		const bool isPoolReg = _productReg == x86::Gp::kIdR10 || _productReg == x86::Gp::kIdR14 || _productReg == x86::Gp::kIdR15;
		const bool productStays = _productReg >= 0 && !isPoolReg && regs().isMapped(DspA + _acc) && regs().isMapped(DspSR);
		const x86::Gpq product = productStays ? x86::gpq(static_cast<uint32_t>(_productReg)) : x86::rax;
		if ((_ccrDirty & JitOps::CCR_V) && _productReg >= 0 && !productStays)
			a.mov(x86::rax, x86::gpq(static_cast<uint32_t>(_productReg)));
		const auto d = x86::gpq(regs().get(DspA + _acc, JitAccess::ReadWrite).id());
		if (_ccrDirty)
		{
			JitPooledReg t(*this);
			const auto v = t.r64();
			if (_ccrDirty & JitOps::CCR_V)
			{
				const auto sr = regs().get(DspSR, JitAccess::ReadWrite);
				// every add of the copy that overflowed set L, and nothing in it clears L: with L
				// clear the last one did not overflow either. Only with L set is V worked out, on
				// a way put aside where there is a place for it
				const Label full = a.newLabel();
				const Label done = a.newLabel();
				BaseNode* here = nullptr;
				if (m_asidePosition)
				{
					a.and_(sr.r32(), Imm(~static_cast<int32_t>(JitOps::CCR_V)));
					a.test(sr.r32(), Imm(static_cast<int32_t>(JitOps::CCR_L)));
					a.jnz(full);
					a.bind(done);
					here = a.cursor();
					a.setCursor(m_asidePosition);
					a.bind(full);
				}
				if (_productReg < 0)
					a.movq(x86::rax, x86::xmm0);
				a.mov(v, d);
				a.emit(_subtracted ? x86::Inst::kIdAdd : x86::Inst::kIdSub, v, product);
				a.emit(_subtracted ? x86::Inst::kIdSub : x86::Inst::kIdAdd, v, product);
				a.seto(x86::al);
				if (!m_asidePosition)
					a.and_(sr.r32(), Imm(~static_cast<int32_t>(JitOps::CCR_V)));
				a.movzx(x86::eax, x86::al);
				// V is bit 1: the cleared bit takes the flag times two
				static_assert(JitOps::CCRB_V == 1);
				a.lea(sr.r32(), x86::ptr(sr.r64(), x86::rax, 1));
				if (m_asidePosition)
				{
					a.jmp(done);
					m_asidePosition = a.cursor();
					a.setCursor(here);
				}
				regAccess().setCcrDirty(_ccrDirty & ~JitOps::CCR_V);
			}
			a.mov(v, d);
			a.sar(v, Imm(8));
			// what stays pending is computed from the saved result where it is needed
			if (regAccess().ccrDirty() & _leavePending)
			{
				stack().setUsed(x86::xmm0);
				a.movq(x86::xmm0, v);
			}
			JitOps ops(*this, *m_currentRecord, m_vectorMode);
			ops.computeDirtyCCR(t.get(), regAccess().ccrDirty() & ~_leavePending);
		}
		a.shr(d, Imm(8));
	}

	// Next to the register block (the manager lives in the DSP object); no base when it is not
	x86::Mem JitBlock::loopEntryCountPtr()
	{
		return mem().makeRelativePtr(jit().getLoopEntryCount(), jitRegs::regBase, binding().regs, 4);
	}

	// The counts of the second copy's iterations up to this exit: LC at the copy's entry less LC
	// now (plus the one not yet decremented), times the body's counts
	void JitBlock::addLoopIterations(const JitBlockRuntimeData& _record, const bool _beforeDecrement)
	{
		auto& a = asm_();
		const auto lc = regs().get(DspLC, JitAccess::Read);
		JitPooledReg n(*this);
		const auto instructions = static_cast<uint32_t>(_record.instructionCount);
		const auto cycles = static_cast<uint32_t>(_record.cycles);
		const auto iterations = [&]()
		{
			a.mov(n.r32(), loopEntryCountPtr());
			a.sub(n.r32(), lc.r32());
			if (_beforeDecrement)
				a.inc(n.r32());
		};
		// a body that takes one cycle per instruction adds one product to both
		if (instructions == cycles)
		{
			iterations();
			a.imul(n.get(), n.get(), Imm(static_cast<int32_t>(instructions)));
			addToDspCounter(n.get(), jitRegFields::instructions);
			addToDspCounter(n.get(), jitRegFields::cycles);
			return;
		}
		for (const auto& [count, field] : {std::pair{instructions, jitRegFields::instructions}, std::pair{cycles, jitRegFields::cycles}})
		{
			iterations();
			a.imul(n.get(), n.get(), Imm(static_cast<int32_t>(count)));
			addToDspCounter(n.get(), field);
		}
	}

	// Before the first copy and its counters: with LF set and FV clear, the registers go straight
	// from their homes to where the second copy keeps them and the first iteration runs there.
	// The exits count every iteration from LC at entry.
	bool JitBlock::emitSecondCopyEntry(const JitDspRegCache::State& _atSecond, const JitGp& _lc, const int32_t _scaled, const Label& _second, const Label& _outsideBuffer)
	{
		auto& a = asm_();
		const auto current = regs().saveState();
		regs().restoreState(m_firstCopyState);
		JitDspRegCache::State entry = _atSecond;
		// the second copy's masks of address registers are done here
		entry.clean24 = 0;
		x86::Gp acc, lc;
		// the masks go to host registers: an address register the second copy takes as 24 bits
		// that it keeps spilled would come in with whatever bits above them it has
		bool cleanInRegisters = true;
		for (int32_t s = DspR0; s < DspR0 + 8; ++s)
		{
			x86::Gp r;
			if ((_atSecond.clean24 & JitDspRegCache::bit(s)) && !_atSecond.gpMap.lookup(r, s))
				cleanInRegisters = false;
		}
		const bool possible = cleanInRegisters && regs().canTransitionTo(entry) && _atSecond.gpMap.lookup(lc, DspLC) && lc.id() == _lc.id()
			&& (_scaled < 0 || _atSecond.gpMap.lookup(acc, DspA + _scaled));
		if (possible)
		{
			const Label firstCopy = a.newLabel();
			if (!m_loopJustEntered)
			{
				const auto sr = JitDspRegCache::fieldPtr(jitRegFields::sr, 4);
				a.bt(sr, Imm(15));
				a.jnc(firstCopy);
				a.bt(sr, Imm(16));
				a.jc(firstCopy);
			}
			regs().emitTransitionTo(entry);
			for (int32_t s = DspR0; s < DspR0 + 8; ++s)
			{
				x86::Gp r;
				if ((_atSecond.clean24 & JitDspRegCache::bit(s)) && _atSecond.gpMap.lookup(r, s))
					a.and_(r.r32(), Imm(0xffffff));
			}
			if (_scaled >= 0)
				a.shl(acc.r64(), Imm(8));
			a.mov(loopEntryCountPtr(), lc.r32());
			if (m_loopModuloChecked)
				emitLoopModuloBounds(m_loopModuloChecked, _atSecond, _outsideBuffer);
			a.jmp(_second);
			a.bind(firstCopy);
			m_firstCopyLabel = firstCopy;
		}
		regs().restoreState(current);
		return possible;
	}

	bool JitBlock::loopModuloBounds(const TWord _rrr, x86::Mem& _base, x86::Mem& _last)
	{
		if (!(m_loopModulo & (1u << _rrr)))
			return false;
		const auto* bounds = jit().getLoopModuloBounds(_rrr);
		_base = mem().makeRelativePtr(bounds, jitRegs::regBase, binding().regs, 4);
		_last = mem().makeRelativePtr(bounds + 1, jitRegs::regBase, binding().regs, 4);
		return _base.hasBase() && _last.hasBase();
	}

	// Address registers of modulo mode that the body changes only by (Rn)+ of X:Y moves, whose M
	// it leaves alone, held in host registers with their 24 bits only and their M and mask at home
	uint32_t JitBlock::loopModuloCandidates(const JitBlockRuntimeData& _record, const JitDspRegCache::State& _atSecond)
	{
		if (sixteenBitMode() || !mem().makeRelativePtr(jit().getLoopModuloBounds(0), jitRegs::regBase, binding().regs, 4).hasBase())
			return 0;
		uint32_t result = 0;
		for (uint32_t rrr = 0; rrr < 8; ++rrr)
		{
			const auto slot = static_cast<int32_t>(DspR0 + rrr);
			x86::Gp r;
			if (getAddressingMode(rrr) != 1 || !_atSecond.gpMap.lookup(r, slot) || !(_atSecond.clean24 & JitDspRegCache::bit(slot)))
				continue;
			bool cached = false;
			for (const int32_t s : {static_cast<int32_t>(DspM0 + rrr), static_cast<int32_t>(DspModuloMask0 + rrr)})
				cached = cached || _atSecond.gpMap.isMapped(s) || _atSecond.spillMap.isMapped(s);
			if (cached)
				continue;

			const uint64_t rBit = getRegisterMask(static_cast<OpReg>(OpReg_R0 + rrr));
			const uint64_t mBit = getRegisterMask(static_cast<OpReg>(OpReg_M0 + rrr));
			bool stepped = false;
			bool other = false;
			for (const auto& w : _record.info.words)
			{
				if (!w.valid() || (w.written & mBit))
				{
					other = true;
					break;
				}
				if (!(w.written & rBit))
					continue;
				const int32_t move = w.i2 != JitDecodedWord::None ? w.i2 : w.i1;
				if (move != Movexy)
				{
					other = true;
					break;
				}
				const auto rrrX = getFieldValue<Movexy, Field_RRR>(w.word);
				const auto rr = getFieldValue<Movexy, Field_rr>(w.word);
				const auto rrrY = rrrX < 4 ? rr + 4 : rr;
				const bool x = rrrX == rrr && getFieldValue<Movexy, Field_MM>(w.word) == 3;
				const bool y = rrrY == rrr && getFieldValue<Movexy, Field_mm>(w.word) == 3;
				if (!x && !y)
				{
					other = true;
					break;
				}
				stepped = true;
			}
			if (stepped && !other)
				result |= 1u << rrr;
		}
		return result;
	}

	// The second copy can run its iterations in runs that no modulo wrap interrupts when each
	// of the registers steps once an iteration, nothing in the body reads or writes LC (it
	// counts the run there) and nothing the loop's end tests but LC can change (MR, EMR). The
	// DO limit's test on LC must find its next hit from LC alone: a power of two.
	bool JitBlock::canRunWithoutWraps(const JitBlockRuntimeData& _record, const uint32_t _registers) const
	{
		const auto& info = _record.info;
		const uint64_t loopEnd = jitAnalysisBits::MR | jitAnalysisBits::EMR | jitAnalysisBits::LC | jitAnalysisBits::LA;
		if ((info.writtenRegisters & loopEnd) || (info.readRegisters & jitAnalysisBits::LC))
			return false;
		if (m_config.maxDoIterations & (m_config.maxDoIterations - 1))
			return false;
		for (uint32_t rrr = 0; rrr < 8; ++rrr)
		{
			if (!(_registers & (1u << rrr)))
				continue;
			const uint64_t rBit = getRegisterMask(static_cast<OpReg>(OpReg_R0 + rrr));
			uint32_t steps = 0;
			for (const auto& w : info.words)
				steps += (w.written & rBit) ? 1 : 0;
			if (steps != 1)
				return false;
		}
		return true;
	}

	// The modulo registers the loop's entry checked, each with the host register the second copy
	// keeps it in; false where one of them is not in a host register there
	bool JitBlock::loopModuloRegisters(const JitDspRegCache::State& _atSecond, std::vector<std::pair<uint32_t, x86::Gp>>& _result) const
	{
		for (uint32_t rrr = 0; rrr < 8; ++rrr)
		{
			x86::Gp r;
			if (!(m_loopModuloChecked & (1u << rrr)))
				continue;
			if (!_atSecond.gpMap.lookup(r, static_cast<int32_t>(DspR0 + rrr)))
				return false;
			_result.emplace_back(rrr, r);
		}
		return true;
	}

	// At the second copy's start: the number of iterations before the next one that wraps a
	// register, is the loop's last or meets the DO limit. When there are any, two copies of the
	// body with plain increments run them, two a pass, LC counting them down and set back to
	// where they end; the copy that wraps runs the next iteration. The run copies have no exits:
	// every iteration that could leave runs in the other copy, so the exits' state is as before.
	bool JitBlock::emitWithoutWraps(JitBlockRuntimeData& _record, const TWord _start, const JitDspRegCache::State& _atSecond, const Label& _wrapping)
	{
		auto& a = asm_();
		x86::Gp lc;
		const x86::Mem segmentEnd = mem().makeRelativePtr(jit().getLoopSegmentEnd(), jitRegs::regBase, binding().regs, 4);
		if (!segmentEnd.hasBase() || !_atSecond.gpMap.lookup(lc, DspLC))
			return false;
		std::vector<std::pair<uint32_t, x86::Gp>> registers;
		if (!loopModuloRegisters(_atSecond, registers))
			return false;
		std::vector<std::pair<x86::Gp, x86::Mem>> stepped;
		for (const auto& [rrr, r] : registers)
			stepped.emplace_back(r, mem().makeRelativePtr(jit().getLoopModuloBounds(rrr) + 1, jitRegs::regBase, binding().regs, 4));

		BaseNode* before = a.cursor();
		const auto current = regs().saveState();
		const uint32_t ccr = regAccess().ccrDirty();
		regs().restoreState(_atSecond);
		regAccess().setCcrDirty(0);

		// the smallest of LC - 1 (up to the next multiple of the DO limit) and each register's
		// distance to its last address, in the two scratch registers: no body code runs
		// between here and the run's start
		a.cmp(lc.r32(), Imm(1));
		a.jle(_wrapping);
		a.lea(x86::ecx, x86::ptr(lc.r64(), -1));
		if (m_config.maxDoIterations)
			a.and_(x86::ecx, Imm(static_cast<int32_t>(m_config.maxDoIterations - 1)));
		for (const auto& [r, last] : stepped)
		{
			a.mov(x86::eax, last);
			a.sub(x86::eax, r.r32());
			a.cmp(x86::ecx, x86::eax);
			a.cmova(x86::ecx, x86::eax);
		}
		a.test(x86::ecx, x86::ecx);
		a.jz(_wrapping);
		a.sub(lc.r32(), x86::ecx);
		a.mov(segmentEnd, lc.r32());
		// two copies a pass, one test and jump back for both: an odd count goes in at the second
		a.lea(lc.r32(), x86::ptr(x86::rcx, 1));
		a.and_(lc.r32(), Imm(-2));
		const Label run = a.newLabel();
		const Label runSecond = a.newLabel();
		a.test(x86::cl, Imm(1));
		a.jnz(runSecond);

		a.bind(run);
		bool possible = emitRunCopy(_record, _start, _atSecond, m_loopModuloChecked);
		if (possible)
		{
			a.bind(runSecond);
			regs().restoreState(_atSecond);
			regAccess().setCcrDirty(0);
			possible = emitRunCopy(_record, _start, _atSecond, m_loopModuloChecked);
		}
		if (possible)
		{
			a.sub(lc.r32(), Imm(2));
			a.jnz(run);
			// LC ran down to 0: it goes on from where the run ends
			a.mov(lc.r32(), segmentEnd);
		}
		else
		{
			BaseNode* last = a.cursor();
			a.removeNodes(before->next(), last);
			a.setCursor(before);
		}
		regs().restoreState(current);
		regAccess().setCcrDirty(ccr);
		return possible;
	}

	namespace
	{
		// The sets of registers (bits in the order of the stepped ones) that wrap in a version of
		// the copies: one for each set short of all where the code stays small, else the largest
		// (all but one, the last left out first) as far as it does. Of more than one register
		// none goes without wraps: where none may, the version that wraps only the first does
		// with an idle wrap a copy, and the first (a delay line's test varies from pass to pass)
		// goes untested wherever the others cannot wrap.
		std::vector<uint32_t> unrolledVersions(const uint32_t _registers, const TWord _copies, const TWord _maxCopies)
		{
			const uint32_t all = (1u << _registers) - 1;
			const uint32_t first = _registers > 1 ? 1 : 0;
			std::vector<uint32_t> versions;
			if ((all - first) * _copies <= _maxCopies)
			{
				for (uint32_t w = first; w < all; ++w)
					versions.push_back(w);
				return versions;
			}
			for (uint32_t j = _registers; j-- > 0 && (versions.size() + 1) * _copies <= _maxCopies;)
				versions.push_back(all & ~(1u << j));
			return versions;
		}

		// The version that wraps the fewest registers among those that wrap at least the ones that
		// may; of equals the one that steps the last ones plainly (they are tested first: where
		// they cannot wrap, the first ones then need no test). -1: none, every register may wrap.
		int32_t unrolledVersionFor(const std::vector<uint32_t>& _versions, const uint32_t _mayWrap)
		{
			int32_t best = -1;
			for (size_t v = 0; v < _versions.size(); ++v)
			{
				const uint32_t w = _versions[v];
				if ((w & _mayWrap) != _mayWrap)
					continue;
				if (best >= 0)
				{
					const uint32_t b = _versions[static_cast<size_t>(best)];
					const auto wraps = __builtin_popcount(w);
					const auto bestWraps = __builtin_popcount(b);
					if (wraps > bestWraps || (wraps == bestWraps && w > b))
						continue;
				}
				best = static_cast<int32_t>(v);
			}
			return best;
		}
	}

	// Entered with LC at the DO's count, no larger than the DO limit, the loop can only end after
	// its last iteration: all but that one run in copies of the body one after the other, LC left
	// alone; then LC is 1 and the copy that wraps runs the last one and ends the loop. A register
	// that may reach its last address in these copies wraps without a branch (compare with the
	// last address, one up, the base where it was the last); one that cannot (each is tested on
	// entry) steps by plain increments, in a version of the copies for the set of those that may
	// (coefficients mostly start at their base, a delay line wraps anywhere), or the nearest one
	// that wraps more where the code would grow too large. Where every register may wrap, there
	// are no copies: the loop goes on in the run copies. The copies have no exits: the exits'
	// state is as before. Any other LC goes on as before. Returns the label the copies start at,
	// or null.
	BaseNode* JitBlock::emitUnrolledCopies(JitBlockRuntimeData& _record, const TWord _start, const JitDspRegCache::State& _atSecond, const Label& _second, const Label& _last)
	{
		// more copies would gain little for the code they take
		constexpr TWord MaxCount = 32;
		constexpr TWord MaxCopies = 64;
		const TWord count = _record.info.doCount;
		if (count < 2 || count > MaxCount || (m_config.maxDoIterations && count > m_config.maxDoIterations))
			return nullptr;
		x86::Gp lc;
		if (!_atSecond.gpMap.lookup(lc, DspLC))
			return nullptr;
		std::vector<std::pair<uint32_t, x86::Gp>> stepped;
		if (!loopModuloRegisters(_atSecond, stepped))
			return nullptr;
		const auto registers = static_cast<uint32_t>(stepped.size());
		const std::vector<uint32_t> versions = unrolledVersions(registers, count - 1, MaxCopies);
		if (versions.empty())
			return nullptr;

		auto& a = asm_();
		BaseNode* before = a.cursor();
		const auto current = regs().saveState();
		const uint32_t ccr = regAccess().ccrDirty();

		const Label begin = a.newLabel();
		a.bind(begin);
		BaseNode* beginNode = a.cursor();
		a.cmp(lc.r32(), Imm(static_cast<int32_t>(count)));
		a.jne(_second);

		// a branch on each register in turn, the last first, its bit set where it lies fewer than
		// count - 1 steps before its last address, until the version no longer depends on the
		// rest; the way on which none may wrap comes last and goes on into the first version
		std::vector<Label> labels(versions.size());
		for (auto& l : labels)
			l = a.newLabel();
		// the version the registers not yet tested lead to, -2 where it depends on them
		const auto decided = [&](const uint32_t _untested, const uint32_t _mayWrap)
		{
			const int32_t target = unrolledVersionFor(versions, _mayWrap);
			for (uint32_t rest = _untested; rest; rest = (rest - 1) & _untested)
			{
				if (unrolledVersionFor(versions, _mayWrap | rest) != target)
					return -2;
			}
			return target;
		};
		const auto labelOf = [&](const int32_t _target) { return _target >= 0 ? labels[static_cast<size_t>(_target)] : _second; };
		std::function<void(uint32_t, uint32_t, bool)> decide = [&](const uint32_t _untested, const uint32_t _mayWrap, const bool _lastWay)
		{
			const int32_t target = decided(_untested, _mayWrap);
			if (target != -2)
			{
				if (!_lastWay || target != 0)
					a.jmp(labelOf(target));
				return;
			}
			const uint32_t j = 31 - static_cast<uint32_t>(__builtin_clz(_untested));
			const auto& [rrr, r] = stepped[j];
			const uint32_t bit = 1u << j;
			a.mov(x86::eax, mem().makeRelativePtr(jit().getLoopModuloBounds(rrr) + 1, jitRegs::regBase, binding().regs, 4));
			a.sub(x86::eax, r.r32());
			a.cmp(x86::eax, Imm(static_cast<int32_t>(count - 1)));
			const int32_t mayTarget = decided(_untested & ~bit, _mayWrap | bit);
			if (mayTarget != -2)
			{
				a.jb(labelOf(mayTarget));
			}
			else
			{
				const Label cannot = a.newLabel();
				a.jae(cannot);
				decide(_untested & ~bit, _mayWrap | bit, false);
				a.bind(cannot);
			}
			decide(_untested & ~bit, _mayWrap, _lastWay);
		};
		decide((1u << registers) - 1, 0, true);

		bool possible = true;
		for (size_t v = 0; v < versions.size() && possible; ++v)
		{
			a.bind(labels[v]);
			uint32_t wrapping = 0;
			for (uint32_t j = 0; j < registers; ++j)
			{
				if (versions[v] & (1u << j))
					wrapping |= 1u << stepped[j].first;
			}
			for (TWord c = 1; c < count && possible; ++c)
			{
				regs().restoreState(_atSecond);
				regAccess().setCcrDirty(0);
				possible = emitRunCopy(_record, _start, _atSecond, m_loopModuloChecked & ~wrapping);
			}
			if (!possible)
				break;
			a.mov(lc.r32(), Imm(1));
			a.jmp(_last);
		}
		if (!possible)
		{
			a.removeNodes(before->next(), a.cursor());
			a.setCursor(before);
			beginNode = nullptr;
		}
		regs().restoreState(current);
		regAccess().setCcrDirty(ccr);
		return beginNode;
	}

	// One iteration, the registers of _plain stepped by plain increments and the others wrapped,
	// back in the places the copy that wraps expects
	bool JitBlock::emitRunCopy(JitBlockRuntimeData& _record, const TWord _start, const JitDspRegCache::State& _atSecond, const uint32_t _plain)
	{
		m_loopModulo = m_loopModuloChecked;
		m_loopModuloPlain = _plain;
		emitBodyCopy(_record, _start);
		m_loopModuloPlain = 0;
		m_loopModulo = 0;

		// as at the other copy's end: what the next iteration reads before it writes goes to SR
		const uint32_t keep = regAccess().ccrDirty() & ~_record.ccrOverwritten;
		if (keep)
		{
			JitOps ops(*this, _record, m_vectorMode);
			ops.updateDirtyCCR(keep);
		}
		regs().forgetSpillRecords();
		if (!regs().canTransitionTo(_atSecond))
			return false;
		regs().emitTransitionTo(_atSecond);
		return true;
	}

	// The base of each register's buffer and its last address, base + M; on to _outside when the
	// register lies above it (below the base it cannot be)
	void JitBlock::emitLoopModuloBounds(const uint32_t _registers, const JitDspRegCache::State& _state, const Label& _outside)
	{
		auto& a = asm_();
		const bool bmi1 = hasBMI();
		for (uint32_t rrr = 0; rrr < 8; ++rrr)
		{
			x86::Gp r;
			x86::Mem base, last;
			if (!(_registers & (1u << rrr)) || !_state.gpMap.lookup(r, static_cast<int32_t>(DspR0 + rrr)))
				continue;
			const auto* bounds = jit().getLoopModuloBounds(rrr);
			base = mem().makeRelativePtr(bounds, jitRegs::regBase, binding().regs, 4);
			last = mem().makeRelativePtr(bounds + 1, jitRegs::regBase, binding().regs, 4);
			a.mov(x86::eax, JitDspRegCache::fieldPtr(jitRegFields::moduloMask(rrr), 4));
			if (bmi1)
			{
				a.andn(x86::eax, x86::eax, r.r32());
			}
			else
			{
				a.not_(x86::eax);
				a.and_(x86::eax, r.r32());
			}
			a.mov(base, x86::eax);
			a.add(x86::eax, JitDspRegCache::fieldPtr(jitRegFields::m(rrr), 4));
			a.mov(last, x86::eax);
			a.cmp(r.r32(), x86::eax);
			a.ja(_outside);
		}
	}

	// An entry into the second copy with an address register outside its buffer runs the first
	// copy instead, from the registers' homes
	void JitBlock::emitLeaveForFirstCopy(const Label& _label, const JitDspRegCache::State& _state, const int32_t _scaled, const Label& _target)
	{
		auto& a = asm_();
		a.bind(_label);
		regs().restoreState(_state);
		if (_scaled >= 0)
			a.shr(x86::gpq(regs().get(DspA + _scaled, JitAccess::ReadWrite).id()), Imm(8));
		regs().clear();
		a.jmp(_target);
	}

	void JitBlock::emitBodyCopy(JitBlockRuntimeData& _record, const TWord _start)
	{
		// the record counts the body once
		const RecordCounts counted(_record);

		uint32_t loopFlags = 0;
		emitInstructions(_record, _start, loopFlags, false);

		counted.restore(_record);
	}

	void JitBlock::emitBodyAgain(JitBlockRuntimeData& _record, const TWord _start, std::vector<LoopExit>& _exits)
	{
		emitBodyCopy(_record, _start);

		// LF was set when the first copy looped, and only an instruction that writes MR changes it
		emitSelfLoopEnd(_record, _start, _exits, (_record.info.writtenRegisters & jitAnalysisBits::MR) != 0, true);
	}

	void JitBlock::jumpToBlock(const JitBlockRuntimeData& _target, const bool _ifEqual)
	{
		auto& a = asm_();
		Label skip;
		if (_ifEqual)
		{
			skip = a.newLabel();
			a.jne(skip);
		}

		// with the frame handed over the target goes on after its own saves
		int64_t entryOffset = 0;
		if (m_handOverFrame && _target.frameSaves)
		{
			stack().emitFrameHandOver(_target.frameSaves);
			entryOffset = static_cast<int64_t>(_target.afterSavesOffset);
		}
		else if (m_handOverFrame)
		{
			stack().emitFrameRestore();
		}

		const auto target = reinterpret_cast<int64_t>(_target.func) + entryOffset;
		const auto base = reinterpret_cast<int64_t>(binding().regs);
		const int64_t disp = target - base;
		if (disp != 0 && disp >= INT32_MIN && disp <= INT32_MAX)
			a.lea(x86::rdx, x86::ptr(jitRegs::regBase, static_cast<int32_t>(disp)));
		else
			a.mov(x86::rdx, Imm(target));
		a.jmp(x86::rdx);

		if (_ifEqual)
			a.bind(skip);
	}

	JitCompileUnit::JitCompileUnit(Jit& _jit, TWord* _pendingPWriteAddress, const JitConfig& _config)
		: emitter(std::make_unique<JitEmitter>())
	{
		block = std::make_unique<JitBlock>(*emitter, _jit, _pendingPWriteAddress, _config);
	}

	JitCompileUnit::~JitCompileUnit()
	{
		block.reset();
		emitter.reset();
	}

	void JitCompileUnit::reset(const JitConfig& _config)
	{
		emitter = std::make_unique<JitEmitter>();
		code.reset();
		block->reset(*emitter, _config);
	}
}
