#include "dsp/core/disassembler.h"

namespace dsp56k
{
	std::string Disassembler::disassembleMemoryBlock(const std::vector<TWord>&, TWord, bool)
	{
		return {};
	}
}
