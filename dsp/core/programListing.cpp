#include "dsp/core/disassembler.h"

namespace dsp56k
{
	bool Disassembler::disassembleMemoryBlock(std::string&, const std::vector<TWord>& _memory, bool)
	{
		return !_memory.empty();
	}
}
