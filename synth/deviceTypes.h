/*
 * Fixes the audio channel arrays, four inputs and twelve outputs, and the numeric state and error
 * codes.
 */
#pragma once

#include <array>
#include <cstdint>

namespace synthLib
{
	using TAudioInputs = std::array<const float*, 4>;
	using TAudioOutputs = std::array<float*, 12>;

	enum class StateType : uint32_t
	{
		Global = 0,
		CurrentProgram = 1,
	};

	enum class DeviceError : int32_t
	{
		None = 0,
		Unknown = 1,
		FirmwareMissing = 2,
	};
}
