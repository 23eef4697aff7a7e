#pragma once

#include "dsp/jit/jitBlockAnalysis.h"

namespace dsp56k
{
	class Opcodes;

	// Decodes program words with the DSP's opcode tables, register analysis, timing and branch targets
	class JitCoreWordDecoder final : public IJitWordDecoder
	{
	public:
		explicit JitCoreWordDecoder(const Opcodes& _opcodes) : m_opcodes(_opcodes) {}

		JitDecodedWord decode(TWord _w0, TWord _w1, TWord _pc) const override;

	private:
		const Opcodes& m_opcodes;
	};
}
