/*
 * Builds, swaps and tears down the skin's editor while keeping what must outlast it: the
 * per-instance bytes, the chosen skin and the parameter bindings. loadSkin is the centre: it
 * collects the old editor's bytes, drops bindings and editor, builds the new one through
 * createEditor and hands the bytes over. Bindings name controls of m_editor, so they are cleared
 * before it is deleted. A skin reaches the settings only after it loaded; a failed load falls back
 * once to the first included skin.
 */
#include "editor/pluginEditorState.h"

#include "editor/editor.h"
#include "editor/processor.h"
#include "editor/settings.h"
#include "editor/uiServices.h"

#include "plugin/tools.h"
#include "skin-ui/editor.h"

#include "base/os.h"
#include "base/logging.h"

#include <cmath>
#include <exception>

namespace jucePluginEditorLib
{
	namespace
	{
		std::string readText(juce::PropertiesFile& _config, const char* _key)
		{
			return _config.getValue(_key, "").toStdString();
		}

		juce::String toJuce(const std::string& _s)
		{
			return juce::String::fromUTF8(_s.c_str());
		}
	}

	PluginEditorState::PluginEditorState(Processor& _processor, pluginLib::Controller& _controller, std::vector<Skin> _includedSkins)
		: m_processor(_processor)
		, m_controller(_controller)
		, m_binding(_controller)
		, m_includedSkins(std::move(_includedSkins))
	{
	}

	PluginEditorState::~PluginEditorState()
	{
		// no box of ours may paint or answer once we are gone
		UiServices::get().closeBoxes(this);
		// Menu actions and the advanced options box hold weak pointers to this; from here on their
		// lock() fails and they do nothing.
		m_alive.reset();
		m_instanceConfig.clear();
		// the controls go with the editor: detach them first, and forget records that name them
		m_binding.clearBindings();
		m_disabledBindings.clear();
		m_editor.reset();
	}

	void PluginEditorState::enableBindings()
	{
		// Moving the records out leaves none behind, so a second call without disableBindings in
		// between does not bind the same controls twice.
		const auto bindings = std::move(m_disabledBindings);
		m_disabledBindings.clear();
		m_binding.addBindings(bindings);
	}

	void PluginEditorState::disableBindings()
	{
		m_disabledBindings = m_binding.getBindings();
		m_binding.clearBindings();
	}

	void PluginEditorState::loadDefaultSkin()
	{
		auto skin = readSkinFromConfig();
		// An empty file name means that no choice is stored, as on a first start or after loadSkin
		// erased a failing one.
		if (skin.jsonFilename.empty() && !m_includedSkins.empty())
			skin = m_includedSkins.front();
		loadSkin(skin);
	}

	PluginEditorState::Skin PluginEditorState::readSkinFromConfig() const
	{
		auto& config = m_processor.getConfig();
		return Skin{readText(config, settings::g_skinDisplayName), readText(config, settings::g_skinFile), readText(config, settings::g_skinFolder)};
	}

	void PluginEditorState::writeSkinToConfig(const Skin& _skin) const
	{
		auto& config = m_processor.getConfig();
		config.setValue(settings::g_skinDisplayName, toJuce(_skin.displayName));
		config.setValue(settings::g_skinFile, toJuce(_skin.jsonFilename));
		config.setValue(settings::g_skinFolder, toJuce(_skin.folder));
	}

	std::string PluginEditorState::getSkinFolder() const
	{
		const auto& props = m_processor.getProperties();
		return synthLib::validatePath(pluginLib::Tools::getPublicDataFolder(props.vendor, props.name) + "skins");
	}

	Editor* PluginEditorState::getEditor() const
	{
		return dynamic_cast<Editor*>(m_editor.get());
	}

	genericUI::Editor* PluginEditorState::getSkinEditor() const
	{
		return dynamic_cast<genericUI::Editor*>(m_editor.get());
	}

	void PluginEditorState::setPerInstanceConfig(const std::vector<uint8_t>& _data)
	{
		// Kept even without an editor, as loadSkin hands the bytes over once one is built. Empty
		// data clears them but is not passed to a running editor.
		m_instanceConfig = _data;
		if (auto* editor = getSkinEditor(); editor && !m_instanceConfig.empty())
			editor->setPerInstanceConfig(m_instanceConfig);
	}

