#pragma once

#include "uiObjectStyle.h"

// The styles of text controls and of the list controls that other views style from templates.
namespace genericUI
{
	class TextButtonStyle : public UiObjectStyle
	{
	public:
		using UiObjectStyle::UiObjectStyle;

		void drawButtonBackground(juce::Graphics& _g, juce::Button& _button, const juce::Colour& _backgroundColour, bool _isHighlighted, bool _isDown) override;
		juce::Font getTextButtonFont(juce::TextButton& _button, int _buttonHeight) override;

		// Text colours off and on, and the button text (always set)
		void applyTo(juce::Button& _button) const;
	};

	class HyperlinkButtonStyle : public TextButtonStyle
	{
	public:
		using TextButtonStyle::TextButtonStyle;

		void applyTo(juce::HyperlinkButton& _button) const;
	};

	class LabelStyle : public UiObjectStyle
	{
	public:
		using UiObjectStyle::UiObjectStyle;

		juce::Font getPopupMenuFont() override;
		void applyTo(juce::Label& _label) const;
	};

	class TextEditorStyle : public UiObjectStyle
	{
	public:
		using UiObjectStyle::UiObjectStyle;

		juce::Font getPopupMenuFont() override;
		// Colours, the text shown when empty, and the font (when one is named) of the text and of that text
		void applyTo(juce::TextEditor& _editor) const;
	};

	class ComboboxStyle : public UiObjectStyle
	{
	public:
		explicit ComboboxStyle(Editor& _editor);

		void drawComboBox(juce::Graphics& _g, int _width, int _height, bool _isButtonDown, int _buttonX, int _buttonY, int _buttonW, int _buttonH, juce::ComboBox& _box) override;
		void positionComboBoxText(juce::ComboBox& _box, juce::Label& _label) override;

		void applyTo(juce::ComboBox& _box) const;
	};

	class ListBoxStyle : public UiObjectStyle
	{
	public:
		using UiObjectStyle::UiObjectStyle;
		void applyTo(juce::ListBox& _box) const;
	};

	class ScrollBarStyle : public UiObjectStyle
	{
	public:
		using UiObjectStyle::UiObjectStyle;
		void applyTo(juce::ScrollBar& _bar) const;
	};

	class TreeViewStyle : public UiObjectStyle
	{
	public:
		using UiObjectStyle::UiObjectStyle;
		void applyTo(juce::TreeView& _tree) const;
	};
}
