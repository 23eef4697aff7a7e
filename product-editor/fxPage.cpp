/*
 * Builds two conditions on the value of one parameter of part 0, one for the reverb container and
 * one for the delay container. Their value sets do not overlap, so a value from 0 to 26 matches
 * exactly one of them.
 */
#include "product-editor/fxPage.h"

#include "product-editor/virusEditor.h"

#include "product/virusController.h"

#include "plugin/parameter.h"

#include "skin-ui/condition.h"

#include <set>

namespace genericVirusUI
{
	namespace
	{
		// Everything from 0 to 26 except the reverb values: 0, 1 and 5 to 26. A change here needs
		// the matching change in the reverb set {2, 3, 4}.
		std::set<uint8_t> delayValues()
		{
			std::set<uint8_t> values;
			for (uint8_t v = 0; v <= 26; ++v)
			{
				if (v < 2 || v > 4)
					values.insert(v);
			}
			return values;
		}
	}

	FxPage::FxPage(const VirusEditor& _editor) : FxPage(_editor, _editor.getController())
	{
	}

	FxPage::FxPage(const genericUI::Editor& _editor, pluginLib::Controller& _controller)
	{
		auto& controller = _controller;
		const auto index = controller.getParameterDescriptions().getIndexByName("Delay/Reverb Mode");
		// Without the parameter both conditions stay null.
		if (!index)
			return;
		auto* param = controller.getParameter(*index, 0);
		if (!param)
			return;

		auto* reverb = _editor.findComponent("ContainerReverb", true);
		auto* delay = _editor.findComponent("ContainerDelay", true);

		auto* value = &param->getValueObject();
		m_conditionReverb = std::make_unique<genericUI::ConditionByParameterValues>(*reverb, value, 0, std::set<uint8_t>{2, 3, 4});
		m_conditionDelay = std::make_unique<genericUI::ConditionByParameterValues>(*delay, value, 0, delayValues());
	}

	FxPage::~FxPage() = default;
}
