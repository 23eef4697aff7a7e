/*
 * Looks up a model's name by its enum value, so the table must keep the order of DeviceModel's
 * values.
 */
#include "device/deviceModel.h"

#include <array>

namespace virusLib
{
	std::string getModelName(const DeviceModel _model)
	{
		static constexpr std::array<const char*, 6> names{"A", "B", "C", "Ruro", "TI", "VI2"};
		const auto index = static_cast<int32_t>(_model);
		if (index < 0 || index >= static_cast<int32_t>(names.size()))
			return "<invalid>";
		return names[static_cast<size_t>(index)];
	}
}
