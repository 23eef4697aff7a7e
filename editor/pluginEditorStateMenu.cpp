// The editor's main menu: skins, GUI scale, latency, region locks, panic, patch clipboard, advanced
#include "editor/pluginEditorState.h"

#include "editor/editor.h"
#include "editor/processor.h"
#include "editor/settings.h"
#include "editor/uiServices.h"

#include "plugin/controller.h"
#include "plugin/parameterRegion.h"

#include "base/os.h"

#include <algorithm>
#include <cmath>

namespace jucePluginEditorLib
{
	namespace
	{
		constexpr int g_guiScales[] = {50, 65, 75, 85, 100, 125, 150, 175, 200, 250, 300};

		struct LatencyEntry
		{
			const char* text;
			uint32_t blocks;
		};
		constexpr LatencyEntry g_latencies[] = {
			{"0 (DAW will report proper CPU usage)", 0},
			{"1 (default)", 1},
			{"2", 2},
			{"4", 4},
			{"8", 8},
		};

		constexpr int g_regionsPerColumn = 16;

		juce::String toJuce(const std::string& _s)
		{
			return juce::String::fromUTF8(_s.c_str());
		}

		bool startsWith(const std::string& _s, const std::string& _prefix)
		{
			// An empty prefix counts as no match; otherwise an empty folder path would seem to
			// contain each skin. A text shorter than the prefix does not match either.
			return !_prefix.empty() && _s.compare(0, _prefix.size(), _prefix) == 0;
		}

		// Menus and boxes answer after the menu closed: the action does nothing once its state is gone
		std::function<void()> guarded(const std::weak_ptr<int>& _alive, std::function<void()> _action)
		{
			// The weak pointer is tested when the action runs, not when the menu is built, which
			// is why the actions may capture a bare this.
			return [_alive, action = std::move(_action)]
			{
				if (_alive.lock())
					action();
			};
		}

		std::vector<std::string> sortedEntries(const std::string& _folder)
		{
			std::vector<std::string> entries;
			synthLib::getDirectoryEntries(entries, _folder);
			// the file system's own order differs between machines; the menu's must not
			std::sort(entries.begin(), entries.end());
			return entries;
		}
	}

	// Looks one level deep: each entry of the skins folder, then of the folder beside the module,
	// is searched as a skin folder, and each .json in it becomes one skin. A folder with two .json
	// files gives two menu entries. The two groups are sorted separately, so the user's skins
	// folder stays first.
	std::vector<PluginEditorState::Skin> PluginEditorState::findUserSkins() const
	{
		const auto moduleFolder = synthLib::validatePath(m_processor.getModuleFolder());
		auto folders = sortedEntries(getSkinFolder());
		const auto besideModule = sortedEntries(moduleFolder + "skins_" + m_processor.getProperties().name);
		folders.insert(folders.end(), besideModule.begin(), besideModule.end());

		std::vector<Skin> skins;
		for (const auto& folder : folders)
		{
			for (const auto& entry : sortedEntries(folder))
			{
				if (!synthLib::hasExtension(entry, ".json"))
					continue;
				Skin skin;
				const auto sep = entry.find_last_of("/\\");
				// Takes what follows the last slash or backslash: /skins/Dark/Main.json gives
				// Main.json, and without the 5 characters of .json the display name Main.
				skin.jsonFilename = sep == std::string::npos ? entry : entry.substr(sep + 1);
				skin.displayName = skin.jsonFilename.substr(0, skin.jsonFilename.size() - 5);
				// A folder under the module is kept relative to it, so a stored choice still
				// matches after the module moved: with the module in /plugins/,
				// /plugins/skins_X/Dark becomes skins_X/Dark. Other folders keep their path as
				// found. Skin's operator== compares this text, so another form would no longer
				// match choices already in the settings.
				skin.folder = startsWith(folder, moduleFolder) ? folder.substr(moduleFolder.size()) : folder;
				skins.push_back(std::move(skin));
			}
		}
		return skins;
	}

	void PluginEditorState::openMenu(const juce::MouseEvent* _event)
	{
		// A right click is first offered to the parameter's own menu; the main menu follows when
		// that declines or there is no framework editor. A null event goes straight to the main
		// menu.
		if (_event && _event->mods.isRightButtonDown())
		{
			if (auto* editor = getEditor(); editor && editor->openContextMenuForParameter(_event))
				return;
		}
		UiServices::get().showPopupMenu(createMenu(_event));
	}

