/*
 * Emits loads and stores of DSP memory, host variables and peripheral registers. A DSP address in
 * a register is reduced to 24 bits, then bounded, wrapped or redirected to P's storage unless
 * memory is mapped; the resulting JitMemPtr may hold a base register that the next access takes as
 * its hint. Host addresses are reached from r8, which holds the register block, where a 32-bit
 * displacement suffices. Stores that may hit compiled code, and peripheral accesses other than
 * plain loads, become host calls. Their arguments overwrite rcx, rdx, r8 and r9, so the DSP
 * pointer has to be derived before r8 is filled.
 */
#include "dsp/jit/jitMem.h"

#include "dsp/jit/jitEmitContext.h"

#include <algorithm>

namespace dsp56k
{
	using namespace asmjit;

	namespace
	{
		// x86-64 sign-extends displacements of 32 bits, so an operand reaches 2 GB to either side
		// of its base.
		bool fits32(const int64_t _v)
		{
			return _v >= INT32_MIN && _v <= INT32_MAX;
		}

		int64_t distance(const void* _a, const void* _b)
		{
			return reinterpret_cast<intptr_t>(_a) - reinterpret_cast<intptr_t>(_b);
		}

		// Zero is not a power of two here: a mask of size - 1 would let the whole index through.
		bool isPow2(const TWord _size)
		{
			return _size && !(_size & (_size - 1));
		}

		// rcx, rdx, r8 and r9 are the registers that the call set-up fills, so an address waiting
		// in one of them can be lost.
		bool isArgReg(const x86::Gp& _r)
		{
			return _r.id() == x86::Gp::kIdCx || _r.id() == x86::Gp::kIdDx || _r.id() == 8 || _r.id() == 9;
		}

		// The 24-bit address as an index in rcx, or in _temp where rcx is held or holds _keep; invalid when no temp is free.
		// An address in a temporary of its own (_inPlace) becomes the index where it is.
		x86::Gp loadIndex(JitEmitContext& _block, const x86::Gp& _address, const x86::Gp& _keep, JitPooledReg& _temp, const bool _inPlace = false, const bool _clean24 = false)
		{
			auto& a = _block.emitter();
			// In place costs no copy and no register, but the and changes the caller's register;
			// _clean24 says that the upper bits are zero already.
			if(_inPlace)
			{
				if(!_clean24)
					a.and_(_address.r32(), Imm(0xffffff));
				return _address;
			}
			x86::Gp idx = x86::rcx;
			// rcx cannot serve when something holds it, or when the value to store or the target
			// of the load sits there.
			if(_block.isRcxInUse() || _keep.id() == idx.id())
			{
				_temp.acquire();
				if(!_temp.isAcquired())
					return {};
				idx = _temp.get();
			}
			// A 32-bit mov or and clears the upper half, which matters because the operands index
			// with all 64 bits.
			if(_address.id() != idx.id())
				a.mov(idx.r32(), _address.r32());
			if(!_clean24)
				a.and_(idx.r32(), Imm(0xffffff));
			return idx;
		}

		// An address register that the cache knows holds 24 bits only: an address as it is, which an
		// access may index with directly as long as nothing changes the index
		bool isCleanAddressRegister(JitEmitContext& _block, const DspValue& _address)
		{
			if(!_address.isDspRegister())
				return false;
			const auto slot = _address.getDspReg().slot();
			// Slots DspR0 to DspR0 + 7 qualify, and the cache has to confirm the 24 bits, since
			// the slot alone says nothing of the contents.
			return slot >= DspR0 && slot < DspR0 + 8 && _block.regs().isClean24(slot);
		}

		using ArgMove = std::function<void(size_t, const x86::Gp&, const x86::Gp&)>;

		// The value's register, copied to a temp when it sits in r8 (or rcx, where rcx is taken) that the call set-up fills before reading it; false when no temp is free
		bool valueClearOfArgs(JitEmitContext& _block, const DspValue& _value, JitPooledReg& _temp, const bool _rcxTaken, x86::Gp& _val)
		{
			if(_value.isImmediate())
				return true;
			_val = _value.reg();
			if(!((_rcxTaken && _val.id() == x86::Gp::kIdCx) || _val.id() == 8))
				return true;
			_temp.acquire();
			if(!_temp.isAcquired())
				return false;
			_block.emitter().mov(_temp.r32(), _val.r32());
			_val = _temp.get();
			return true;
		}

		// Calls _func(dsp, _edx, address, value) for an address already out of the argument registers
		void callWithAddressAndValue(JitEmitContext& _block, const x86::Gp& _addr, const DspValue& _value, const uint32_t _edx, const void* _func, const ArgMove& _argMove)
		{
			auto& a = _block.emitter();
			JitPooledReg valTemp(_block, false);
			x86::Gp val;
			if(!valueClearOfArgs(_block, _value, valTemp, true, val))
				return;

			const JitPushReg a0(_block, 0u), a1(_block, 1u), a2(_block, 2u), a3(_block, 3u);
			// rcx is derived from r8 and r8 then takes the address, an order parallelMove finds
			// because r8 is listed as the source of rcx. The value leaves its register in the same
			// set, so edx can be filled after it.
			if(_value.isImmediate())
			{
				Jitmem::parallelMove({x86::rcx, x86::r8}, {x86::r8, _addr}, _argMove);
				a.mov(x86::r9d, Imm(static_cast<uint32_t>(_value.getImmediate())));
			}
			else
			{
				Jitmem::parallelMove({x86::rcx, x86::r8, x86::r9}, {x86::r8, _addr, val}, _argMove);
			}
			a.mov(x86::edx, Imm(_edx));
			_block.stack().call(_func);
		}

		// Takes a call's result from eax into _dst
		void takeCallResult(JitEmitContext& _block, DspValue& _dst)
		{
			// With no register free _dst stays invalid and the result is dropped.
			if(!_dst.isRegValid())
				_dst.temp(DspValue::Memory);
			if(_dst.isRegValid() && _dst.reg().id() != x86::Gp::kIdAx)
				_block.emitter().mov(_dst.reg().r32(), x86::eax);
		}
	}

	// JitMemPtr

	JitMemPtr::JitMemPtr(JitEmitContext& _block) : owner(_block)
	{
	}

	JitMemPtr::~JitMemPtr() = default;

	// The register's ownership moves with base and operand; the source is emptied so that it does
	// not offer a register it no longer owns.
	JitMemPtr::JitMemPtr(JitMemPtr&& _other) noexcept : owner(std::move(_other.owner)), base(_other.base), operand(_other.operand), hostAddress(_other.hostAddress)
	{
		_other.base.reset();
		_other.operand = x86::Mem();
		_other.hostAddress = nullptr;
	}

