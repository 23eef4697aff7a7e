#include "imageDecoder.h"

#include "skinInput.h"

#include <png.h>

#include <cstring>

namespace genericUI
{
	namespace
	{
		bool looksLikePng(const char* _data, const size_t _size)
		{
			// As JUCE picks its PNG reader: "PNG" after any first byte
			return _size >= 4 && std::memcmp(_data + 1, "PNG", 3) == 0;
		}

		juce::Image decodePng(const char* _data, const size_t _size)
		{
			png_image png;
			std::memset(&png, 0, sizeof(png));
			png.version = PNG_IMAGE_VERSION;

			if (!png_image_begin_read_from_memory(&png, _data, _size))
				return {};

			const uint64_t pixels = uint64_t(png.width) * png.height;
			if (png.width == 0 || png.height == 0 || png.width > skinInput::g_maxImageSide || png.height > skinInput::g_maxImageSide || pixels > skinInput::g_maxImagePixels)
			{
				png_image_free(&png);
				return {};
			}

			// ARGB in memory is B, G, R, A on this platform
			png.format = PNG_FORMAT_BGRA;

			juce::Image image(juce::Image::ARGB, static_cast<int>(png.width), static_cast<int>(png.height), false, juce::SoftwareImageType());
			{
				const juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::writeOnly);
				if (!png_image_finish_read(&png, nullptr, bitmap.data, bitmap.lineStride, nullptr))
				{
					png_image_free(&png);
					return {};
				}

				for (int y = 0; y < bitmap.height; ++y)
				{
					auto* pixel = reinterpret_cast<juce::PixelARGB*>(bitmap.getLinePointer(y));
					for (int x = 0; x < bitmap.width; ++x, ++pixel)
						pixel->premultiply();
				}
			}
			png_image_free(&png);
			return image;
		}
	}

	std::unique_ptr<juce::Drawable> decodeImage(const char* _data, const size_t _size)
	{
		if (!skinInput::isImageSizeAcceptable(_data, _size))
			return {};

		// Skins are made of PNG images; JUCE's other decoders (JPEG, GIF, SVG) crash or over-read on
		// damaged data and never see skin bytes
		if (!looksLikePng(_data, _size))
			return {};

		auto image = decodePng(_data, _size);
		if (!image.isValid())
			return {};
		return std::make_unique<juce::DrawableImage>(image);
	}
}
