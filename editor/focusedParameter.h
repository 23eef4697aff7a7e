#pragma once

#include "plugin/listenerList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <string>

namespace genericUI
{
	class Editor;
}

namespace pluginLib
{
	class Controller;
	class Parameter;
	class ParameterBinding;
}

namespace jucePluginEditorLib
{
	// The small value label under a knob ("FocusedParameterTooltip"): placed, sized to its text and
	// kept inside the editor.
	class FocusedParameterTooltip
	{
	public:
		static constexpr int DefaultDisplayTime = 1500;

		FocusedParameterTooltip(juce::Label* _label, const genericUI::Editor& _editor);

		bool isValid() const { return m_label != nullptr; }
		// "displayTime" of the label; 0 when missing or below 1
		int getDisplayTime() const;
		void setVisible(bool _visible) const;
		// Shows the text under a slider that is showing; hides the label for any other component
		void setTooltip(const juce::Component* _component, const juce::String& _text) const;

	private:
		juce::Label* const m_label;
		const int m_defaultWidth;
		const genericUI::Editor& m_editor;
	};

	// Shows which parameter the user touches and its value: the display name in
	// "FocusedParameterName", the value in "FocusedParameterValue" and under the knob. A hover or a
	// change from the user interface outranks one from the device or the host, which outranks the
	// rest; a patch received whole and changes made on behalf of other parameters never show.
	class FocusedParameter : public juce::Timer
	{
	public:
		enum Priority
		{
			None = 0,
			Other = 1,
			DeviceOrHost = 2,
			User = 3,
		};

		FocusedParameter(const pluginLib::Controller& _controller, const pluginLib::ParameterBinding& _binding, const genericUI::Editor& _editor);
		~FocusedParameter() override;

		FocusedParameter(const FocusedParameter&) = delete;
		FocusedParameter& operator=(const FocusedParameter&) = delete;

		void onMouseEnter(const juce::MouseEvent& _event);
		void updateByComponent(juce::Component* _component, int _priority);
		void updateParameter(const juce::Component* _component, const pluginLib::Parameter* _parameter, int _priority);
		const pluginLib::Parameter* resolveParameter(const juce::Component* _component) const;

		int getPriority() const { return m_priority; }
		size_t getSubscriptionCount() const { return m_listeners.size(); }
		const FocusedParameterTooltip& getTooltip() const { return *m_tooltip; }

		// the priority that a value change of this origin shows with, None when it is not shown
		static int priorityForOrigin(int _origin);

		void timerCallback() override;

	protected:
		virtual void updateLabels(const std::string& _name, const std::string& _value) const;

	private:
		void onParameterChanged(const pluginLib::Parameter* _parameter);

		const pluginLib::ParameterBinding& m_binding;
		const pluginLib::Controller& m_controller;
		juce::Label* m_nameLabel = nullptr;
		juce::Label* m_valueLabel = nullptr;
		std::unique_ptr<FocusedParameterTooltip> m_tooltip;
		std::map<const pluginLib::Parameter*, pluginLib::ParameterListener<pluginLib::Parameter*>> m_listeners;
		int m_priority = None;
	};
}