	JitMemPtr& JitMemPtr::operator=(JitMemPtr&& _other) noexcept
	{
		if(this == &_other)
			return *this;
		owner = std::move(_other.owner);
		base = _other.base;
		operand = _other.operand;
		hostAddress = _other.hostAddress;
		_other.base.reset();
		_other.operand = x86::Mem();
		_other.hostAddress = nullptr;
		return *this;
	}

	void JitMemPtr::reset()
	{
		// Once released, the base register may be handed out again, so base, operand and host
		// address go with it.
		owner.release();
		base.reset();
		operand = x86::Mem();
		hostAddress = nullptr;
	}

	// Jitmem

	Jitmem::Jitmem(JitEmitContext& _block) : m_block(_block)
	{
	}

	bool Jitmem::needsBoundsCheck() const
	{
		// Mapped memory takes any 24-bit index as it is; otherwise an index is wrapped, skipped or
		// redirected before the access.
		return !m_block.binding().memory.mapped;
	}

	x86::Mem Jitmem::makePtr(const void* _hostAddress, const uint32_t _size, const Gp& _scratch)
	{
		// With the address in reach of r8, _scratch stays untouched. Otherwise it is loaded with
		// the address, and the operand holds until _scratch changes.
		const auto d = distance(_hostAddress, m_block.binding().regs);
		if(fits32(d))
			return x86::ptr(jitRegs::regBase, static_cast<int32_t>(d), _size);
		loadHostAddress(_scratch.r64(), _hostAddress);
		return x86::ptr(_scratch.r64(), 0, _size);
	}

	x86::Mem Jitmem::makeRelativePtr(const void* _hostAddress, const Gp& _base, const void* _baseAddress, const uint32_t _size) const
	{
		const auto d = distance(_hostAddress, _baseAddress);
		if(d == 0)
			return x86::ptr(_base.r64(), 0, _size);
		if(fits32(d))
			return x86::ptr(_base.r64(), static_cast<int32_t>(d), _size);
		// An empty operand tells the caller that the two addresses lie too far apart; it then
		// needs another base.
		return {};
	}

	void Jitmem::loadHostAddress(const Gp& _dst, const void* _hostAddress)
	{
		auto& a = m_block.emitter();
		const auto d = distance(_hostAddress, m_block.binding().regs);
		if(fits32(d))
			a.lea(_dst.r64(), x86::ptr(jitRegs::regBase, static_cast<int32_t>(d)));
		else
			a.mov(_dst.r64(), Imm(reinterpret_cast<uint64_t>(_hostAddress)));
	}

	void Jitmem::loadDspPtr(const Gp& _dst)
	{
		// The register block starts regBlockOffset bytes into the DSP object, so with an offset of
		// 0x40 this is lea dst, [r8 - 0x40].
		m_block.emitter().lea(_dst.r64(), x86::ptr(jitRegs::regBase, -m_block.binding().regBlockOffset));
	}

	void Jitmem::mov(const x86::Gpq& _dst, const uint64_t* _src) { m_block.emitter().mov(_dst, makePtr(_src, 8, _dst)); }
	void Jitmem::mov(const x86::Gpd& _dst, const uint32_t* _src) { m_block.emitter().mov(_dst, makePtr(_src, 4, _dst.r64())); }
	void Jitmem::mov(const x86::Gpd& _dst, const uint8_t* _src) { m_block.emitter().movzx(_dst, makePtr(_src, 1, _dst.r64())); }

	void Jitmem::mov(uint64_t* _dst, const x86::Gpq& _src)
	{
		// rax carries the address when it is out of r8's reach, so _src must sit elsewhere; the
		// same holds for the 32-bit and vector stores below.
		const JitEmitContext::ScopedFlag rax(m_block);
		m_block.emitter().mov(makePtr(_dst, 8, x86::rax), _src);
	}

	void Jitmem::mov(uint32_t* _dst, const x86::Gpd& _src)
	{
		const JitEmitContext::ScopedFlag rax(m_block);
		m_block.emitter().mov(makePtr(_dst, 4, x86::rax), _src);
	}

	void Jitmem::mov(uint32_t* _dst, const x86::Xmm& _src)
	{
		const JitEmitContext::ScopedFlag rax(m_block);
		m_block.emitter().movd(makePtr(_dst, 4, x86::rax), _src);
	}

	void Jitmem::mov(uint32_t* _dst, const uint32_t _immediate)
	{
		const JitEmitContext::ScopedFlag rax(m_block);
		m_block.emitter().mov(makePtr(_dst, 4, x86::rax), Imm(_immediate));
	}

	void Jitmem::mov(uint64_t* _dst, const uint64_t _immediate)
	{
		// x86-64 stores at most a sign-extended 32-bit immediate to memory, so the constant goes
		// through a register; with none free nothing is emitted.
		const JitPooledReg t(m_block);
		if(!t.isAcquired())
			return;
		m_block.emitter().mov(t.get(), Imm(_immediate));
		mov(_dst, t.get());
	}

	void Jitmem::mov(void* _dst, const DspValue& _src, const uint32_t _bits)
	{
		if(_src.isImmediate())
		{
			if(_bits == 64)
				mov(static_cast<uint64_t*>(_dst), _src.getImmediate());
			else
				mov(static_cast<uint32_t*>(_dst), static_cast<uint32_t>(_src.getImmediate()));
			return;
		}
		if(_bits == 64)
			mov(static_cast<uint64_t*>(_dst), _src.reg().r64());
		else
			mov(static_cast<uint32_t*>(_dst), _src.reg().r32());
	}

	void Jitmem::mov(const Mem& _dst, const DspValue& _src)
	{
		auto& a = m_block.emitter();
		auto m = _dst;
		// A byte operand stays a byte; any other size becomes 4 bytes, which also gives an
		// immediate store the width it cannot take from a register.
		if(_dst.size() == 1)
		{
			if(_src.isImmediate())
				a.mov(m, Imm(static_cast<uint8_t>(_src.getImmediate())));
			else
				a.mov(m, _src.reg().r8());
			return;
		}
		m.setSize(4);
		if(_src.isImmediate())
			a.mov(m, Imm(static_cast<uint32_t>(_src.getImmediate())));
		else
			a.mov(m, _src.reg().r32());
	}

	// The size is set on a copy of the operand and follows the register, so an operand made for 32
	// bits serves for 64 and the other way round.
	void Jitmem::mov(const x86::Gpq& _dst, const Mem& _src) { auto m = _src; m.setSize(8); m_block.emitter().mov(_dst, m); }
	void Jitmem::mov(const x86::Gpd& _dst, const Mem& _src) { auto m = _src; m.setSize(4); m_block.emitter().mov(_dst, m); }
	void Jitmem::mov(const Mem& _dst, const x86::Gpq& _src) { auto m = _dst; m.setSize(8); m_block.emitter().mov(m, _src); }
	void Jitmem::mov(const Mem& _dst, const x86::Gpd& _src) { auto m = _dst; m.setSize(4); m_block.emitter().mov(m, _src); }

