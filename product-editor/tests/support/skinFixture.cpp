/*
 * Builds small skins and a processor on which tests can construct a real VirusEditor. A test
 * composes a list of Object, skinJson turns it into skin text, writeSkin puts that on disk, and
 * makeEditor loads it against the fixture's binding and processor; errorOf takes the same path but
 * hands back the exception text. An editor keeps references to both binding and processor, so it
 * must be destroyed before its fixture. What the editor sends shows up in sentSysex, while click
 * and runMessages stand in for the mouse and the message loop.
 */
#include "product-editor/tests/support/skinFixture.h"

#include "plugin/tests/support/testProcessor.h"
#include "plugin/tools.h"

#include <juce_events/juce_events.h>

namespace genericVirusUI::test
{
	std::vector<Object> requiredObjects()
	{
		return {
			{"PatchName", "label", {}},
			{"RomSelector", "combobox", {}},
			{"PlayModeSingle", "textbutton", {}},
			{"PlayModeMulti", "textbutton", {}},
			{"page_2_browser", "component", {}},
			{"TabBrowser", "textbutton", {}},
		};
	}

	std::string ownTabGroup()
	{
		return R"(,"tabgroup":{"name":"Own","buttons":["TabBrowser"],"pages":["page_2_browser"]})";
	}

	std::vector<Object> builtinTabObjects()
	{
		std::vector<Object> o;
		for (const auto* p : {"page_osc", "page_lfo", "page_fx", "page_arp", "page_presets"})
			o.push_back({p, "component", {}});
		for (const auto* b : {"TabOsc", "TabLfo", "TabEffects", "TabArp", "Presets"})
			o.push_back({b, "textbutton", {}});
		return o;
	}

	std::vector<Object> partStrip(const int _parts)
	{
		std::vector<Object> o;
		for (int i = 0; i < _parts; ++i)
		{
			// The seven objects of one part share an x, so those of part 2 sit at 40, and the
			// names repeat from part to part.
			for (const auto& [name, type] : std::vector<std::pair<std::string, std::string>>{{"SelectPart", "button"}, {"PresetName", "textbutton"}, {"PresetPrev", "textbutton"},
			                                                                                  {"PresetNext", "textbutton"}, {"PartVolume", "rotary"}, {"PartPan", "rotary"}, {"PartActive", "component"}})
				o.push_back({name, type, {}, i * 20});
		}
		return o;
	}

	std::string skinJson(const std::vector<Object>& _objects, const std::string& _rootExtra)
	{
		std::string children;
		for (const auto& o : _objects)
		{
			if (!children.empty())
				children += ",";
			// {"PatchName", "label", {}} becomes
			// {"name":"PatchName","label":{"x":"0","y":"0","width":"20","height":"20"}}. Nothing
			// is escaped, and a non-empty extra has to start with its own comma.
			children += R"({"name":")" + o.name + R"(",")" + o.type + R"(":{"x":")" + std::to_string(o.x) + R"(","y":"0","width":"20","height":"20"})" + o.extra + "}";
		}
		return R"({"name":"Fixture","root":{"x":"0","y":"0","width":"400","height":"300"})" + _rootExtra + R"(,"children":[)" + children + "]}";
	}

	EditorFixture::EditorFixture(std::vector<virusLib::ROMFile> _roms)
	{
		processor = virus::test::makeRecordingProcessor(std::move(_roms));
		binding = std::make_unique<pluginLib::ParameterBinding>(processor->getController());
	}

	EditorFixture::~EditorFixture()
	{
		// The binding was built on the processor's controller, so it goes first; gui is declared
		// before both and outlives them.
		binding.reset();
		processor.reset();
	}

	std::string EditorFixture::writeSkin(const std::string& _name, const std::string& _json) const
	{
		const auto& props = processor->getProperties();
		const auto folder = pluginLib::Tools::getPublicDataFolder(props.vendor, props.name) + "testskins/" + _name + "/";
		juce::File(folder).createDirectory();
		juce::File(folder + "skin.json").replaceWithText(_json);
		return folder;
	}

	std::unique_ptr<VirusEditor> EditorFixture::makeEditor(const std::vector<Object>& _objects, const std::string& _rootExtra)
	{
		// The counter gives each editor of one fixture its own folder; it starts at 0 again in the
		// next fixture, whose skin0 then replaces the file.
		const auto folder = writeSkin("skin" + std::to_string(skinCounter++), skinJson(_objects, _rootExtra));
		return std::make_unique<VirusEditor>(*binding, *processor, "skin.json", folder);
	}

	std::string EditorFixture::errorOf(const std::vector<Object>& _objects, const std::string& _rootExtra)
	{
		try
		{
			// The editor is destroyed as soon as it is built, since just the exception matters.
			makeEditor(_objects, _rootExtra);
		}
		catch (const std::exception& e)
		{
			return e.what();
		}
		return {};
	}

	std::vector<std::vector<uint8_t>> EditorFixture::sentSysex() const
	{
		// Messages reach the device while a block is processed, so a block has to run before they
		// can be collected.
		processor->runBlock();
		return processor->lastDevice ? processor->lastDevice->takeSysex() : std::vector<std::vector<uint8_t>>{};
	}

	void EditorFixture::deletePatchDatabase() const
	{
		const auto folder = processor->getConfig().getFile().getParentDirectory();
		for (const auto* name : {"patchmanagerdb.json", "patchmanagerdb.cache"})
			folder.getChildFile(name).deleteFile();
	}

	juce::MouseEvent mouseEvent(juce::Component& _target, const juce::ModifierKeys _mods)
	{
		const auto now = juce::Time::getCurrentTime();
		const juce::Point<float> pos(2, 2);
		// Press and event share position and time, which makes this a single click without a drag.
		return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, _mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
		                        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &_target, &_target, now, pos, now, 1, false);
	}

	void click(juce::Component& _c, const juce::ModifierKeys _mods)
	{
		// Calls the component's own handlers directly, past JUCE's dispatch, so listeners added
		// with addMouseListener do not hear it.
		_c.mouseDown(mouseEvent(_c, _mods));
		_c.mouseUp(mouseEvent(_c, _mods));
	}

	void runMessages(const int _ms)
	{
		pluginLib::test::pumpMessages(std::chrono::milliseconds(_ms));
	}
}
