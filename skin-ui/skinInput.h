#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Checks and readers for the untrusted parts of a skin: user skins are downloaded files, so every
// name, number and byte of them is taken as outside input.
namespace genericUI::skinInput
{
	// Deeper documents are refused before parsing: the JSON reader and the object tree recurse
	// once per level.
	constexpr size_t g_maxJsonDepth = 256;

	// Larger images are refused before decoding: the decoder allocates width x height x 4 bytes
	// from the header without a check.
	constexpr uint32_t g_maxImageSide = 8192;
	constexpr uint64_t g_maxImagePixels = 32ull * 1024 * 1024;

	// A name that stays inside its folder when appended to it: not empty, no '/', '\' or NUL, and
	// neither "." nor "..".
	bool isPlainFileName(const std::string& _name);

	// The deepest nesting of '[' and '{' outside strings (both quote kinds, with escapes), ending
	// the scan as soon as _limit is passed.
	size_t jsonNestingDepth(const char* _data, size_t _size, size_t _limit = g_maxJsonDepth);

	// False for PNG data whose header claims a side over g_maxImageSide or more than
	// g_maxImagePixels pixels. Data that is not PNG passes, its decoder has its own checks.
	bool isImageSizeAcceptable(const char* _data, size_t _size);

	// The leading decimal integer of a text as strtol reads it ("69.5" 69, "abc" 0), saturated to
	// the int range.
	int parseInt(const std::string& _text);

	// The leading decimal number of a text as strtod reads it.
	float parseFloat(const std::string& _text);

	// a + b in the int range, saturated.
	int saturatingAdd(int _a, int _b);

	// JUCE adds positions and sizes in int: what a skin places stays far from the int range
	constexpr int g_maxGeometry = 1 << 16;
	int clampGeometry(int _v);
}
