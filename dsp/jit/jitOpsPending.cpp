#include "dsp/jit/jitOps.h"

// Emitters not written yet. Each compiles to nothing, steps over its extension word and logs once
// per address that the instruction is not compiled. Whoever writes the real emitter deletes its line.

#define DSP56K_JIT_PENDING(name) void dsp56k::JitOps::op_##name(const TWord _op) { notCompiled(#name, _op); }


#undef DSP56K_JIT_PENDING
