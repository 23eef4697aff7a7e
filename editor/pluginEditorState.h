#pragma once

#include "plugin/parameterBinding.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace genericUI
{
	class Editor;
}

namespace pluginLib
{
	class Controller;
}

namespace jucePluginEditorLib
{
	class Editor;
}

namespace jucePluginEditorLib
{
	class Processor;

	// Lives from the host's first request for an editor until the processor goes: owns the
	// skin-built editor, the skin choice and the editor's per-instance bytes, which survive both
	// closed windows and skin changes.
	class PluginEditorState
	{
	public:
		struct Skin
		{
			std::string displayName;
			std::string jsonFilename;
			std::string folder;	// empty for a built-in skin

			bool operator==(const Skin& _s) const { return displayName == _s.displayName && jsonFilename == _s.jsonFilename && folder == _s.folder; }
			bool operator!=(const Skin& _s) const { return !(*this == _s); }
		};

		std::function<void(int)> evSetGuiScale;
		std::function<void(juce::Component*)> evSkinLoaded;

		PluginEditorState(Processor& _processor, pluginLib::Controller& _controller, std::vector<Skin> _includedSkins);
		virtual ~PluginEditorState();

		PluginEditorState(const PluginEditorState&) = delete;
		PluginEditorState& operator=(const PluginEditorState&) = delete;

		virtual void initContextMenu(juce::PopupMenu&) {}
		virtual bool initAdvancedContextMenu(juce::PopupMenu&, bool) { return false; }
		// Throws std::runtime_error when the skin cannot be built
		virtual genericUI::Editor* createEditor(const Skin& _skin) = 0;

		void loadDefaultSkin();
		Skin readSkinFromConfig() const;
		void writeSkinToConfig(const Skin& _skin) const;
		std::string getSkinFolder() const;
		void exportCurrentSkin() const;
		// The main menu, built afresh from the settings, the skin folders and the regions
		virtual void openMenu(const juce::MouseEvent* _event);
		juce::PopupMenu createMenu(const juce::MouseEvent* _event);

		// The editor as the framework's editor base; null for other editors and without one
		Editor* getEditor() const;
		genericUI::Editor* getSkinEditor() const;

		// The window puts the bindings aside when it closes and binds them again when it opens
		void enableBindings();
		void disableBindings();
		pluginLib::ParameterBinding& getParameterBinding() { return m_binding; }
		const std::vector<pluginLib::ParameterBinding::BoundParameter>& getDisabledBindings() const { return m_disabledBindings; }

		// The user skins found in the skins folder and beside the module, in menu order
		std::vector<Skin> findUserSkins() const;

		void setPerInstanceConfig(const std::vector<uint8_t>& _data);
		void getPerInstanceConfig(std::vector<uint8_t>& _data);

		const std::vector<Skin>& getIncludedSkins() const { return m_includedSkins; }
		const Skin& getCurrentSkin() const { return m_currentSkin; }
		float getRootScale() const { return m_rootScale; }
		juce::Component* getUiRoot() const { return m_editor.get(); }
		int getWidth() const { return m_editor ? m_editor->getWidth() : 0; }
		int getHeight() const { return m_editor ? m_editor->getHeight() : 0; }

		Processor& getProcessor() const { return m_processor; }
		pluginLib::Controller& getController() const { return m_controller; }

	protected:
		void loadSkin(const Skin& _skin, bool _isFallback = false);

	private:
		juce::PopupMenu createSkinMenu();
		juce::PopupMenu createLatencyMenu();
		juce::PopupMenu createRegionMenu();
		juce::PopupMenu createPanicMenu();
		void openSkinFolder() const;
		void sendPanicNotesOff(bool _everyNote) const;
		void toggleAdvancedOptions(bool _enabled);
		// for callbacks that may come after this state was deleted
		std::weak_ptr<int> liveness() const { return m_alive; }

		Processor& m_processor;
		pluginLib::Controller& m_controller;
		pluginLib::ParameterBinding m_binding;
		std::vector<pluginLib::ParameterBinding::BoundParameter> m_disabledBindings;
		std::unique_ptr<juce::Component> m_editor;
		Skin m_currentSkin;
		float m_rootScale = 1.0f;
		std::vector<Skin> m_includedSkins;
		std::vector<uint8_t> m_instanceConfig;
		std::shared_ptr<int> m_alive = std::make_shared<int>(0);
	};
}
