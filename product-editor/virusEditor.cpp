/*
 * Connects a loaded skin to the processor and its controller. The constructor builds the component
 * tree first, then attaches helpers and handlers to the objects it finds by name, adding built-in
 * tabs, links and an effects page just where the skin brings none. User actions go through
 * handlers to the controller or processor, and the display is then read back from there with
 * silent updates, so that showing a state does not trigger the handlers again. The binding,
 * controller and processor come from outside, so the destructor has to detach what was registered
 * with them.
 */
#include "product-editor/virusEditor.h"

#include "product-editor/arpUserPattern.h"
#include "product-editor/buildInfo.h"
#include "product-editor/controllerLinks.h"
#include "product-editor/fxPage.h"
#include "product-editor/leds.h"
#include "product-editor/partButton.h"
#include "product-editor/parts.h"
#include "product-editor/patchManager.h"
#include "product-editor/tabs.h"

#include "product/virusController.h"

#include "editor/focusedParameter.h"
#include "editor/midiPorts.h"
#include "editor/savePatchDesc.h"
#include "editor/settings.h"

#include "plugin/parameter.h"
#include "plugin/parameterBinding.h"
#include "plugin/version.h"

#include "skin-ui/uiObject.h"

#include "base/logging.h"

namespace genericVirusUI
{
	namespace
	{
		constexpr const char* g_noRomFound = "<No ROM found>";
	}

	VirusEditor::VirusEditor(pluginLib::ParameterBinding& _binding, virus::VirusProcessor& _processor, const std::string& _jsonFilename, std::string _skinFolder)
		: Editor(_processor, _binding, std::move(_skinFolder))
		, m_processor(_processor)
		, m_parameterBinding(_binding)
	{
		// Must come first: the lookups below need the component tree. It runs in the body, when
		// the members are initialised, because the createJuceComponent and bindParameter overrides
		// work on them.
		create(_jsonFilename);

		m_parts = std::make_unique<Parts>(*this);
		m_leds = std::make_unique<Leds>(*this, m_processor);

		if (!hasTabGroups())
			m_tabs = std::make_unique<Tabs>(*this);

		const auto* root = getRootObject();
		// Counts through the whole object tree, so a single link on a nested object is enough to
		// leave the built-in ones out.
		if (!root || root->getControllerLinkCountRecursive() == 0)
			m_controllerLinks = std::make_unique<ControllerLinks>(*this);

		m_midiPorts = std::make_unique<jucePluginEditorLib::MidiPorts>(*this, m_processor);

		if (!root || root->getConditionCountRecursive() == 0)
			m_fxPage = std::make_unique<FxPage>(*this);

		// the patch database lives beside the settings file; the editor base owns the patch
		// manager and hands it the per-instance bytes it holds
		m_databaseFolder = m_processor.getConfig().getFile().getParentDirectory();
		// The last candidate is looked up as required, so a skin without a container ends
		// construction here and the dereference below has a target.
		m_patchManagerContainer = findPatchManagerContainer();
		setPatchManager(std::make_unique<PatchManager>(*this, *m_patchManagerContainer, m_databaseFolder));

		m_presetName = findRequired<juce::Label>("PatchName");
		m_focusedParameter = std::make_unique<jucePluginEditorLib::FocusedParameter>(getController(), m_parameterBinding, *this);
		m_romSelector = findRequired<juce::ComboBox>("RomSelector");

		initPlayModeButtons();
		initRomSelector();

		// The handler drops the part number and refreshes the complete display, whichever part
		// changed.
		getController().onProgramChange = [this](int) { onProgramChange(); };

		// The second argument includes nested children, which is how mouseEnter hears of controls
		// anywhere in the skin.
		addMouseListener(this, true);

		if (auto* versionInfo = findOptional<juce::Label>("VersionInfo"))
			versionInfo->setText(versionInfoText(), juce::dontSendNotification);
		if (auto* versionNumber = findOptional<juce::Label>("VersionNumber"))
			versionNumber->setText(pluginLib::getFrameworkVersionString(), juce::dontSendNotification);

		m_deviceModel = findOptional<juce::Label>("DeviceModel");

		m_presetFiles = std::make_unique<PresetFiles>(*this, getController());
		if (auto* save = findOptional<juce::Button>("PresetSave"))
			save->onClick = [this] { savePreset(); };
		if (auto* load = findOptional<juce::Button>("PresetLoad"))
			load->onClick = [this] { loadPreset(); };

		// A double click edits, a single click does not, which leaves a plain press free for
		// dragging the patch. Losing the focus discards the typed text.
		m_presetName->setEditable(false, true, true);
		m_presetName->onTextChange = [this] { onPresetNameEdited(); };

		m_presetNameMouseListener = std::make_unique<PartMouseListener>(pluginLib::ParameterBinding::CurrentPart, [this](const juce::MouseEvent&, int) { startPresetNameDrag(); });
		m_presetName->addMouseListener(m_presetNameMouseListener.get(), false);

		if (auto* menu = findOptional<juce::Button>("Menu"))
			menu->onClick = [this] { openMenu(nullptr); };

		updatePresetName();
		updatePlayModeButtons();

		// Registered last, when the parts and labels that onRomChanged uses are in place.
		m_romChangedListener.set(m_processor.evRomChanged, [this](const virusLib::ROMFile* const&) { onRomChanged(); });
	}

