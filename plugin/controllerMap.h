#pragma once

#include "synth/midiTypes.h"

#include <cstdint>
#include <map>
#include <vector>

namespace pluginLib
{
	// MIDI controllers (control change 0xB0, poly pressure 0xA0) to parameter indices and back.
	class ControllerMap
	{
	public:
		void add(uint8_t _status, uint8_t _controller, uint32_t _parameterIndex);

		// status from the upper four bits of the status byte, controller from the first data byte
		const std::vector<uint32_t>& getParameters(const synthLib::SMidiEvent& _event) const;
		const std::vector<uint8_t>& getControlChanges(uint8_t _status, uint32_t _parameterIndex) const;

		bool empty() const { return m_ccToParamIndex.empty(); }

	private:
		std::map<uint8_t, std::map<uint8_t, std::vector<uint32_t>>> m_ccToParamIndex;
		std::map<uint8_t, std::map<uint32_t, std::vector<uint8_t>>> m_paramIndexToCC;
	};
}
