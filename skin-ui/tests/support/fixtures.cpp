/*
 * Builds what the tests feed into a skin and reads back what it paints: colour-coded images, PNG
 * bytes, JSON roots, mouse events and rendered snapshots. The strip makers colour each tile with
 * frameColour(), and frameIndexOf() turns a pixel of a rendered image back into that tile's index.
 */
#include "fixtures.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace genericUI::test
{
	juce::Colour frameColour(const int _index)
	{
		// Indices 0 to 12 fit the channels: index 12 gives red 250 and blue 10, while 13 would
		// wrap around.
		return juce::Colour::fromRGB(static_cast<uint8_t>(10 + 20 * _index), 128, static_cast<uint8_t>(250 - 20 * _index));
	}

	int frameIndexOf(const juce::Colour _colour)
	{
		// Allow a little blending at tile edges
		const int r = _colour.getRed() - 10;
		// Rounds to the nearest step of 20: red 91 gives 81, then (81 + 10) / 20 = 4, which is 1
		// off and accepted. Black gives -10 and is rejected, and so is white, 5 away from step 12.
		const int nearest = (r + 10) / 20;
		if (r < -2 || std::abs(r - nearest * 20) > 2)
			return -1;
		return nearest;
	}

	juce::MemoryBlock toPng(const juce::Image& _image)
	{
		juce::MemoryOutputStream out;
		juce::PNGImageFormat png;
		png.writeImageToStream(_image, out);
		return out.getMemoryBlock();
	}

	juce::Image makeKnobStrip(const int _tileW, const int _tileH, const int _frames)
	{
		juce::Image image(juce::Image::ARGB, _tileW, _tileH * _frames, true);
		juce::Graphics g(image);
		for (int i = 0; i < _frames; ++i)
		{
			g.setColour(frameColour(i));
			g.fillRect(0, i * _tileH, _tileW, _tileH);
		}
		return image;
	}

	juce::Image makeButtonStrip(const int _tileW, const int _tileH, const int _tiles, const bool _sideBySide)
	{
		juce::Image image(juce::Image::ARGB, _sideBySide ? _tileW * _tiles : _tileW, _sideBySide ? _tileH : _tileH * _tiles, true);
		juce::Graphics g(image);
		for (int i = 0; i < _tiles; ++i)
		{
			g.setColour(frameColour(i));
			if (_sideBySide)
				g.fillRect(i * _tileW, 0, _tileW, _tileH);
			else
				g.fillRect(0, i * _tileH, _tileW, _tileH);
		}
		return image;
	}

	juce::Image makeFlatImage(const int _w, const int _h, const juce::Colour _colour)
	{
		juce::Image image(juce::Image::ARGB, _w, _h, true);
		juce::Graphics g(image);
		g.fillAll(_colour);
		return image;
	}

	std::string testFontBytes()
	{
		// If the font cannot be opened, the result is an empty string and no error is raised.
		std::ifstream in(QV_SKIN_TEST_FONT, std::ios::binary);
		std::stringstream ss;
		ss << in.rdbuf();
		return ss.str();
	}

	juce::Image render(juce::Component& _component, const float _scale)
	{
		const int w = juce::roundToInt(static_cast<float>(_component.getWidth()) * _scale);
		const int h = juce::roundToInt(static_cast<float>(_component.getHeight()) * _scale);
		// An image needs at least one pixel each way, so an empty component still yields a usable
		// one. The software type keeps the pixels in memory, where tests can read them.
		juce::Image image(juce::Image::ARGB, std::max(w, 1), std::max(h, 1), true, juce::SoftwareImageType());
		juce::Graphics g(image);
		g.addTransform(juce::AffineTransform::scale(_scale));
		// The true makes painting ignore the component's own alpha level.
		_component.paintEntireComponent(g, true);
		return image;
	}

	Skin::Skin(const std::string& _json, const std::string& _name)
	{
		// The document must be in place before load() asks for it; constructing the editor here
		// does not create anything from it yet.
		iface.addFile(_name, _json);
		editor = std::make_unique<Editor>(iface);
	}

	std::string Skin::load(const std::string& _name)
	{
		return errorOf([&] { editor->create(_name); });
	}

	std::string rootWith(const std::string& _children, const std::string& _rootExtra)
	{
		// _rootExtra is pasted in behind the root object, so it must start with a comma when it is
		// not empty.
		return str(R"({"name":"Root","root":{"x":"0","y":"0","width":"400","height":"300"})", _rootExtra, R"(,"children":[)", _children, "]}");
	}

	juce::MouseEvent mouseEvent(juce::Component& _target, const juce::Point<float> _position, const juce::ModifierKeys _mods, const bool _dragged)
	{
		const auto now = juce::Time::getCurrentTime();
		// The press position equals the event position, so a handler sees movement only by
		// comparing with an earlier event, not from this one alone.
		return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), _position, _mods,
		                        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
		                        juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
		                        &_target, &_target, now, _position, now, 1, _dragged);
	}
}