	VirusEditor::~VirusEditor()
	{
		// everything registered elsewhere points into this editor: undo it before any member goes
		if (m_presetName && m_presetNameMouseListener)
			m_presetName->removeMouseListener(m_presetNameMouseListener.get());
		m_presetNameMouseListener.reset();
		m_presetFiles.reset();
		m_focusedParameter.reset();
		// The binding belongs to the caller and outlives the editor, whose controls must not stay
		// bound in it.
		m_parameterBinding.clearBindings();
		getController().onProgramChange = nullptr;
		m_romChangedListener.reset();

		m_controllerLinks.reset();
		m_fxPage.reset();
		m_midiPorts.reset();
		m_tabs.reset();
		m_leds.reset();
		m_parts.reset();
	}

	void VirusEditor::savePreset()
	{
		m_presetFiles->savePreset();
	}

	void VirusEditor::savePresets(const SaveType _type, const jucePluginEditorLib::FileType _fileType, const uint8_t _bank)
	{
		m_presetFiles->savePresets(_type, _fileType, _bank);
	}

	bool VirusEditor::savePresetsToFile(const std::string& _path, const SaveType _type, const jucePluginEditorLib::FileType _fileType, const uint8_t _bank) const
	{
		return PresetFiles::savePresetsToFile(getController(), _path, _type, _fileType, _bank);
	}

	void VirusEditor::loadPreset()
	{
		m_presetFiles->loadPreset();
	}

	PatchManager* VirusEditor::getProductPatchManager() const
	{
		// Gives null when no patch manager is set or when it is of another type, so callers have
		// to check.
		return dynamic_cast<PatchManager*>(getPatchManager());
	}

	virus::Controller& VirusEditor::getController() const
	{
		return m_processor.getVirusController();
	}

	juce::Component* VirusEditor::findPatchManagerContainer() const
	{
		// The order is the priority: a dedicated container, then page_presets, then the browser
		// page. The first two lookups may fail quietly, the last may not.
		if (auto* c = findComponent("ContainerPatchManager", false))
			return c;
		if (auto* c = findComponent("page_presets", false))
			return c;
		return findComponent("page_2_browser", true);
	}

	void VirusEditor::mouseEnter(const juce::MouseEvent& _event)
	{
		// The property is set by the bindParameter overloads; components without it leave the
		// display as it was.
		if (m_focusedParameter && _event.eventComponent && _event.eventComponent->getProperties().contains("parameter"))
			m_focusedParameter->updateByComponent(_event.eventComponent, jucePluginEditorLib::FocusedParameter::User);
	}

