// The plug-in wrapper's VST2 declarations come from Debian's fst-dev, written independently of
// any SDK. JUCE includes this file inside its own namespace.
#pragma once
#include <pluginterfaces/fst/aeffectx.h>
