/*
 * Puts the colours, texts and fonts held by a style object onto JUCE controls. Each applyTo copies
 * values into one control, while the overridden drawing, font and layout methods run later, when
 * JUCE asks the control's look-and-feel for them. The style's values therefore have to be loaded
 * before applyTo runs, and a later change to a copied value needs another applyTo to reach the
 * control.
 */
#include "textStyles.h"

#include "skinInput.h"

namespace genericUI
{
	void TextButtonStyle::drawButtonBackground(juce::Graphics& _g, juce::Button& _button, const juce::Colour&, bool, bool)
	{
		// A fully transparent background draws nothing, so whatever lies beneath the button stays
		// visible.
		if (m_bgColor.getAlpha() == 0)
			return;
		_g.setColour(m_bgColor);
		_g.fillRect(_button.getLocalBounds());
	}

	juce::Font TextButtonStyle::getTextButtonFont(juce::TextButton& _button, const int _buttonHeight)
	{
		// The qualified call goes to the base version; an unqualified one would call this override
		// again without end.
		return UiObjectStyle::getTextButtonFont(_button, _buttonHeight);
	}

	void TextButtonStyle::applyTo(juce::Button& _button) const
	{
		_button.setColour(juce::TextButton::textColourOffId, m_color);
		_button.setColour(juce::TextButton::textColourOnId, m_color);
		_button.setButtonText(juce::String::fromUTF8(m_text.c_str()));
	}

	void HyperlinkButtonStyle::applyTo(juce::HyperlinkButton& _button) const
	{
		_button.setColour(juce::HyperlinkButton::textColourId, m_color);
		// Passing true lets JUCE fit the font height to the button, so the height stored in the
		// font does not decide the size.
		if (const auto font = getFont())
			_button.setFont(*font, true, juce::Justification::horizontallyCentred);
		_button.setURL(juce::URL(juce::String::fromUTF8(m_url.c_str())));
		// The base step sets the button text, which is the visible link text and separate from the
		// URL.
		TextButtonStyle::applyTo(_button);
	}

	juce::Font LabelStyle::getPopupMenuFont()
	{
		return juce::Font(17.0f);
	}

	void LabelStyle::applyTo(juce::Label& _label) const
	{
		if (isColourSet(m_bgColor))
			_label.setColour(juce::Label::backgroundColourId, m_bgColor);
		_label.setColour(juce::Label::textColourId, m_color);
		// An empty skin text leaves the label's present text alone. Listeners are not told when
		// the text is set.
		if (!m_text.empty())
			_label.setText(juce::String::fromUTF8(m_text.c_str()), juce::dontSendNotification);
		_label.setJustificationType(juce::Justification(m_align));
	}

	juce::Font TextEditorStyle::getPopupMenuFont()
	{
		return juce::Font(17.0f);
	}

	void TextEditorStyle::applyTo(juce::TextEditor& _editor) const
	{
		_editor.setColour(juce::TextEditor::backgroundColourId, m_bgColor);
		_editor.setColour(juce::TextEditor::outlineColourId, m_outlineColor);
		_editor.setColour(juce::TextEditor::textColourId, m_color);
		_editor.setColour(juce::TextEditor::focusedOutlineColourId, m_outlineColor);
		_editor.setColour(juce::TextEditor::highlightedTextColourId, m_color);
		// the text shown when empty is painted in the editor's current font: both follow the skin's
		if (const auto font = getFont())
			_editor.applyFontToAllText(*font);
		// Alpha 128 of 255 replaces the text colour's own alpha, so the hint shows at about half
		// strength.
		_editor.setTextToShowWhenEmpty(juce::String::fromUTF8(m_text.c_str()), m_color.withAlpha(static_cast<uint8_t>(128)));
	}

	ComboboxStyle::ComboboxStyle(Editor& _editor) : UiObjectStyle(_editor)
	{
		m_offsetL = 1;
		m_offsetT = 1;
		// Right and bottom are added to the box size: with these values a 100 by 20 box gives a
		// label at 1, 1 that is 70 wide and 18 high.
		m_offsetR = -30;
		m_offsetB = -2;
	}

	void ComboboxStyle::drawComboBox(juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&)
	{
		// The skin's background image shows through
	}

	void ComboboxStyle::positionComboBoxText(juce::ComboBox& _box, juce::Label& _label)
	{
		// The sums saturate before they are clamped, so an extreme offset cannot overflow the int.
		_label.setBounds(skinInput::clampGeometry(m_offsetL), skinInput::clampGeometry(m_offsetT),
		                 skinInput::clampGeometry(skinInput::saturatingAdd(_box.getWidth(), m_offsetR)),
		                 skinInput::clampGeometry(skinInput::saturatingAdd(_box.getHeight(), m_offsetB)));
		_label.setFont(getComboBoxFont(_box));
	}

	void ComboboxStyle::applyTo(juce::ComboBox& _box) const
	{
		_box.setColour(juce::ComboBox::textColourId, m_color);
	}

	void ListBoxStyle::applyTo(juce::ListBox& _box) const
	{
		_box.setColour(juce::ListBox::backgroundColourId, m_bgColor);
		_box.setColour(juce::ListBox::outlineColourId, m_outlineColor);
		_box.setColour(juce::ListBox::textColourId, m_color);
	}

	void ScrollBarStyle::applyTo(juce::ScrollBar& _bar) const
	{
		// Unset colours are skipped, which leaves the bar with the colours it would have without
		// them.
		if (isColourSet(m_bgColor))
			_bar.setColour(juce::ScrollBar::backgroundColourId, m_bgColor);
		if (isColourSet(m_color))
		{
			_bar.setColour(juce::ScrollBar::thumbColourId, m_color);
			_bar.setColour(juce::ScrollBar::trackColourId, m_color);
		}
	}

	void TreeViewStyle::applyTo(juce::TreeView& _tree) const
	{
		// Each colour is tested by itself, so a skin may set just one of the three.
		if (isColourSet(m_bgColor))
			_tree.setColour(juce::TreeView::backgroundColourId, m_bgColor);
		if (isColourSet(m_linesColor))
			_tree.setColour(juce::TreeView::linesColourId, m_linesColor);
		if (isColourSet(m_selectedItemBgColor))
			_tree.setColour(juce::TreeView::selectedItemBackgroundColourId, m_selectedItemBgColor);
	}
}
