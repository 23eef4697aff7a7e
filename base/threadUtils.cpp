#include "base/threadUtils.h"

#include "base/profilerApi.h"

#include <chrono>
#include <thread>

void sleepMilliseconds(const int _milliseconds)
{
	if (_milliseconds <= 0)
		return;
	std::this_thread::sleep_for(std::chrono::milliseconds(_milliseconds));
}

void setCurrentThreadName(const std::string& _name)
{
	setThreadNameForDebugger(_name);
	profilerSetThreadName(_name.c_str());
}

std::string truncateThreadName(const std::string& _name)
{
	constexpr size_t maxLength = 15;
	if (_name.size() <= maxLength)
		return _name;
	size_t len = maxLength;
	// step back over UTF-8 continuation bytes so that no character is cut in two
	while (len > 0 && (static_cast<unsigned char>(_name[len]) & 0xc0) == 0x80)
		--len;
	return _name.substr(0, len);
}
