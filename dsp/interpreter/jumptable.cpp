/*
 * Builds and searches the table that maps an instruction and its opcode word to a handler
 * function. The base handlers come first, so an instruction's enum value doubles as the index of
 * its base handler, and the specialised variants are appended behind them. The constructor expands
 * the rows of g_variantRules into one entry per combination of field values and registers each
 * with its conditions. At lookup, resolveHandler compares the word's fields with those conditions
 * through the shared table, falling back to the base handler and, if that is null, to op_Nop.
 */
#include "dsp/interpreter/jumptable.h"

#include "base/logging.h"
#include "dsp/core/opcodeFields.h"
#include "dsp/interpreter/interpreter.h"
#include "dsp/interpreter/interpreterAlu.h"

namespace dsp56k
{
	namespace
	{
		constexpr bool hasNoBaseHandler(const Instruction _inst)
		{
			return _inst == Movex_ea || _inst == Movex_aa || _inst == Movey_ea || _inst == Movey_aa;
		}

		struct Specialisation
		{
			Instruction instruction;
			// The order matters: the first field varies fastest in fillVariants, and
			// specialisedHandler reads the conditions by these positions.
			std::vector<Field> fields;
		};

		// In registration order; the handler indices follow from it
		const std::vector<Specialisation>& specialisations()
		{
			static const std::vector<Specialisation> s =
			{
				{Abs, {Field_d}},
				{And_SD, {Field_d, Field_JJ}},
				{Movexy, {Field_W, Field_w, Field_ee, Field_ff}},
				{Movex_ea, {Field_W, Field_MMM}},
				{Movex_aa, {Field_W}},
				{Movey_ea, {Field_W, Field_MMM}},
				{Movey_aa, {Field_W}},
			};
			return s;
		}

		const std::vector<Field>* specialisedFields(const Instruction _inst)
		{
			for (const auto& s : specialisations())
			{
				if (s.instruction == _inst)
					return &s.fields;
			}
			return nullptr;
		}

		// Scans the whole rule table, so an instruction's rows need not be adjacent: those of
		// Movey_ea have the Movey_aa rows between them.
		uint32_t ruleCount(const Instruction _inst, const Field _field)
		{
			uint32_t n = 0;
			for (const auto& r : g_variantRules)
				n += (r.instruction == _inst && r.field == _field) ? 1 : 0;
			return n;
		}

		// The value of the k-th rule row of (instruction, field), 0 without one
		uint32_t ruleValue(const Instruction _inst, const Field _field, uint32_t _k)
		{
			for (const auto& r : g_variantRules)
			{
				if (r.instruction != _inst || r.field != _field)
					continue;
				if (_k == 0)
					return r.value;
				--_k;
			}
			return 0;
		}

		// Indexes _c by position without a size check, so the caller must pass one condition per
		// field in the order given by specialisations().
		TInstructionFunc specialisedHandler(const Instruction _inst, const std::vector<Jumptable::FieldCondition>& _c)
		{
			switch (_inst)
			{
			case Abs: return interp::getAbsVariant(_c[0].value);
			case And_SD: return interp::getAndVariant(_c[0].value, _c[1].value);
			case Movexy: return interp::getMovexyVariant(_c[0].value, _c[1].value, _c[2].value, _c[3].value);
			case Movex_ea: return interp::getMoveEaVariant(MemArea_X, _c[0].value, _c[1].value);
			case Movex_aa: return interp::getMoveAaVariant(MemArea_X, _c[0].value);
			case Movey_ea: return interp::getMoveEaVariant(MemArea_Y, _c[0].value, _c[1].value);
			case Movey_aa: return interp::getMoveAaVariant(MemArea_Y, _c[0].value);
			default: return nullptr;
			}
		}

		// Built during static initialisation, before any DSP exists
		const Jumptable& g_instance = Jumptable::get();
	}

