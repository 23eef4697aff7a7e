#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace genericUI
{
	// The typeface of a font file's bytes, nullptr when FreeType cannot use them.
	//
	// JUCE 7.0.5 keeps a face that FreeType refused and reads through it (a null pointer), and reads
	// the first character map of a face that has none, so the bytes are checked here first.
	juce::Typeface::Ptr decodeFont(const char* _data, size_t _size);
}
