/*
 * Maps device error codes to readable text and uses that text when an exception is created without
 * a message of its own.
 */
#include "synth/deviceException.h"

namespace synthLib
{
	std::string getErrorText(const DeviceError _err)
	{
		const auto code = static_cast<int32_t>(_err);
		switch (_err)
		{
		case DeviceError::None:
			return "No Error, code " + std::to_string(code);
		case DeviceError::Unknown:
			return "Unknown Error, code " + std::to_string(code);
		case DeviceError::FirmwareMissing:
			return "The firmware file for this device is missing.";
		}
		// Reached by values outside the enumeration, for instance a cast 7, which gives "Error
		// code 7".
		return "Error code " + std::to_string(code);
	}

	DeviceException::DeviceException(const DeviceError _errorCode, const std::string& _msg)
		: std::runtime_error(_msg.empty() ? getErrorText(_errorCode) : _msg), m_errorCode(_errorCode)
	{
	}
}