	juce::TextButton* VirusEditor::createJuceComponent(juce::TextButton*, genericUI::UiObject& _object)
	{
		// Every other name gets null, which leaves the choice of the button to the caller.
		if (_object.getName() == "PresetName")
			return new PartButton(*this);
		return nullptr;
	}

	juce::Component* VirusEditor::createJuceComponent(juce::Component*, genericUI::UiObject& _object)
	{
		if (_object.getName() != "ArpUserGraphics")
			return nullptr;
		// Remembered so that onCurrentPartChanged can pass part changes on; skins without this
		// object skip that step.
		m_arpUserPattern = new ArpUserPattern(*this);
		return m_arpUserPattern;
	}

	bool VirusEditor::bindParameter(juce::ComboBox& _target, const int _parameterIndex)
	{
		// the focused-parameter display finds the parameter under the mouse by this property
		_target.getProperties().set("parameter", _parameterIndex);
		// A negative index counts as handled: the property is stored, but the base is not asked to
		// bind. The three overloads follow the same rule and should stay alike.
		return _parameterIndex < 0 || Editor::bindParameter(_target, _parameterIndex);
	}

	bool VirusEditor::bindParameter(juce::Button& _target, const int _parameterIndex)
	{
		// the focused-parameter display finds the parameter under the mouse by this property
		_target.getProperties().set("parameter", _parameterIndex);
		return _parameterIndex < 0 || Editor::bindParameter(_target, _parameterIndex);
	}

	bool VirusEditor::bindParameter(juce::Slider& _target, const int _parameterIndex)
	{
		// the focused-parameter display finds the parameter under the mouse by this property
		_target.getProperties().set("parameter", _parameterIndex);
		return _parameterIndex < 0 || Editor::bindParameter(_target, _parameterIndex);
	}

	void VirusEditor::initPlayModeButtons()
	{
		m_playModeSingle = findOptional<juce::Button>("PlayModeSingle");
		m_playModeMulti = findOptional<juce::Button>("PlayModeMulti");

		// One button of the pair is no use alone, so both are dropped and the toggle becomes
		// mandatory. updatePlayModeButtons then finds just the toggle set.
		if (!m_playModeSingle || !m_playModeMulti)
		{
			m_playModeSingle = nullptr;
			m_playModeMulti = nullptr;
			m_playModeToggle = findRequired<juce::Button>("PlayModeToggle");
			m_playModeToggle->onClick = [this] { setPlayMode(m_playModeToggle->getToggleState() ? PlayModeMulti : PlayModeSingle); };
			return;
		}

		m_playModeSingle->onClick = [this]
		{
			// A click that leaves the button off is ignored, so the mode changes just through the
			// button that was switched on.
			if (m_playModeSingle->getToggleState())
				setPlayMode(PlayModeSingle);
		};
		m_playModeMulti->onClick = [this]
		{
			if (m_playModeMulti->getToggleState())
				setPlayMode(PlayModeMulti);
		};
	}

	std::string VirusEditor::firmwareItemText(const virusLib::ROMFile& _rom)
	{
		auto name = _rom.getFilename();
		// both separators: the list holds Linux paths as well as names written elsewhere
		const auto sep = name.find_last_of("/\\");
		if (sep != std::string::npos)
			name = name.substr(sep + 1);
		// Searched after the directory is gone, so a dot in a folder name cannot match.
		// "/roms/virus_ti.bin" becomes "virus_ti", while ".hidden" has its dot at 0 and stays
		// whole.
		const auto dot = name.rfind('.');
		if (dot != std::string::npos && dot > 0)
			name = name.substr(0, dot);
		return name + " (" + virusLib::getModelName(_rom.getModel()) + ")";
	}