	// DSP memory: constant addresses

	void Jitmem::loadMemAddress(const Gp& _dst, EMemArea _area, const TWord _address, const JitMemPtr& _hint)
	{
		const auto& mem = m_block.binding().memory;
		if(_address >= mem.externalMemAddress)
			_area = MemArea_P;

		// The area pointer counts in 32-bit words: address 0x10 lies 0x40 bytes past the area's
		// base.
		const auto* host = mem.area[_area] + _address;
		auto& a = m_block.emitter();

		if(_hint.hasBase() && host == _hint.hostAddress)
		{
			if(_dst.id() != _hint.base.id())
				a.mov(_dst.r64(), _hint.base.r64());
			return;
		}
		if(_hint.hasBase())
		{
			const auto d = distance(host, _hint.hostAddress);
			if(d != 0 && fits32(d))
			{
				a.lea(_dst.r64(), x86::ptr(_hint.base.r64(), static_cast<int32_t>(d)));
				return;
			}
		}
		loadHostAddress(_dst, host);
	}

	// Works at compile time on a known word. It tries the hint's base, or r8 when the hint has
	// none, then a base left by earlier code, then a fresh register. Where a register serves as
	// base, the result owns it.
	JitMemPtr Jitmem::getMemAreaPtr(const EMemArea _area, const TWord _address, JitMemPtr&& _hint)
	{
		const auto& mem = m_block.binding().memory;
		const auto* host = mem.area[_area] + _address;

		if(_hint.hasBase() && host == _hint.hostAddress)
			return std::move(_hint);

		Mem op;
		if(_hint.hasBase())
		{
			op = makeRelativePtr(host, _hint.base, _hint.hostAddress, 4);
		}
		else
		{
			const auto d = distance(host, m_block.binding().regs);
			if(fits32(d))
				op = x86::dword_ptr(jitRegs::regBase, static_cast<int32_t>(d));
		}

		if(op.hasBaseOrIndex())
		{
			// Ownership moves on with the hint, so the base register stays held while the new
			// operand needs it.
			JitMemPtr result(std::move(_hint));
			result.operand = op;
			return result;
		}

		JitMemPtr result(m_block);
		if(reuseLoadedBase(result, host))
			return result;
		result.owner.temp(DspValue::Memory);
		const auto t = result.owner.reg().r64();
		// No register: the result has no operand, which the reads and writes at constant addresses
		// test before they emit the access.
		if(!result.owner.isRegValid())
			return result;
		loadMemAddress(t, _area, _address, _hint);
		result.base = t;
		result.operand = x86::dword_ptr(t);
		result.hostAddress = host;
		return result;
	}

	// The code just before may have left a memory area's base in a pooled register: a mov of the
	// base with, from there to here, no label, branch or call and no instruction naming the register
	// but as an address. That register, taken from the pool again, spares a load of the 64-bit base.
	bool Jitmem::reuseLoadedBase(JitMemPtr& _result, const void* _host)
	{
		const auto& mem = m_block.binding().memory;
		auto& pool = m_block.gpPool();
		uint32_t named = 0;		// pool registers an instruction after the candidate names
		const auto poolIndex = [](const uint32_t _id) -> int32_t
		{
			for(uint32_t i = 0; i < std::size(jitRegs::poolGps); ++i)
			{
				if(jitRegs::poolGps[i].id() == _id)
					return static_cast<int32_t>(i);
			}
			return -1;
		};

		// Limits the search to 32 nodes, so an access late in a long block costs no more than one
		// in a short block.
		uint32_t budget = 32;
		for(BaseNode* n = m_block.emitter().cursor(); n && budget; n = n->prev(), --budget)
		{
			// Another path may join at a label without the base in the register.
			if(n->isLabel())
				return false;
			if(!n->isInst())
				continue;
			const auto* inst = n->as<InstNode>();
			const auto id = inst->id();
			// Behind a call the register may hold something else, and code after a jump need not
			// have run through a mov before it.
			if(id == x86::Inst::kIdCall || id == x86::Inst::kIdRet || (id >= x86::Inst::kIdJa && id <= x86::Inst::kIdJz))
				return false;

			// Tested before the operands are marked below, since the mov names its own
			// destination. A register that a later instruction names may have been overwritten and
			// is passed over.
			if(id == x86::Inst::kIdMov && inst->opCount() == 2 && inst->op(0).isReg() && inst->op(1).isImm())
			{
				const auto& r = inst->op(0).as<x86::Gp>();
				const auto i = poolIndex(r.id());
				const auto* base = reinterpret_cast<const void*>(inst->op(1).as<Imm>().valueAs<uint64_t>());
				const bool isBase = base == mem.area[MemArea_P] || base == mem.area[MemArea_X] || base == mem.area[MemArea_Y];
				if(i >= 0 && r.isGpq() && !(named & (1u << i)) && isBase && fits32(distance(_host, base)))
				{
					JitPooledReg reg(m_block, false);
					// Fails when the register cannot be had from the pool; getMemAreaPtr then
					// loads the base anew.
					if(!pool.contains(jitRegs::poolGps[i]) || !reg.acquire(jitRegs::poolGps[i]))
						return false;
					_result.owner = DspValue(std::move(reg));
					_result.base = jitRegs::poolGps[i];
					_result.hostAddress = base;
					_result.operand = makeRelativePtr(_host, _result.base, base, 4);
					return true;
				}
			}
			for(uint32_t o = 0; o < inst->opCount(); ++o)
			{
				if(!inst->op(o).isReg())
					continue;
				const auto i = poolIndex(inst->op(o).as<BaseReg>().id());
				if(i >= 0)
					named |= 1u << i;
			}
			// With a bit set for each pool register no earlier mov can qualify.
			if(named == (1u << std::size(jitRegs::poolGps)) - 1)
				return false;
		}
		return false;
	}

	JitMemPtr Jitmem::readDspMemory(DspValue& _dst, EMemArea _area, const TWord _address, JitMemPtr&& _hint)
	{
		const auto& mem = m_block.binding().memory;
		if(!mem.mapped && _address >= mem.externalMemAddress)
			_area = MemArea_P;
		// Past the end nothing is emitted: _dst keeps its state and the hint passes on unused. The
		// size is P's when the address was redirected above.
		if(_address >= mem.size[_area])
			return std::move(_hint);

		auto p = getMemAreaPtr(_area, _address, std::move(_hint));
		if(!p.hasOperand())
			return p;
		if(!_dst.isRegValid())
			_dst.temp(DspValue::Memory);
		m_block.emitter().mov(_dst.reg().r32(), p.operand);
		return p;
	}

