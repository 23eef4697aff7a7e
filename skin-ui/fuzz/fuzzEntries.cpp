// The skin's fuzz entries: texture bytes through the image decoder and font bytes through the font
// decoder, each drawn when it decodes, as a skin would draw it.
#include "base/fuzzEntry.h"

#include "skin-ui/fontDecoder.h"
#include "skin-ui/imageDecoder.h"
#include "skin-ui/skinInput.h"
#include "skin-ui/tests/support/fixtures.h"

#include <cstring>

namespace
{
	using baseLib::fuzz::require;

	// The static local makes this run once however often it is called. Each runner, and the image
	// seeds, call it before touching JUCE graphics.
	void initJuce()
	{
		// kept to the end of the process: JUCE's singletons go with its last initialiser
		static const auto* gui = new juce::ScopedJuceInitialiser_GUI();
		(void)gui;
	}

	// Copies the bytes, so the block passed in may be a temporary, as it is in skinImageSeeds.
	std::vector<uint8_t> bytesOf(const juce::MemoryBlock& _block)
	{
		const auto* d = static_cast<const uint8_t*>(_block.getData());
		return {d, d + _block.getSize()};
	}

	// Refused input is a normal outcome and ends the run; the checks below apply only to data that
	// decoded.
	void runSkinImage(const uint8_t* _data, const size_t _size)
	{
		initJuce();
		const auto* chars = reinterpret_cast<const char*>(_data);
		const auto drawable = genericUI::decodeImage(chars, _size);
		if (!drawable)
			return;

		// The size test comes first because memcmp reads bytes 1 to 3. Byte 0 is skipped, since in
		// a PNG signature it is not a letter.
		require(_size >= 4 && std::memcmp(chars + 1, "PNG", 3) == 0, "only PNG data decodes");
		const auto* image = dynamic_cast<const juce::DrawableImage*>(drawable.get());
		require(image && image->getImage().isValid(), "a decoded texture is an image");
		const auto& decoded = image->getImage();
		require(decoded.getWidth() <= static_cast<int>(genericUI::skinInput::g_maxImageSide) && decoded.getHeight() <= static_cast<int>(genericUI::skinInput::g_maxImageSide), "a decoded texture keeps the size bounds");

		// Stretching onto a 16 by 16 canvas draws the whole texture while the target stays small,
		// whatever size was decoded.
		juce::Image canvas(juce::Image::ARGB, 16, 16, true);
		juce::Graphics g(canvas);
		drawable->drawWithin(g, canvas.getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
	}

	std::vector<std::vector<uint8_t>> skinImageSeeds()
	{
		initJuce();
		using namespace genericUI::test;
		// Juce::Image::RGB has no alpha channel, which gives the seeds a picture of that kind.
		juce::Image rgb(juce::Image::RGB, 9, 7, true);
		juce::Graphics(rgb).fillAll(juce::Colour(0xff123456));
		return {bytesOf(toPng(makeKnobStrip(8, 8, 4))), bytesOf(toPng(makeButtonStrip(6, 4, 2, true))), bytesOf(toPng(makeFlatImage(3, 3, juce::Colours::green))), bytesOf(toPng(rgb))};
	}

	void runSkinFont(const uint8_t* _data, const size_t _size)
	{
		initJuce();
		const auto typeface = genericUI::decodeFont(reinterpret_cast<const char*>(_data), _size);
		if (!typeface)
			return;

		const juce::Font font(typeface);
		juce::Image canvas(juce::Image::ARGB, 64, 16, true);
		juce::Graphics g(canvas);
		// The height is set explicitly so that the text suits the 16 pixel high canvas.
		g.setFont(font.withHeight(12.0f));
		g.drawText("8.8 Ab", canvas.getBounds(), juce::Justification::centred);
	}

	std::vector<std::vector<uint8_t>> skinFontSeeds()
	{
		// Held in a local so that begin and end come from the same container.
		const auto font = genericUI::test::testFontBytes();
		return {{font.begin(), font.end()}};
	}

	// Each row joins a name to its runner and its seed function; findEntry searches this table, so
	// a new entry has to be added here to be found.
	const baseLib::fuzz::Entry g_entries[] = {
		{"SkinImage", &runSkinImage, &skinImageSeeds},
		{"SkinFont", &runSkinFont, &skinFontSeeds},
	};
}

namespace baseLib::fuzz
{
	const Entry* findEntry(const std::string& _name)
	{
		return findEntryIn(g_entries, _name);
	}
}
