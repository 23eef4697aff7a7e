/*
 * Runs DSP code through the JIT for tests, by three routes that share one DSP, its memory and two
 * logging peripheral sets. run stores its settings and enters at the DSP's own block entry;
 * runWithoutModeKey and runOps build a function in a local asmjit runtime and call it once. The
 * first two compile words that program has to place beforehand, while runOps takes its code from a
 * callback.
 */
#include "dsp/jit/tests/support/jitOpsMoveFixture.h"

#include "dsp/core/disassembler.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/jitEmitter.h"
#include "dsp/jit/jitOps.h"
#include "dsp/jit/jitStackHelper.h"

#include <asmjit/x86.h>
#include <gtest/gtest.h>

namespace dsp56k::test
{
	TWord MovePeripherals::read(const TWord _address, const Instruction _inst)
	{
		reads.emplace_back(_address, static_cast<TWord>(_inst));
		// find rather than operator[], so a read of an unset address gives 0 without adding an
		// entry to values.
		const auto it = values.find(_address);
		return it == values.end() ? 0 : it->second;
	}

	void MovePeripherals::write(const TWord _address, const TWord _value)
	{
		writes.emplace_back(_address, _value);
		values[_address] = _value;
	}

	JitOpsMoveFixture::JitOpsMoveFixture(const Layout _layout)
		: m_memory(m_validator, _layout == Layout::Large ? LargeSize : PSize, _layout == Layout::Large ? LargeSize : XYSize, nullptr, _layout == Layout::Large)
		, m_dsp(std::make_unique<DspUnit>(m_memory, &m_periphX, &m_periphY))
	{
	}

	// m_dsp is declared last and so destroyed first, while the memory and peripherals it was built
	// on still exist.
	JitOpsMoveFixture::~JitOpsMoveFixture() = default;

	void JitOpsMoveFixture::program(const TWord _pc, const std::initializer_list<TWord> _words)
	{
		TWord pc = _pc;
		for(const auto w : _words)
			m_dsp->memWriteP(pc++, w);
	}

	void JitOpsMoveFixture::setConfig(const JitConfig& _config)
	{
		m_dsp->jit().setConfig(_config);
	}

	JitConfig JitOpsMoveFixture::config() const
	{
		return m_dsp->jit().getConfig();
	}

	void JitOpsMoveFixture::run(const TWord _pc, const uint32_t _instructions)
	{
		// one block per run: no jump into a successor block
		auto c = config();
		// Both settings stay in the JIT after the run, so a later runOps, which takes config()
		// unchanged, sees them too.
		c.maxInstructionsPerBlock = _instructions;
		c.linkBlocks = false;
		setConfig(c);

		// Only the logs start afresh; values preset by a test survive. The other two routes clear
		// nothing, so their accesses add to the logs.
		for(auto* p : {&m_periphX, &m_periphY})
		{
			p->reads.clear();
			p->writes.clear();
		}

		m_dsp->jit().checkModeChange();
		m_dsp->regs.pc = _pc;
		m_dsp->execEntry(_pc);
	}

	void JitOpsMoveFixture::runWithoutModeKey(const TWord _pc, const uint32_t _instructions)
	{
		auto c = config();
		c.maxInstructionsPerBlock = _instructions;

		asmjit::JitRuntime rt;
		asmjit::CodeHolder code;
		code.init(rt.environment());
		JitEmitter emitter(&code);
		JitBlock block(emitter, m_dsp->jit(), m_dsp->jit().getPendingPWrite(), c);

		JitBlockRuntimeData record;
		const std::vector<JitBlockChain::Entry> entries;
		const std::set<TWord> volatileP;
		const std::map<TWord, TWord> loopEnds;
		const std::set<TWord> loopEndSet;
		// A failed ASSERT returns from this method only: func is not called, but the calling test
		// carries on.
		ASSERT_TRUE(block.emit(record, nullptr, _pc, entries, volatileP, loopEnds, loopEndSet, false));
		ASSERT_EQ(emitter.finalize(), asmjit::kErrorOk);

		// rt owns the executable memory, so func is valid only until this method returns.
		JitEntry func = nullptr;
		ASSERT_EQ(rt.add(&func, &code), asmjit::kErrorOk);

		m_dsp->regs.pc = _pc;
		func(&m_dsp->jit(), _pc);
	}

	void JitOpsMoveFixture::runOps(const TWord _pc, const uint32_t _opSize, const JitVectorMode _vectorMode, const std::function<void(JitOps&)>& _body)
	{
		asmjit::JitRuntime rt;
		asmjit::CodeHolder code;
		code.init(rt.environment());
		JitEmitter emitter(&code);
		JitBlock block(emitter, m_dsp->jit(), m_dsp->jit().getPendingPWrite(), config());
		JitBlockRuntimeData record;

		// the frame of a compiled block: r8 = the register block, callee-saved registers kept
		emitter.lea(jitRegs::regBase, asmjit::x86::ptr(asmjit::x86::rcx, m_dsp->jit().getRegBlockOffset()));
		{
			JitPushPosition pushPosition(block);
			{
				JitOps ops(block, record, _vectorMode);
				ops.m_pcCurrentOp = _pc;
				ops.m_opSize = _opSize;
				_body(ops);
			}
			// The write-back of cached registers comes first, then the entry saves go in at the
			// remembered position, and popAll restores them just before ret.
			block.regs().clear();
			pushPosition.flush();
			block.stack().popAll();
		}
		emitter.ret();
		ASSERT_EQ(emitter.finalize(), asmjit::kErrorOk);
		ASSERT_FALSE(block.hasCodegenFailure());

		JitEntry func = nullptr;
		ASSERT_EQ(rt.add(&func, &code), asmjit::kErrorOk);
		func(&m_dsp->jit(), _pc);
	}

	std::string JitOpsMoveFixture::disassemble(const TWord _pc)
	{
		Disassembler d(m_dsp->getOpcodes());
		std::string text;
		d.disassemble(text, p(_pc), p(_pc + 1), _pc);

		// one blank between the fields, whatever the column layout
		std::string out;
		// Leading blanks and repeats are dropped here, which leaves at most one trailing blank: "
		// move   x0,a  " becomes "move x0,a " and then loses its last character below.
		for(const char c : text)
		{
			if(c == ' ' && (out.empty() || out.back() == ' '))
				continue;
			out += c;
		}
		while(!out.empty() && out.back() == ' ')
			out.pop_back();
		return out;
	}
}
