#pragma once

#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "dsp/core/opcodeFields.h"

namespace dsp56k
{
	// Builds an instruction word from its opcode row: the fixed bits of the pattern plus the given field
	// values; '?' and 'o' bits stay 0. A field the row lacks or a value too wide for it throws.
	inline TWord encodeOpcode(const Instruction _inst, const std::initializer_list<std::pair<Field, TWord>> _fields = {})
	{
		const auto* oi = getOpcodeInfo(_inst);
		if (!oi)
			throw std::invalid_argument("no such instruction");
		TWord word = oi->m_mustBe1;
		for (const auto& [field, value] : _fields)
		{
			const auto& fi = getFieldInfo(_inst, field);
			if (!fi.len || (value & ~fi.mask))
				throw std::invalid_argument("field does not fit the instruction");
			word |= value << fi.shift;
		}
		return word;
	}
}
