/*
 * Owns the two conditions of the effects page; the constructor makes both or neither.
 */
#pragma once

#include <memory>

namespace genericUI
{
	class ConditionByParameterValues;
	class Editor;
}

namespace pluginLib
{
	class Controller;
}

namespace genericVirusUI
{
	class VirusEditor;

	// Shows the reverb or the delay controls of the effects page by "Delay/Reverb Mode"
	class FxPage
	{
	public:
		explicit FxPage(const VirusEditor& _editor);
		FxPage(const genericUI::Editor& _editor, pluginLib::Controller& _controller);
		// Defined in the source file, because unique_ptr needs the complete condition type to
		// delete it and here it is only declared.
		~FxPage();

		FxPage(const FxPage&) = delete;
		FxPage& operator=(const FxPage&) = delete;

		// Null when the mode parameter was not found; the page keeps ownership.
		genericUI::ConditionByParameterValues* getConditionReverb() const { return m_conditionReverb.get(); }
		genericUI::ConditionByParameterValues* getConditionDelay() const { return m_conditionDelay.get(); }

	private:
		std::unique_ptr<genericUI::ConditionByParameterValues> m_conditionReverb;
		std::unique_ptr<genericUI::ConditionByParameterValues> m_conditionDelay;
	};
}
