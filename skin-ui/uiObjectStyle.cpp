/*
 * Turns the text properties of a skin object into typed visual settings and answers JUCE's
 * look-and-feel calls from them. The apply method fills the members; JUCE asks for fonts later,
 * when it draws or lays out a control. The button, combo box and label fonts come from the skin's
 * font file if one is named, otherwise from a font based on the control, and adjust puts the text
 * height and flags on either. Pop-up menus use a fixed font instead.
 */
#include "uiObjectStyle.h"

#include "editor.h"
#include "skinInput.h"
#include "uiObject.h"

#include <cctype>

namespace genericUI
{
	namespace
	{
		int hexDigit(const char _c)
		{
			if (_c >= '0' && _c <= '9') return _c - '0';
			if (_c >= 'a' && _c <= 'f') return _c - 'a' + 10;
			if (_c >= 'A' && _c <= 'F') return _c - 'A' + 10;
			return -1;
		}

		// The first letter without regard to case: skins write both "R" and "right"
		char firstLetter(const std::string& _text)
		{
			// toupper is undefined for negative values other than EOF, hence the cast to unsigned
			// char. front() needs non-empty text, which apply checks before it asks for a flag.
			return static_cast<char>(std::toupper(static_cast<unsigned char>(_text.front())));
		}

		int horizontalFlag(const std::string& _text)
		{
			switch (firstLetter(_text))
			{
			case 'L': return juce::Justification::left;
			case 'C': return juce::Justification::horizontallyCentred;
			case 'R': return juce::Justification::right;
			default: return 0;
			}
		}

		int verticalFlag(const std::string& _text)
		{
			switch (firstLetter(_text))
			{
			case 'T': return juce::Justification::top;
			case 'C': return juce::Justification::verticallyCentred;
			case 'B': return juce::Justification::bottom;
			default: return 0;
			}
		}
	}

	// The reference is kept for getFont, which looks up the font file on demand, so the editor
	// must outlive the style.
	UiObjectStyle::UiObjectStyle(Editor& _editor) : m_editor(_editor)
	{
	}

	// On a repeated run, a missing texture or an unreadable colour keeps the earlier value, while
	// numbers, texts, font names and offsets return to their defaults.
	void UiObjectStyle::apply(Editor& _editor, const UiObject& _object)
	{
		m_tileSizeX = _object.getPropertyInt("tileSizeX");
		m_tileSizeY = _object.getPropertyInt("tileSizeY");

		const auto texture = _object.getProperty("texture");
		if (!texture.empty())
			m_texture = _editor.getImageDrawable(texture);

		m_textHeight = _object.getPropertyInt("textHeight");
		m_text = _object.getProperty("text");

		parseColor(m_color, _object.getProperty("color"));
		parseColor(m_bgColor, _object.getProperty("backgroundColor"));
		parseColor(m_linesColor, _object.getProperty("linesColor"));
		parseColor(m_selectedItemBgColor, _object.getProperty("selectedItemBackgroundColor"));
		parseColor(m_outlineColor, _object.getProperty("outlineColor"));

		// The order matters: the horizontal flag overwrites m_align and the vertical one is then
		// or-ed in, so "right" with "top" ends as right | top.
		const auto alignH = _object.getProperty("alignH");
		if (!alignH.empty())
			m_align = horizontalFlag(alignH);
		const auto alignV = _object.getProperty("alignV");
		if (!alignV.empty())
			m_align |= verticalFlag(alignV);

		m_fontFile = _object.getProperty("fontFile");
		m_fontName = _object.getProperty("fontName");

		m_bold = _object.getPropertyInt("bold") != 0;
		m_italic = _object.getPropertyInt("italic") != 0;

		m_url = _object.getProperty("url");

		// These fallbacks repeat the member initialisers in the header, so both places have to
		// change together.
		m_offsetL = _object.getPropertyInt("offsetL", 1);
		m_offsetT = _object.getPropertyInt("offsetT", 1);
		m_offsetR = _object.getPropertyInt("offsetR", -30);
		m_offsetB = _object.getPropertyInt("offsetB", -2);

		m_hitOffsetL = _object.getPropertyInt("hitOffsetL");
		m_hitOffsetT = _object.getPropertyInt("hitOffsetT");
		m_hitOffsetR = _object.getPropertyInt("hitOffsetR");
		m_hitOffsetB = _object.getPropertyInt("hitOffsetB");
	}

