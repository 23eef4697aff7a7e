#pragma once

#include <cstdint>
#include <vector>

#include "dsp/core/opcodeTypes.h"
#include "dsp/core/types.h"

namespace dsp56k
{
	// One row of the variant rules: a value that a specialised field of an instruction may take
	struct VariantRule
	{
		Instruction instruction;
		Field field;
		uint32_t value;
	};

	// All interpreter handlers in one vector, and per instruction the specialised variants that replace its
	// base handler for fixed values of some operand fields. Built once during static initialisation and read
	// by every DSP thread without locks afterwards.
	class Jumptable
	{
	public:
		struct FieldCondition
		{
			Field field;
			uint32_t value;
		};

		struct Variant
		{
			uint32_t handlerIndex = 0;
			std::vector<FieldCondition> conditions;
		};

		// Used only while building: one specialised handler with the field values it requires
		struct Entry
		{
			Instruction instruction = InvalidInstruction;
			TInstructionFunc handler = nullptr;
			std::vector<FieldCondition> conditions;
		};

		static constexpr uint32_t HandlerCount = 348;

		Jumptable();

		// The index into m_handlers of the first variant of the instruction whose conditions hold for the word,
		// or the instruction itself (its base handler) when none does
		uint32_t findVariant(Instruction _inst, TWord _op) const;

		TInstructionFunc resolve(Instruction _inst, TWord _op) const;

		static void fillVariants(Instruction _inst, std::vector<Entry>& _entries);
		void registerVariants(Instruction _inst, const std::vector<Entry>& _entries);

		static const Jumptable& get();

		std::vector<TInstructionFunc> m_handlers;
		std::vector<std::vector<Variant>> m_variants;
	};

	// The 44 rows of the variant rule table, in table order
	extern const VariantRule g_variantRules[44];
}
