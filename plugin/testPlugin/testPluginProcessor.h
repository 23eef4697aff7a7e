#pragma once

#include "plugin/tests/support/testProcessor.h"

namespace pluginLib::testPlugin
{
	constexpr char g_pluginName[] = "QuorvelTestPlugin";
	constexpr char g_vendor[] = "QuorvelTestVendor";
	constexpr char g_descriptionsFile[] = "parameterDescriptions_TI.json";

	// The framework's test processor (the test controller, the host's tempo as "Clock Tempo") over
	// a delaying pass-through device, with its resources built in: a plug-in that loads in a host
	// and exercises state, parameters, MIDI and latency without firmware.
	class TestPluginProcessor : public test::TestProcessor
	{
	public:
		TestPluginProcessor();
		~TestPluginProcessor() override;

		// a tail a host can tell from no answer at all
		double getTailLengthSeconds() const override { return g_tailSeconds; }
		static constexpr double g_tailSeconds = 0.25;

		// the region links as "PLNK" after the base's chunks, where the editor layer puts them
		void saveChunkData(baseLib::BinaryStream& _s) override;
		void loadChunkData(baseLib::ChunkReader& _cr) override;
	};
}
