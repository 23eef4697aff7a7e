#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace genericUI
{
	class Editor;

	// While the user drags the source slider, the destination moves by the same amount (in the
	// source's units), as long as the condition button is on or there is none.
	class ControllerLink : juce::Slider::Listener, juce::ComponentListener
	{
	public:
		static constexpr double g_minDelta = 0.0001;

		ControllerLink(std::string _source, std::string _dest, std::string _condition);
		~ControllerLink() override;

		ControllerLink(const ControllerLink&) = delete;
		ControllerLink& operator=(const ControllerLink&) = delete;

		void create(const Editor& _editor);
		void create(juce::Slider* _source, juce::Slider* _dest, juce::Button* _condition);

		const std::string& getSourceName() const { return m_sourceName; }
		const std::string& getDestName() const { return m_destName; }
		const std::string& getConditionName() const { return m_conditionName; }

		juce::Slider* getSource() const { return m_source; }
		juce::Slider* getDest() const { return m_dest; }
		juce::Button* getConditionButton() const { return m_condition; }

	private:
		void sliderValueChanged(juce::Slider* _slider) override;
		void sliderDragStarted(juce::Slider* _slider) override;
		void sliderDragEnded(juce::Slider* _slider) override;
		void componentBeingDeleted(juce::Component& _component) override;

		const std::string m_sourceName;
		const std::string m_destName;
		const std::string m_conditionName;

		juce::Slider* m_source = nullptr;
		juce::Slider* m_dest = nullptr;
		juce::Button* m_condition = nullptr;

		double m_lastSourceValue = 0.0;
		bool m_sourceIsBeingDragged = false;
	};
}
