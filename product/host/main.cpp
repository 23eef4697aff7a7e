// The command-line host: renders audio and MIDI through a plug-in, or tells what a plug-in is.
#include "product/host/editorSession.h"
#include "product/host/hostedPlugin.h"
#include "product/host/render.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>
#include <string>
#include <vector>

namespace
{
	int usage()
	{
		std::cerr << "usage: quorvelHost " << hostLib::renderUsage() << "\n"
			<< "       quorvelHost info --plugin <file.so>\n"
			<< "       quorvelHost editor --plugin <file.so>   (commands on stdin, see editorSession.h)\n";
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

	// The editor in a window of ours while the probe's input (silence unless a command sets it) is
	// processed in real time beside it
	int editor(const std::vector<std::string>& _args)
	{
		if (_args.size() != 2 || _args[0] != "--plugin")
			return usage();
		// A runtime may start a helper thread with the process's first thread (the thread
		// sanitizer does): it is counted before the plug-in is loaded so that it is not taken
		// for one the plug-in left running.
		std::thread([] {}).join();
		const int runtimeThreads = hostLib::threadCount() - 1;
		std::string error;
		auto plugin = hostLib::HostedPlugin::load(_args[1], {}, error);
		if (!plugin)
		{
			std::cerr << error << "\n";
			return 1;
		}
		plugin->resume();
		std::atomic<bool> stop{false};
		hostLib::AudioProbe probe;
		std::thread audio([&]
		{
			constexpr int Frames = 480;
			std::vector<std::vector<float>> in(static_cast<size_t>(std::max(plugin->getNumInputs(), 1)), std::vector<float>(Frames));
			std::vector<std::vector<float>> out(static_cast<size_t>(std::max(plugin->getNumOutputs(), 1)), std::vector<float>(Frames));
			std::vector<const float*> inPtrs;
			std::vector<float*> outPtrs;
			for (auto& c : in)
				inPtrs.push_back(c.data());
			for (auto& c : out)
				outPtrs.push_back(c.data());
			auto next = std::chrono::steady_clock::now();
			while (!stop)
			{
				const float input = probe.input.load();
				for (auto& c : in)
					std::fill(c.begin(), c.end(), input);
				plugin->process(inPtrs.data(), outPtrs.data(), Frames);
				double sum = 0.0;
				for (const float s : out.front())
					sum += s;
				probe.output = static_cast<float>(sum / Frames);
				++probe.blocks;
				next += std::chrono::milliseconds(10);
				std::this_thread::sleep_until(next);
			}
		});
		const int result = hostLib::runEditorSession(*plugin, 0, std::cout, &probe);
		stop = true;
		audio.join();
		plugin.reset();
		// what the plug-in left running once it is unloaded; a thread it ended may be listed for a
		// moment longer on a loaded machine, so the count is given once it settles (or after a watchdog of 60 s)
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (hostLib::threadCount() - runtimeThreads > 1 && std::chrono::steady_clock::now() < deadline)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		std::cout << "ok unloaded threads " << hostLib::threadCount() - runtimeThreads << std::endl;
		return result;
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
	if (command == "editor")
		return editor(args);
	return usage();
}
