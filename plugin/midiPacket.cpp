/*
 * Lays out a list of items into bytes once, in the constructor, and then walks that layout to
 * build messages from values or to read values from messages. Several bit fields may share a byte,
 * and one parameter may be spread over several bytes. Building writes all other bytes before the
 * checksums, because these sum finished bytes. Parsing runs through parseCore, which reports each
 * parameter piece to a callback; the public overloads differ in how they collect the pieces.
 */
#include "plugin/midiPacket.h"

#include "plugin/parameterDescriptions.h"

#include "base/logging.h"

#include <algorithm>
#include <iomanip>

namespace pluginLib
{
	namespace
	{
		// Takes a wide integer because a stream would print a uint8_t as a character instead of a
		// number.
		std::string hex(const uint32_t _value)
		{
			std::stringstream ss;
			ss << std::hex << _value;
			return ss.str();
		}
	}

	uint8_t MidiPacket::MidiDataDefinition::calcChecksum(const std::span<const uint8_t> _bytes) const
	{
		auto sum = static_cast<uint32_t>(checksumInitValue);
		// the loader keeps the range inside the packet; a hand-made definition must not read past the message
		const auto last = std::min<int64_t>(checksumLastIndex, static_cast<int64_t>(_bytes.size()) - 1);
		// Signed 64-bit indices make an empty message end at -1, so the loop does not run.
		// Example: init 5 with bytes 0x7f and 0x02 sums to 0x86, which gives 0x06.
		for (int64_t i = std::max<int32_t>(checksumFirstIndex, 0); i <= last; ++i)
			sum += _bytes[static_cast<size_t>(i)];
		return static_cast<uint8_t>(sum & 0x7f);
	}

	int32_t MidiPacket::MidiDataDefinition::getMaskedValue(const uint8_t _byte) const
	{
		// Shifts in 32 bits so that bits moved above bit 7 survive until the mask picks the value
		// bits. With mask 0x70 and left shift 4, byte 0x03 gives 0x30.
		return ((static_cast<int32_t>(_byte) << paramShiftLeft) >> paramShiftRight) & paramMask;
	}

	uint8_t MidiPacket::MidiDataDefinition::footprint() const
	{
		// Applies the shifts of building to the mask: 0x0f with right shift 4 occupies 0xf0. An
		// item that keeps the default mask and shifts takes the whole byte.
		return static_cast<uint8_t>(((static_cast<uint32_t>(paramMask) << paramShiftRight) >> paramShiftLeft) & 0xff);
	}

	MidiPacket::MidiPacket(std::string _name, std::vector<MidiDataDefinition>&& _definitions)
		: m_name(std::move(_name)), m_definitions(std::move(_definitions))
	{
		uint32_t byteIndex = 0;
		uint8_t usedBits = 0;
		std::string lastParam;
		std::set<uint8_t> parts;

		for (uint32_t i = 0; i < m_definitions.size(); ++i)
		{
			const auto& d = m_definitions[i];
			// Items of any type count here, not only parameters; a part named by one of them makes
			// the packet part-dependent.
			if (d.paramPart != AnyPart)
				parts.insert(d.paramPart);

			bool repeatsLast = false;
			if (d.type == MidiDataType::Parameter)
			{
				// Compares the name alone, not the part, with the last parameter item, even if
				// other items stand between them.
				repeatsLast = d.paramName == lastParam;
				lastParam = d.paramName;
				m_hasParameters = true;
			}

			const auto bits = d.footprint();
			// An item stays in the current byte while its bits are free. Footprints 0xf0 and 0x0f
			// share a byte, and a following 0xff starts the next one. A repeated name starts a new
			// byte even when its bits would fit.
			if ((usedBits & bits) || repeatsLast)
			{
				++byteIndex;
				usedBits = 0;
			}

			if (m_byteToDefinitionIndex.size() <= byteIndex)
				m_byteToDefinitionIndex.resize(byteIndex + 1);
			m_byteToDefinitionIndex[byteIndex].push_back(i);
			m_definitionToByteIndex.emplace(i, byteIndex);
			usedBits |= bits;
		}

		std::map<NamedParam, uint8_t> bitsSoFar;
		m_repeatsEarlierBits.resize(m_definitions.size());
		for (uint32_t i = 0; i < m_definitions.size(); ++i)
		{
			const auto& d = m_definitions[i];
			if (d.type != MidiDataType::Parameter)
				continue;
			auto& bits = bitsSoFar[{d.paramPart, d.paramName}];
			// Compares value bits, not byte positions: pieces with masks 0x70 and 0x0f are parts
			// of one value, while a second piece with 0x0f is a repeat. The map-filling parse uses
			// this to choose between combining and replacing.
			m_repeatsEarlierBits[i] = (bits & d.paramMask) != 0;
			bits |= d.paramMask;
		}

		m_byteSize = byteIndex + 1;
		// An empty item list still gives a size of one byte, and create and parse index this table
		// for each byte without a check.
		m_byteToDefinitionIndex.resize(m_byteSize);
		m_numDifferentPartsUsedInParameters = static_cast<uint32_t>(parts.size());
	}