	void PluginEditorState::getPerInstanceConfig(std::vector<uint8_t>& _data)
	{
		if (auto* editor = getSkinEditor())
		{
			// A running editor has the current state, so it refreshes the kept bytes; without one,
			// the last known bytes are returned. They are appended, so Processor::saveChunkData
			// clears its vector first.
			m_instanceConfig.clear();
			editor->getPerInstanceConfig(m_instanceConfig);
		}
		_data.insert(_data.end(), m_instanceConfig.begin(), m_instanceConfig.end());
	}

	void PluginEditorState::exportCurrentSkin() const
	{
		auto* editor = getSkinEditor();
		if (!editor)
			return;

		// a menu action: nothing may leave it, whatever the export throws
		std::string error;
		try
		{
			error = editor->exportToFolder(getSkinFolder());
		}
		catch (const std::exception& _e)
		{
			error = _e.what();
		}

		if (error.empty())
			UiServices::get().showMessageBox(UiServices::Icon::Info, "Export finished", "Skin successfully exported", editor, {});
		else
			UiServices::get().showMessageBox(UiServices::Icon::Warning, "Export failed", "Failed to export skin:\n\n" + error, editor, {});
	}

	void PluginEditorState::loadSkin(const Skin& _skin, const bool _isFallback)
	{
		m_currentSkin = _skin;

		if (m_editor)
		{
			// The outgoing editor is asked while it still exists, so that the next skin starts
			// with the same per-instance state.
			if (auto* editor = getSkinEditor())
			{
				m_instanceConfig.clear();
				editor->getPerInstanceConfig(m_instanceConfig);
			}
			m_binding.clearBindings();
			if (auto* parent = m_editor->getParentComponent())
				parent->removeChildComponent(m_editor.get());
			m_editor.reset();
		}
		// Records a closed window put aside name the controls of the editor just deleted: the next
		// window must not bind them
		m_disabledBindings.clear();

		m_rootScale = 1.0f;

		// Anything the skin throws (also std::bad_alloc of a huge file) must not reach the host
		try
		{
			auto* editor = createEditor(_skin);
			// m_editor owns the editor before any later step can throw, so the handler below can
			// delete it.
			m_editor.reset(editor);
			if (!editor)
				throw std::runtime_error("No editor was created for skin " + _skin.jsonFilename);

			const auto scale = editor->getScale();
			if (std::isfinite(scale) && scale > 0.0f)
			{
				m_rootScale = scale;
			}
			else
			{
				LOG("Skin scale " << scale << " is not a positive number, using 1.0");
				m_rootScale = 1.0f;
			}

			if (auto* base = dynamic_cast<Editor*>(editor))
				base->addOpenMenuListener([this](Editor*, const juce::MouseEvent* _event) { openMenu(_event); });

			editor->setTopLeftPosition(0, 0);

			if (evSkinLoaded)
				evSkinLoaded(editor);

			if (!m_instanceConfig.empty())
				editor->setPerInstanceConfig(m_instanceConfig);

			// only a skin that loaded becomes the choice: one that fails (or brings the host
			// down while it paints) must not come back at the next start
			writeSkinToConfig(_skin);
		}
		catch (const std::exception& _e)
		{
			LOG("ERROR: Failed to create editor: " << _e.what());

			UiServices::get().showMessageBox(UiServices::Icon::Warning, m_processor.getProperties().name + " - Skin load failed", _e.what(), nullptr, {}, this);

			m_binding.clear();
			m_editor.reset();

			// Erases the stored choice only if it is the skin that failed. After a failed pick
			// from the menu the stored skin stays, until a fallback that loads stores itself.
			if (readSkinFromConfig() == _skin)
				writeSkinToConfig({});

			// _isFallback ends the recursion: when the first included skin fails as a fallback
			// too, the state stays without an editor.
			if (!_isFallback && !m_includedSkins.empty())
				loadSkin(m_includedSkins.front(), true);
		}
	}
}
