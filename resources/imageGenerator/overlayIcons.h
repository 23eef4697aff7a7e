/*
 * Declares two icon painters that scale with the smaller image side.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace imageGenerator
{
	void drawLock(juce::Graphics& _g, float _width, float _height);
	void drawLink(juce::Graphics& _g, float _width, float _height);
}
