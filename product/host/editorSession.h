#pragma once

#include <iosfwd>

namespace hostLib
{
	class HostedPlugin;

	// The editor of a plug-in in an X11 window of the host's own, driven by commands, one a line,
	// each answered with one line ("ok ..." or "error ...") once it is done:
	//   open                          a parent window of the editor's size, effEditOpen into it
	//   wait-painted <png> [x y w h]  the editor's window mapped, then grabs every 50 ms until three
	//                                 agree outside the given areas; at most 10 s; the last one saved
	//   shot <png>                    the window now
	//   click <x> <y>, drag <x1> <y1> <x2> <y2>, park   pointer input through XTest
	//   param <index>                 the parameter's value as the host sees it
	//   threads                       the process's thread count
	//   close, quit
	// The plug-in is idled every 10 ms throughout, also while a command waits and between commands.
	int runEditorSession(HostedPlugin& _plugin, int _inputFd, std::ostream& _out);

	// The threads of this process
	int threadCount();
}
