/*
 * Lists five pages and their five buttons in matching order, then runs create on the editor.
 */
#include "product-editor/tabs.h"

#include "product-editor/virusEditor.h"

namespace genericVirusUI
{
	Tabs::Tabs(const VirusEditor& _editor)
		: TabGroup("pages", {"page_osc", "page_lfo", "page_fx", "page_arp", "page_presets"}, {"TabOsc", "TabLfo", "TabEffects", "TabArp", "Presets"})
	{
		create(_editor);
	}
}
