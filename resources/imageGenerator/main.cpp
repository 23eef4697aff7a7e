// Draws the named images into a folder: imageGenerator <output folder> <file name>...
// The build runs it for every image it embeds, so no generated image is kept in the repository.
#include "imageRecipes.h"

#include <cstdio>

int main(int _argc, char* _argv[])
{
	if (_argc < 3)
	{
		std::fprintf(stderr, "usage: %s <output folder> <image file name>...\n", _argv[0]);
		return 2;
	}

	const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(_argv[1])));
	if (!folder.createDirectory())
	{
		std::fprintf(stderr, "imageGenerator: cannot create folder %s\n", folder.getFullPathName().toRawUTF8());
		return 1;
	}

	int failures = 0;
	for (int i = 2; i < _argc; ++i)
	{
		const auto* recipe = imageGenerator::findRecipe(_argv[i]);
		if (!recipe)
		{
			std::fprintf(stderr, "imageGenerator: no image named %s\n", _argv[i]);
			++failures;
			continue;
		}
		const auto png = imageGenerator::renderPng(*recipe);
		const auto file = folder.getChildFile(recipe->name);
		if (!file.replaceWithData(png.getData(), png.getSize()))
		{
			std::fprintf(stderr, "imageGenerator: cannot write %s\n", file.getFullPathName().toRawUTF8());
			++failures;
		}
	}
	return failures ? 1 : 0;
}
