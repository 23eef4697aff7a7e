#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jucePluginEditorLib::patchManager
{
	// What the editor base needs of the patch manager's views; the patch manager implements it.
	class PatchManager : public juce::Component
	{
	public:
		struct PartSelection
		{
			std::string patchKey;	// text form, with its data source
			int searchHandle = -1;
		};

		~PatchManager() override = default;

		// The per-part selection: marker 1, state version 1, 16 key texts; damaged input is logged
		virtual void setPerInstanceConfig(const std::vector<uint8_t>& _data) = 0;
		// Appends state version 1, the part count 16 and the 16 key texts
		virtual void getPerInstanceConfig(std::vector<uint8_t>& _data) = 0;

		virtual uint8_t getCurrentPart() const = 0;
		virtual std::optional<PartSelection> getSelection(uint8_t _part) const = 0;
		virtual bool selectPatchInUi(uint8_t _part, const std::string& _patchKey) = 0;

		// The clipboard text of the part's current patch, empty when the database has none
		virtual std::string currentPatchToClipboardText(uint8_t _part) = 0;
		virtual bool activatePatchFromClipboard() = 0;
	};
}
