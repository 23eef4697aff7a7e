#pragma once

#include "product/host/hostedPlugin.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace hostLib::test
{
	// The framework's test plug-in and the command-line host, as built
	std::string testPluginPath();
	std::string hostProgramPath();
	// A fresh folder under the build tree for one test's files
	std::string scratchFolder(const std::string& _name);

	// Loads the test plug-in at 48 kHz in blocks of 256, or fails the test
	std::unique_ptr<HostedPlugin> loadTestPlugin(bool _resume = true);

	// The number of threads of this process
	size_t threadCount();
	// their names, for messages
	std::string threadNames();

	// Polls until the condition holds; false when the time ran out first
	bool waitFor(const std::function<bool()>& _condition, std::chrono::milliseconds _timeout);

	// One block of stereo audio through the plug-in; true when every output sample is finite
	bool processBlock(HostedPlugin& _plugin, float _inputValue = 0.25f, const std::vector<MidiEvent>& _events = {});

	// A host state blob with a "PLNK" chunk of one region link appended to its chunk stream
	std::vector<uint8_t> withRegionLink(const std::vector<uint8_t>& _blob, const std::string& _regionId, uint8_t _sourcePart, uint8_t _destPart);

	// Runs a command through the shell, its stdout and stderr into one string; the exit status
	int runCommand(const std::string& _command, std::string& _output);
}
