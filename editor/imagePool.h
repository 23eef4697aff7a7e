#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

namespace jucePluginEditorLib
{
	// The parameter overlays' built-in icons, decoded once and scaled down once per scale; tinted
	// copies are kept per colour as well.
	class ImagePool
	{
	public:
		enum Type
		{
			Lock = 0,
			Link = 1,
		};

		static constexpr uint32_t White = 0xffffffff;
		// what a scale that is not a finite number above 0 counts as
		static constexpr float DefaultScale = 0.2f;

		static float sanitizeScale(float _scale) { return std::isfinite(_scale) && _scale > 0.0f ? _scale : DefaultScale; }

		// the full-size image, or null
		juce::Image* getImage(int _type);
		// the image at that scale (the full-size one from 1 on), or null
		juce::Image* getImage(int _type, float _scale);
		// the scaled image with each pixel multiplied by an ARGB colour; opaque white gives the
		// scaled image itself
		juce::Image* getImage(int _type, float _scale, uint32_t _argb);

		// the scaling: halving with medium quality while the target is at most half the current
		// size, then one high-quality step to the target
		static juce::Image scaleDown(const juce::Image& _image, float _scale);
		static juce::Image tint(const juce::Image& _image, uint32_t _argb);

	private:
		std::map<int, std::pair<const char*, int>> m_sources;
		std::map<int, juce::Image> m_images;
		std::map<int, std::map<float, juce::Image>> m_scaledImages;
		std::map<std::tuple<int, float, uint32_t>, juce::Image> m_tintedImages;
	};
}