	bool MidiPacket::create(std::vector<uint8_t>& _dst, const Data& _data, const ParamValues& _paramValues) const
	{
		_dst.assign(m_byteSize, 0);
		return create(std::span<uint8_t>(_dst), _data, _paramValues);
	}

	bool MidiPacket::create(const std::span<uint8_t> _dst, const Data& _data, const ParamValues& _paramValues) const
	{
		// Refused before anything is written; a failure further down leaves the buffer partly
		// filled.
		if (_dst.size() != m_byteSize)
			return false;
		// Parameter pieces are ORed into their byte, so leftovers in a reused buffer would mix
		// with them.
		std::fill(_dst.begin(), _dst.end(), static_cast<uint8_t>(0));

		for (uint32_t b = 0; b < m_byteSize; ++b)
		{
			for (const auto i : m_byteToDefinitionIndex[b])
			{
				const auto& d = m_definitions[i];
				switch (d.type)
				{
				case MidiDataType::Null:
					_dst[b] = 0;
					break;
				case MidiDataType::Byte:
					_dst[b] = d.byte;
					break;
				case MidiDataType::Checksum:
					break;	// once every other byte is there
				case MidiDataType::Parameter:
					{
						// AnyPart is matched as an ordinary key, not as a wildcard: a value stored
						// under part 0 does not serve an item without a part.
						const auto it = _paramValues.find({d.paramPart, d.paramName});
						if (it == _paramValues.end())
						{
							LOG("Failed to find value for parameter " << d.paramName << ", part " << static_cast<int>(d.paramPart));
							return false;
						}
						// Value 0x35 split by mask 0x70 with left shift 4 and mask 0x0f without
						// shift becomes bytes 0x03 and 0x05.
						_dst[b] |= static_cast<uint8_t>(((it->second & d.paramMask) << d.paramShiftRight) >> d.paramShiftLeft);
					}
					break;
				default:
					{
						const auto it = _data.find(d.type);
						if (it == _data.end())
						{
							LOG("Failed to find data of type " << static_cast<int>(d.type) << " to fill byte " << b << " of midi packet");
							return false;
						}
						_dst[b] = it->second;
					}
					break;
				}
			}
		}

		// in ascending byte order, the first checksum item of a byte
		for (uint32_t b = 0; b < m_byteSize; ++b)
		{
			for (const auto i : m_byteToDefinitionIndex[b])
			{
				if (m_definitions[i].type != MidiDataType::Checksum)
					continue;
				// The ascending order lets a checksum cover an earlier checksum byte with its
				// final value.
				_dst[b] = m_definitions[i].calcChecksum(_dst);
				break;
			}
		}

		return true;
	}