	JitMemPtr Jitmem::writeDspMemory(EMemArea _area, const TWord _address, const DspValue& _value, JitMemPtr&& _hint)
	{
		const auto& mem = m_block.binding().memory;

		if(m_block.memoryWritesViaHostCall())
		{
			const JitPooledReg t(m_block);
			if(!t.isAcquired())
				return std::move(_hint);
			m_block.emitter().mov(t.r32(), Imm(_address));
			writeViaHostCall(_area, t.get(), _value);
			return std::move(_hint);
		}

		// The caller's area is kept: the host's write has to be told X or Y, while _area may now
		// mean P for the plain store, and for P storeSharedViaHost emits nothing.
		const EMemArea area = _area;
		if(!mem.mapped && _address >= mem.externalMemAddress)
			_area = MemArea_P;
		if(_address >= mem.size[_area])
			return std::move(_hint);

		// The pointer comes before the test of the shared range: loaded behind its branch, the
		// base would be set on one path only and could not serve as the next hint.
		auto p = getMemAreaPtr(_area, _address, std::move(_hint));
		if(!p.hasOperand())
			return p;
		const auto done = m_block.emitter().newLabel();
		const bool shared = storeSharedViaHost(area, Gp(), _address, _value, done);
		mov(p.operand, _value);
		if(shared)
			m_block.emitter().bind(done);
		return p;
	}

	// DSP memory: register addresses. The address is copied into an index register and reduced to
	// 24 bits there, so whatever a DSP register holds, the access stays inside the emulated memory
	// and the DSP register itself is never changed.

	JitMemPtr Jitmem::readDspMemory(DspValue& _dst, const EMemArea _area, const Gp& _address, JitMemPtr&& _hint)
	{
		return readDspMemory(_dst, _area, _address, false, std::move(_hint));
	}

	JitMemPtr Jitmem::readDspMemory(DspValue& _dst, const EMemArea _area, const Gp& _address, const bool _indexInPlace, JitMemPtr&& _hint, const bool _clean24)
	{
		// _dst gets its register before the index does, so that loadIndex can keep clear of it.
		if(!_dst.isRegValid())
			_dst.temp(DspValue::Memory);
		if(!_dst.isRegValid())
			return std::move(_hint);

		JitPooledReg pTemp(m_block, false);
		JitMemPtr result(m_block);

		const auto dst = _dst.reg();
		const auto& mem = m_block.binding().memory;
		auto& a = m_block.emitter();
		const auto skip = a.newLabel();
		bool hasSkip = false;

		JitPooledReg indexTemp(m_block, false);
		// In place only when mapped: without mapping the index is wrapped or redirected below,
		// which must not reach the caller's register.
		const Gp idx = loadIndex(m_block, _address, dst, indexTemp, _indexInPlace && mem.mapped, _clean24);
		if(!idx.isValid())
			return std::move(_hint);

		const auto size = mem.size[_area];

		if(mem.mapped || _area == MemArea_P)
		{
			result = getMemAreaPtr(_area, 0, std::move(_hint));
			if(!mem.mapped)
			{
				// A size of 0x8000 turns address 0x8005 into word 5. Other sizes cannot be masked;
				// there an address past the end jumps over the load and the target register keeps
				// what it held.
				if(isPow2(size))
					a.and_(idx.r32(), Imm(size - 1));
				else
				{
					a.cmp(idx.r32(), Imm(size));
					a.jae(skip);
					hasSkip = true;
				}
			}
			// Indexing a copy leaves the returned pointer without the index, fit to be the next
			// hint. The shift of 2 scales the index to 4 bytes a word.
			auto op = result.operand;
			op.setIndex(idx.r64(), 2);
			a.mov(dst.r32(), op);
		}
		else
		{
			// The redirect finds its own base, so the hint's register is given back first and the
			// result carries no base on.
			_hint.reset();
			const auto op = externalRedirect(_area, idx, skip, hasSkip, true, dst, pTemp);
			if(op.hasBaseOrIndex())
				a.mov(dst.r32(), op);
		}

		if(hasSkip)
			a.bind(skip);
		return result;
	}

	x86::Mem Jitmem::externalRedirect(const EMemArea _area, const Gp& _index, const asmjit::Label& _skip, bool& _hasSkip, const bool _wrap, const Gp& _avoid, JitPooledReg& _baseTemp)
	{
		// Not mapped, X or Y: external words live in P's storage. The index moves to P's words
		// (P base - area base, as a signed distance) when the 24-bit address is external; then it is
		// bounded by the area size: wrapped for reads of power-of-two areas, else skipped (unsigned).
		// The index is 64 bits wide from here: the distance may be negative.
		const auto& mem = m_block.binding().memory;
		auto& a = m_block.emitter();
		const auto size = mem.size[_area];
		// Counted in words, as the index is scaled by 4: storage of P that starts 0x100000 bytes
		// above X's gives 0x40000.
		const auto delta = distance(mem.area[MemArea_P], mem.area[_area]) / 4;
		if(!fits32(delta))
		{
			m_block.reportCodegenFailure("P's storage is out of reach of an X or Y index");
			return {};
		}
		const auto idx = _index.r64();

		if(_wrap && isPow2(size))
		{
			// external or not by the address before it wraps
			a.mov(x86::eax, _index.r32());
			// With size 0x40000 and external start 0x20000, address 0x60010 wraps to 0x20010 and,
			// being external, moves by delta to P's word 0x20010; address 0x10 stays in the area.
			a.and_(x86::eax, Imm(size - 1));
			a.cmp(_index.r32(), Imm(mem.externalMemAddress));
			// lea leaves the flags of the cmp alone, so cmovb still sees whether the address was
			// below the external start.
			a.lea(idx, x86::ptr(x86::rax, static_cast<int32_t>(delta)));
			a.cmovb(idx, x86::rax);
		}
		else
		{
			a.cmp(_index.r32(), Imm(size));
			a.jae(_skip);
			_hasSkip = true;
			a.lea(x86::rax, x86::ptr(idx, static_cast<int32_t>(delta)));
			a.cmp(_index.r32(), Imm(mem.externalMemAddress));
			a.cmovae(idx, x86::rax);
		}

		const auto* base = mem.area[_area];
		const auto d = distance(base, m_block.binding().regs);
		if(fits32(d))
			return x86::dword_ptr(jitRegs::regBase, _index.r64(), 2, static_cast<int32_t>(d));

		Gp baseReg = x86::rax;
		if(_avoid.isValid() && _avoid.id() == x86::Gp::kIdAx)
		{
			// The caller owns _baseTemp, so the register stays held until the caller has emitted
			// its access.
			_baseTemp.acquire();
			if(!_baseTemp.isAcquired())
				return {};
			baseReg = _baseTemp.get();
		}
		loadHostAddress(baseReg, base);
		return x86::dword_ptr(baseReg.r64(), _index.r64(), 2);
	}

