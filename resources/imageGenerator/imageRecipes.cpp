/*
 * Maps file names to paint functions and turns a recipe into pixels or PNG bytes. Callers get a
 * recipe by name or by index, then pass it to render or renderPng.
 */
#include "imageRecipes.h"

#include "overlayIcons.h"

#include <array>

namespace imageGenerator
{
	namespace
	{
		constexpr int g_overlayIconSize = 184;

		const std::array g_recipes{
			ImageRecipe{"lock.png", g_overlayIconSize, g_overlayIconSize, &drawLock},
			ImageRecipe{"link.png", g_overlayIconSize, g_overlayIconSize, &drawLink},
		};
	}

	const ImageRecipe* findRecipe(const std::string& _name)
	{
		for (const auto& r : g_recipes)
		{
			// Exact match, case included; the returned pointer stays valid because the table is
			// static.
			if (_name == r.name)
				return &r;
		}
		return nullptr;
	}

	size_t getRecipeCount()
	{
		return g_recipes.size();
	}

	const ImageRecipe& getRecipe(const size_t _index)
	{
		// Not range checked: _index must be below getRecipeCount().
		return g_recipes[_index];
	}

	juce::Image render(const ImageRecipe& _recipe)
	{
		// software pixels: the same on every machine, no display needed
		juce::Image image(juce::Image::ARGB, _recipe.width, _recipe.height, true, juce::SoftwareImageType());
		{
			juce::Graphics g(image);
			_recipe.draw(g, static_cast<float>(_recipe.width), static_cast<float>(_recipe.height));
		}
		return image;
	}

	juce::MemoryBlock renderPng(const ImageRecipe& _recipe)
	{
		juce::MemoryBlock png;
		juce::MemoryOutputStream out(png, false);
		juce::PNGImageFormat().writeImageToStream(render(_recipe), out);
		// Trims the block to the bytes written.
		out.flush();
		return png;
	}
}
