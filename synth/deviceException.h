/*
 * Pairs a readable message with a DeviceError code, so that a catcher can branch on the code, not
 * the text.
 */
#pragma once

#include "synth/deviceTypes.h"

#include <stdexcept>
#include <string>

namespace synthLib
{
	std::string getErrorText(DeviceError _err);

	class DeviceException : public std::runtime_error
	{
	public:
		explicit DeviceException(DeviceError _errorCode, const std::string& _msg = {});

		DeviceError getErrorCode() const { return m_errorCode; }

	private:
		DeviceError m_errorCode;
	};
}
