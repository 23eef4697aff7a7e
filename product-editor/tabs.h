#pragma once

#include "skin-ui/tabGroup.h"

namespace genericVirusUI
{
	class VirusEditor;

	// The five pages of a skin that declares no tab group, each switched by its button
	class Tabs : public genericUI::TabGroup
	{
	public:
		explicit Tabs(const VirusEditor& _editor);
	};
}
