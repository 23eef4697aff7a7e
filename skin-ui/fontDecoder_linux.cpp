/*
 * Opens the font bytes with FreeType as a trial and hands them to JUCE only when the face proves
 * usable.
 */
#include "fontDecoder.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace genericUI
{
	namespace
	{
		bool isUsableFace(const char* _data, const size_t _size)
		{
			FT_Library library = nullptr;
			if (FT_Init_FreeType(&library) != 0)
				return false;

			FT_Face face = nullptr;
			bool usable = false;
			// FreeType reads from the caller's memory without copying it, so _data must stay valid
			// until the face is released.
			if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(_data), static_cast<FT_Long>(_size), 0, &face) == 0)
			{
				// JUCE divides by the face's height and falls back to its first character map
				usable = face->num_charmaps > 0 && face->charmaps && face->ascender != face->descender;
				// A face belongs to its library and therefore goes first.
				FT_Done_Face(face);
			}
			FT_Done_FreeType(library);
			return usable;
		}
	}

	juce::Typeface::Ptr decodeFont(const char* _data, const size_t _size)
	{
		if (!isUsableFace(_data, _size))
			return nullptr;
		return juce::Typeface::createSystemTypefaceFor(_data, _size);
	}
}