	bool MidiPacket::create(std::vector<uint8_t>& _dst, const Data& _data) const
	{
		// With no parameter values given, a packet that has a parameter item fails here.
		return create(_dst, _data, {});
	}

	// Stops at the first fixed byte that differs or the first unknown parameter name. Data and
	// callbacks delivered up to then are not taken back, so the caller must discard its results
	// when this returns false.
	bool MidiPacket::parseCore(Data& _data, const ParameterDescriptions& _descriptions, const std::vector<uint8_t>& _src, const PieceCallback& _callback) const
	{
		if (_src.size() != m_byteSize)
			return false;

		for (uint32_t b = 0; b < m_byteSize; ++b)
		{
			const auto s = _src[b];
			for (const auto i : m_byteToDefinitionIndex[b])
			{
				const auto& d = m_definitions[i];
				switch (d.type)
				{
				case MidiDataType::Null:
					break;
				case MidiDataType::Byte:
					if (s != d.byte)
						return false;
					break;
				case MidiDataType::Checksum:
					{
						const auto expected = d.calcChecksum(_src);
						// A wrong checksum is only logged; the message is still parsed and can
						// succeed.
						if (expected != s)
							LOG("Packet checksum error, calculated " << hex(expected) << " but data contains " << hex(s) << ", packet type " << m_name);
					}
					break;
				case MidiDataType::Parameter:
					{
						const auto index = _descriptions.getIndexByName(d.paramName);
						if (!index)
						{
							LOG("Failed to find named parameter " << d.paramName << " while parsing midi packet, midi byte " << b);
							return false;
						}
						_callback({d.paramPart, *index}, d.getMaskedValue(s), i);
					}
					break;
				default:
					_data.emplace(d.type, s);	// the first occurrence, or the caller's entry, stays
					break;
				}
			}
		}
		return true;
	}

	bool MidiPacket::parse(Data& _data, const ParameterDescriptions& _descriptions, const std::vector<uint8_t>& _src, const ParamValueCallback& _callback) const
	{
		return parseCore(_data, _descriptions, _src, [&](const ParamIndex& _index, const int32_t _value, uint32_t)
		{
			_callback(_index, _value);
		});
	}

	bool MidiPacket::parse(Data& _data, std::vector<std::optional<int32_t>>& _parameterValues, const ParameterDescriptions& _descriptions, const std::vector<uint8_t>& _src) const
	{
		// The result vector has no place for a part, so values of different parts would overwrite
		// each other.
		if (m_numDifferentPartsUsedInParameters)
		{
			LOG("Failed to parse midi packet " << m_name << " with parameters for " << m_numDifferentPartsUsedInParameters << " different parts into parameter values that are not part-aware");
			return false;
		}

		_parameterValues.reserve(_src.size());

		return parseCore(_data, _descriptions, _src, [&](const ParamIndex& _index, const int32_t _value, uint32_t)
		{
			// The parameter index is unrelated to the message length, so the reserve is only a
			// guess and the vector grows on demand. Slots added but not filled stay without a
			// value.
			if (_parameterValues.size() <= _index.second)
				_parameterValues.resize(_index.second + 1);
			// Pieces are not combined here: the last piece of a parameter is what remains.
			_parameterValues[_index.second] = _value;
		});
	}

	bool MidiPacket::parse(Data& _data, ParamIndexMap& _parameterValues, const ParameterDescriptions& _descriptions, const std::vector<uint8_t>& _src) const
	{
		_parameterValues.reserve(_src.size() * 2);

		// Pieces of one value in several bytes carry disjoint bits and are ORed. A parameter that a
		// packet carries twice with the same bits takes the later byte: ORing two whole values gives
		// neither of them.
		return parseCore(_data, _descriptions, _src, [&](const ParamIndex& _index, const int32_t _value, const uint32_t _definition)
		{
			// Expects a map without entries from earlier packets, as an existing value is merged
			// with the new pieces instead of being replaced.
			const auto [it, inserted] = _parameterValues.emplace(_index, _value);
			if (inserted)
				return;
			if (m_repeatsEarlierBits[_definition])
			{
				const auto mask = static_cast<int32_t>(m_definitions[_definition].paramMask);
				// Replaces just the repeated bits: with 0x35 held, a repeat of mask 0x0f carrying
				// 0x0a gives 0x3a.
				it->second = (it->second & ~mask) | _value;
			}
			else
			{
				it->second |= _value;
			}
		});
	}