	juce::PopupMenu PluginEditorState::createMenu(const juce::MouseEvent*)
	{
		auto& config = m_processor.getConfig();
		const auto alive = liveness();
		// The setting is a double but the entries are integers, so it is rounded for the tick:
		// 99.6 ticks 100%, while 110 ticks nothing.
		const int scale = static_cast<int>(std::lround(config.getDoubleValue(settings::g_scale, 100.0)));

		juce::PopupMenu menu;

		juce::PopupMenu scaleMenu;
		for (const int s : g_guiScales)
		{
			scaleMenu.addItem(juce::String(s) + "%", true, s == scale, guarded(alive, [this, s]
			{
				if (evSetGuiScale)
					evSetGuiScale(s);
			}));
		}

		menu.addSubMenu("GUI Skin", createSkinMenu());
		menu.addSubMenu("GUI Scale", scaleMenu);
		menu.addSubMenu("Latency (blocks)", createLatencyMenu());

		menu.addSeparator();
		if (!m_controller.getParameterDescriptions().getRegions().empty())
			menu.addSubMenu("Lock Regions", createRegionMenu());

		initContextMenu(menu);

		menu.addSeparator();
		menu.addSubMenu("Panic", createPanicMenu());

		if (auto* editor = getEditor())
		{
			menu.addSeparator();
			if (auto* pm = editor->getPatchManager())
			{
				juce::PopupMenu::Item copy("Copy current Patch to Clipboard");
				copy.shortcutKeyDescription = "Ctrl+C";
				// The editor is looked up again when the item is chosen, since a skin change may
				// have replaced the one present when the menu was built.
				copy.action = guarded(alive, [this] { if (auto* e = getEditor()) e->copyCurrentPatchToClipboard(); });
				menu.addItem(std::move(copy));

				// Checked while the menu is built, so the entry depends on what the clipboard
				// holds at that moment.
				if (!pm->getPatchesFromClipboard().empty())
				{
					juce::PopupMenu::Item paste("Replace current Patch from Clipboard");
					paste.shortcutKeyDescription = "Ctrl+V";
					paste.action = guarded(alive, [this] { if (auto* e = getEditor()) e->replaceCurrentPatchFromClipboard(); });
					menu.addItem(std::move(paste));
				}
			}
		}

		const bool advanced = config.getBoolValue(settings::g_allowAdvancedOptions, false);
		juce::PopupMenu advancedMenu;
		// Passes the state shown by the tick, not the wanted one: true switches the options off,
		// false asks for confirmation.
		advancedMenu.addItem("Enable Advanced Options", true, advanced, guarded(alive, [this, advanced] { toggleAdvancedOptions(advanced); }));
		advancedMenu.addSeparator();
		// The submenu, enable switch included, appears only when the subclass returns true; the
		// default implementation returns false.
		if (initAdvancedContextMenu(advancedMenu, advanced))
		{
			menu.addSeparator();
			menu.addSubMenu("Advanced...", advancedMenu);
		}
		return menu;
	}

	juce::PopupMenu PluginEditorState::createSkinMenu()
	{
		const auto alive = liveness();
		juce::PopupMenu menu;
		bool currentListed = false;

		// The lambda refers to locals and is used only during this call; the menu actions hold
		// their own copy of the Skin and so outlive the lists.
		const auto addSkin = [&](const Skin& _skin)
		{
			const bool current = _skin == m_currentSkin;
			currentListed |= current;
			menu.addItem(toJuce(_skin.displayName), true, current, guarded(alive, [this, _skin] { loadSkin(_skin); }));
		};

		for (const auto& skin : m_includedSkins)
			addSkin(skin);

		const auto userSkins = findUserSkins();
		if (!userSkins.empty())
			menu.addSeparator();
		for (const auto& skin : userSkins)
			addSkin(skin);

		// A current skin found in neither list, such as one whose folder was removed, is still
		// shown with its tick.
		if (!currentListed)
			addSkin(m_currentSkin);

		menu.addSeparator();

		const auto folder = getSkinFolder();
		// A skin already in the skins folder needs no export there. A built-in skin has an empty
		// folder and therefore gets the entry.
		if (!startsWith(m_currentSkin.folder, folder))
			menu.addItem(toJuce("Export current skin to folder '" + folder + "' on disk"), guarded(alive, [this] { exportCurrentSkin(); }));
		menu.addItem(toJuce("Open folder '" + folder + "' in File Browser"), guarded(alive, [this] { openSkinFolder(); }));
		return menu;
	}

	void PluginEditorState::openSkinFolder() const
	{
		const auto folder = getSkinFolder();
		const juce::File dir(toJuce(folder));
		if (!dir.isDirectory() && dir.createDirectory().failed())
		{
			UiServices::get().showMessageBox(UiServices::Icon::Warning, m_processor.getProperties().name + " - Skins folder",
				"The skins folder '" + folder + "' could not be created.", nullptr, {}, this);
			return;
		}
		UiServices::get().revealFolder(folder);
	}

	juce::PopupMenu PluginEditorState::createLatencyMenu()
	{
		const auto alive = liveness();
		const auto current = m_processor.getPlugin().getLatencyBlocks();
		juce::PopupMenu menu;
		for (const auto& l : g_latencies)
		{
			const auto blocks = l.blocks;
			// The tick follows the plugin's present latency, so a value outside the table ticks
			// nothing. The choice goes through the processor, which also stores it in the
			// settings.
			menu.addItem(l.text, true, blocks == current, guarded(alive, [this, blocks]
			{
				m_processor.setLatencyBlocks(blocks);
				UiServices::get().showMessageBox(UiServices::Icon::Warning, "Warning",
					"Most hosts cannot handle if a plugin changes its latency while being in use.\nIt is advised to save, close & reopen the project to prevent synchronization issues.",
					nullptr, {}, this);
			}));
		}
		return menu;
	}