	// The Jumptable constructor reads these rows through g_instance, which is defined further up.
	// That works because the rows are constant expressions, in place before any dynamic
	// initialiser runs.
	const VariantRule g_variantRules[44] =
	{
		{Abs, Field_d, 0}, {Abs, Field_d, 1},
		{And_SD, Field_d, 0}, {And_SD, Field_d, 1},
		{And_SD, Field_JJ, 0}, {And_SD, Field_JJ, 1}, {And_SD, Field_JJ, 2}, {And_SD, Field_JJ, 3},
		{Movexy, Field_W, 0}, {Movexy, Field_W, 1},
		{Movexy, Field_w, 0}, {Movexy, Field_w, 1},
		{Movexy, Field_ee, 0}, {Movexy, Field_ee, 1}, {Movexy, Field_ee, 2}, {Movexy, Field_ee, 3},
		{Movexy, Field_ff, 0}, {Movexy, Field_ff, 1}, {Movexy, Field_ff, 2}, {Movexy, Field_ff, 3},
		{Movex_ea, Field_W, 0}, {Movex_ea, Field_W, 1},
		{Movex_ea, Field_MMM, 0}, {Movex_ea, Field_MMM, 1}, {Movex_ea, Field_MMM, 2}, {Movex_ea, Field_MMM, 3},
		{Movex_ea, Field_MMM, 4}, {Movex_ea, Field_MMM, 5}, {Movex_ea, Field_MMM, 6}, {Movex_ea, Field_MMM, 7},
		{Movex_aa, Field_W, 0}, {Movex_aa, Field_W, 1},
		{Movey_ea, Field_W, 0}, {Movey_ea, Field_W, 1},
		{Movey_aa, Field_W, 0}, {Movey_aa, Field_W, 1},
		{Movey_ea, Field_MMM, 0}, {Movey_ea, Field_MMM, 1}, {Movey_ea, Field_MMM, 2}, {Movey_ea, Field_MMM, 3},
		{Movey_ea, Field_MMM, 4}, {Movey_ea, Field_MMM, 5}, {Movey_ea, Field_MMM, 6}, {Movey_ea, Field_MMM, 7},
	};

	// The four moves without a base handler keep a null slot, so the indices of the instructions
	// behind them do not shift.
	const TInstructionFunc g_baseHandlers[InstructionCount] =
	{
#define DSP_OPCODE(name, ...) hasNoBaseHandler(name) ? nullptr : &op_##name,
#include "dsp/core/opcodeTable.inc"
#undef DSP_OPCODE
	};

	Jumptable::Jumptable()
	{
		m_variants.resize(InstructionCount);
		m_handlers.reserve(HandlerCount);

		for (const TInstructionFunc h : g_baseHandlers)
			m_handlers.push_back(h);

		std::vector<Entry> entries;
		for (const auto& s : specialisations())
		{
			entries.clear();
			fillVariants(s.instruction, entries);
			registerVariants(s.instruction, entries);
		}
	}

	void Jumptable::fillVariants(const Instruction _inst, std::vector<Entry>& _entries)
	{
		const auto* fields = specialisedFields(_inst);
		if (!fields)
			return;

		// A field without rule rows makes this 0, so the loop below adds nothing and never divides
		// by a zero count.
		uint32_t total = 1;
		for (const Field f : *fields)
			total *= ruleCount(_inst, f);

		for (uint32_t n = 0; n < total; ++n)
		{
			Entry e;
			e.instruction = _inst;
			// n is read as a mixed-radix number with the first field as its lowest digit. For
			// And_SD the counts are 2 and 4, so total is 8; n = 5 gives d = 5 % 2 = 1, then rest =
			// 2 gives JJ = 2, which getAndVariant turns back into slot 1 + 2 * 2 = 5.
			uint32_t rest = n;
			for (const Field f : *fields)
			{
				const uint32_t count = ruleCount(_inst, f);
				e.conditions.push_back({f, ruleValue(_inst, f, rest % count)});
				rest /= count;
			}
			e.handler = specialisedHandler(_inst, e.conditions);
			_entries.push_back(std::move(e));
		}
	}

	void Jumptable::registerVariants(const Instruction _inst, const std::vector<Entry>& _entries)
	{
		auto& list = m_variants[_inst];
		list.clear();
		for (const auto& e : _entries)
		{
			Variant v;
			// The size before the push is the index this handler is about to get.
			v.handlerIndex = static_cast<uint32_t>(m_handlers.size());
			v.conditions = e.conditions;
			m_handlers.push_back(e.handler);
			list.push_back(std::move(v));
		}
	}

	uint32_t Jumptable::findVariant(const Instruction _inst, const TWord _op) const
	{
		// Checked first because _inst indexes m_variants below.
		if (!isValidInstruction(_inst))
			return static_cast<uint32_t>(Nop);

		for (const auto& v : m_variants[_inst])
		{
			bool match = true;
			for (const auto& c : v.conditions)
			{
				if (getFieldValue(_inst, c.field, _op) != c.value)
				{
					match = false;
					break;
				}
			}
			if (match)
				return v.handlerIndex;
		}
		return static_cast<uint32_t>(_inst);
	}

	TInstructionFunc Jumptable::resolve(const Instruction _inst, const TWord _op) const
	{
		return m_handlers[findVariant(_inst, _op)];
	}

	const Jumptable& Jumptable::get()
	{
		// The first call builds the table, and g_instance makes that call during static
		// initialisation.
		static const Jumptable table;
		return table;
	}

	TInstructionFunc resolveHandler(const Instruction _inst, const TWord _op)
	{
		const TInstructionFunc h = Jumptable::get().resolve(_inst, _op);
		if (h)
			return h;
		// only the variant-only moves have no base handler, and their variants cover every word
		LOG("No handler for instruction " << static_cast<int32_t>(_inst) << " word " << std::hex << _op << ", executed as NOP");
		return &op_Nop;
	}
}
