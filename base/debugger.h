#pragma once

// The host process's debugger, as far as emulated code may ask for it: a DSP program's breakpoint
// stops in an attached debugger and is a no-op otherwise, so it can never end the host.
bool isDebuggerAttached();
void breakIntoDebugger();
