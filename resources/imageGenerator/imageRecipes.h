#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <string>

namespace imageGenerator
{
	// One image the build draws: its file name, its size and the function that paints it into a
	// cleared ARGB image of that size
	struct ImageRecipe
	{
		const char* name;
		int width;
		int height;
		void (*draw)(juce::Graphics& _g, float _width, float _height);
	};

	// Every image the generator knows, in no particular order; add a row to add an image
	const ImageRecipe* findRecipe(const std::string& _name);
	size_t getRecipeCount();
	const ImageRecipe& getRecipe(size_t _index);

	// The image painted from its recipe; the same pixels on every run
	juce::Image render(const ImageRecipe& _recipe);
	// Its PNG bytes (JUCE's writer stores no time or text chunks, so these are stable too)
	juce::MemoryBlock renderPng(const ImageRecipe& _recipe);
}
