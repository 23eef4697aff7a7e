// The product patch manager on the synthetic firmware with host blocks on a thread of their own:
// the device's ROM banks become data sources, and a patch sent to part 3 comes back with its name.
#include "product-editor/tests/support/skinFixture.h"

#include "product-editor/patchManager.h"

#include "editor/tests/support/fakePatchManager.h"
#include "patchdb/dataSource.h"
#include "plugin/parameter.h"
#include "plugin/parameterBinding.h"
#include "plugin/tests/support/testProcessor.h"

#include "device/device.h"
#include "device/synthetic/syntheticFirmware.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
	using namespace genericVirusUI;
	using namespace std::chrono_literals;
	namespace syn = virusLib::synthetic;

	class RomBanksRealDevice : public ::testing::Test
	{
	protected:
		RomBanksRealDevice()
		{
			std::vector<virusLib::ROMFile> roms{virus::test::makeRom(virusLib::DeviceModel::VI2, "/roms/virus_ti.bin")};
			processor = std::make_unique<virus::test::TestProcessor>(std::move(roms), [](const virusLib::ROMFile* _rom)
			{
				return new virusLib::Device(*_rom, 0.0f, 44100.0f);
			});
			processor->prepareToPlay(44100.0, 512);
			binding = std::make_unique<pluginLib::ParameterBinding>(processor->getController());
			running = true;
			audio = std::thread([this]
			{
				juce::AudioBuffer<float> buffer(2, 512);
				while (running)
				{
					buffer.clear();
					juce::MidiBuffer midi;
					processor->processBlock(buffer, midi);
				}
			});
		}

		~RomBanksRealDevice() override
		{
			running = false;
			audio.join();
			editor.reset();
			binding.reset();
			processor.reset();
		}

		std::vector<pluginLib::patchDB::DataSourceNodePtr> romSources(PatchManager& _pm) const
		{
			std::vector<pluginLib::patchDB::DataSourceNodePtr> out;
			for (const auto& ds : _pm.getDataSources())
				if (ds->type == pluginLib::patchDB::SourceType::Rom && _pm.getPatches(ds).size() == 128)
					out.push_back(ds);
			std::sort(out.begin(), out.end(), [](const auto& _a, const auto& _b) { return _a->bank < _b->bank; });
			return out;
		}

		virus::Controller& controller() const { return processor->controller(); }

		jucePluginEditorLib::test::RecordingUiServices ui;
		juce::ScopedJuceInitialiser_GUI gui;
		std::unique_ptr<virus::test::TestProcessor> processor;
		std::unique_ptr<pluginLib::ParameterBinding> binding;
		std::unique_ptr<VirusEditor> editor;
		std::thread audio;
		std::atomic<bool> running{false};
	};

	TEST_F(RomBanksRealDevice, BanksFromTheDeviceAndAPatchSentToPart3)
	{
		editor = std::make_unique<VirusEditor>(*binding, *processor, "VirusTI_Vosmir.json", std::string());
		auto* pm = editor->getProductPatchManager();
		ASSERT_NE(nullptr, pm);

		// the banks arrive while the database loads the ones before them
		ASSERT_TRUE(pluginLib::test::pumpMessagesUntil([&] { return romSources(*pm).size() >= 4; }, 30s));
		const auto sources = romSources(*pm);
		for (const auto& ds : sources)
		{
			EXPECT_EQ(controller().getBankName(ds->bank), ds->name);
			for (const auto& patch : pm->getPatches(ds))
			{
				// the device's banks 1 and 2 (RAM) start as the image's first two
				const auto imageBank = ds->bank < 2 ? ds->bank : ds->bank - 2;
				const auto position = imageBank * 128 + patch->program;
				const auto rule = position == 128 + syn::RuleRepeatedProgram ? syn::RuleRepeatedProgram : position;
				EXPECT_EQ(syn::presetName("Syn TI", rule), patch->getName());
				EXPECT_EQ(rule % 3 != 0, patch->tags.get(pluginLib::patchDB::TagType::CustomB).containsAdded("Arp")) << position;
			}
		}

		// multi mode, part 3: the patch goes there, the echo names it
		editor->setPlayMode(VirusEditor::PlayModeMulti);
		editor->setPart(3);
		// the arrangement the play-mode change asks for comes back before the patch is sent
		ASSERT_TRUE(pluginLib::test::pumpMessagesUntil([&] { return controller().getCurrentPartPresetName(3).toStdString() == syn::presetName("Syn TI", 3); }, 20s));
		pluginLib::test::pumpMessages(500ms);
		const auto patches = pm->getPatches(sources[1]);
		const auto patch = *std::find_if(patches.begin(), patches.end(), [](const auto& _p) { return _p->program == 42; });
		ASSERT_TRUE(pm->activatePatch(patch, 3));
		ASSERT_TRUE(pluginLib::test::pumpMessagesUntil([&] { return controller().getCurrentPartPresetName(3).toStdString() == patch->getName(); }, 20s))
			<< controller().getCurrentPartPresetName(3);
		pluginLib::test::pumpMessages(50ms);
		EXPECT_EQ(patch->getName(), editor->getPresetNameLabel()->getText().toStdString());
	}
}