	JitMemPtr Jitmem::writeDspMemory(const EMemArea _area, const Gp& _address, const DspValue& _value, JitMemPtr&& _hint)
	{
		return writeDspMemory(_area, _address, _value, false, std::move(_hint));
	}

	JitMemPtr Jitmem::writeDspMemory(const EMemArea _area, const Gp& _address, const DspValue& _value, const bool _indexInPlace, JitMemPtr&& _hint, const bool _clean24)
	{
		if(m_block.memoryWritesViaHostCall())
		{
			writeViaHostCall(_area, _address, _value);
			return std::move(_hint);
		}

		DspValue immediateHolder(m_block);
		JitGp val;
		// The plain store takes its value from a register; the host path still gets _value and can
		// use the immediate itself.
		if(_value.isImmediate())
		{
			immediateHolder = DspValue(m_block, static_cast<int32_t>(_value.getImmediate()), DspValue::Immediate24);
			val = immediateHolder.get();
		}
		else
		{
			val = _value.reg();
		}
		if(!val.isValid())
			return std::move(_hint);

		JitPooledReg pTemp(m_block, false);
		JitPooledReg indexTemp(m_block, false);
		JitMemPtr result(m_block);

		const auto& mem = m_block.binding().memory;
		auto& a = m_block.emitter();
		const auto skip = a.newLabel();
		bool hasSkip = false;

		const Gp idx = loadIndex(m_block, _address, val, indexTemp, _indexInPlace && mem.mapped, _clean24);
		if(!idx.isValid())
			return std::move(_hint);

		const auto size = mem.size[_area];
		bool shared = false;

		if(mem.mapped || _area == MemArea_P)
		{
			result = getMemAreaPtr(_area, 0, std::move(_hint));
			if(!mem.mapped)
			{
				// Unlike a read, a store past the end does not wrap: with size 0x8000, address
				// 0x8005 writes nothing.
				a.cmp(idx.r32(), Imm(size));
				a.jae(skip);
				hasSkip = true;
			}
			// With mapped X or Y this may emit a test and a call; for P it emits nothing. A word
			// is stored in one of the two ways, as the host path jumps to skip.
			shared = storeSharedViaHost(_area, idx, 0, _value, skip);
			auto op = result.operand;
			op.setIndex(idx.r64(), 2);
			a.mov(op, val.r32());
		}
		else
		{
			_hint.reset();
			// before the redirect, which changes the index
			shared = storeSharedViaHost(_area, idx, 0, _value, skip);
			const auto op = externalRedirect(_area, idx, skip, hasSkip, false, val, pTemp);
			if(op.hasBaseOrIndex())
				a.mov(op, val.r32());
		}

		// skip is the way out for an index past the end as well as for a finished host write.
		if(hasSkip || shared)
			a.bind(skip);
		return result;
	}

	JitMemPtr Jitmem::readDspMemory(DspValue& _dst, const EMemArea _area, const DspValue& _address, JitMemPtr&& _hint)
	{
		if(_address.isImmediate())
			return readDspMemory(_dst, _area, static_cast<TWord>(_address.getImmediate() & 0xffffff), std::move(_hint));
		// an address in a temporary (an (Rn)+ operand's old Rn, say) is an address only: it is
		// reduced to 24 bits where it is instead of in a copy, as every user of it reads 24 bits;
		// an address register of 24 bits is the index itself
		const bool cleanRn = isCleanAddressRegister(m_block, _address);
		return readDspMemory(_dst, _area, _address.reg(), _address.isTemp() || cleanRn, std::move(_hint), _address.isClean24() || cleanRn);
	}

	JitMemPtr Jitmem::readDspMemory(DspValue& _dst, const EMemArea _area, const DspValue& _address)
	{
		return readDspMemory(_dst, _area, _address, JitMemPtr(m_block));
	}

	JitMemPtr Jitmem::writeDspMemory(const EMemArea _area, const DspValue& _address, const DspValue& _value, JitMemPtr&& _hint)
	{
		if(_address.isImmediate())
			return writeDspMemory(_area, static_cast<TWord>(_address.getImmediate() & 0xffffff), _value, std::move(_hint));
		// as for reads: the store is the address's last use
		const bool cleanRn = isCleanAddressRegister(m_block, _address);
		return writeDspMemory(_area, _address.reg(), _value, _address.isTemp() || cleanRn, std::move(_hint), _address.isClean24() || cleanRn);
	}

	JitMemPtr Jitmem::writeDspMemory(const EMemArea _area, const DspValue& _address, const DspValue& _value)
	{
		return writeDspMemory(_area, _address, _value, JitMemPtr(m_block));
	}

	JitMemPtr Jitmem::getMemAreaPtr(const EMemArea _area, const Gp& _address, DspValue& _candidate, JitMemPtr&& _hint)
	{
		// the index is a masked copy of the address in rcx; the operand is valid until rcx changes
		auto& a = m_block.emitter();
		const auto& mem = m_block.binding().memory;
		const auto idx = x86::rcx;
		if(_address.id() != idx.id())
			a.mov(idx.r32(), _address.r32());
		a.and_(idx.r32(), Imm(0xffffff));

		if(mem.mapped || _area == MemArea_P)
		{
			auto result = getMemAreaPtr(_area, 0, std::move(_hint));
			if(!mem.mapped)
				clampIndex(idx, mem.size[_area]);
			result.operand.setIndex(idx.r64(), 2);
			return result;
		}

		// the skip of an unbounded access cannot travel with a pointer: wrap instead
		_hint.reset();
		if(!_candidate.isRegValid())
			_candidate.temp(DspValue::Memory);
		JitPooledReg baseTemp(m_block, false);
		const auto size = mem.size[_area];
		// With a size that is no power of two externalRedirect would branch past the access, so
		// the clamp comes first and keeps the index in range.
		if(!isPow2(size))
			clampIndex(idx, size);
		bool hasSkip = false;
		const auto skip = a.newLabel();
		auto op = externalRedirect(_area, idx, skip, hasSkip, true, _candidate.reg(), baseTemp);
		if(hasSkip)
			a.bind(skip);
		JitMemPtr result(m_block);
		if(op.hasBaseOrIndex() && op.baseId() != x86::Gp::kIdAx)
		{
			result.operand = op;
		}
		else if(op.hasBaseOrIndex())
		{
			// the base sits in rax: move it into the candidate, which the caller holds
			a.mov(_candidate.reg().r64(), x86::rax);
			result.operand = x86::dword_ptr(_candidate.reg().r64(), idx.r64(), 2);
		}
		return result;
	}

