/*
 * Manages the host stack of a compiled block: pushes and pops, aligned calls, and the entry and
 * exit saves of callee-saved registers. m_pushedBytes follows how far rsp lies below its entry
 * value, and call derives its padding from that. Which registers need saving is known only after
 * the body is emitted, so JitPushPosition remembers the start and insertPushes goes back there,
 * then corrects the calls already emitted. Saves normally go into a frame with a fixed slot per
 * register, which lets one block hand its frame to another; popAll undoes them. The hand-over and
 * restore methods rely on m_sharedFrameSaves, so they come after insertPushes.
 */
#include "dsp/jit/jitStackHelper.h"

#include "dsp/jit/jitEmitContext.h"

#include <algorithm>

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		constexpr uint32_t ShadowSpace = 32;

		uint32_t regSize(const JitReg& _reg)
		{
			return _reg.isXmm() ? 16 : 8;
		}

		// The callee-saved general-purpose registers of the Windows x64 convention; its vector
		// registers are covered in isNonVolatile.
		const x86::Gpq g_nonVolatileGps[] = {x86::rbx, x86::rbp, x86::rdi, x86::rsi, x86::rsp, x86::r12, x86::r13, x86::r14, x86::r15};

		// The slots of the shared frame, in this order from rsp up: rsi, rdi, xmm6..15, rbx, rbp, r12..r15
		const JitReg g_sharedFrameRegs[] = {x86::rsi, x86::rdi, x86::xmm6, x86::xmm7, x86::xmm8, x86::xmm9, x86::xmm10, x86::xmm11, x86::xmm12,
			x86::xmm13, x86::xmm14, x86::xmm15, x86::rbx, x86::rbp, x86::r12, x86::r13, x86::r14, x86::r15};
		constexpr uint32_t SharedFrameSlotCount = sizeof(g_sharedFrameRegs) / sizeof(g_sharedFrameRegs[0]);

		int32_t sharedFrameSlot(const JitReg& _reg)
		{
			for(uint32_t i = 0; i < SharedFrameSlotCount; ++i)
			{
				if(sameReg(g_sharedFrameRegs[i], _reg))
					return static_cast<int32_t>(i);
			}
			return -1;
		}

		int32_t sharedFrameOffset(const uint32_t _slot)
		{
			// Two 8-byte slots, ten 16-byte slots, then 8-byte slots again: slot 1 is at 8, slot 3
			// at 32, slot 12 at 176 and slot 17 at 216. The numbers follow the order of
			// g_sharedFrameRegs and must change with it.
			return _slot < 2 ? static_cast<int32_t>(_slot * 8) : _slot < 12 ? static_cast<int32_t>(16 + (_slot - 2) * 16) : static_cast<int32_t>(176 + (_slot - 12) * 8);
		}

		void emitSlotAccess(x86::Builder& _a, const uint32_t _slot, const bool _store)
		{
			const JitReg& r = g_sharedFrameRegs[_slot];
			// Addresses are relative to rsp, so rsp must be at the bottom of the frame when this
			// code runs, with nothing pushed below it.
			const auto mem = x86::ptr(x86::rsp, sharedFrameOffset(_slot));
			const auto mem64 = x86::qword_ptr(x86::rsp, sharedFrameOffset(_slot));
			if(r.isXmm() && _store)
				_a.movdqu(mem, x86::xmm(r.id()));
			else if(r.isXmm())
				_a.movdqu(x86::xmm(r.id()), mem);
			else if(_store)
				_a.mov(mem64, x86::gpq(r.id()));
			else
				_a.mov(x86::gpq(r.id()), mem64);
		}
	}

	JitStackHelper::JitStackHelper(JitEmitContext& _block) : m_block(_block)
	{
		m_pushed.reserve(32);
		m_usedRegs.reserve(32);
	}

	JitStackHelper::~JitStackHelper() = default;

	void JitStackHelper::push(const JitReg& _reg)
	{
		auto& a = m_block.emitter();
		if(_reg.isXmm())
		{
			// the whole 128 bits: callee-saved vector registers are callee-saved in full
			a.sub(x86::rsp, Imm(16));
			a.movdqu(x86::ptr(x86::rsp), x86::xmm(_reg.id()));
		}
		else
		{
			a.push(x86::gpq(_reg.id()));
		}
		m_pushedBytes += regSize(_reg);
		// The offset is the distance from the entry rsp down to the saved value; popAll turns it
		// back into a displacement from the current rsp.
		m_pushed.push_back({m_pushedBytes, _reg});
	}

	void JitStackHelper::pop(const JitReg& _reg)
	{
		// The last record is dropped whatever _reg is, so registers have to be popped in exactly
		// the reverse order of their pushes.
		if(!m_pushed.empty())
			m_pushed.pop_back();
		m_pushedBytes -= regSize(_reg);

		auto& a = m_block.emitter();
		if(_reg.isXmm())
		{
			a.movdqu(x86::xmm(_reg.id()), x86::ptr(x86::rsp));
			a.add(x86::rsp, Imm(16));
		}
		else
		{
			a.pop(x86::gpq(_reg.id()));
		}
	}

	void JitStackHelper::popLast()
	{
		if(!m_pushed.empty())
			pop(m_pushed.back().reg);
	}

	void JitStackHelper::setUsed(const JitReg& _reg)
	{
		if(!isUsed(_reg))
			m_usedRegs.push_back(_reg);
	}

	bool JitStackHelper::isUsed(const JitReg& _reg) const
	{
		return std::any_of(m_usedRegs.begin(), m_usedRegs.end(), [&](const JitReg& _r) { return sameReg(_r, _reg); });
	}

	void JitStackHelper::unsetUsed(const JitReg& _reg)
	{
		m_usedRegs.erase(std::remove_if(m_usedRegs.begin(), m_usedRegs.end(), [&](const JitReg& _r) { return sameReg(_r, _reg); }), m_usedRegs.end());
	}

	bool JitStackHelper::isNonVolatile(const JitReg& _reg)
	{
		if(_reg.isXmm())
			return _reg.id() >= 6 && _reg.id() <= 15;
		if(!_reg.isGp())
			return false;
		return std::any_of(std::begin(g_nonVolatileGps), std::end(g_nonVolatileGps), [&](const x86::Gpq& _r) { return _r.id() == _reg.id(); });
	}

	bool JitStackHelper::isArgumentRegister(const JitReg& _reg, const uint32_t _count)
	{
		if(!_reg.isGp())
			return false;
		const auto n = std::min(_count, 4u);
		for(uint32_t i = 0; i < n; ++i)
		{
			if(jitRegs::args[i].id() == _reg.id())
				return true;
		}
		return false;
	}

	bool JitStackHelper::isArgInUse(const JitReg& _reg) const
	{
		if(!_reg.isGp())
			return false;
		for(const auto i : m_argsInUse)
		{
			if(i < 4 && jitRegs::args[i].id() == _reg.id())
				return true;
		}
		return false;
	}

	void JitStackHelper::stackRegAdd(const uint32_t _n)
	{
		if(_n)
			m_block.emitter().add(x86::rsp, Imm(_n));
	}

	void JitStackHelper::stackRegSub(const uint32_t _n)
	{
		if(_n)
			m_block.emitter().sub(x86::rsp, Imm(_n));
	}

	void JitStackHelper::call(const void* _function)
	{
		call([this, _function]
		{
			m_block.emitter().call(Imm(reinterpret_cast<uint64_t>(_function)));
		});
	}

	void JitStackHelper::callHostConvention(const void* _function)
	{
		// the block's own caller expects these as it left them: the block saves them once at its
		// entry, whatever it holds in them
		setUsed(x86::rsi);
		setUsed(x86::rdi);
		for(uint32_t i = 6; i < 16; ++i)
			setUsed(x86::xmm(i));
		// Read by isPreservedByCallee and by call while the call is being emitted, so it is
		// cleared right afterwards. m_hostConventionCalls stays set until reset.
		m_hostConvention = true;
		m_hostConventionCalls = true;
		call(_function);
		m_hostConvention = false;
	}

	bool JitStackHelper::isPreservedByCallee(const JitReg& _reg) const
	{
		if(!isNonVolatile(_reg))
			return false;
		if(!m_hostConvention)
			return true;
		// Under the host convention no vector register survives a call, and neither do rsi and
		// rdi.
		return _reg.isGp() && _reg.id() != x86::Gp::kIdSi && _reg.id() != x86::Gp::kIdDi;
	}

	void JitStackHelper::call(const std::function<void()>& _emitCall)
	{
		// Both guards come before the padding is computed because their pushes change
		// m_pushedBytes. On return the general-purpose registers are popped first, then the vector
		// registers, after rsp has been moved back.
		JitPushXmmRegs xmms(m_block);
		JitPushGpRegs gps(m_block);

		// the block's caller left rsp at 8 mod 16 (its return address); align to 16 and add the shadow space
		const uint32_t used = m_pushedBytes + 8;
		// With 16 bytes pushed, used is 24 and pad is 8, so 40 bytes are reserved including the
		// shadow space. With 8 pushed, used is 16 and pad is 0.
		const uint32_t pad = ((used + 15) & ~15u) - used;
		// the host's own convention has no shadow space
		const uint32_t reserve = pad + (m_hostConvention ? 0 : ShadowSpace);

		auto& a = m_block.emitter();
		stackRegSub(reserve);
		BaseNode* sub = reserve ? a.cursor() : nullptr;
		_emitCall();
		// _emitCall has to end with the call instruction, because realignCallsBeforeSaves places a
		// new sub directly before this node and a new add directly after it.
		BaseNode* callNode = a.cursor();
		stackRegAdd(reserve);
		BaseNode* add = reserve ? a.cursor() : nullptr;

		// the entry saves are placed once the body is complete: a call before them is aligned
		// as if there were none, and set right there if the frame turns the alignment
		if(!m_entrySavesPlaced)
			m_callsBeforeSaves.push_back({sub, callNode, add, used, m_hostConvention ? 0 : ShadowSpace});

		++m_callCount;
	}

	void JitStackHelper::realignCallsBeforeSaves(const uint32_t _frameBytes)
	{
		auto& a = m_block.emitter();
		BaseNode* end = a.cursor();
		for(const auto& c : m_callsBeforeSaves)
		{
			const auto reserveFor = [&c](const uint32_t _used) { return ((_used + 15) & ~15u) - _used + c.shadow; };
			// Repeats the computation in call, once without and once with the frame. A frame that
			// is a multiple of 16 bytes changes nothing; one that is 8 off turns a padding of 8
			// into 0 and the other way round.
			const uint32_t before = reserveFor(c.used);
			const uint32_t after = reserveFor(c.used + _frameBytes);
			if(before == after)
				continue;
			if(c.sub)
				a.removeNode(c.sub);
			if(c.add)
				a.removeNode(c.add);
			// The cursor must not stay on a node that was just removed, so it falls back to the
			// call and moves behind the new add if there is one.
			if(end == c.add)
				end = c.call;
			if(!after)
				continue;
			a.setCursor(c.call->prev());
			a.sub(x86::rsp, Imm(after));
			a.setCursor(c.call);
			a.add(x86::rsp, Imm(after));
			if(end == c.call)
				end = a.cursor();
		}
		m_callsBeforeSaves.clear();
		a.setCursor(end);
	}

	void JitStackHelper::insertPushes(BaseNode* _position)
	{
		auto& a = m_block.emitter();
		auto* end = a.cursor();
		a.setCursor(_position);

		std::vector<JitReg> regs;
		uint32_t sum = 0;
		JitReg lastGp;
		bool hasXmm = false;

		for(const auto& r : m_usedRegs)
		{
			// Volatile registers need no entry save, since the block's caller does not expect them
			// back.
			if(!isNonVolatile(r))
				continue;
			regs.push_back(r);
			sum += regSize(r);
			if(r.isGp())
				lastGp = r;
			else
				hasXmm = true;
		}

		// every register in its slot of the shared frame
		m_sharedFrameSaves = 0;
		// The list of callee-saved registers and the shared frame differ only in rsp. The code
		// below this branch therefore runs when there is nothing to save or when rsp was marked as
		// used.
		if(!regs.empty() && std::all_of(regs.begin(), regs.end(), [](const JitReg& _r) { return sharedFrameSlot(_r) >= 0; }))
		{
			// A polling frame that saves a vector register also saves the remaining
			// PollingFrameSlots, used or not.
			const uint32_t alsoSaved = hasXmm && m_pollingFrame ? PollingFrameSlots : 0;
			for(uint32_t i = 0; i < SharedFrameSlotCount; ++i)
			{
				const JitReg& r = g_sharedFrameRegs[i];
				if((alsoSaved & (1u << i)) && std::none_of(regs.begin(), regs.end(), [&](const JitReg& _r) { return sameReg(_r, r); }))
					regs.push_back(r);
			}
			a.sub(x86::rsp, Imm(SharedFrameSize));
			m_pushedBytes += SharedFrameSize;
			for(const auto& r : regs)
			{
				const auto slot = static_cast<uint32_t>(sharedFrameSlot(r));
				m_sharedFrameSaves |= 1u << slot;
				// Chosen so that popAll's displacement, m_pushedBytes minus offset, comes out as
				// the slot's own offset again.
				m_pushed.push_back({m_pushedBytes - static_cast<uint32_t>(sharedFrameOffset(slot)), r});
				emitSlotAccess(a, slot, true);
			}
			a.setCursor(end == _position ? a.cursor() : end);
			m_entrySavesPlaced = true;
			// Has to follow the cursor's return to the end of the body, because the cursor is
			// taken as that end and restored to it.
			realignCallsBeforeSaves(SharedFrameSize);
			return;
		}

		// keeps the entry saves a multiple of 16 bytes so that the alignment of calls holds
		if(m_callCount > 0 && (sum & 15) && lastGp.isValid())
		{
			// Saves one register a second time as padding: three general-purpose registers take 24
			// bytes, and the extra one makes it 32.
			regs.push_back(lastGp);
			sum += 8;
		}

		if(hasXmm)
		{
			// With vector registers involved, a single sub makes room for everything and each
			// register is stored at its running offset t.
			a.sub(x86::rsp, Imm(sum));
			m_pushedBytes += sum;
			uint32_t t = 0;
			for(const auto& r : regs)
			{
				m_pushed.push_back({m_pushedBytes - t, r});
				if(r.isXmm())
					a.movdqu(x86::ptr(x86::rsp, static_cast<int32_t>(t)), x86::xmm(r.id()));
				else
					a.mov(x86::qword_ptr(x86::rsp, static_cast<int32_t>(t)), x86::gpq(r.id()));
				t += regSize(r);
			}
		}
		else
		{
			for(const auto& r : regs)
				push(r);
		}

		// back to where the code continues; the end moved only if the insertion point was the end
		a.setCursor(end == _position ? a.cursor() : end);
		m_entrySavesPlaced = true;
		m_callsBeforeSaves.clear();
	}

	void JitStackHelper::popAll()
	{
		auto& a = m_block.emitter();

		const bool hasXmm = std::any_of(m_pushed.begin(), m_pushed.end(), [](const PushedReg& _p) { return _p.reg.isXmm(); });

		// A shared frame has gaps where registers were not saved, so pops could not walk through
		// it even if it holds general-purpose registers only.
		if(!hasXmm && !m_sharedFrameSaves)
		{
			while(!m_pushed.empty())
				popLast();
		}
		else
		{
			auto sorted = m_pushed;
			std::stable_sort(sorted.begin(), sorted.end(), [](const PushedReg& _a, const PushedReg& _b) { return _a.offset < _b.offset; });

			// a register saved twice (the padding) is restored from its first slot last
			std::reverse(sorted.begin(), sorted.end());
			for(const auto& p : sorted)
			{
				const auto disp = static_cast<int32_t>(m_pushedBytes - p.offset);
				if(p.reg.isXmm())
					a.movdqu(x86::xmm(p.reg.id()), x86::ptr(x86::rsp, disp));
				else
					a.mov(x86::gpq(p.reg.id()), x86::qword_ptr(x86::rsp, disp));
			}
			// Frees the whole frame at once, including slots that were never written.
			stackRegAdd(m_pushedBytes);
		}

		m_pushedBytes = 0;
		m_pushed.clear();
	}

	void JitStackHelper::reset()
	{
		m_pushed.clear();
		m_usedRegs.clear();
		m_argsInUse.clear();
		m_pushedBytes = 0;
		m_callCount = 0;
		m_hostConventionCalls = false;
		m_sharedFrameSaves = 0;
		m_pollingFrame = false;
		m_entrySavesPlaced = false;
		m_callsBeforeSaves.clear();
	}

	// Turns this block's frame into the one a target block expects, without moving rsp. If this
	// block saved rsi and rdi and the target saves rsi and xmm6, rdi is loaded back, xmm6 is
	// stored, and rsi is left alone because its slot already holds the caller's value.
	void JitStackHelper::emitFrameHandOver(const uint32_t _targetSaves)
	{
		auto& a = m_block.emitter();
		for(uint32_t i = 0; i < SharedFrameSlotCount; ++i)
		{
			const bool mine = m_sharedFrameSaves & (1u << i);
			const bool theirs = _targetSaves & (1u << i);
			// a register this block did not save still holds what the caller left in it
			if(mine != theirs)
				emitSlotAccess(a, i, !mine);
		}
	}

	void JitStackHelper::emitFrameHandOverToGeneralPurpose()
	{
		auto& a = m_block.emitter();
		for(uint32_t i = 0; i < SharedFrameSlotCount; ++i)
		{
			const bool mine = m_sharedFrameSaves & (1u << i);
			// a register this block did not save still holds what the caller left in it
			if(mine)
				emitSlotAccess(a, i, false);
			else if(GeneralPurposeSlots & (1u << i))
				emitSlotAccess(a, i, true);
		}
	}

	void JitStackHelper::emitFrameRestore()
	{
		// Changes neither m_pushed nor m_pushedBytes, unlike popAll, so an exit can be emitted in
		// the middle of a block. It always frees SharedFrameSize, so the shared frame must have
		// been set up.
		auto& a = m_block.emitter();
		for(uint32_t i = 0; i < SharedFrameSlotCount; ++i)
		{
			if(m_sharedFrameSaves & (1u << i))
				emitSlotAccess(a, i, false);
		}
		stackRegAdd(SharedFrameSize);
	}

	// Create this where the entry saves belong, before the body is emitted. The node at the cursor
	// marks the place and must stay in the code until flush.
	JitPushPosition::JitPushPosition(JitEmitContext& _block) : m_block(_block), m_position(_block.emitter().cursor())
	{
	}

	JitPushPosition::~JitPushPosition()
	{
		flush();
	}

	void JitPushPosition::flush()
	{
		if(!m_position)
			return;
		m_block.stack().insertPushes(m_position);
		// A null position marks the saves as placed, so the destructor does nothing after an
		// explicit flush.
		m_position = nullptr;
	}
}
