// The command-line host: renders audio and MIDI through a plug-in, or tells what a plug-in is.
#include "product/host/hostedPlugin.h"
#include "product/host/render.h"

#include <iostream>
#include <string>
#include <vector>

namespace
{
	int usage()
	{
		std::cerr << "usage: quorvelHost " << hostLib::renderUsage() << "\n"
			<< "       quorvelHost info --plugin <file.so>\n";
		return 2;
	}

	int info(const std::vector<std::string>& _args)
	{
		if (_args.size() != 2 || _args[0] != "--plugin")
			return usage();
		std::string error;
		auto plugin = hostLib::HostedPlugin::load(_args[1], {}, error);
		if (!plugin)
		{
			std::cerr << error << "\n";
			return 1;
		}
		plugin->resume();
		std::cout << "name " << plugin->getEffectName() << "\n"
			<< "vendor " << plugin->getVendorString() << "\n"
			<< "product " << plugin->getProductString() << "\n"
			<< "unique id 0x" << std::hex << plugin->getUniqueId() << std::dec << "\n"
			<< "vendor version 0x" << std::hex << plugin->getVendorVersion() << std::dec << "\n"
			<< "category " << plugin->getCategory() << "\n"
			<< "inputs " << plugin->getNumInputs() << ", outputs " << plugin->getNumOutputs() << "\n"
			<< "parameters " << plugin->getNumParameters() << ", programs " << plugin->getNumPrograms() << "\n"
			<< "latency " << plugin->getLatency() << "\n";
		return 0;
	}

	int render(const std::vector<std::string>& _args)
	{
		hostLib::RenderOptions options;
		std::string error;
		if (!hostLib::parseRenderOptions(_args, options, error))
		{
			std::cerr << error << "\n";
			return usage();
		}
		const auto result = hostLib::render(options, std::cerr);
		if (!result.ok)
		{
			std::cerr << "render failed: " << result.error << "\n";
			return 1;
		}
		return 0;
	}
}

int main(const int _argc, char** _argv)
{
	if (_argc < 2)
		return usage();
	const std::string command = _argv[1];
	const std::vector<std::string> args(_argv + 2, _argv + _argc);
	if (command == "render")
		return render(args);
	if (command == "info")
		return info(args);
	return usage();
}
