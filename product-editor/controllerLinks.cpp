/*
 * Looks up sliders and buttons of a skin by name and couples them in pairs, all within the
 * constructor. A group whose components are not all found is left out without an error, so a skin
 * may have any subset. Each pair ends up as two one-way links, which this object owns.
 */
#include "product-editor/controllerLinks.h"

#include "product-editor/virusEditor.h"

#include "skin-ui/controllerLink.h"

namespace genericVirusUI
{
	ControllerLinks::ControllerLinks(const VirusEditor& _editor)
	{
		const auto pitch1 = _editor.findComponentsT<juce::Slider>("LfoOsc1Pitch");
		const auto pitch2 = _editor.findComponentsT<juce::Slider>("LfoOsc2Pitch");
		auto pitchLinks = _editor.findComponentsT<juce::Button>("Lfo1Link");
		// The second name is tried only when the first finds nothing, here and for the envelope
		// sliders.
		if (pitchLinks.empty())
			pitchLinks = _editor.findComponentsT<juce::Button>("LfoOscPitchLink");

		auto envVel = _editor.findComponentsT<juce::Slider>("EnvVel");
		if (envVel.empty())
			envVel = _editor.findComponentsT<juce::Slider>("EnvVelo");

		auto* linkEnv = _editor.findOptional<juce::Button>("LinkEnv");
		auto* velFlt1 = _editor.findOptional<juce::Slider>("VelFlt1Freq");
		auto* velFlt2 = _editor.findOptional<juce::Slider>("VelFlt2Freq");

		// Sliders and buttons are matched by index, so each name must be found exactly twice.
		if (pitch1.size() == 2 && pitch2.size() == 2 && pitchLinks.size() == 2)
		{
			link(pitch1[0], pitch2[0], pitchLinks[0]);
			link(pitch1[1], pitch2[1], pitchLinks[1]);
		}

		if (linkEnv)
		{
			// One button governs both the envelope and the filter pair.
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
		// Runs once for a to b and once for b to a, both under the same button.
		for (const auto& [source, dest] : {std::pair{_a, _b}, std::pair{_b, _a}})
		{
			auto l = std::make_unique<genericUI::ControllerLink>(std::string(), std::string(), std::string());
			l->create(source, dest, _condition);
			m_links.push_back(std::move(l));
		}
	}
}
