#pragma once

#include "imageRecipes.h"

#include <vector>

namespace imageGenerator
{
	// The 141 images of the built-in skin
	void addSkinRecipes(std::vector<ImageRecipe>& _recipes);
}