	void Jitmem::clampIndex(const Gp& _index, const TWord _size)
	{
		// no branch can skip an access through a returned pointer: wrap, or send it to word 0
		auto& a = m_block.emitter();
		if(isPow2(_size))
		{
			a.and_(_index.r32(), Imm(_size - 1));
			return;
		}
		// For size 0x6000: index 0x5fff borrows, eax becomes all ones and the index stays; 0x6000
		// does not borrow, eax becomes 0 and so does the index. eax is overwritten either way.
		a.cmp(_index.r32(), Imm(_size));
		a.sbb(x86::eax, x86::eax);
		a.and_(_index.r32(), x86::eax);
	}

	// L and X:Y

	void Jitmem::readDspMemoryL(DspValue& _x, DspValue& _y, const TWord _address)
	{
		const auto& mem = m_block.binding().memory;
		// An address past X's end stops the pair before either half is read.
		if(_address >= mem.size[MemArea_X])
			return;
		// X's pointer goes on as the hint, so Y may be reached from the same base register.
		auto p = readDspMemory(_x, MemArea_X, _address, JitMemPtr(m_block));
		readDspMemory(_y, MemArea_Y, _address, std::move(p));
	}

	void Jitmem::readDspMemoryL(DspValue& _x, DspValue& _y, const Gp& _address)
	{
		// both words through one bounded copy of the address, so both halves see the same word
		const JitPooledReg addr(m_block);
		if(!addr.isAcquired())
			return;
		auto& a = m_block.emitter();
		const auto& mem = m_block.binding().memory;
		a.mov(addr.r32(), _address.r32());
		a.and_(addr.r32(), Imm(0xffffff));
		const auto skip = a.newLabel();
		if(!mem.mapped)
		{
			const auto size = mem.size[MemArea_X];
			// Wrapped by X's size for both words: with size 0x8000, address 0x8005 gives index 5
			// for X and for Y.
			if(isPow2(size))
				a.and_(addr.r32(), Imm(size - 1));
			else
			{
				a.cmp(addr.r32(), Imm(size));
				a.jae(skip);
			}
		}
		// addr is handed over as a plain register, so each read indexes with its own copy and Y
		// starts from the same value as X.
		auto p = readDspMemory(_x, MemArea_X, addr.get(), JitMemPtr(m_block));
		readDspMemory(_y, MemArea_Y, addr.get(), std::move(p));
		a.bind(skip);
	}

	void Jitmem::readDspMemoryL(DspValue& _x, DspValue& _y, const DspValue& _address)
	{
		if(_address.isImmediate())
			readDspMemoryL(_x, _y, static_cast<TWord>(_address.getImmediate() & 0xffffff));
		else
			readDspMemoryL(_x, _y, _address.reg());
	}

	void Jitmem::writeDspMemoryL(const TWord _address, const DspValue& _x, const DspValue& _y)
	{
		const auto& mem = m_block.binding().memory;
		if(_address >= mem.size[MemArea_X])
			return;
		auto p = writeDspMemory(MemArea_X, _address, _x, JitMemPtr(m_block));
		// X and Y share P's words from the external start up, so a second store would replace the
		// half just written.
		if(_address < mem.externalMemAddress)
			writeDspMemory(MemArea_Y, _address, _y, std::move(p));
	}

	void Jitmem::writeDspMemoryL(const Gp& _address, const DspValue& _x, const DspValue& _y)
	{
		const JitPooledReg addr(m_block);
		if(!addr.isAcquired())
			return;
		auto& a = m_block.emitter();
		const auto& mem = m_block.binding().memory;
		a.mov(addr.r32(), _address.r32());
		a.and_(addr.r32(), Imm(0xffffff));
		const auto skip = a.newLabel();
		if(!mem.mapped)
		{
			a.cmp(addr.r32(), Imm(mem.size[MemArea_X]));
			a.jae(skip);
		}
		auto p = writeDspMemory(MemArea_X, addr.get(), _x, JitMemPtr(m_block));
		writeDspMemory(MemArea_Y, addr.get(), _y, std::move(p));
		a.bind(skip);
	}

	void Jitmem::writeDspMemoryL(const DspValue& _address, const DspValue& _x, const DspValue& _y)
	{
		if(_address.isImmediate())
			writeDspMemoryL(static_cast<TWord>(_address.getImmediate() & 0xffffff), _x, _y);
		else
			writeDspMemoryL(_address.reg(), _x, _y);
	}

	void Jitmem::readDspMemoryXY(DspValue& _x, DspValue& _y, const DspValue& _addrX, const DspValue& _addrY)
	{
		auto p = readDspMemory(_x, MemArea_X, _addrX, JitMemPtr(m_block));
		readDspMemory(_y, MemArea_Y, _addrY, std::move(p));
	}

	void Jitmem::writeDspMemoryXY(const DspValue& _addrX, const DspValue& _addrY, const DspValue& _x, const DspValue& _y)
	{
		// X first: if both addresses meet in one external word, the Y value is the one that stays.
		auto p = writeDspMemory(MemArea_X, _addrX, _x, JitMemPtr(m_block));
		writeDspMemory(MemArea_Y, _addrY, _y, std::move(p));
	}

	// Calls out of compiled code

	void Jitmem::parallelMove(const std::vector<Gp>& _dst, const std::vector<Gp>& _src, const std::function<void(size_t, const Gp&, const Gp&)>& _move)
	{
		// Emits register moves as if all happened at once: a move waits while another pending move
		// still reads its destination, and passes repeat until none is left. For rcx and r9 from
		// r8 and rcx, the move to rcx waits in the first pass, r9 takes the old rcx, and the
		// second pass fills rcx. Both lists must have the same length.
		std::vector<bool> pending(_dst.size(), true);
		size_t remaining = _dst.size();

		while(remaining)
		{
			bool progress = false;
			for(size_t k = 0; k < _dst.size(); ++k)
			{
				if(!pending[k])
					continue;
				bool blocked = false;
				// A register moved onto itself destroys nothing and so is not held back; _move
				// still gets the call, as an entry may need more than a copy.
				if(_dst[k].id() != _src[k].id())
				{
					for(size_t j = 0; j < _dst.size(); ++j)
					{
						if(j != k && pending[j] && _src[j].id() == _dst[k].id())
						{
							blocked = true;
							break;
						}
					}
				}
				if(blocked)
					continue;
				_move(k, _dst[k], _src[k]);
				pending[k] = false;
				--remaining;
				progress = true;
			}
			// A pass without progress means that the waiting moves form a circle. No scratch
			// register breaks it here, so callers have to pass sets without one.
			if(!progress)
				break;
		}
	}

	void Jitmem::emitPeriphArgMove(const size_t _index, const Gp& _dst, const Gp& _src)
	{
		// Entry 0 is rcx from r8, and what rcx needs is the DSP object, not the register block: a
		// lea with the offset replaces the copy. Lists that use this function therefore have to
		// begin with that pair.
		if(_index == 0)
		{
			loadDspPtr(_dst);
			return;
		}
		if(_dst.id() != _src.id())
			m_block.emitter().mov(_dst.r32(), _src.r32());
	}

