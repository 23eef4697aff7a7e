#pragma once

#include "plugin/midiDataMap.h"
#include "plugin/types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pluginLib
{
	class ParameterDescriptions;

	// One SysEx message layout of the description file: a list of items, each one byte or one bit
	// field of a byte. The byte layout is worked out once; create and parse then walk it.
	class MidiPacket
	{
	public:
		static constexpr uint8_t AnyPart = 0xff;
		static constexpr uint32_t InvalidIndex = 0xffffffff;

		struct MidiDataDefinition
		{
			MidiDataType type = MidiDataType::Null;
			uint8_t byte = 0;
			std::string paramName;
			uint8_t paramMask = 0xff;
			uint8_t paramShiftRight = 0;	// "shift": building moves the value up by it
			uint8_t paramShiftLeft = 0;		// "shiftL": building moves the value down by it
			uint8_t paramPart = AnyPart;
			int32_t checksumFirstIndex = 0;
			int32_t checksumLastIndex = 0;
			int32_t checksumInitValue = 0;

			// (init + sum of bytes first..last) mod 256, & 0x7f
			uint8_t calcChecksum(std::span<const uint8_t> _bytes) const;
			// the value bits that a received byte carries for this item
			int32_t getMaskedValue(uint8_t _byte) const;
			// the bits of its byte that the item occupies
			uint8_t footprint() const;
		};

		using Data = MidiDataMap;
		using NamedParam = std::pair<uint8_t, std::string>;		// (part, parameter name)
		using ParamValues = std::map<NamedParam, int32_t>;
		using ParamIndex = std::pair<uint8_t, uint32_t>;		// (part, parameter index)

		struct ParamIndexHash
		{
			size_t operator()(const ParamIndex& _index) const
			{
				return std::hash<uint64_t>()(static_cast<uint64_t>(_index.first) << 32 | _index.second);
			}
		};

		using ParamIndices = std::set<ParamIndex>;
		using ParamIndexMap = std::unordered_map<ParamIndex, int32_t, ParamIndexHash>;
		using ParamValueCallback = std::function<void(const ParamIndex&, int32_t)>;

		MidiPacket() = default;
		MidiPacket(std::string _name, std::vector<MidiDataDefinition>&& _definitions);

		bool create(std::vector<uint8_t>& _dst, const Data& _data, const ParamValues& _paramValues) const;
		bool create(std::vector<uint8_t>& _dst, const Data& _data) const;
		// Into a buffer of exactly size() bytes, which allocates nothing
		bool create(std::span<uint8_t> _dst, const Data& _data, const ParamValues& _paramValues) const;

		// Values indexed by parameter index; refused for packets whose items name parts.
		bool parse(Data& _data, std::vector<std::optional<int32_t>>& _parameterValues, const ParameterDescriptions& _descriptions, const std::vector<uint8_t>& _src) const;
		// Values keyed by (part, parameter index); the bit fields of one parameter are combined.
		bool parse(Data& _data, ParamIndexMap& _parameterValues, const ParameterDescriptions& _descriptions, const std::vector<uint8_t>& _src) const;
		// Every parameter piece as it is read, without combining.
		bool parse(Data& _data, const ParameterDescriptions& _descriptions, const std::vector<uint8_t>& _src, const ParamValueCallback& _callback) const;

		bool getParameterIndices(ParamIndices& _indices, const ParameterDescriptions& _descriptions) const;
		bool getDefinitionsForByteIndex(std::vector<const MidiDataDefinition*>& _result, uint32_t _byteIndex) const;
		bool getParameterIndicesForByteIndex(std::vector<ParamIndex>& _result, const ParameterDescriptions& _descriptions, uint32_t _byteIndex) const;

		uint32_t getByteIndexForType(MidiDataType _type) const;
		uint32_t getByteIndexForParameterName(const std::string& _name) const;
		const MidiDataDefinition* getDefinitionByName(const std::string& _name) const;
		bool updateChecksums(std::vector<uint8_t>& _data) const;

		const std::string& getName() const { return m_name; }
		uint32_t size() const { return m_byteSize; }
		bool hasPartDependentParameters() const { return m_numDifferentPartsUsedInParameters != 0; }
		const std::vector<MidiDataDefinition>& definitions() const { return m_definitions; }

	private:
		// the piece's value and the position of its item
		using PieceCallback = std::function<void(const ParamIndex&, int32_t, uint32_t)>;
		bool parseCore(Data& _data, const ParameterDescriptions& _descriptions, const std::vector<uint8_t>& _src, const PieceCallback& _callback) const;

		std::string m_name;
		std::vector<MidiDataDefinition> m_definitions;
		std::map<uint32_t, uint32_t> m_definitionToByteIndex;
		std::vector<std::vector<uint32_t>> m_byteToDefinitionIndex;
		uint32_t m_byteSize = 0;
		bool m_hasParameters = false;
		uint32_t m_numDifferentPartsUsedInParameters = 0;
		// by item: a piece whose value bits an earlier piece of the same parameter and part carries too
		std::vector<bool> m_repeatsEarlierBits;
	};
}
