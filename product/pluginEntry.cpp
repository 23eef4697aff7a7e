// The one entry JUCE's VST2 wrapper calls to make the plug-in
#include "product/quorvelProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
	return new QuorvelProcessor();
}
