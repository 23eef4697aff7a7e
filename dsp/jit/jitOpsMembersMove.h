// Members of JitOps for register access, effective addresses, data moves, the system stack and
// address-register updates. Included inside the class body of JitOps (jitOps.h).

		// ---- host register formats ----
		void signextend24to64(const JitGp& _dst, const JitGp& _src);
		void signextend48to64(const JitGp& _reg);
		// Needed before 64-bit arithmetic on an accumulator: mask56 leaves bits 56..63 clear, so a
		// negative value looks like a large positive one. 0x00FFFFFFFFFFFFFF becomes
		// 0xFFFFFFFFFFFFFFFF, that is -1, and alu_mpy can then add a signed product. Source and
		// destination may be the same register, as alu_mpy passes d for both.
		void signextend56to64(const JitGp& _dst, const JitGp& _src);
		void signextend24to56(const JitGp& _reg);
		void signextend48to56(const JitGp& _dst, const JitGp& _src);
		void convertWordToAlu(const JitGp& _dst, const JitGp& _src);

		// ---- X and Y, their halves, the accumulator parts ----
		void getXY0(DspValue& _dst, uint32_t _y, bool _signextend);
		// The cache holds a half zero-extended to its 24 bits. A signed multiply has to ask for
		// _signextend, so that 0x800000 enters as -0x800000 and not as +0x800000.
		void getXY1(DspValue& _dst, uint32_t _y, bool _signextend);
		void getX0(DspValue& _dst, bool _signextend) { getXY0(_dst, 0, _signextend); }
		void getY0(DspValue& _dst, bool _signextend) { getXY0(_dst, 1, _signextend); }
		void getX1(DspValue& _dst, bool _signextend) { getXY1(_dst, 0, _signextend); }
		void getY1(DspValue& _dst, bool _signextend) { getXY1(_dst, 1, _signextend); }
		void setXY0(uint32_t _y, const DspValue& _src);
		void setXY1(uint32_t _y, const DspValue& _src);
		void getXY56(DspValue& _dst, uint32_t _y);
		void getXY0_56(DspValue& _dst, uint32_t _y);
		void getXY1_56(DspValue& _dst, uint32_t _y);

		// The parts are bits 0..23, 24..47 and 48..55 of the 56-bit accumulator. For
		// 0x123456789ABCDE, A0 is 0x9ABCDE, A1 is 0x345678 and A2 is 0x12.
		void getA0B0(DspValue& _dst, uint32_t _ab);
		void getA1B1(DspValue& _dst, uint32_t _ab);
		void getA2B2(DspValue& _dst, uint32_t _ab);
		void setA0B0(uint32_t _ab, const DspValue& _src);
		void setA1B1(uint32_t _ab, const DspValue& _src);
		void setA2B2(uint32_t _ab, const DspValue& _src);
		// Differs from getA1B1 in passing the value through the limiter. With scaling off,
		// 0x00800000000000 is too large for a signed 24-bit word: the raw A1 would read 0x800000,
		// which means -1, while the limited value is 0x7FFFFF.
		void readAccuLimited(DspValue& _dst, uint32_t _ab);
		// Mn through setM, also when the value is Mn itself
		void writeM(TWord _n, const DspValue& _src);
		void writeAccu(uint32_t _ab, const DspValue& _src);

		// The data shifter/limiter: _dst = _src (an accumulator) scaled, limited, L updated
		void transferSaturation24(const JitGp& _dst, const JitGp& _src);
		void transferSaturation48(const JitGp& _dst, const JitGp& _src);

		// ---- status and mode registers ----
		void getSR(DspValue& _dst);
		void setSR(const DspValue& _src);
		// The multiply emitters mark flags such as Z and N as dirty and leave their computation
		// for later, so SR in its host register can lag behind. A read of CCR has to account for
		// those pending bits.
		void getCCR(DspValue& _dst);
		void setCCR(const DspValue& _src);
		void getMR(DspValue& _dst);
		void setMR(const DspValue& _src);
		void getCOM(DspValue& _dst);
		void getEOM(DspValue& _dst);
		void setCOM(const DspValue& _src);
		void setEOM(const DspValue& _src);

		// ---- registers by operand code ----
		void decode_dddddd_read(DspValue& _dst, TWord _code);
		void decode_dddddd_write(TWord _code, DspValue& _src, bool _alignShortImmediate = false);
		bool decode_dddddd_ref(DspValue& _out, TWord _code, bool _read, bool _write);
		void decode_ggggg_read(DspValue& _dst, TWord _code);
		void decode_ggggg_write(TWord _code, DspValue& _src);
		void decode_ee_read(DspValue& _dst, TWord _ee);
		void decode_ee_write(TWord _ee, const DspValue& _src);
		bool decode_ee_ref(DspValue& _out, TWord _ee, bool _read, bool _write);
		void decode_ff_read(DspValue& _dst, TWord _ff);
		void decode_ff_write(TWord _ff, const DspValue& _src);
		bool decode_ff_ref(DspValue& _out, TWord _ff, bool _read, bool _write);
		void decode_EE_read(DspValue& _dst, TWord _ee);
		// Takes the value first and the code second, the reverse of decode_ee_write and
		// decode_ff_write. The name differs from decode_ee_write in case alone.
		void decode_EE_write(const DspValue& _src, TWord _ee);
		void decode_JJJ_read(DspValue& _out, TWord _jjj, uint32_t _ab);
		void decode_JJJ_read_56(DspValue& _dst, TWord _jjj, uint32_t _ab);
		// Each factor has its own sign flag because mixed products need it: mpySu with s clear
		// reads S1 signed and S2 unsigned, so 0xFFFFFF arrives as -1 in the first and as 16777215
		// in the second. The shorter QQQ field works here too, being the first eight rows.
		void decode_QQQQ_read(DspValue& _s1, bool _signextend1, DspValue& _s2, bool _signextend2, TWord _qqqq);
		void decode_QQ_read(DspValue& _dst, TWord _qq);
		void decode_qq_read(DspValue& _dst, TWord _qq);
		void decode_QQ2_read(DspValue& _dst, TWord _qq);
		void decode_qqq_read(DspValue& _dst, TWord _qqq);
		void decode_sss_read(DspValue& _dst, TWord _sss);
		void decode_LLL_read(TWord _lll, DspValue& _hi, DspValue& _lo);
		void decode_LLL_write(TWord _lll, DspValue& _hi, DspValue& _lo);
		bool decode_LLL_ref(DspValue& _hi, DspValue& _lo, TWord _lll);

		// ---- calls out of compiled code, displaced addresses ----
		void callDspFunction(const void* _function, uint32_t _arg);
		void callDspFunctionValue(const void* _function, DspValue& _value);
		void getRnWithOffset(DspValue& _out, TWord _rrr, int32_t _offset);

		// ---- effective addresses and memory operands ----
		enum EaType : uint32_t
		{
			EaImmediate = 0,
			EaAbsolutePeripheral = 1,
			EaAbsoluteMemory = 2,
			EaRegister = 3,
		};

		DspValue effectiveAddress(TWord _mmm, TWord _rrr, bool _writeBack = true, bool _returnUpdated = false);
		DspValue effectiveAddress_mm(TWord _mm, TWord _rrr);
		uint32_t effectiveAddressType(TWord _op) const;
		void readMemOrPeriph(DspValue& _dst, EMemArea _area, const DspValue& _address, TWord _instruction);
		void writeMemOrPeriph(EMemArea _area, const DspValue& _address, const DspValue& _value);

		// ---- address-register updates ----
		void updateAddressRegister(DspValue& _r, DspValue& _n, TWord _rrr, bool _add);
		void stepAddressRegister(DspValue& _r, TWord _rrr, bool _add);
		void updateAddressRegisterForMode(uint32_t _mode, DspValue& _r, DspValue& _n, TWord _rrr, bool _add);
		void stepAddressRegisterForMode(uint32_t _mode, DspValue& _r, TWord _rrr, bool _add);
		bool moduloStepFromHome(TWord _rrr) const;

		// ---- system stack, subroutine calls, returns ----
		void incSP();
		void decSP();
		// On this DSP family a write to SSH raises SP first and a read of SSH lowers it
		// afterwards, while SSL accesses leave SP alone. A pair is therefore pushed SSH first and
		// pulled SSL first; the reverse order would touch two different stack entries.
		void setSSH(DspValue& _value);
		void setSSL(DspValue& _value);
		void setSSHSSL(DspValue& _ssh, DspValue& _ssl);
		void getSSH(DspValue& _out);
		void getSSL(DspValue& _out);
		void pushPCSR();
		void popPCSR();
		void jsr(DspValue& _target);
		void jsr(TWord _target);
		void setDspProcessingState(uint32_t _state);

		// ---- data moves ----
		using MoveProducer = std::function<void(DspValue&)>;
		// The producer gets the value to fill and emits the load itself, so the destination can be
		// picked before any load code exists. op_Movem_ea takes _loadOld from moveLoadsOld,
		// op_Movem_aa passes false.
		void writeDDDDDDFromFunc(TWord _code, const MoveProducer& _producer, bool _loadOld);
		bool moveLoadsOld(Instruction _inst, TWord _code, TWord _op) const;

		template<Instruction I> void move_ddddd_MMMRRR(TWord _op, EMemArea _area);
		template<Instruction I> void move_ddddd_absAddr(TWord _op, EMemArea _area);
		template<Instruction I> void move_Rnxxxx(TWord _op, EMemArea _area);
		template<Instruction I> void move_Rnxxx(TWord _op, EMemArea _area);
		template<Instruction I> void movep_qqea(TWord _op, EMemArea _area);
		template<Instruction I> void movep_sqq(TWord _op, EMemArea _area);
		void writePMem(TWord _op, DspValue& _value);
		void writePMemAt(DspValue& _address, DspValue& _value);

		// A value of the kinds 0 to 2 of effectiveAddressType at the absolute or immediate operand
		void readAbsoluteOperand(DspValue& _dst, uint32_t _eaType, EMemArea _area, TWord _instruction);
		void writeAbsoluteOperand(uint32_t _eaType, EMemArea _area, const DspValue& _value);

	private:
		// The register that receives a write of A or B in this instruction: the accumulator itself,
		// or the handle that picks the parallel-move copy
		class AccuWrite;

		void updateAddressRegisterRuntime(DspValue& _r, DspValue* _n, TWord _rrr, bool _add);
		// The agu routines work on 32-bit registers and leave masking to their caller: a linear
		// step up from 0xFFFFFF gives 0x1000000, which must become 0 again before it counts as a
		// 24-bit address.
		void maskAddressResult(DspValue& _r);
		void transferSaturation(const JitGp& _dst, const JitGp& _src, bool _wide);
		uint32_t limiterScalingMode() const;
		void emitPeripheralTrap(DspValue& _address);
		JitEmitContext& emitContext() const;
		asmjit::x86::Builder& builder() const;

	public:
