// The product editor over the built-in skin on the synthetic VI2 firmware, with host blocks on
// a thread of their own: every bound control reaches the synthesizer and the dumps it answers
// afterwards hold what it was sent, soft knobs move their targets, the front panel follows it,
// and skins can be swapped while it runs.
#include "product-editor/tests/support/skinFixture.h"

#include "product-editor/leds.h"
#include "product-editor/parts.h"

#include "editor/led.h"
#include "plugin/parameter.h"
#include "plugin/parameterBinding.h"
#include "plugin/tests/support/testProcessor.h"

#include "device/device.h"
#include "device/microcontroller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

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

		using WireIndex = std::tuple<uint8_t, uint8_t, uint8_t>;	// page, part, index

		bool sendMidi(const synthLib::SMidiEvent& _ev, std::vector<synthLib::SMidiEvent>& _response) override
		{
			if (!_ev.sysex.empty())
			{
				const std::lock_guard lock(mutex);
				sysex.push_back(_ev.sysex);
				const auto& m = _ev.sysex;
				if (m.size() == 11 && m[0] == 0xf0 && m[1] == 0x00 && m[2] == 0x20 && m[3] == 0x33)
					noteParameterChange(m[6], m[7], m[8], m[9]);
			}
			return Device::sendMidi(_ev, _response);
		}

		// the single and multi dumps the device answers with, at once or deferred while it is busy
		void process(const synthLib::TAudioInputs& _inputs, const synthLib::TAudioOutputs& _outputs, const size_t _size, const std::vector<synthLib::SMidiEvent>& _midiIn, std::vector<synthLib::SMidiEvent>& _midiOut) override
		{
			const auto before = _midiOut.size();
			Device::process(_inputs, _outputs, _size, _midiIn, _midiOut);
			if (patchMulti)
			{
				virusLib::Microcontroller::TPreset multi{};
				if (getMicrocontroller().getMulti(0, 0, multi))
				{
					multi[240] = 'M';
					getMicrocontroller().writeMulti(0, 0, multi);
				}
				patchMulti = false;
			}
			const std::lock_guard lock(mutex);
			for (auto i = before; i < _midiOut.size(); ++i)
			{
				const auto& r = _midiOut[i].sysex;
				if (r.size() > 9 && r[0] == 0xf0 && (r[6] == 0x10 || r[6] == 0x11))
					dumps.push_back(r);
			}
		}

		// a bank or program change of a part gives it another single: what was written to it before is gone
		void noteParameterChange(const uint8_t _page, const uint8_t _part, const uint8_t _index, const uint8_t _value)
		{
			if (_page == 0x72 && (_index == 32 || _index == 33))
				std::erase_if(lastParameterChange, [&](const auto& _e) { return std::get<1>(_e.first) == _part && std::get<0>(_e.first) != 0x72; });
			lastParameterChange[{_page, _part, _index}] = _value;
		}

		std::vector<std::vector<uint8_t>> takeDumps()
		{
			const std::lock_guard lock(mutex);
			return std::exchange(dumps, {});
		}

		std::map<WireIndex, uint8_t> getLastParameterChanges()
		{
			const std::lock_guard lock(mutex);
			return lastParameterChange;
		}

		std::vector<std::vector<uint8_t>> take()
		{
			const std::lock_guard lock(mutex);
			return std::exchange(sysex, {});
		}

		std::mutex mutex;
		std::vector<std::vector<uint8_t>> sysex;
		std::vector<std::vector<uint8_t>> dumps;
		std::map<WireIndex, uint8_t> lastParameterChange;
		// set by the test, done on the audio thread: the multi edit buffer's byte 240 made printable
		std::atomic<bool> patchMulti{false};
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

		// The device answers no preset whose byte 240 lies outside 0x20..0x7f, multis included, and
		// the synthetic firmware's multi leaves that byte at 0: its edit buffer gets a printable one
		void giveTheMultiAPrintableByte240() const
		{
			device->patchMulti = true;
			for (int i = 0; i < 100 && device->patchMulti; ++i)
				settle(5ms);
			EXPECT_FALSE(device->patchMulti);
			settle(200ms);
		}

		// Waits until the device was sent this value for the parameter
		bool deviceHeard(const pluginLib::Parameter& _param, const int _value) const
		{
			// a watchdog, not a timing: a loaded machine takes its time through the DSP thread
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
			while (std::chrono::steady_clock::now() < deadline)
			{
				for (const auto& m : device->take())
				{
					if (isParameterChange(m, _param, _value))
						return true;
				}
				settle(2ms);
			}
			return false;
		}

		// Each soft knob turned through its control moves its target, and the device hears the
		// target's new value; the number of knobs turned
		size_t turnSoftKnobs(const std::map<pluginLib::Parameter*, juce::Component*>& _controls) const
		{
			size_t turned = 0;
			uint8_t nextTarget = 1;
			for (const auto& [param, component] : _controls)
			{
				const auto* knob = processor->getController().getSoftKnob(param);
				auto* slider = dynamic_cast<juce::Slider*>(component);
				if (!knob || !slider)
					continue;
				if (!knob->isBound())
					knob->getTargetSelect()->setUnnormalizedValue(nextTarget++, pluginLib::Parameter::Origin::Ui);
				auto* target = knob->getTargetParameter();
				if (!target)
				{
					ADD_FAILURE() << param->getDescription().name << " has no target";
					continue;
				}
				device->take();
				const int value = nextValue(*target);
				slider->setValue(value, juce::sendNotificationSync);
				settle(2ms);
				EXPECT_EQ(target->getUnnormalizedValue(), value) << param->getDescription().name << " -> " << target->getDescription().name;
				EXPECT_TRUE(deviceHeard(*target, value)) << param->getDescription().name << " -> " << target->getDescription().name;
				++turned;
			}
			return turned;
		}

		struct DumpComparison
		{
			size_t compared = 0;
			size_t multis = 0;
			std::vector<std::string> wrong;
		};

		// Where a dump carries what a parameter change wrote: the single's pages A, B, 0x6E and 0x6F
		// at 0, 128, 256 and 384 (the dump has a checksum between its halves); the multi's clock
		// tempo, the part banks and the page-C bytes of each part (the device keeps the clock tempo
		// in the multi only)
		static std::vector<std::pair<size_t, RecordingVirusDevice::WireIndex>> carriedBytes(const bool _multi, const uint8_t _part)
		{
			std::vector<std::pair<size_t, RecordingVirusDevice::WireIndex>> bytes;
			if (_multi)
			{
				bytes.push_back({15, {0x71, 0, 16}});
				for (uint8_t k = 0; k < 16; ++k)
				{
					bytes.push_back({32u + k, {0x72, k, 32}});
					for (uint8_t p = 34; p <= 41; ++p)
						bytes.push_back({16u * (p - 30u) + k, {0x72, k, p}});
				}
				return bytes;
			}
			const uint8_t pages[] = {0x70, 0x71, 0x6e, 0x6f};
			for (size_t page = 0; page < 4; ++page)
			{
				for (uint8_t i = 0; i < 128; ++i)
				{
					const bool notWritten = (page == 0 && i == 0) || (page == 1 && i == 16);
					if (!notWritten)
						bytes.push_back({page * 128 + i + (page >= 2 ? 1 : 0), {pages[page], _part, i}});
				}
			}
			return bytes;
		}

		// Asks the device for the single of every part and for the multi, and compares each byte
		// they carry with the last value the device was sent for it
		DumpComparison compareDumpsWithLastChanges() const
		{
			auto& c = processor->getVirusController();
			const auto sent = device->getLastParameterChanges();
			device->takeDumps();
			for (uint8_t part = 0; part < 16; ++part)
				c.requestProgram(0, part, virus::MidiPacketType::RequestSingle);
			c.requestProgram(0, 0, virus::MidiPacketType::RequestMulti);
			std::vector<std::vector<uint8_t>> dumps;
			size_t singles = 0;
			for (int i = 0; i < 100 && singles < 16; ++i)
			{
				settle(10ms);
				for (auto& d : device->takeDumps())
				{
					singles += d[6] == 0x10 ? 1 : 0;
					dumps.push_back(std::move(d));
				}
			}
			EXPECT_EQ(singles, 16u);

			DumpComparison result;
			for (const auto& dump : dumps)
			{
				const bool multi = dump[6] == 0x11;
				result.multis += multi ? 1 : 0;
				if (!multi && dump[8] < 16)
					lastSingles[dump[8]] = dump;
				for (const auto& [offset, wire] : carriedBytes(multi, dump[8]))
				{
					const auto it = sent.find(wire);
					const auto at = 9 + offset;
					if (it == sent.end() || at >= dump.size() - 1)
						continue;
					++result.compared;
					if (dump[at] != it->second)
					{
						const auto& [page, part, index] = wire;
						result.wrong.push_back(std::string(multi ? "multi" : "single") + " byte " + std::to_string(offset) + " (page " + std::to_string(page) + " part " + std::to_string(part) + " index " + std::to_string(index) + "): " + std::to_string(dump[at]) + " instead of " + std::to_string(it->second));
					}
				}
			}
			return result;
		}

		// Asks for every part's single and waits until the controller has taken them in: a dump
		// arriving later would overwrite the values set afterwards
		void takeFreshSingles() const
		{
			const auto& c = processor->getVirusController();
			compareDumpsWithLastChanges();
			const auto taken = [&]
			{
				for (uint8_t part = 0; part < 16; ++part)
				{
					if (c.getSingleEditBuffer(part).data != lastSingles[part])
						return false;
				}
				return true;
			};
			for (int i = 0; i < 200 && !taken(); ++i)
				settle(5ms);
			EXPECT_TRUE(taken());
		}

		// pumps the message thread while the audio thread runs
		void settle(const std::chrono::milliseconds _time = 60ms) const { pluginLib::test::pumpMessages(_time); }

		juce::ScopedJuceInitialiser_GUI gui;
		std::unique_ptr<virus::test::TestProcessor> processor;
		std::unique_ptr<pluginLib::ParameterBinding> binding;
		std::unique_ptr<VirusEditor> editor;
		RecordingVirusDevice* device = nullptr;
		mutable std::array<std::vector<uint8_t>, 16> lastSingles;	// the device's last answers
		std::thread audio;
		std::atomic<bool> running{false};
		std::atomic<uint64_t> blocks{0};
		std::mutex midiMutex;
		juce::MidiBuffer pendingMidi;
	};

	TEST_F(RealDevice, EveryBoundControlReachesTheSynthesizer)
	{
		openBuiltinSkin();
		startAudio();
		settle(200ms);
		giveTheMultiAPrintableByte240();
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
		// A part's bank or program change loads another single, whose upgraded form the device
		// takes into the part's edit buffer only at the next request, over anything written to it
		// meanwhile: those go first, and their singles are asked for before the other controls
		std::vector<std::pair<pluginLib::Parameter*, juce::Component*>> ordered(controls.begin(), controls.end());
		const auto loadsASingle = [](const pluginLib::Parameter* _p)
		{
			const auto& d = _p->getDescription();
			return d.page == 0x72 && (d.index == 32 || d.index == 33);
		};
		const auto loading = std::stable_partition(ordered.begin(), ordered.end(), [&](const auto& _e) { return loadsASingle(_e.first); }) - ordered.begin();

		size_t index = 0;
		for (const auto& [param, component] : ordered)
		{
			if (index++ == static_cast<size_t>(loading))
				takeFreshSingles();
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
			const bool sent = deviceHeard(*param, taken);
			++checked;
			if (!sent || (dynamic_cast<juce::Slider*>(component) && taken != value))
				failures.push_back(d.name + " part " + std::to_string(param->getPart()) + " value " + std::to_string(taken));
			// a linked or part-insensitive parameter hears the echo of its partners last
			const bool linked = !param->getDerivedParameters().empty() || d.hasClass(pluginLib::ParameterClass::NonPartSensitive);
			if (!dynamic_cast<juce::Slider*>(component) && !linked && param->getChangeOrigin() != pluginLib::Parameter::Origin::Ui)
				failures.push_back(d.name + ": origin " + std::to_string(static_cast<int>(param->getChangeOrigin())));
		}
		EXPECT_GT(checked, 300u) << neverReported << " never reported by the device";
		std::string all;
		for (const auto& f : failures)
			all += f + "\n";
		EXPECT_TRUE(failures.empty()) << failures.size() << " of " << checked << ":\n" << all;

		EXPECT_EQ(turnSoftKnobs(controls), 3u);

		// what the device holds now, as its dumps tell
		const auto mismatches = compareDumpsWithLastChanges();
		stopAudio();
		EXPECT_EQ(mismatches.multis, 1u);
		EXPECT_GT(mismatches.compared, 300u);
		std::string wrong;
		for (const auto& m : mismatches.wrong)
			wrong += m + "\n";
		EXPECT_TRUE(mismatches.wrong.empty()) << mismatches.wrong.size() << " of " << mismatches.compared << ":\n" << wrong;
	}

	TEST_F(RealDevice, FrontPanelLedsFollowTheFirmwareAndAHostNoteLightsItsPart)
	{
		openBuiltinSkin();
		startAudio();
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
		// multi mode once the device reports: the controller's own requests at its start (the
		// global settings with the play mode among them) are answered before that, and an answer
		// that came after the switch would take the editor back to single mode, which a loaded
		// machine makes likely
		editor->setPlayMode(VirusEditor::PlayModeMulti);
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
		// The part's LED shows for one period of the strip's own timer, which also runs while the
		// messages are pumped: whichever call shows it, the LED's showing is what is waited for (a
		// look after a call of our own would miss a showing that the timer already ended, which
		// the sparse reports of a loaded machine make likely)
		struct ShowingWatch : juce::ComponentListener
		{
			bool shown = false;
			void componentVisibilityChanged(juce::Component& _c) override { shown = shown || _c.isVisible(); }
		} watch;
		auto* partLed = editor->getParts().getPartActive()[3];
		partLed->addComponentListener(&watch);
		// a watchdog: under a sanitizer and a loaded machine the device runs far slower
		for (const auto end = Clock::now() + 30s; !watch.shown && Clock::now() < end;)
		{
			{
				const std::lock_guard lock(midiMutex);
				pendingMidi.addEvent(juce::MidiMessage::noteOn(midiChannel, 60, static_cast<uint8_t>(100)), 0);
			}
			settle(20ms);
			editor->getParts().timerCallback();
		}
		partLed->removeComponentListener(&watch);
		EXPECT_TRUE(watch.shown);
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
