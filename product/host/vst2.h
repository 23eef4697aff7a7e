#pragma once

// The plug-in binary interface as Debian's fst-dev declares it (written independently of any SDK).
// fst marks what it has not documented with #warning and its opcodes of unknown value as
// deprecated, giving them values of its own; the plug-ins we host are built against the same
// header, so both sides agree on those values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcpp"
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <fst.h>

namespace hostLib
{
	constexpr int g_opcodeUpdateDisplay = audioMasterUpdateDisplay;
	constexpr int g_opcodeIOChanged = audioMasterIOChanged;
}
#pragma GCC diagnostic pop
