/*
 * Draws a step pattern as bars from parameters of the controller's current part. Each parameter is
 * bound together with a listener that repaints the component, and a part change drops the bindings
 * and makes them again for the new part. Painting reads the parameters directly, so no copy of the
 * pattern has to be kept in step. Colours and gradient come from the component's properties and
 * are read once, at the first paint that has a pattern length.
 */
#include "product-editor/arpUserPattern.h"

#include "product-editor/virusEditor.h"

#include "product/virusController.h"

#include "plugin/parameter.h"

#include "skin-ui/uiObjectStyle.h"

namespace genericVirusUI
{
	ArpUserPattern::ArpUserPattern(const VirusEditor& _editor) : m_controller(_editor.getController())
	{
		bindParameters();
	}

	ArpUserPattern::~ArpUserPattern()
	{
		m_patternLength.reset();
		for (auto& s : m_steps)
		{
			s.length.reset();
			s.velocity.reset();
			s.bitfield.reset();
		}
	}

	ArpUserPattern::Binding ArpUserPattern::bindParameter(const std::string& _name)
	{
		// A name the part does not have leaves both members null; paint and getBoundParameterCount
		// test for that.
		Binding b;
		b.parameter = m_controller.getParameter(_name, m_controller.getCurrentPart());
		if (b.parameter)
			b.listener = std::make_unique<pluginLib::ParameterListener<pluginLib::Parameter*>>(b.parameter->onValueChanged, [this](pluginLib::Parameter* const&) { repaint(); });
		return b;
	}

	void ArpUserPattern::bindParameters()
	{
		for (size_t i = 0; i < StepCount; ++i)
		{
			// Parameter names count from 1, the array from 0: m_steps[0] binds "Step 1 Length".
			const auto prefix = "Step " + std::to_string(i + 1);
			m_steps[i].length = bindParameter(prefix + " Length");
			m_steps[i].velocity = bindParameter(prefix + " Velocity");
			m_steps[i].bitfield = bindParameter(prefix + " Bitfield");
		}
		m_patternLength = bindParameter("Arpeggiator/UserPatternLength");
	}

	void ArpUserPattern::unbindParameters()
	{
		if (!m_patternLength.parameter)
			return;
		m_patternLength.reset();
		for (auto& s : m_steps)
		{
			s.length.reset();
			s.velocity.reset();
			s.bitfield.reset();
		}
	}

	void ArpUserPattern::onCurrentPartChanged()
	{
		// The old listeners go first, so changes to the previous part's parameters no longer
		// repaint this component.
		unbindParameters();
		bindParameters();
		repaint();
	}

	size_t ArpUserPattern::getBoundParameterCount() const
	{
		size_t n = m_patternLength.parameter ? 1 : 0;
		for (const auto& s : m_steps)
			n += (s.length.parameter ? 1 : 0) + (s.velocity.parameter ? 1 : 0) + (s.bitfield.parameter ? 1 : 0);
		return n;
	}

	juce::Colour ArpUserPattern::darker(const juce::Colour _colour, const float _strength)
	{
		// A strength of 0.5 gives a factor of 2/3, so a channel of 200 becomes 133; the alpha is
		// kept.
		const float f = 1.0f / (1.0f + _strength);
		const auto scale = [f](const uint8_t _c) { return static_cast<uint8_t>(static_cast<float>(_c) * f); };
		return juce::Colour(scale(_colour.getRed()), scale(_colour.getGreen()), scale(_colour.getBlue()), _colour.getAlpha());
	}

	void ArpUserPattern::readStyle()
	{
		const auto& props = getProperties();
		if (props.contains("colorActive"))
			genericUI::UiObjectStyle::parseColor(m_colorActive, props["colorActive"].toString().toStdString());
		if (props.contains("colorInactive"))
			genericUI::UiObjectStyle::parseColor(m_colorInactive, props["colorInactive"].toString().toStdString());
		if (props.contains("gradient"))
			m_gradientStrength = props["gradient"].toString().getFloatValue();
		// A positive strength also marks the style as read, so zero, negative and unparsable
		// values must be replaced or paint would read the properties again each time. The negated
		// test catches NaN too.
		if (!(m_gradientStrength > 0.0f))
			m_gradientStrength = 0.5f;
	}

	void ArpUserPattern::paint(juce::Graphics& _g)
	{
		if (!m_patternLength.parameter)
			return;
		if (!(m_gradientStrength > 0.0f))
			readStyle();

		const auto h = static_cast<float>(getHeight());
		const auto makeFill = [&](const juce::Colour _c)
		{
			// The gradient spans the component's height, not the bar's, so a low bar shows only
			// the darker end.
			return juce::FillType(juce::ColourGradient(_c, 0.0f, 0.0f, darker(_c, m_gradientStrength), 0.0f, h, false));
		};
		const auto fillActive = makeFill(m_colorActive);
		const auto fillInactive = makeFill(m_colorInactive);

		const float w = static_cast<float>(getWidth()) / static_cast<float>(StepCount);
		for (size_t i = 0; i < StepCount; ++i)
		{
			// The parameter holds the step count minus one: a value of 15 draws 16 bars.
			const int count = m_patternLength.parameter->getUnnormalizedValue() + 1;
			if (count <= 0 || static_cast<int>(i) >= count)
				break;
			const auto& s = m_steps[i];
			const float length = s.length.parameter ? s.length.parameter->getValue() : 0.0f;
			const float velocity = s.velocity.parameter ? s.velocity.parameter->getValue() : 0.0f;
			const bool active = s.bitfield.parameter && s.bitfield.parameter->getUnnormalizedValue() > 0;
			// Length and velocity act as fractions of the step's width and the full height. In a
			// component of 640 by 100 a step is 20 wide, so 0.5 and 0.25 give a bar 10 wide that
			// reaches from y = 75 down to 100.
			const float barW = length * w;
			const float barH = velocity * h;
			if (barW <= 0.0f || barH <= 0.0f)
				continue;
			_g.setFillType(active ? fillActive : fillInactive);
			_g.fillRect(juce::Rectangle<float>(static_cast<float>(i) * w, h - barH, barW, barH));
		}
	}
}
