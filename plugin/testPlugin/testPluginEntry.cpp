/*
 * Gives JUCE a new processor, which the caller owns and deletes.
 */
#include "plugin/testPlugin/testPluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
	return new pluginLib::testPlugin::TestPluginProcessor();
}