	Jitmem::Gp Jitmem::copyAddressOutOfArgs(const Gp& _address, JitPooledReg& _temp)
	{
		// An address outside the four argument registers stays where it is and costs no temporary.
		// When a temporary is needed and none is free, the invalid result makes the callers emit
		// no access.
		if(!isArgReg(_address))
			return _address;
		_temp.acquire();
		if(!_temp.isAcquired())
			return {};
		m_block.emitter().mov(_temp.r32(), _address.r32());
		return _temp.get();
	}

	void Jitmem::writeViaHostCall(const EMemArea _area, const Gp& _address, const DspValue& _value)
	{
		// the host's write releases compiled code that an X or Y word P shares was part of
		if(_area != MemArea_P)
			m_block.setWritesSharedPMemory();
		JitPooledReg addrTemp(m_block, false);
		const auto addr = copyAddressOutOfArgs(_address, addrTemp);
		if(!addr.isValid())
			return;
		callWithAddressAndValue(m_block, addr, _value, static_cast<uint32_t>(_area), reinterpret_cast<const void*>(m_block.binding().memWrite),
			[this](size_t _i, const Gp& _d, const Gp& _s) { emitPeriphArgMove(_i, _d, _s); });
	}

	// X and Y words from the external start up to the P size are P words too. A store inside
	// the range where compiled code lies there goes through the host's write (DSP::memWrite), which
	// has the code released; every other store stays the plain store that follows. Emits the test
	// and the call, which jumps to _done; false (nothing emitted) where the store cannot reach P.
	bool Jitmem::storeSharedViaHost(const EMemArea _area, const Gp& _address, const TWord _constantAddress, const DspValue& _value, const asmjit::Label& _done)
	{
		const auto* shared = m_block.binding().sharedPCode;
		const auto& mem = m_block.binding().memory;
		if(!shared || _area == MemArea_P || mem.size[MemArea_P] <= mem.externalMemAddress)
			return false;
		// A constant address is decided here: with external start 0x20000 and P size 0x40000,
		// 0x1ffff needs no test and 0x20000 does.
		if(!_address.isValid() && (_constantAddress < mem.externalMemAddress || _constantAddress >= mem.size[MemArea_P]))
			return false;

		const auto dLowest = distance(&shared->lowest, m_block.binding().regs);
		const auto dHighest = distance(&shared->highest, m_block.binding().regs);
		if(!fits32(dLowest) || !fits32(dHighest))
		{
			m_block.reportCodegenFailure("the range of compiled code in external memory is out of reach of the register base");
			return false;
		}
		// The bounds are read when the code runs, so a range that has changed since this block was
		// compiled still counts.
		const auto lowest = x86::dword_ptr(jitRegs::regBase, static_cast<int32_t>(dLowest));
		const auto highest = x86::dword_ptr(jitRegs::regBase, static_cast<int32_t>(dHighest));

		auto& a = m_block.emitter();
		const auto plain = a.newLabel();
		if(_address.isValid())
		{
			// Unsigned and with both ends included: an address equal to lowest or highest goes
			// through the host.
			a.cmp(_address.r32(), lowest);
			a.jb(plain);
			a.cmp(_address.r32(), highest);
			a.ja(plain);
		}
		else
		{
			// cmp takes its immediate on the right, so the sides are swapped and the jumps
			// mirrored: lowest 0x20100 is above address 0x20080, hence the plain store.
			a.cmp(lowest, Imm(_constantAddress));
			a.ja(plain);
			a.cmp(highest, Imm(_constantAddress));
			a.jb(plain);
		}
		callMemWrite(_area, _address, _constantAddress, _value);
		a.jmp(_done);
		a.bind(plain);

		m_block.setWritesSharedPMemory();
		return true;
	}

	// memWrite (dsp, area, address, value) without a temporary: the address waits in eax, which
	// no argument move reads or writes; rax and rcx are kept when something holds them
	void Jitmem::callMemWrite(const EMemArea _area, const Gp& _address, const TWord _constantAddress, const DspValue& _value)
	{
		auto& a = m_block.emitter();
		auto& stack = m_block.stack();
		// The plain path skips all this, so rax and rcx must come out as they went in when
		// something holds them; the pops run in reverse order once the guards' scope has closed.
		const bool keepRax = m_block.isRaxInUse();
		const bool keepRcx = m_block.isRcxInUse();
		if(keepRax)
			stack.push(x86::rax);
		if(keepRcx)
			stack.push(x86::rcx);
		{
			const JitPushReg a0(m_block, 0u), a1(m_block, 1u), a2(m_block, 2u), a3(m_block, 3u);
			// the address first: it may be an address register held in r9
			if(_address.isValid())
				a.mov(x86::eax, _address.r32());
			else
				a.mov(x86::eax, Imm(_constantAddress));
			// r9 before rcx and rdx, because the value may sit in either of them.
			if(_value.isImmediate())
				a.mov(x86::r9d, Imm(static_cast<uint32_t>(_value.getImmediate()) & 0xffffff));
			else if(_value.reg().id() == x86::Gp::kIdAx)
				m_block.reportCodegenFailure("a store's value in rax, which carries the address of the host's write");
			else if(_value.reg().id() != x86::r9.id())
				a.mov(x86::r9d, _value.reg().r32());
			loadDspPtr(x86::rcx);
			a.mov(x86::edx, Imm(static_cast<uint32_t>(_area)));
			// r8 comes last: loadDspPtr has just used it as its base.
			a.mov(x86::r8d, x86::eax);
			stack.call(reinterpret_cast<const void*>(m_block.binding().memWrite));
		}
		if(keepRcx)
			stack.pop(x86::rcx);
		if(keepRax)
			stack.pop(x86::rax);
	}

	// rcx, rdx, r8 and r9 are set: the read in the host's convention where the binding has it
	void Jitmem::callReadPeriph()
	{
		const auto& b = m_block.binding();
		if(b.readPeriphHost)
			m_block.stack().callHostConvention(reinterpret_cast<const void*>(b.readPeriphHost));
		else
			m_block.stack().call(reinterpret_cast<const void*>(b.readPeriph));
	}

