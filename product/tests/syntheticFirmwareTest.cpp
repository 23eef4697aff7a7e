// The product on the project's own synthetic firmware, found where users put theirs: the TI
// installer in <documents>/Veltrane/QuorvelFX/roms/.
#include "product/tests/support/productTestSupport.h"
#include "product/tests/support/syntheticFirmwareInstall.h"

#include "plugin/tests/support/testProcessor.h"

#include "device/device.h"
#include "device/romFolders.h"

#include <gtest/gtest.h>

namespace
{
	using namespace virus;
	using namespace virus::test;
	using Origin = pluginLib::Parameter::Origin;

	class SyntheticFirmware : public ::testing::Test
	{
	protected:
		static void SetUpTestSuite() { installSyntheticFirmware(virusLib::getRomFolder()); }

		SyntheticFirmware()
		{
			processor = std::make_unique<QuorvelProcessor>();
			processor->prepareToPlay(48000.0, 512);
		}

		// blocks of a constant input; the output of the last one
		juce::AudioBuffer<float> run(const int _blocks, const float _input = 0.25f) const
		{
			juce::AudioBuffer<float> buffer(2, 512);
			for (int b = 0; b < _blocks; ++b)
			{
				for (int c = 0; c < 2; ++c)
					juce::FloatVectorOperations::fill(buffer.getWritePointer(c), _input, 512);
				juce::MidiBuffer midi;
				processor->processBlock(buffer, midi);
				pluginLib::test::pumpMessages(std::chrono::milliseconds(1));
			}
			return buffer;
		}

		juce::ScopedJuceInitialiser_GUI gui;
		pluginLib::test::NotificationRecorder notifications;
		std::unique_ptr<QuorvelProcessor> processor;
	};

	TEST_F(SyntheticFirmware, FindsTheInstallerAndBootsIt)
	{
		const auto& roms = processor->getRoms();
		ASSERT_EQ(roms.size(), 2u);
		EXPECT_EQ(roms[0].getModel(), virusLib::DeviceModel::VI2);
		EXPECT_EQ(roms[1].getModel(), virusLib::DeviceModel::Ruro);
		EXPECT_EQ(VirusProcessor::fileNameOf(roms[0].getFilename()), "virus_ti.bin");
		ASSERT_NE(processor->getDevice(), nullptr);
		EXPECT_TRUE(processor->getDevice()->isValid());
		EXPECT_TRUE(notifications.get().empty());
	}

	TEST_F(SyntheticFirmware, BankDumpsReachTheController)
	{
		auto& c = processor->getVirusController();
		int received = 0;
		c.onRomPatchReceived = [&](virusLib::BankNumber, uint32_t) { ++received; };
		const auto start = std::chrono::steady_clock::now();
		while (received < 128 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
			run(4);
		ASSERT_GE(received, 128);
		const auto& bank = c.getSinglePresets()[2];
		EXPECT_FALSE(bank[0].name.empty());
		EXPECT_EQ(bank[0].bank, 3);
		EXPECT_EQ(bank[0].data.size(), 524u);
	}

	TEST_F(SyntheticFirmware, AParameterChangeReachesThePageAGain)
	{
		auto& c = processor->getVirusController();
		int programChanges = 0;
		c.onProgramChange = [&](int) { ++programChanges; };
		auto* gain = c.getParameter("Filter1 Resonance", 0);
		ASSERT_NE(gain, nullptr);

		// the device reports its edit buffer first; its gain byte is the parameter's value
		const auto start = std::chrono::steady_clock::now();
		while (programChanges == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
			run(4);
		ASSERT_GT(programChanges, 0);
		// the output's share of pair 0 follows the value: in * value / 64 on top of what the
		// other sources of the model's output add
		const auto share = [&](const int _value)
		{
			gain->setValueNotifyingHost(_value, Origin::Ui);
			const auto high = run(20, 0.5f).getSample(0, 500);
			const auto low = run(20, 0.25f).getSample(0, 500);
			return high - low;
		};
		const auto reported = gain->getUnnormalizedValue();
		const auto base = share(0);
		EXPECT_NEAR(share(32) - base, 0.25f * 32.0f / 64.0f, 0.002f);
		EXPECT_NEAR(share(100) - base, 0.25f * 100.0f / 64.0f, 0.002f);
		EXPECT_NE(reported, 100);
	}
}
