/*
 * Stores each binding in two mirrored maps, one for each lookup direction, and hands out
 * references to the stored index lists instead of copies.
 */
#include "plugin/controllerMap.h"

namespace pluginLib
{
	namespace
	{
		template<typename Outer, typename Key1, typename Key2>
		const auto& findOrEmpty(const Outer& _map, const Key1& _key1, const Key2& _key2)
		{
			// Static, so that the reference returned for a miss stays valid after the call.
			static const typename Outer::mapped_type::mapped_type empty;
			const auto it = _map.find(_key1);
			if (it == _map.end())
				return empty;
			const auto inner = it->second.find(_key2);
			return inner == it->second.end() ? empty : inner->second;
		}
	}

	void ControllerMap::add(const uint8_t _status, const uint8_t _controller, const uint32_t _parameterIndex)
	{
		m_ccToParamIndex[_status][_controller].push_back(_parameterIndex);
		m_paramIndexToCC[_status][_parameterIndex].push_back(_controller);
	}

	const std::vector<uint32_t>& ControllerMap::getParameters(const synthLib::SMidiEvent& _event) const
	{
		// The channel is dropped: 0xB3 looks up 0xB0, so add() needs a status whose low four bits
		// are zero.
		const auto status = static_cast<uint8_t>(_event.a & 0xf0);
		return findOrEmpty(m_ccToParamIndex, status, _event.b);
	}

	const std::vector<uint8_t>& ControllerMap::getControlChanges(const uint8_t _status, const uint32_t _parameterIndex) const
	{
		return findOrEmpty(m_paramIndexToCC, _status, _parameterIndex);
	}
}
