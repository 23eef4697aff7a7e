#pragma once

#include "plugin/controller.h"
#include "plugin/parameter.h"
#include "plugin/parameterBinding.h"
#include "plugin/tests/support/testProcessor.h"

#include "skin-ui/tests/support/fixtures.h"

#include <memory>
#include <string>

namespace jucePluginEditorLib::test
{
	// Parameters "A", "B", "C" (0 to 127, shown as their numbers, display names "Alpha", "Beta",
	// "Gamma"), the soft knob "K" moving whichever of nothing, A and C its selector "Sel" names, in
	// 16 parts; "D" shows the texts "abcde", "abc" and one of 50 characters; region "r" holds A and B. Written next to the test program for the fixture's life.
	class LiveDescriptions
	{
	public:
		LiveDescriptions();
		~LiveDescriptions();
		const std::string& fileName() const { return m_name; }

	private:
		std::string m_name;
		std::string m_path;
	};

	// A controller over those parameters, a binding, and a skin of 400 x 300 with the labels
	// "FocusedParameterName", "FocusedParameterValue", "FocusedParameterTooltip" (60 x 20, with
	// the given component properties), the knob "Knob" at (100, 50) of 40 x 40, the slider "Knob2"
	// at (200, 200), the text button "Btn" and the combo box "Box".
	class LiveFixture : public ::testing::Test
	{
	protected:
		explicit LiveFixture(const std::string& _tooltipProperties = {}, const std::string& _rootExtra = {}, const std::string& _moreChildren = {});
		~LiveFixture() override;

		pluginLib::Controller& controller() const { return processor->getController(); }
		pluginLib::Parameter* param(const char* _name, uint8_t _part) const { return controller().getParameter(_name, _part); }
		uint32_t index(const char* _name) const { return controller().getParameterIndexByName(_name); }
		genericUI::Editor& editor() const { return *skin->editor; }
		template<typename T> T& find(const std::string& _name) const { return *editor().findComponentT<T>(_name); }

		// a skin built anew with other tooltip properties or other root values
		void reloadSkin(const std::string& _tooltipProperties, const std::string& _rootExtra = {}, const std::string& _moreChildren = {});

		static std::string skinJson(const std::string& _tooltipProperties, const std::string& _rootExtra, const std::string& _moreChildren);

		juce::ScopedJuceInitialiser_GUI gui;
		pluginLib::test::NotificationRecorder notifications;
		LiveDescriptions descriptions;
		std::unique_ptr<pluginLib::test::TestProcessor> processor;
		std::unique_ptr<pluginLib::ParameterBinding> binding;
		std::unique_ptr<genericUI::test::Skin> skin;
	};
}