	void Jitmem::readPeriph(DspValue& _dst, const EMemArea _area, const TWord _address, const TWord _instruction)
	{
		auto& a = m_block.emitter();
		const auto& b = m_block.binding();
		// The top byte is forced to 0xff, so 0xffc5 and 0xffffc5 name the same register.
		const TWord address = (_address & 0xffffff) | 0xff0000;

		TWord* ptr = b.readAsPtr ? b.readAsPtr(_area, address, _instruction) : nullptr;
		if(ptr)
		{
			if(!_dst.isRegValid())
				_dst.temp(DspValue::Memory);
			a.mov(_dst.reg().r32(), makePtr(ptr, 4, _dst.reg().r64()));
			return;
		}

		const PeriphReadBinding bound = b.bindRead ? b.bindRead(_area, address, _instruction) : PeriphReadBinding{};
		const auto isY = _area == MemArea_Y ? 1 : 0;
		// The record is asked for when nothing is bound and the call for this space exists;
		// without a record the read takes the general call below.
		const JitPeriphReadSite* site = !bound.isBound() && b.readPeriphSite[isY] && b.readSite ? b.readSite(_area, address, _instruction) : nullptr;
		// PC's constant is set again after the call instead of kept across it
		const bool pcAfterCall = m_block.takeBackFallThroughPc() != JitEmitContext::NoFallThroughPc;
		{
			const JitPushReg a0(m_block, 0u), a1(m_block, 1u), a2(m_block, 2u), a3(m_block, 3u);
			// A binding brings its own function, in one of two calling conventions, and gets an
			// object and an index fixed at compile time.
			if(bound.isBound())
			{
				a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(bound.object)));
				a.mov(x86::edx, Imm(bound.index));
				if(bound.func)
					m_block.stack().call(reinterpret_cast<const void*>(bound.func));
				else
					m_block.stack().callHostConvention(reinterpret_cast<const void*>(bound.hostFunc));
			}
			else if(site)
			{
				// the set straight from where the DSP keeps it: one load fewer before the read's call
				a.mov(x86::rdx, makePtr(site->set, 8, x86::rdx));
				loadHostAddress(x86::rcx, site);
				m_block.stack().callHostConvention(reinterpret_cast<const void*>(b.readPeriphSite[isY]));
			}
			else
			{
				// r8 is still the register block here; once r8d takes the address below, the DSP
				// pointer could no longer be derived from it.
				loadDspPtr(x86::rcx);
				a.mov(x86::edx, Imm(isY));
				a.mov(x86::r8d, Imm(address));
				a.mov(x86::r9d, Imm(_instruction));
				callReadPeriph();
			}
		}
		// After the guards' scope, so that a _dst that is itself an argument register receives the
		// result last.
		takeCallResult(m_block, _dst);
		if(pcAfterCall)
			m_block.putBackFallThroughPc();
	}

	void Jitmem::readPeriph(DspValue& _dst, const EMemArea _area, const Gp& _address, const TWord _instruction)
	{
		auto& a = m_block.emitter();
		JitPooledReg addrTemp(m_block, false);
		const auto addr = copyAddressOutOfArgs(_address, addrTemp);
		if(!addr.isValid())
			return;
		{
			const JitPushReg a0(m_block, 0u), a1(m_block, 1u), a2(m_block, 2u), a3(m_block, 3u);
			parallelMove({x86::rcx, x86::r8}, {x86::r8, addr}, [this](size_t _i, const Gp& _d, const Gp& _s) { emitPeriphArgMove(_i, _d, _s); });
			a.mov(x86::edx, Imm(_area == MemArea_Y ? 1 : 0));
			a.mov(x86::r9d, Imm(_instruction));
			callReadPeriph();
		}
		takeCallResult(m_block, _dst);
	}

	void Jitmem::readPeriph(DspValue& _dst, const EMemArea _area, const DspValue& _address, const TWord _instruction)
	{
		// A constant address can get the direct load, the bound call or the record; an address in
		// a register goes through the general call.
		if(_address.isImmediate())
			readPeriph(_dst, _area, static_cast<TWord>(_address.getImmediate()), _instruction);
		else
			readPeriph(_dst, _area, _address.reg(), _instruction);
	}

	void Jitmem::writePeriph(const EMemArea _area, const TWord _address, const DspValue& _value)
	{
		auto& a = m_block.emitter();
		JitPooledReg valTemp(m_block, false);
		Gp val;
		// rcx is allowed to hold the value here, since both ways below read the value before they
		// fill rcx.
		if(!valueClearOfArgs(m_block, _value, valTemp, false, val))
			return;

		const auto& b = m_block.binding();
		const TWord address = (_address & 0xffffff) | 0xff0000;
		const PeriphWriteBinding bound = b.bindWrite ? b.bindWrite(_area, address) : PeriphWriteBinding{};

		const JitPushReg a0(m_block, 0u), a1(m_block, 1u), a2(m_block, 2u), a3(m_block, 3u);
		// A bound write passes object, index and value; the general call needs a fourth argument,
		// as it names the space and the address instead of an index.
		if(bound.func)
		{
			// the value into r8 first: it may sit in rcx or rdx
			if(_value.isImmediate())
				a.mov(x86::r8d, Imm(static_cast<uint32_t>(_value.getImmediate())));
			else if(val.id() != x86::r8.id())
				a.mov(x86::r8d, val.r32());
			a.mov(x86::rcx, Imm(reinterpret_cast<uint64_t>(bound.object)));
			a.mov(x86::edx, Imm(bound.index));
			m_block.stack().call(reinterpret_cast<const void*>(bound.func));
			return;
		}
		if(_value.isImmediate())
		{
			loadDspPtr(x86::rcx);
			a.mov(x86::r9d, Imm(static_cast<uint32_t>(_value.getImmediate())));
		}
		else
		{
			parallelMove({x86::rcx, x86::r9}, {x86::r8, val}, [this](size_t _i, const Gp& _d, const Gp& _s) { emitPeriphArgMove(_i, _d, _s); });
		}
		// edx and r8d wait until here: the value may have been in rdx, and rcx was derived from
		// r8.
		a.mov(x86::edx, Imm(_area == MemArea_Y ? 1 : 0));
		a.mov(x86::r8d, Imm(_address & 0xffffff));
		m_block.stack().call(reinterpret_cast<const void*>(m_block.binding().writePeriph));
	}

	void Jitmem::writePeriph(const EMemArea _area, const Gp& _address, const DspValue& _value)
	{
		JitPooledReg addrTemp(m_block, false);
		const auto addr = copyAddressOutOfArgs(_address, addrTemp);
		if(!addr.isValid())
			return;
		callWithAddressAndValue(m_block, addr, _value, _area == MemArea_Y ? 1u : 0u, reinterpret_cast<const void*>(m_block.binding().writePeriph),
			[this](size_t _i, const Gp& _d, const Gp& _s) { emitPeriphArgMove(_i, _d, _s); });
	}

	void Jitmem::writePeriphAtOperand(const EMemArea _area, const DspValue& _address, const DspValue& _value)
	{
		// A constant address can be bound to its register's write at compile time; an address in a
		// register cannot.
		if(_address.isImmediate())
			writePeriph(_area, static_cast<TWord>(_address.getImmediate()), _value);
		else
			writePeriph(_area, _address.reg(), _value);
	}
}
