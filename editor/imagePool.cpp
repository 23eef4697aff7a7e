/*
 * Hands out overlay icons from three caches that build on each other: the tinted lookup asks for
 * the scaled image, which asks for the full-size one, which is decoded on first use. The returned
 * pointers refer to images the pool owns; they stay valid while it lives, since std::map does not
 * move its entries and nothing here removes them. A null from a lower level is passed up and not
 * cached.
 */
#include "editor/imagePool.h"

#include "qvOverlayIcons.h"

#include <cmath>

namespace jucePluginEditorLib
{
	juce::Image* ImagePool::getImage(const int _type)
	{
		if (auto it = m_images.find(_type); it != m_images.end())
			return &it->second;

		if (m_sources.empty())
		{
			m_sources[Link] = {overlayIcons::link_png, overlayIcons::link_pngSize};
			m_sources[Lock] = {overlayIcons::lock_png, overlayIcons::lock_pngSize};
		}

		const auto src = m_sources.find(_type);
		if (src == m_sources.end())
			return nullptr;

		auto image = juce::ImageFileFormat::loadFrom(src->second.first, static_cast<size_t>(src->second.second));
		// A failed decode is not stored, so the next request tries again.
		if (!image.isValid())
			return nullptr;
		return &(m_images[_type] = std::move(image));
	}

	juce::Image* ImagePool::getImage(const int _type, float _scale)
	{
		// Must come before the lookup: a NaN key would break the ordering of the map. NaN, 0 and
		// -1 all share the entry for 0.2.
		_scale = sanitizeScale(_scale);
		if (_scale >= 1.0f)
			return getImage(_type);

		auto& byScale = m_scaledImages[_type];
		if (auto it = byScale.find(_scale); it != byScale.end())
			return &it->second;

		const auto* full = getImage(_type);
		if (!full)
			return nullptr;

		return &(byScale[_scale] = scaleDown(*full, _scale));
	}

	juce::Image* ImagePool::getImage(const int _type, float _scale, const uint32_t _argb)
	{
		_scale = sanitizeScale(_scale);
		auto* scaled = getImage(_type, _scale);
		if (!scaled || _argb == White)
			return scaled;

		const auto key = std::make_tuple(_type, _scale, _argb);
		if (auto it = m_tintedImages.find(key); it != m_tintedImages.end())
			return &it->second;
		return &(m_tintedImages[key] = tint(*scaled, _argb));
	}

	juce::Image ImagePool::scaleDown(const juce::Image& _image, float _scale)
	{
		_scale = std::fmin(sanitizeScale(_scale), 1.0f);
		// nearest integer, a half to the even neighbour
		const int targetW = static_cast<int>(std::nearbyint(static_cast<float>(_image.getWidth()) * _scale));
		const int targetH = static_cast<int>(std::nearbyint(static_cast<float>(_image.getHeight()) * _scale));

		juce::Image current = _image;
		// a target of 0 stops at width 1: nothing smaller can be drawn
		while (targetW < current.getWidth() && current.getWidth() > 1)
		{
			// Less than one halving is left, so a single step reaches the target. With width 100
			// and scale 0.2 the target is 20: 100 and 50 are halved to 25, then 25 >> 1 = 12 is
			// below 20 and this step draws 25 down to 20.
			if ((current.getWidth() >> 1) < targetW)
			{
				juce::Image result(current.getFormat(), targetW, std::max(targetH, 1), current.getFormat() != juce::Image::RGB);
				juce::Graphics g(result);
				g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
				g.drawImageTransformed(current, juce::AffineTransform::scale(static_cast<float>(targetW) / static_cast<float>(current.getWidth()),
					static_cast<float>(targetH) / static_cast<float>(current.getHeight())));
				return result;
			}
			current = current.rescaled(std::max(current.getWidth() >> 1, 1), std::max(current.getHeight() >> 1, 1), juce::Graphics::mediumResamplingQuality);
		}
		return current;
	}

	juce::Image ImagePool::tint(const juce::Image& _image, const uint32_t _argb)
	{
		const juce::Colour c(_argb);
		// juce::Image shares its pixels between copies, so writing without a real copy would
		// recolour the cached scaled image.
		juce::Image out = _image.createCopy();
		const juce::Image::BitmapData data(out, juce::Image::BitmapData::readWrite);
		for (int y = 0; y < data.height; ++y)
		{
			for (int x = 0; x < data.width; ++x)
			{
				const auto p = data.getPixelColour(x, y);
				// Each channel is a product divided by 255, rounded down: 255 keeps the channel, 0
				// clears it, and 128 on 128 gives 16384 / 255 = 64.
				data.setPixelColour(x, y, juce::Colour::fromRGBA(
					static_cast<uint8_t>(p.getRed() * c.getRed() / 255),
					static_cast<uint8_t>(p.getGreen() * c.getGreen() / 255),
					static_cast<uint8_t>(p.getBlue() * c.getBlue() / 255),
					static_cast<uint8_t>(p.getAlpha() * c.getAlpha() / 255)));
			}
		}
		return out;
	}
}
