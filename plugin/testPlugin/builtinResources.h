#pragma once

#include "plugin/processor.h"

namespace pluginLib::testPlugin
{
	// The files of resources/ the plug-in carries inside itself, found by their file name
	Processor::BinaryDataRef builtinResources();
}