	bool UiObjectStyle::parseColor(juce::Colour& _target, const std::string& _text)
	{
		// Accepting only these lengths also makes the size even, which keeps _text[i + 1] below in
		// range.
		if (_text.size() != 6 && _text.size() != 8)
			return false;

		// Alpha starts opaque, so six digits are enough: "ff8000" gives 255, 128, 0 and alpha 255.
		uint8_t channels[4] = {0, 0, 0, 0xff};
		for (size_t i = 0; i < _text.size(); i += 2)
		{
			const int hi = hexDigit(_text[i]);
			const int lo = hexDigit(_text[i + 1]);
			// The channels are gathered locally, so a bad digit late in the text still leaves the
			// target untouched.
			if (hi < 0 || lo < 0)
				return false;
			channels[i / 2] = static_cast<uint8_t>((hi << 4) | lo);
		}
		_target = juce::Colour(channels[0], channels[1], channels[2], channels[3]);
		return true;
	}

	std::optional<juce::Font> UiObjectStyle::getFont() const
	{
		if (m_fontFile.empty())
			return {};
		juce::Font font(m_editor.getFont(m_fontFile).getTypefacePtr());
		return adjust(font);
	}

	bool UiObjectStyle::hasUsableTileSize() const
	{
		const auto usable = [](const int _v) { return _v > 0 && _v <= skinInput::g_maxGeometry; };
		return usable(m_tileSizeX) && usable(m_tileSizeY);
	}

	// Works on its own copy of the font. A text height of 0 keeps the incoming height, but bold
	// and italic are set either way, so they also clear flags the font already had.
	juce::Font UiObjectStyle::adjust(juce::Font _font) const
	{
		if (m_textHeight)
			_font.setHeight(static_cast<float>(m_textHeight));
		_font.setBold(m_bold);
		_font.setItalic(m_italic);
		return _font;
	}

	juce::Font UiObjectStyle::getTextButtonFont(juce::TextButton&, const int _buttonHeight)
	{
		if (auto f = getFont())
			return *f;
		// A button 20 high gets 12, while one 40 high would get 24 and is cut to 16; a text height
		// from the skin then replaces either.
		return adjust(juce::Font(juce::jmin(16.0f, static_cast<float>(_buttonHeight) * 0.6f)));
	}

	juce::Font UiObjectStyle::getComboBoxFont(juce::ComboBox& _box)
	{
		if (auto f = getFont())
			return *f;
		// A box 10 high gets 8.5, and at 20 the product of 17 is already cut to 16.
		return adjust(juce::Font(juce::jmin(16.0f, static_cast<float>(_box.getHeight()) * 0.85f)));
	}

	juce::Font UiObjectStyle::getLabelFont(juce::Label& _label)
	{
		if (auto f = getFont())
			return *f;
		return adjust(_label.getFont());
	}

	juce::Font UiObjectStyle::getPopupMenuFont()
	{
		// The pop-up font is twice the plain height
		juce::Font f(17.0f);
		f.setHeight(f.getHeight() * 2.0f);
		return f;
	}

	bool UiObjectStyle::shouldPopupMenuScaleWithTargetComponent(const juce::PopupMenu::Options&)
	{
		return true;
	}

	juce::PopupMenu::Options UiObjectStyle::getOptionsForComboBoxPopupMenu(juce::ComboBox& _box, juce::Label&)
	{
		// Item height 0: items take their ideal height from the pop-up font
		return juce::PopupMenu::Options()
			.withTargetComponent(&_box)
			.withItemThatMustBeVisible(_box.getSelectedId())
			.withInitiallySelectedItem(_box.getSelectedId())
			.withMinimumWidth(_box.getWidth())
			.withMaximumNumColumns(1)
			.withStandardItemHeight(0);
	}
}
