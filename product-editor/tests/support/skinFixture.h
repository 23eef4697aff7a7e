#pragma once

#include "product-editor/virusEditor.h"

#include "product/tests/support/productTestSupport.h"

#include "plugin/parameterBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace genericVirusUI::test
{
	// One skin object: its name, its type key ("label", "textbutton", "button", "combobox",
	// "rotary", "component") and extra JSON after the type's bounds
	struct Object
	{
		std::string name;
		std::string type;
		std::string extra;
		int x = 0;
	};

	// The objects every product skin needs
	std::vector<Object> requiredObjects();
	// A tab group of the skin's own over the browser page, so that no built-in tabs are needed
	std::string ownTabGroup();
	// The pages and buttons of the built-in tab group
	std::vector<Object> builtinTabObjects();
	// A strip of n parts: SelectPart, PresetName, PresetPrev, PresetNext, PartVolume, PartPan, PartActive
	std::vector<Object> partStrip(int _parts);
	std::string skinJson(const std::vector<Object>& _objects, const std::string& _rootExtra = {});

	// A processor over recording devices, the binding, and skins written into the public data folder
	class EditorFixture
	{
	public:
		explicit EditorFixture(std::vector<virusLib::ROMFile> _roms = {});
		~EditorFixture();

		// writes the skin into a folder of its own; the folder as a skin record holds it
		std::string writeSkin(const std::string& _name, const std::string& _json) const;
		std::unique_ptr<VirusEditor> makeEditor(const std::vector<Object>& _objects, const std::string& _rootExtra = ownTabGroup());
		// the construction error, empty when the skin loads
		std::string errorOf(const std::vector<Object>& _objects, const std::string& _rootExtra = ownTabGroup());

		virus::Controller& controller() const { return processor->controller(); }
		// the SysEx the device got after one host block
		std::vector<std::vector<uint8_t>> sentSysex() const;
		// the patch database's files beside the settings, deleted: no cache of an earlier test's banks
		void deletePatchDatabase() const;

		juce::ScopedJuceInitialiser_GUI gui;
		std::unique_ptr<virus::test::TestProcessor> processor;
		std::unique_ptr<pluginLib::ParameterBinding> binding;
		int skinCounter = 0;
	};

	juce::MouseEvent mouseEvent(juce::Component& _target, juce::ModifierKeys _mods);
	void click(juce::Component& _c, juce::ModifierKeys _mods = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier));
	// Value listeners hear of changes asynchronously: deliver pending messages
	void runMessages(int _ms = 5);
}
