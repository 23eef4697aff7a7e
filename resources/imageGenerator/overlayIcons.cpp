// The parameter overlays' two icons: a padlock for a locked parameter and a chain link for a
// linked one, light grey on transparent, drawn large (184 pixels) so that scaling down keeps them
// sharp.
#include "overlayIcons.h"

namespace imageGenerator
{
	namespace
	{
		const juce::Colour g_iconGrey(0xffd8d8d8);
		const juce::Colour g_iconEdge(0xff8c8c8c);

		void strokeAndFill(juce::Graphics& _g, const juce::Path& _path, const float _edge)
		{
			_g.setColour(g_iconEdge);
			_g.strokePath(_path, juce::PathStrokeType(_edge, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
			_g.setColour(g_iconGrey);
			_g.fillPath(_path);
		}
	}

	void drawLock(juce::Graphics& _g, const float _w, const float _h)
	{
		const float unit = std::min(_w, _h) / 184.0f;

		// shackle: a thick arc over the body
		juce::Path shackle;
		const float shackleW = 84.0f * unit;
		const float shackleX = (_w - shackleW) * 0.5f;
		const float shackleTop = 22.0f * unit;
		const float bodyTop = 86.0f * unit;
		shackle.startNewSubPath(shackleX, bodyTop + 4.0f * unit);
		shackle.lineTo(shackleX, shackleTop + shackleW * 0.5f);
		shackle.addCentredArc(_w * 0.5f, shackleTop + shackleW * 0.5f, shackleW * 0.5f, shackleW * 0.5f, 0.0f,
			-juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi);
		shackle.lineTo(shackleX + shackleW, bodyTop + 4.0f * unit);

		_g.setColour(g_iconEdge);
		_g.strokePath(shackle, juce::PathStrokeType(26.0f * unit, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
		_g.setColour(g_iconGrey);
		_g.strokePath(shackle, juce::PathStrokeType(18.0f * unit, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

		// body with a keyhole cut out
		juce::Path body;
		const float bodyW = 128.0f * unit;
		body.addRoundedRectangle((_w - bodyW) * 0.5f, bodyTop, bodyW, 80.0f * unit, 12.0f * unit);
		juce::Path keyhole;
		keyhole.addEllipse(_w * 0.5f - 11.0f * unit, bodyTop + 20.0f * unit, 22.0f * unit, 22.0f * unit);
		keyhole.addRectangle(_w * 0.5f - 5.0f * unit, bodyTop + 34.0f * unit, 10.0f * unit, 26.0f * unit);
		body.addPath(keyhole);
		body.setUsingNonZeroWinding(false);
		strokeAndFill(_g, body, 8.0f * unit);
	}

	void drawLink(juce::Graphics& _g, const float _w, const float _h)
	{
		const float unit = std::min(_w, _h) / 184.0f;

		// two elongated rings crossing at the centre, tilted by 45 degrees
		const float ringL = 104.0f * unit;
		const float ringW = 56.0f * unit;
		const float offset = 30.0f * unit;
		const auto rotation = juce::AffineTransform::rotation(-juce::MathConstants<float>::pi * 0.25f, _w * 0.5f, _h * 0.5f);

		for (const float dx : {-offset, offset})
		{
			juce::Path ring;
			ring.addRoundedRectangle(_w * 0.5f + dx - ringL * 0.5f, _h * 0.5f - ringW * 0.5f, ringL, ringW, ringW * 0.5f);
			ring.applyTransform(rotation);
			_g.setColour(g_iconEdge);
			_g.strokePath(ring, juce::PathStrokeType(24.0f * unit));
			_g.setColour(g_iconGrey);
			_g.strokePath(ring, juce::PathStrokeType(16.0f * unit));
		}
	}
}
