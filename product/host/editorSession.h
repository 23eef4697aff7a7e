#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>

namespace hostLib
{
	class HostedPlugin;

	// What the audio thread beside the session feeds every input with, and what it heard last: the
	// mean of the first output over its last block
	struct AudioProbe
	{
		std::atomic<float> input{0.0f};
		std::atomic<float> output{0.0f};
		std::atomic<uint64_t> blocks{0};
	};

	// The editor of a plug-in in an X11 window of the host's own, driven by commands, one a line,
	// each answered with one line ("ok ..." or "error ...") once it is done:
	//   open                          a parent window of the editor's size, effEditOpen into it
	//   wait-painted <png> [x y w h]  the editor's window mapped, then grabs every 50 ms until three
	//                                 agree outside the given areas; at most 10 s; the last one saved
	//   shot <png>                    the window now
	//   click <x> <y> [button], drag <x1> <y1> <x2> <y2>, park   pointer input through XTest
	//                                 (button 1 unless given: 3 is the right one)
	//   key <name>...                 keys by their X names (Down, Right, Return), through XTest
	//   size                          the window's size as the X server has it
	//   titles                        the titles of the mapped top-level windows, "|" between
	//   toplevels                     how many top-level windows are mapped (popup menus count)
	// The window follows the plug-in's audioMasterSizeWindow requests, and shots take its new size.
	//   param <index>                 the parameter's value as the host sees it
	//   find-param <name>             the index of the parameter of that name
	//   automation <index>            how often the plug-in sent Automate for it, and the last value
	//   input <value>                 (with a probe) the constant every input gets from now on
	//   level                         (with a probe) the mean of the first output over a block, once
	//                                 40 blocks have passed since the command came
	//   threads                       the process's thread count
	//   close, quit
	// The plug-in is idled every 10 ms throughout, also while a command waits and between commands.
	int runEditorSession(HostedPlugin& _plugin, int _inputFd, std::ostream& _out, AudioProbe* _probe = nullptr);

	// The threads of this process
	int threadCount();
}
