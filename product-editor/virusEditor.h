#pragma once

#include "editor/editor.h"

#include "product-editor/presetFiles.h"

#include "product/virusProcessor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pluginLib
{
	class ParameterBinding;
}

namespace jucePluginEditorLib
{
	class FocusedParameter;
	class MidiPorts;
}

namespace virus
{
	class Controller;
}

namespace genericVirusUI
{
	class ArpUserPattern;
	class ControllerLinks;
	class FxPage;
	class Leds;
	class Parts;
	class PatchManager;
	class Tabs;

	// A mouse listener that reports drags with the part it stands for
	class PartMouseListener : public juce::MouseListener
	{
	public:
		using Callback = std::function<void(const juce::MouseEvent&, int)>;

		PartMouseListener(const int _part, Callback _callback) : m_part(_part), m_callback(std::move(_callback)) {}

		void mouseDrag(const juce::MouseEvent& _event) override
		{
			if (m_callback)
				m_callback(_event, m_part);
		}

	private:
		const int m_part;
		Callback m_callback;
	};

	// The product's editor: the skin's firmware selector, play mode, part strip, preset name,
	// LEDs, version labels and arpeggiator pattern kept in step with the synthesizer.
	class VirusEditor : public jucePluginEditorLib::Editor
	{
	public:
		static constexpr uint8_t PlayModeSingle = 0;
		static constexpr uint8_t PlayModeMulti = 2;
		using SaveType = genericVirusUI::SaveType;

		VirusEditor(pluginLib::ParameterBinding& _binding, virus::VirusProcessor& _processor, const std::string& _jsonFilename, std::string _skinFolder);
		~VirusEditor() override;

		void mouseEnter(const juce::MouseEvent& _event) override;
		juce::TextButton* createJuceComponent(juce::TextButton*, genericUI::UiObject& _object) override;
		juce::Component* createJuceComponent(juce::Component*, genericUI::UiObject& _object) override;
		using genericUI::Editor::createJuceComponent;

		// skin controls follow the current part through the binding
		bool bindParameter(juce::ComboBox& _target, int _parameterIndex) override;
		bool bindParameter(juce::Button& _target, int _parameterIndex) override;
		bool bindParameter(juce::Slider& _target, int _parameterIndex) override;

		void setPlayMode(uint8_t _mode);
		void setPart(uint8_t _part);

		void updatePresetName() const;
		void updatePlayModeButtons() const;
		void updateDeviceModel() const;
		void onProgramChange();
		void onCurrentPartChanged();

		// the "PresetSave" and "PresetLoad" buttons
		void savePreset();
		void savePresets(SaveType _type, jucePluginEditorLib::FileType _fileType, uint8_t _bank);
		bool savePresetsToFile(const std::string& _path, SaveType _type, jucePluginEditorLib::FileType _fileType, uint8_t _bank) const;
		void loadPreset();
		// the product patch manager the editor base owns; null only while it is being built
		PatchManager* getProductPatchManager() const;

		virus::VirusProcessor& getVirusProcessor() const { return m_processor; }
		virus::Controller& getController() const;
		pluginLib::ParameterBinding& getParameterBinding() const { return m_parameterBinding; }
		Parts& getParts() const { return *m_parts; }
		Leds& getLeds() const { return *m_leds; }
		Tabs* getTabs() const { return m_tabs.get(); }
		FxPage* getFxPage() const { return m_fxPage.get(); }
		ControllerLinks* getControllerLinks() const { return m_controllerLinks.get(); }
		ArpUserPattern* getArpUserPattern() const { return m_arpUserPattern; }
		juce::Label* getPresetNameLabel() const { return m_presetName; }
		juce::ComboBox* getRomSelector() const { return m_romSelector; }
		juce::Component* getPatchManagerContainer() const { return m_patchManagerContainer; }
		juce::File getDatabaseFolder() const { return m_databaseFolder; }

		// The firmware selector's text of an image: its base name without extension, and the model
		static std::string firmwareItemText(const virusLib::ROMFile& _rom);
		// The device-model label of a firmware; none when the label keeps its text
		static std::optional<std::string> deviceModelText(const virusLib::ROMFile& _rom);
		// A firmware's version byte as the model it stands for ("A", "B", "C", "TI", "VI2")
		static std::string modelFromVersionByte(uint8_t _version);
		static std::string versionInfoText();

		// Finds a required object of a class; a wrong class counts as missing
		template<typename T> T* findRequired(const std::string& _name) const
		{
			auto* t = dynamic_cast<T*>(findComponent(_name, true));
			if (!t)
				throw std::runtime_error("Component named " + _name + " is not of the expected class");
			return t;
		}
		template<typename T> T* findOptional(const std::string& _name) const
		{
			return dynamic_cast<T*>(findComponent(_name, false));
		}

	private:
		void initRomSelector();
		void onRomSelectorChanged();
		void initPlayModeButtons();
		void onRomChanged();
		void onPresetNameEdited();
		void startPresetNameDrag();
		juce::Component* findPatchManagerContainer() const;

		virus::VirusProcessor& m_processor;
		pluginLib::ParameterBinding& m_parameterBinding;

		std::unique_ptr<Parts> m_parts;
		std::unique_ptr<Leds> m_leds;
		std::unique_ptr<Tabs> m_tabs;
		std::unique_ptr<jucePluginEditorLib::MidiPorts> m_midiPorts;
		std::unique_ptr<FxPage> m_fxPage;
		std::unique_ptr<ControllerLinks> m_controllerLinks;

		juce::Label* m_presetName = nullptr;
		std::unique_ptr<PartMouseListener> m_presetNameMouseListener;
		std::unique_ptr<PresetFiles> m_presetFiles;
		std::unique_ptr<jucePluginEditorLib::FocusedParameter> m_focusedParameter;
		juce::ComboBox* m_romSelector = nullptr;

		juce::Button* m_playModeSingle = nullptr;
		juce::Button* m_playModeMulti = nullptr;
		juce::Button* m_playModeToggle = nullptr;

		juce::Label* m_deviceModel = nullptr;
		ArpUserPattern* m_arpUserPattern = nullptr;

		virus::VirusProcessor::RomChangedListener m_romChangedListener;

		juce::Component* m_patchManagerContainer = nullptr;
		juce::File m_databaseFolder;
		// a revert of a failed firmware change is under way: its own failure is not reverted
		bool m_romRevertPending = false;
	};
}
