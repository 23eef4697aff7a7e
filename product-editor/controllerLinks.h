#pragma once

#include <memory>
#include <vector>

namespace juce
{
	class Button;
	class Slider;
}

namespace genericUI
{
	class ControllerLink;
}

namespace genericVirusUI
{
	class VirusEditor;

	// The slider pairs of a skin that declares no controller links: LFO pitch, envelope and
	// filter velocity, vocoder; each pair moves together both ways while its button is on.
	class ControllerLinks
	{
	public:
		explicit ControllerLinks(const VirusEditor& _editor);
		~ControllerLinks();

		ControllerLinks(const ControllerLinks&) = delete;
		ControllerLinks& operator=(const ControllerLinks&) = delete;

		void link(juce::Slider* _a, juce::Slider* _b, juce::Button* _condition);

		const std::vector<std::unique_ptr<genericUI::ControllerLink>>& getLinks() const { return m_links; }

	private:
		std::vector<std::unique_ptr<genericUI::ControllerLink>> m_links;
	};
}