	bool MidiPacket::getParameterIndices(ParamIndices& _indices, const ParameterDescriptions& _descriptions) const
	{
		if (!m_hasParameters)
			return true;

		for (const auto& d : m_definitions)
		{
			if (d.type != MidiDataType::Parameter)
				continue;
			const auto index = _descriptions.getIndexByName(d.paramName);
			if (!index)
			{
				LOG("Failed to retrieve index for parameter " << d.paramName);
				return false;
			}
			// The set folds several pieces of one parameter into one entry. Entries already in it
			// are kept, also on failure.
			_indices.insert({d.paramPart, *index});
		}
		return true;
	}

	bool MidiPacket::getDefinitionsForByteIndex(std::vector<const MidiDataDefinition*>& _result, const uint32_t _byteIndex) const
	{
		if (_byteIndex >= m_byteSize)
			return false;
		// The pointers lead into this packet's own item list and must not outlive it.
		for (const auto i : m_byteToDefinitionIndex[_byteIndex])
			_result.push_back(&m_definitions[i]);
		return true;
	}

	bool MidiPacket::getParameterIndicesForByteIndex(std::vector<ParamIndex>& _result, const ParameterDescriptions& _descriptions, const uint32_t _byteIndex) const
	{
		if (_byteIndex >= m_byteSize)
			return false;
		for (const auto i : m_byteToDefinitionIndex[_byteIndex])
		{
			const auto& d = m_definitions[i];
			const auto index = _descriptions.getIndexByName(d.paramName);
			if (!index)
			{
				LOG("Failed to retrieve index for parameter " << d.paramName);
				return false;
			}
			_result.emplace_back(d.paramPart, *index);
		}
		return true;
	}

	uint32_t MidiPacket::getByteIndexForType(const MidiDataType _type) const
	{
		// Walks the items in definition order, and byte positions never decrease along it, so the
		// first match is also the lowest byte.
		for (const auto& [definition, byte] : m_definitionToByteIndex)
		{
			if (m_definitions[definition].type == _type)
				return byte;
		}
		return InvalidIndex;
	}

	uint32_t MidiPacket::getByteIndexForParameterName(const std::string& _name) const
	{
		// For a parameter spread over several bytes this gives the byte of its first piece,
		// whatever its part.
		for (const auto& [definition, byte] : m_definitionToByteIndex)
		{
			const auto& d = m_definitions[definition];
			if (d.type == MidiDataType::Parameter && d.paramName == _name)
				return byte;
		}
		return InvalidIndex;
	}

	const MidiPacket::MidiDataDefinition* MidiPacket::getDefinitionByName(const std::string& _name) const
	{
		for (const auto& d : m_definitions)
		{
			if (d.paramName == _name)
				return &d;
		}
		return nullptr;
	}

	bool MidiPacket::updateChecksums(std::vector<uint8_t>& _data) const
	{
		if (_data.size() != m_byteSize)
			return false;

		bool found = false;
		// Goes through the items in byte order, as create does, so a checksum that covers an
		// earlier one sums the updated byte.
		for (const auto& [definition, byte] : m_definitionToByteIndex)
		{
			const auto& d = m_definitions[definition];
			if (d.type != MidiDataType::Checksum)
				continue;
			_data[byte] = d.calcChecksum(_data);
			found = true;
		}
		// False also means that the packet has no checksum item, not just that the size was wrong.
		return found;
	}
}
