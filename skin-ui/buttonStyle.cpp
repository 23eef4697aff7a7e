/*
 * Turns a skin object's button properties into the eight state images, toggle settings and
 * clickable area of a JUCE button. The work has two steps: apply reads the properties and cuts the
 * tiles from the texture, then applyTo hands the results to a button. The style owns the drawables
 * it creates, and the image pointers refer either to these or to the texture itself.
 */
#include "buttonStyle.h"

#include "button.h"
#include "skinInput.h"
#include "uiObject.h"

#include <algorithm>
#include <map>

namespace genericUI
{
	namespace
	{
		// The order matches the arguments of setImages in applyTo: normal, over, down and
		// disabled, then the same four for the on state.
		constexpr std::array<const char*, ButtonStyle::g_imageCount> g_imageKeys{
			"normalImage", "overImage", "downImage", "disabledImage",
			"normalImageOn", "overImageOn", "downImageOn", "disabledImageOn"};

		// A negative right or bottom hit offset moves that edge inwards; -INT_MIN saturates
		int inwardInset(const int _offset)
		{
			// For -5 this is 4 + 1 = 5. Adding 1 before negating keeps INT_MIN in range.
			return _offset < 0 ? skinInput::saturatingAdd(-(_offset + 1), 1) : 0;
		}
	}

	void ButtonStyle::apply(Editor& _editor, const UiObject& _object)
	{
		UiObjectStyle::apply(_editor, _object);

		m_isToggle = _object.getPropertyInt("isToggle") != 0;
		m_radioGroupId = _object.getPropertyInt("radioGroupId");

		// Cleared together, because the pointers may refer to the drawables released on the next
		// line.
		m_images.fill(nullptr);
		m_createdDrawables.clear();

		// Without a usable tile size there is no tile to cut
		if (!m_texture || !hasUsableTileSize())
			return;

		const int textureHeight = m_texture->getHeight();
		// A tile taller than half the texture leaves no room for a second one below it, so the
		// tiles must lie in a row. A tile height of 32 means a row in a texture 32 high and a
		// column in one 4096 high.
		const bool sideBySide = m_tileSizeY > textureHeight / 2;

		const int width = _object.getPropertyInt("width");
		const int height = _object.getPropertyInt("height");
		const bool scaled = width && height && (width != m_tileSizeX || height != m_tileSizeY);
		const float scaleX = static_cast<float>(width) / static_cast<float>(m_tileSizeX);
		const float scaleY = static_cast<float>(height) / static_cast<float>(m_tileSizeY);

		std::map<int, juce::Drawable*> byIndex;

		for (size_t i = 0; i < g_imageKeys.size(); ++i)
		{
			const int index = _object.getPropertyInt(g_imageKeys[i], -1);
			if (index < 0)
				continue;

			// States with the same index share one drawable, so the texture is copied at most once
			// per tile.
			if (auto it = byIndex.find(index); it != byIndex.end())
			{
				m_images[i] = it->second;
				continue;
			}

			juce::Drawable* image = m_texture;

			if (scaled || index > 0)
			{
				// A tile that starts past the geometry limit starts past any texture too: it shows
				// nothing either way, and the offset stays placeable
				const float offset = std::min(static_cast<float>(index) * static_cast<float>(sideBySide ? m_tileSizeX : m_tileSizeY), static_cast<float>(skinInput::g_maxGeometry));
				// Tile 5 of a column with 32 pixel tiles moves up by 160. The scaling comes after
				// the shift, so the shift is scaled with the picture.
				auto transform = sideBySide ? juce::AffineTransform::translation(-offset, 0.0f) : juce::AffineTransform::translation(0.0f, -offset);
				if (scaled)
					transform = transform.scaled(scaleX, scaleY);

				auto copy = m_texture->createCopy();
				copy->setTransform(transform);
				image = copy.get();
				m_createdDrawables.push_back(std::move(copy));
			}

			byIndex.emplace(index, image);
			m_images[i] = image;
		}
	}

	void ButtonStyle::applyTo(juce::DrawableButton& _button) const
	{
		_button.setColour(juce::DrawableButton::backgroundColourId, juce::Colour(0));
		_button.setColour(juce::DrawableButton::backgroundOnColourId, juce::Colour(0));
		_button.setClickingTogglesState(m_isToggle);
		if (m_radioGroupId)
			_button.setRadioGroupId(m_radioGroupId);

		_button.setImages(m_images[0], m_images[1], m_images[2], m_images[3], m_images[4], m_images[5], m_images[6], m_images[7]);

		auto* skinButton = dynamic_cast<Button<juce::DrawableButton>*>(&_button);
		if (!skinButton)
			return;

		// A positive offset enlarges the button, while a negative one becomes an inset below. The
		// button needs its skin size beforehand, and another call would add the offset again.
		const int w = m_hitOffsetR > 0 ? skinInput::saturatingAdd(_button.getWidth(), m_hitOffsetR) : _button.getWidth();
		const int h = m_hitOffsetB > 0 ? skinInput::saturatingAdd(_button.getHeight(), m_hitOffsetB) : _button.getHeight();
		_button.setSize(skinInput::clampGeometry(w), skinInput::clampGeometry(h));

		skinButton->setHitAreaInsets(std::max(m_hitOffsetL, 0), std::max(m_hitOffsetT, 0), inwardInset(m_hitOffsetR), inwardInset(m_hitOffsetB));
	}
}
