// The product editor over the built-in skin on the synthetic VI2 firmware, with host blocks on
// a thread of their own: every bound control reaches the synthesizer, the front panel follows it,
// and skins can be swapped while it runs.
#include "product-editor/tests/support/skinFixture.h"

#include "product-editor/leds.h"
#include "product-editor/parts.h"

#include "editor/led.h"
#include "plugin/parameter.h"
#include "plugin/parameterBinding.h"
#include "plugin/tests/support/testProcessor.h"

#include "device/device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace
{
	using namespace genericVirusUI;
	using namespace std::chrono_literals;
	using Clock = std::chrono::steady_clock;

	// The real device, recording the SysEx it is given
	class RecordingVirusDevice : public virusLib::Device
	{
	public:
		using Device::Device;

		bool sendMidi(const synthLib::SMidiEvent& _ev, std::vector<synthLib::SMidiEvent>& _response) override
		{
			if (!_ev.sysex.empty())
			{
				const std::lock_guard lock(mutex);
				sysex.push_back(_ev.sysex);
			}
			return Device::sendMidi(_ev, _response);
		}

		std::vector<std::vector<uint8_t>> take()
		{
			const std::lock_guard lock(mutex);
			return std::exchange(sysex, {});
		}

		std::mutex mutex;
		std::vector<std::vector<uint8_t>> sysex;
	};

	class RealDevice : public ::testing::Test
	{
	protected:
		RealDevice()
		{
			std::vector<virusLib::ROMFile> roms{virus::test::makeRom(virusLib::DeviceModel::VI2, "/roms/virus_ti.bin")};
			processor = std::make_unique<virus::test::TestProcessor>(std::move(roms), [this](const virusLib::ROMFile* _rom)
			{
				device = new RecordingVirusDevice(*_rom, 0.0f, 44100.0f);
				return device;
			});
			processor->prepareToPlay(44100.0, 512);
			binding = std::make_unique<pluginLib::ParameterBinding>(processor->getController());
		}

		~RealDevice() override
		{
			stopAudio();
			editor.reset();
			binding.reset();
			processor.reset();
		}

		void startAudio()
		{
			running = true;
			audio = std::thread([this]
			{
				juce::AudioBuffer<float> buffer(2, 256);
				while (running)
				{
					buffer.clear();
					juce::MidiBuffer midi;
					{
						const std::lock_guard lock(midiMutex);
						midi.swapWith(pendingMidi);
					}
					processor->processBlock(buffer, midi);
					++blocks;
				}
			});
		}

		void stopAudio()
		{
			running = false;
			if (audio.joinable())
				audio.join();
		}

		void openBuiltinSkin()
		{
			editor = std::make_unique<VirusEditor>(*binding, *processor, "VirusTI_Vosmir.json", std::string());
		}

		// pumps the message thread while the audio thread runs
		void settle(const std::chrono::milliseconds _time = 60ms) const { pluginLib::test::pumpMessages(_time); }

		juce::ScopedJuceInitialiser_GUI gui;
		std::unique_ptr<virus::test::TestProcessor> processor;
		std::unique_ptr<pluginLib::ParameterBinding> binding;
		std::unique_ptr<VirusEditor> editor;
		RecordingVirusDevice* device = nullptr;
		std::thread audio;
		std::atomic<bool> running{false};
		std::atomic<uint64_t> blocks{0};
		std::mutex midiMutex;
		juce::MidiBuffer pendingMidi;
	};

	int nextValue(const pluginLib::Parameter& _p)
	{
		const auto& d = _p.getDescription();
		const int v = _p.getUnnormalizedValue();
		return v < d.rangeMax ? v + 1 : d.rangeMin;
	}

	bool isParameterChange(const std::vector<uint8_t>& _m, const pluginLib::Parameter& _p, const int _value)
	{
		const auto& d = _p.getDescription();
		return _m.size() == 11 && _m[0] == 0xf0 && _m[6] == d.page && _m[8] == d.index && _m[9] == static_cast<uint8_t>(_value);
	}

	TEST_F(RealDevice, EveryBoundControlReachesTheSynthesizer)
	{
		openBuiltinSkin();
		startAudio();
		settle(200ms);
		editor->setPlayMode(VirusEditor::PlayModeMulti);
		// the arrangement and the edit buffers that the mode change requests arrive first: a
		// dump arriving later would overwrite the values set below
		size_t dumps = 0;
		for (const auto end = Clock::now() + 30s; Clock::now() < end;)
		{
			settle(20ms);
			const auto n = processor->getVirusController().getMultiEditBuffer().data.size();
			if (n && ++dumps > 20)
				break;
		}
		settle(300ms);
		device->take();

		// one control per parameter: the last one bound
		std::map<pluginLib::Parameter*, juce::Component*> controls;
		for (const auto& b : binding->getBindings())
		{
			if (b.param && b.param->getDescription().rangeMax > b.param->getDescription().rangeMin)
				controls[b.param] = b.component;
		}
		ASSERT_GT(controls.size(), 100u);

		size_t checked = 0;
		size_t neverReported = 0;
		std::vector<std::string> failures;
		for (const auto& [param, component] : controls)
		{
			const auto& d = param->getDescription();
			if (d.name == "Play Mode" || !d.isPublic)
				continue;	// the mode is set through its buttons above; private values go through dumps
			// the framework sends nothing for a parameter that never had a value from the device
			if (param->getLastValue() == -1)
			{
				++neverReported;
				continue;
			}
			const int value = nextValue(*param);
			if (auto* slider = dynamic_cast<juce::Slider*>(component))
				slider->setValue(value, juce::sendNotificationSync);
			else if (auto* combo = dynamic_cast<juce::ComboBox*>(component))
				combo->setSelectedId(value + 1, juce::sendNotificationSync);
			else if (auto* button = dynamic_cast<juce::Button*>(component))
			{
				button->setToggleState(!button->getToggleState(), juce::dontSendNotification);
				if (button->onClick)
					button->onClick();
			}
			else
				continue;
			settle(2ms);
			const int taken = param->getUnnormalizedValue();
			const auto sent = [&]
			{
				// the audio thread carries it to the device: slow on a loaded machine, so by time
				for (const auto end = Clock::now() + 10s; Clock::now() < end;)
				{
					for (const auto& m : device->take())
					{
						if (isParameterChange(m, *param, taken))
							return true;
					}
					settle(2ms);
				}
				return false;
			}();
			++checked;
			if (!sent || (dynamic_cast<juce::Slider*>(component) && taken != value))
				failures.push_back(d.name + " part " + std::to_string(param->getPart()) + " value " + std::to_string(taken));
			// a linked or part-insensitive parameter hears the echo of its partners last
			const bool linked = !param->getDerivedParameters().empty() || d.hasClass(pluginLib::ParameterClass::NonPartSensitive);
			if (!dynamic_cast<juce::Slider*>(component) && !linked && param->getChangeOrigin() != pluginLib::Parameter::Origin::Ui)
				failures.push_back(d.name + ": origin " + std::to_string(static_cast<int>(param->getChangeOrigin())));
		}
		stopAudio();
		EXPECT_GT(checked, 300u) << neverReported << " never reported by the device";
		std::string all;
		for (const auto& f : failures)
			all += f + "\n";
		EXPECT_TRUE(failures.empty()) << failures.size() << " of " << checked << ":\n" << all;
	}

	TEST_F(RealDevice, FrontPanelLedsFollowTheFirmwareAndAHostNoteLightsItsPart)
	{
		openBuiltinSkin();
		startAudio();
		editor->setPlayMode(VirusEditor::PlayModeMulti);
		auto& leds = editor->getLeds();
		int reports = 0;
		virusLib::FrontpanelState last;
		pluginLib::ParameterListener<virusLib::FrontpanelState> counter(processor->getVirusController().evFrontpanelState, [&](const virusLib::FrontpanelState& _s)
		{
			++reports;
			last = _s;
		});
		for (const auto end = Clock::now() + 30s; reports < 5 && Clock::now() < end;)
			settle(20ms);
		ASSERT_GE(reports, 5);
		// the LEDs show the levels of the last report
		for (size_t i = 0; i < 3; ++i)
		{
			ASSERT_NE(leds.getLfoLed(i), nullptr);
			EXPECT_FLOAT_EQ(leds.getLfoLed(i)->getValue(), Leds::levelToValue(last.m_lfoLevels[i])) << i;
		}
		EXPECT_FLOAT_EQ(leds.getLogoLed()->getValue(), Leds::levelToValue(last.m_logoLevel));

		// a note on part 3's channel
		auto* channel = processor->getController().getParameter("Part Midi Channel", 3);
		ASSERT_NE(channel, nullptr);
		const int midiChannel = channel->getUnnormalizedValue() + 1;
		bool lit = false;
		for (const auto end = Clock::now() + 30s; !lit && Clock::now() < end;)
		{
			{
				const std::lock_guard lock(midiMutex);
				pendingMidi.addEvent(juce::MidiMessage::noteOn(midiChannel, 60, static_cast<uint8_t>(100)), 0);
			}
			settle(20ms);
			editor->getParts().timerCallback();
			lit = editor->getParts().getPartActive()[3]->isVisible();
		}
		EXPECT_TRUE(lit);
		stopAudio();
	}

	TEST_F(RealDevice, TwentySkinReloadsWhileTheDeviceRunsAndNothingAfterwardsTouchesTheEditor)
	{
		startAudio();
		for (int i = 0; i < 20; ++i)
		{
			openBuiltinSkin();
			settle(10ms);
			editor->setPart(static_cast<uint8_t>(i % 16));
			editor.reset();
		}
		// program changes and panel reports after the editor is gone
		auto& c = processor->getVirusController();
		EXPECT_FALSE(c.onProgramChange);
		EXPECT_TRUE(c.evFrontpanelState.empty());
		virusLib::FrontpanelState s;
		c.evFrontpanelState(s);
		settle(200ms);
		stopAudio();
		EXPECT_GT(blocks.load(), 20u);
	}
}
