#include "product-editor/controllerLinks.h"

#include "product-editor/virusEditor.h"

#include "skin-ui/controllerLink.h"

namespace genericVirusUI
{
	namespace
	{
		template<typename T> std::vector<T*> collect(const VirusEditor& _editor, const std::string& _name)
		{
			std::vector<T*> result;
			for (auto* c : _editor.findComponents(_name))
			{
				if (auto* t = dynamic_cast<T*>(c))
					result.push_back(t);
			}
			return result;
		}
	}

	ControllerLinks::ControllerLinks(const VirusEditor& _editor)
	{
		const auto pitch1 = collect<juce::Slider>(_editor, "LfoOsc1Pitch");
		const auto pitch2 = collect<juce::Slider>(_editor, "LfoOsc2Pitch");
		auto pitchLinks = collect<juce::Button>(_editor, "Lfo1Link");
		if (pitchLinks.empty())
			pitchLinks = collect<juce::Button>(_editor, "LfoOscPitchLink");

		auto envVel = collect<juce::Slider>(_editor, "EnvVel");
		if (envVel.empty())
			envVel = collect<juce::Slider>(_editor, "EnvVelo");

		auto* linkEnv = _editor.findOptional<juce::Button>("LinkEnv");
		auto* velFlt1 = _editor.findOptional<juce::Slider>("VelFlt1Freq");
		auto* velFlt2 = _editor.findOptional<juce::Slider>("VelFlt2Freq");

		if (pitch1.size() == 2 && pitch2.size() == 2 && pitchLinks.size() == 2)
		{
			link(pitch1[0], pitch2[0], pitchLinks[0]);
			link(pitch1[1], pitch2[1], pitchLinks[1]);
		}

		if (linkEnv)
		{
			if (envVel.size() == 2)
				link(envVel[0], envVel[1], linkEnv);
			if (velFlt1 && velFlt2)
				link(velFlt1, velFlt2, linkEnv);
		}

		auto* vocQ = _editor.findOptional<juce::Slider>("VocModQ");
		auto* vocSpread = _editor.findOptional<juce::Slider>("VocCarrSpread");
		auto* vocLink = _editor.findOptional<juce::Button>("VocoderLink");
		if (vocQ && vocSpread && vocLink)
			link(vocQ, vocSpread, vocLink);
	}

	ControllerLinks::~ControllerLinks() = default;

	void ControllerLinks::link(juce::Slider* _a, juce::Slider* _b, juce::Button* _condition)
	{
		for (const auto& [source, dest] : {std::pair{_a, _b}, std::pair{_b, _a}})
		{
			auto l = std::make_unique<genericUI::ControllerLink>(std::string(), std::string(), std::string());
			l->create(source, dest, _condition);
			m_links.push_back(std::move(l));
		}
	}
}
