#pragma once

#include "uiObjectStyle.h"

#include <array>
#include <memory>
#include <vector>

namespace genericUI
{
	// Image buttons: eight state images cut as tiles from one texture strip.
	class ButtonStyle : public UiObjectStyle
	{
	public:
		// Normal, over, down, disabled, then the same four while on
		static constexpr size_t g_imageCount = 8;

		using UiObjectStyle::UiObjectStyle;

		void apply(Editor& _editor, const UiObject& _object) override;
		void applyTo(juce::DrawableButton& _button) const;

		bool isToggle() const { return m_isToggle; }
		int getRadioGroupId() const { return m_radioGroupId; }
		const std::array<juce::Drawable*, g_imageCount>& getImages() const { return m_images; }
		size_t getTileCopyCount() const { return m_createdDrawables.size(); }

	private:
		bool m_isToggle = false;
		int m_radioGroupId = 0;
		std::array<juce::Drawable*, g_imageCount> m_images{};
		std::vector<std::unique_ptr<juce::Drawable>> m_createdDrawables;
	};
}