	void VirusEditor::initRomSelector()
	{
		const auto& roms = m_processor.getRoms();
		if (roms.empty())
		{
			m_romSelector->addItem(g_noRomFound, 1);
		}
		else
		{
			// Ids are the firmware index plus one, because 0 means no selection in a ComboBox;
			// onRomSelectorChanged subtracts it again.
			int id = 1;
			for (const auto& rom : roms)
				m_romSelector->addItem(juce::String::fromUTF8(firmwareItemText(rom).c_str()), id++);
		}
		// Shows the current firmware without a notification, so filling the box does not select a
		// firmware.
		m_romSelector->setSelectedId(static_cast<int>(m_processor.getSelectedRomIndex()) + 1, juce::dontSendNotification);
		m_romSelector->onChange = [this] { onRomSelectorChanged(); };
	}

	void VirusEditor::onRomSelectorChanged()
	{
		// Reading the flag also clears it, so it covers just the one call that the way back causes
		// and a later choice by the user starts afresh.
		const bool isRevert = std::exchange(m_romRevertPending, false);
		// Taken before setSelectedRom, as the choice to return to if that fails.
		const auto previous = m_processor.getSelectedRomIndex();
		const auto id = m_romSelector->getSelectedId();
		// The id is tested first, since 0 minus one would turn into a huge unsigned index.
		if (id <= 0 || m_processor.setSelectedRom(static_cast<uint32_t>(id - 1)))
			return;

		if (isRevert)
		{
			// two unusable firmwares would otherwise take turns for ever, each with its box
			LOG("Reverting to firmware " << (id - 1) << " failed as well, the selector stays");
			return;
		}
		m_romRevertPending = true;
		// Comes back through this same handler. With index 0 running and id 2 failing, the box
		// returns to id 1, and that call finds the flag set; if it failed as well, it would stop
		// above instead of starting another way back.
		m_romSelector->setSelectedId(static_cast<int>(previous) + 1, juce::sendNotificationAsync);
	}

	void VirusEditor::setPlayMode(const uint8_t _mode)
	{
		auto& controller = getController();
		// The play mode is looked up at part 0, whichever part is current.
		auto* param = controller.getParameter("Play Mode", 0);
		if (!param)
		{
			LOG("No parameter \"Play Mode\" in the parameter descriptions, the play mode stays");
			return;
		}

		param->setValueNotifyingHost(_mode, pluginLib::Parameter::Origin::Ui);
		controller.sendParameterChange(*param, _mode);

		// Single mode shows part 0, so coming from part 5 the editor moves there; multi mode keeps
		// the current part.
		if (_mode == PlayModeSingle && controller.getCurrentPart() != 0)
			setPart(0);

		m_parts->refreshParts();
		updatePresetName();
		updatePlayModeButtons();

		// Goes out last, so that the device has the new mode before it is asked for its
		// arrangement.
		controller.sendSysEx(virus::MidiPacketType::RequestArrangement);
	}

	void VirusEditor::setPart(const uint8_t _part)
	{
		m_parameterBinding.setPart(_part);
		onCurrentPartChanged();
		Editor::setCurrentPart(_part);
	}

	void VirusEditor::onCurrentPartChanged()
	{
		m_parts->updateSelectedPart();
		// Stays null when the skin has no ArpUserGraphics object.
		if (m_arpUserPattern)
			m_arpUserPattern->onCurrentPartChanged();
		updatePresetName();
	}

	void VirusEditor::onProgramChange()
	{
		m_parts->refreshParts();
		updatePresetName();
		updatePlayModeButtons();
	}

	void VirusEditor::updatePresetName() const
	{
		// Must stay silent: a notification would run onPresetNameEdited, which writes the name
		// back and calls this method again.
		m_presetName->setText(getController().getCurrentPartPresetName(getController().getCurrentPart()), juce::dontSendNotification);
	}

	void VirusEditor::updatePlayModeButtons() const
	{
		// The state comes from the controller and not from the clicked button, so buttons and mode
		// agree after a change from elsewhere too. Just the buttons that the skin has are set.
		const bool multi = getController().isMultiMode();
		if (m_playModeSingle)
			m_playModeSingle->setToggleState(!multi, juce::dontSendNotification);
		if (m_playModeMulti)
			m_playModeMulti->setToggleState(multi, juce::dontSendNotification);
		if (m_playModeToggle)
			m_playModeToggle->setToggleState(multi, juce::dontSendNotification);
	}