	juce::PopupMenu PluginEditorState::createRegionMenu()
	{
		const auto alive = liveness();
		// Fixed while the menu is built: the actions lock and unlock regions of this part even if
		// another one is current when they run.
		const auto part = m_controller.getCurrentPart();
		auto& locking = m_controller.getParameterLocking();

		std::vector<const pluginLib::ParameterRegion*> regions;
		for (const auto& [id, region] : m_controller.getParameterDescriptions().getRegions())
			regions.push_back(&region);
		std::sort(regions.begin(), regions.end(), [](const auto* _a, const auto* _b) { return _a->getId() < _b->getId(); });

		// The actions capture copies of the ids, not the region pointers, so they do not depend on
		// how long the descriptions live.
		std::vector<std::string> ids;
		for (const auto* r : regions)
			ids.push_back(r->getId());

		juce::PopupMenu menu;
		menu.addItem("Unlock All", guarded(alive, [this, part, ids]
		{
			for (const auto& id : ids)
				m_controller.getParameterLocking().unlockRegion(part, id);
		}));
		menu.addItem("Lock All", guarded(alive, [this, part, ids]
		{
			for (const auto& id : ids)
				m_controller.getParameterLocking().lockRegion(part, id);
		}));
		menu.addSeparator();

		int count = 0;
		for (const auto* region : regions)
		{
			const auto id = region->getId();
			juce::PopupMenu::Item item(toJuce(region->getName()));
			item.isTicked = locking.isRegionLocked(part, id);
			// Breaks after regions 16, 32 and so on: 20 regions leave 4 for the second column. The
			// first column also holds the two entries above.
			item.shouldBreakAfter = ++count % g_regionsPerColumn == 0;
			item.action = guarded(alive, [this, part, id]
			{
				// The lock is read again instead of relying on the tick, so a change made since
				// the menu was built is respected.
				auto& l = m_controller.getParameterLocking();
				if (l.isRegionLocked(part, id))
					l.unlockRegion(part, id);
				else
					l.lockRegion(part, id);
			});
			menu.addItem(std::move(item));
		}
		return menu;
	}

	juce::PopupMenu PluginEditorState::createPanicMenu()
	{
		const auto alive = liveness();
		juce::PopupMenu menu;
		menu.addItem("Send 'All Notes Off'", guarded(alive, [this] { sendPanicNotesOff(false); }));
		menu.addItem("Send 'Note Off' for every Note", guarded(alive, [this] { sendPanicNotesOff(true); }));
		menu.addItem("Reboot Device", guarded(alive, [this] { m_processor.rebootDevice(); }));
		return menu;
	}

	void PluginEditorState::sendPanicNotesOff(const bool _everyNote) const
	{
		auto& plugin = m_processor.getPlugin();
		for (uint8_t ch = 0; ch < 16; ++ch)
		{
			if (!_everyNote)
			{
				// Status 0xb0 plus the channel is a control change, and controller 123 is All
				// Notes Off: channel index 2 sends 0xb2, 123, 0.
				plugin.addMidiEvent(synthLib::SMidiEvent(synthLib::MidiEventSource::Editor, static_cast<uint8_t>(0xb0 + ch), 123, 0, 0));
				continue;
			}
			// Status 0x80 plus the channel is a note-off, here with velocity 64. The last argument
			// grows by 256 per note, from 0 to 127 * 256 = 32512, and starts again at 0 for the
			// next channel.
			for (uint8_t note = 0; note < 128; ++note)
				plugin.addMidiEvent(synthLib::SMidiEvent(synthLib::MidiEventSource::Editor, static_cast<uint8_t>(0x80 + ch), note, 64, note * 256u));
		}
	}

	void PluginEditorState::toggleAdvancedOptions(const bool _enabled)
	{
		auto& config = m_processor.getConfig();
		if (_enabled)
		{
			config.setValue(settings::g_allowAdvancedOptions, false);
			return;
		}

		UiServices::Box box;
		box.icon = UiServices::Icon::Warning;
		box.title = "Warning";
		box.text = "Changing these settings may cause instability of the plugin.\n\nPlease confirm to continue.";
		box.buttons = {"OK", "Cancel"};
		box.owner = this;
		UiServices::get().showBox(box, [alive = liveness(), &config](const int _button)
		{
			// Button 0 is OK, the first in the list; other answers leave the setting off. The
			// liveness test must precede the use of config, a reference into the processor that
			// may be gone by then.
			if (_button == 0 && alive.lock())
				config.setValue(settings::g_allowAdvancedOptions, true);
		});
	}
}
