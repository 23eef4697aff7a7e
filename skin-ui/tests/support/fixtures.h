#pragma once

#include "fakeEditorInterface.h"

#include "skin-ui/editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace genericUI::test
{
	// Frame i of a knob strip, tile i of a button strip: a flat colour whose red channel names i
	juce::Colour frameColour(int _index);
	// The index a probed colour names, -1 when it names none
	int frameIndexOf(juce::Colour _colour);

	juce::MemoryBlock toPng(const juce::Image& _image);

	// _frames tiles of _tileW x _tileH stacked vertically
	juce::Image makeKnobStrip(int _tileW, int _tileH, int _frames);
	// _tiles tiles side by side (_sideBySide) or stacked
	juce::Image makeButtonStrip(int _tileW, int _tileH, int _tiles, bool _sideBySide);
	juce::Image makeFlatImage(int _w, int _h, juce::Colour _colour);

	// The bytes of the fonts-dseg TTF that the build copies for the tests
	std::string testFontBytes();

	// The whole component painted into an image at a scale
	juce::Image render(juce::Component& _component, float _scale = 1.0f);

	// Any test that touches JUCE's GUI classes derives from this
	class GuiTest : public ::testing::Test
	{
	protected:
		juce::ScopedJuceInitialiser_GUI m_gui;
	};

	// A fake interface with one document and an editor over it
	struct Skin
	{
		FakeEditorInterface iface;
		std::unique_ptr<Editor> editor;

		explicit Skin(const std::string& _json, const std::string& _name = "skin.json");

		// create(); the failure text or empty
		std::string load(const std::string& _name = "skin.json");
	};

	// A root object of 400 x 300 around the given children (JSON texts joined by commas)
	std::string rootWith(const std::string& _children, const std::string& _rootExtra = {});

	// A synthesised mouse event on a component; the main mouse source carries it
	juce::MouseEvent mouseEvent(juce::Component& _target, juce::Point<float> _position, juce::ModifierKeys _mods, bool _dragged = false);

	// Texts joined by appending (GCC 12 warns falsely about literal + std::string chains)
	template<typename... T> std::string str(const T&... _parts)
	{
		std::string s;
		((s += _parts), ...);
		return s;
	}

	// The message of what _f throws, empty when it does not throw
	template<typename F> std::string errorOf(F&& _f)
	{
		try
		{
			_f();
		}
		catch (const std::exception& e)
		{
			return e.what();
		}
		return {};
	}
}
