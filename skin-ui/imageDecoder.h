#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <memory>

namespace genericUI
{
	// The drawable of a PNG file's bytes, nullptr when they are no PNG image or too large.
	//
	// PNG data is decoded here with libpng's memory reader: JUCE 7.0.5's own PNG reader, built on
	// the system's libpng, returns from its error callback into a finished setjmp frame, so any
	// damaged PNG ends the process. Other formats are refused: JUCE's JPEG, GIF and SVG readers
	// crash or read out of bounds on damaged data.
	std::unique_ptr<juce::Drawable> decodeImage(const char* _data, size_t _size);
}
