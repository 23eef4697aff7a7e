#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>
#include <string>

namespace genericUI
{
	class Editor;
	class UiObject;

	// Base of every style: the look-and-feel of one control and the holder of the visual settings
	// its skin object gives (texture, text, colours, font, alignment, offsets, URL).
	class UiObjectStyle : public juce::LookAndFeel_V4
	{
	public:
		explicit UiObjectStyle(Editor& _editor);

		// Reads the style keys of the object; may run again on an existing style.
		virtual void apply(Editor& _editor, const UiObject& _object);

		// "RRGGBB" or "RRGGBBAA", either case; any other text leaves the colour unchanged and
		// gives false.
		static bool parseColor(juce::Colour& _target, const std::string& _text);

		// The loaded "fontFile" with the text height and the bold and italic flags; none without a
		// font file. Throws when the editor has not loaded that font.
		std::optional<juce::Font> getFont() const;

		int getTileSizeX() const { return m_tileSizeX; }
		int getTileSizeY() const { return m_tileSizeY; }
		juce::Drawable* getTexture() const { return m_texture; }
		const std::string& getFontFile() const { return m_fontFile; }
		const std::string& getFontName() const { return m_fontName; }
		int getTextHeight() const { return m_textHeight; }
		const std::string& getText() const { return m_text; }
		juce::Colour getColor() const { return m_color; }
		juce::Colour getBgColor() const { return m_bgColor; }
		juce::Colour getLinesColor() const { return m_linesColor; }
		juce::Colour getSelectedItemBgColor() const { return m_selectedItemBgColor; }
		juce::Colour getOutlineColor() const { return m_outlineColor; }
		juce::Justification getAlign() const { return juce::Justification(m_align); }
		int getAlignFlags() const { return m_align; }
		bool getBold() const { return m_bold; }
		bool getItalic() const { return m_italic; }
		int getOffsetL() const { return m_offsetL; }
		int getOffsetT() const { return m_offsetT; }
		int getOffsetR() const { return m_offsetR; }
		int getOffsetB() const { return m_offsetB; }
		const std::string& getUrl() const { return m_url; }
		int getHitOffsetL() const { return m_hitOffsetL; }
		int getHitOffsetT() const { return m_hitOffsetT; }
		int getHitOffsetR() const { return m_hitOffsetR; }
		int getHitOffsetB() const { return m_hitOffsetB; }

		juce::Font getTextButtonFont(juce::TextButton& _button, int _buttonHeight) override;
		juce::Font getComboBoxFont(juce::ComboBox& _box) override;
		juce::Font getLabelFont(juce::Label& _label) override;
		juce::Font getPopupMenuFont() override;
		bool shouldPopupMenuScaleWithTargetComponent(const juce::PopupMenu::Options& _options) override;
		juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox& _box, juce::Label& _label) override;

		// Tiles of 0 or less cut nothing; tiles beyond the geometry limit would scale the texture
		// past what the rasteriser can place
		bool hasUsableTileSize() const;

	protected:
		// The text height and the bold and italic flags applied to a font
		juce::Font adjust(juce::Font _font) const;

		Editor& m_editor;

		int m_tileSizeX = 0;
		int m_tileSizeY = 0;
		juce::Drawable* m_texture = nullptr;
		std::string m_fontFile;
		std::string m_fontName;
		int m_textHeight = 0;
		std::string m_text;
		juce::Colour m_color = juce::Colour(0xffffffff);
		juce::Colour m_bgColor = juce::Colour(0);
		juce::Colour m_linesColor = juce::Colour(0);
		juce::Colour m_selectedItemBgColor = juce::Colour(0);
		juce::Colour m_outlineColor = juce::Colour(0);
		int m_align = 0;
		bool m_bold = false;
		bool m_italic = false;
		int m_offsetL = 1;
		int m_offsetT = 1;
		int m_offsetR = -30;
		int m_offsetB = -2;
		std::string m_url;
		int m_hitOffsetL = 0;
		int m_hitOffsetT = 0;
		int m_hitOffsetR = 0;
		int m_hitOffsetB = 0;
	};

	// A colour whose 32-bit value is 0 counts as not set
	inline bool isColourSet(const juce::Colour _c) { return _c.getARGB() != 0; }
}
