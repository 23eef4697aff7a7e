// The plug-in wrapper's VST2 declarations come from Debian's fst-dev, written independently of
// any SDK, with the VST 2.4 numbers fst leaves out (see aeffect.h). JUCE includes this file
// inside its own namespace.
#pragma once
#include "aeffect.h"
