#pragma once

namespace dsp56k
{
	// Stops in the debugger when one is attached to the process; does nothing otherwise.
	void breakIntoProcessDebugger();
}