	std::string VirusEditor::modelFromVersionByte(const uint8_t _version)
	{
		// The tests run upwards, so each return has its lower limit from the one before: 8 to 11
		// give "TI", and 12 or more give "VI2".
		if (_version < 6)
			return "A";
		if (_version == 6)
			return "B";
		if (_version == 7)
			return "C";
		if (_version < 12)
			return "TI";
		return "VI2";
	}

	// No value and an empty text differ: the first makes updateDeviceModel keep what the label
	// shows, the second clears it.
	std::optional<std::string> VirusEditor::deviceModelText(const virusLib::ROMFile& _rom)
	{
		switch (_rom.getModel())
		{
		case virusLib::DeviceModel::Ruro:
		case virusLib::DeviceModel::TI:
		case virusLib::DeviceModel::VI2:
			return virusLib::getModelName(_rom.getModel());
		case virusLib::DeviceModel::C:
			{
				// For this model the letter depends on the first byte of the first single; if that
				// cannot be read, there is no value.
				virusLib::ROMFile::TPreset single;
				if (!_rom.getSingle(0, 0, single))
					return {};
				return modelFromVersionByte(single[0]);
			}
		default:
			return std::string();
		}
	}

	void VirusEditor::updateDeviceModel() const
	{
		if (!m_deviceModel)
			return;
		const auto* rom = m_processor.getSelectedRom();
		if (!rom)
			return;
		if (const auto text = deviceModelText(*rom))
			m_deviceModel->setText(juce::String::fromUTF8(text->c_str()), juce::dontSendNotification);
	}

	std::string VirusEditor::versionInfoText()
	{
		return std::string("Corvenix Version ") + pluginLib::getFrameworkVersionString() + " - " + getBuildDate() + " " + getBuildTime();
	}

	void VirusEditor::onRomChanged()
	{
		updateDeviceModel();
		const auto* rom = m_processor.getSelectedRom();
		// Without a firmware the conditions still get a value, that of Invalid, so they do not
		// keep the previous model's.
		const auto model = rom ? rom->getModel() : virusLib::DeviceModel::Invalid;
		updateKeyValueConditions("deviceModel", virusLib::getModelName(model));
		m_parts->refreshParts();
	}

	void VirusEditor::onPresetNameEdited()
	{
		const auto text = m_presetName->getText();
		// Blank text is no name: the label goes back to the stored one and the controller is not
		// touched. The trimming serves this test alone, so leading spaces of a real name are kept.
		if (text.trim().isEmpty())
		{
			updatePresetName();
			return;
		}
		const auto part = getController().getCurrentPart();
		getController().setSingleName(part, text);
		// the name parameters hear of their value objects later: deliver now, so that the
		// label and the strip show the new name at once
		for (uint32_t i = 0; i < virus::Controller::NameLength; ++i)
		{
			// The name is spread over one parameter per character, SingleName0 upwards; true
			// delivers the change synchronously, ahead of the refresh below.
			if (auto* p = getController().getParameter("SingleName" + std::to_string(i), part))
				p->getValueObject().getValueSource().sendChangeMessage(true);
		}
		m_parts->refreshParts();
		// Reads the name back, so the label shows it as stored, for example "Longer tha" after
		// typing "Longer than ten".
		updatePresetName();
		updatePlayModeButtons();
	}

	void VirusEditor::startPresetNameDrag()
	{
		// a patch drag needs the patch manager, which describes the dragged patches
		auto* pm = getPatchManager();
		if (!pm)
			return;
		// The var keeps the description alive by reference count during the drag. With an empty
		// image JUCE draws a snapshot of the source, here the name label.
		startDragging(juce::var(new jucePluginEditorLib::patchManager::SavePatchDesc(*pm, getController().getCurrentPart())), m_presetName, juce::ScaledImage(), false);
	}
}
