#pragma once

#include <cstdint>
#include <string>

namespace virusLib
{
	// The emulated model. Ruro, TI and VI2 form the TI family, A, B and C the older family.
	enum class DeviceModel : int32_t
	{
		Invalid = -1,
		A = 0,
		B = 1,
		C = 2,
		Ruro = 3,
		TI = 4,
		VI2 = 5,
	};

	constexpr bool isTIFamily(const DeviceModel _model)
	{
		return _model == DeviceModel::Ruro || _model == DeviceModel::TI || _model == DeviceModel::VI2;
	}

	constexpr bool isABCFamily(const DeviceModel _model)
	{
		return _model == DeviceModel::A || _model == DeviceModel::B || _model == DeviceModel::C;
	}

	// "A", "B", "C", "Ruro", "TI", "VI2"; "<invalid>" for anything else.
	std::string getModelName(DeviceModel _model);
}
