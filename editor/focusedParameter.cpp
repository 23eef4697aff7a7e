/*
 * Shows the name and value of the parameter last touched, in two labels and a tooltip under the
 * control, and clears them after a while. Value changes of the controller's parameters arrive
 * through subscriptions made in the constructor, and hovers arrive through the mouse handler. Both
 * end in updateParameter, which drops an event ranked below the one on display, swaps a soft knob
 * for its target, writes the texts and restarts the timer. When the timer fires, the same method
 * runs with null arguments, hides everything and resets the rank so that any source can show
 * again.
 */
#include "editor/focusedParameter.h"

#include "plugin/controller.h"
#include "plugin/parameter.h"
#include "plugin/parameterBinding.h"
#include "plugin/softknob.h"

#include "skin-ui/editor.h"

#include <array>

namespace jucePluginEditorLib
{
	namespace
	{
		juce::Label* findLabel(const genericUI::Editor& _editor, const std::string& _name)
		{
			// Null when the component is not a juce::Label; the users of the result accept null,
			// so a skin may leave labels out.
			return dynamic_cast<juce::Label*>(_editor.findComponent(_name, false));
		}

		// Filled with the text, or hidden when the text is empty (keeping the old text)
		void showText(juce::Label* _label, const std::string& _text)
		{
			if (!_label)
				return;
			if (_text.empty())
			{
				_label->setVisible(false);
				return;
			}
			_label->setText(juce::String::fromUTF8(_text.c_str()), juce::dontSendNotification);
			_label->setVisible(true);
		}

		// The parameter whose name and value are shown for a knob: a soft knob shows its target
		const pluginLib::Parameter* displayedParameter(const pluginLib::Controller& _controller, const pluginLib::Parameter* _parameter)
		{
			if (!_parameter)
				return nullptr;
			const auto& desc = _parameter->getDescription();
			// Both descriptions must be filled for a parameter to count as a soft knob.
			if (desc.softKnobTargetSelect.empty() || desc.softKnobTargetList.empty())
				return _parameter;
			const auto* knob = _controller.getSoftKnob(_parameter);
			if (knob && knob->getTargetParameter())
				return knob->getTargetParameter();
			// A soft knob without a current target is shown under its own name and value.
			return _parameter;
		}
	}

	// --- tooltip ---

	FocusedParameterTooltip::FocusedParameterTooltip(juce::Label* _label, const genericUI::Editor& _editor)
		: m_label(_label)
		, m_defaultWidth(_label ? _label->getWidth() : 0)
		, m_editor(_editor)
	{
		if (!m_label)
			return;
		m_label->setVisible(false);
		// The label lies near the knobs, so it must let clicks through to whatever is beneath it.
		m_label->setInterceptsMouseClicks(false, false);
	}

	int FocusedParameterTooltip::getDisplayTime() const
	{
		if (!m_label)
			return 0;
		const auto& props = m_label->getProperties();
		if (!props.contains("displayTime"))
			return 0;
		const int t = static_cast<int>(props["displayTime"]);
		return t < 1 ? 0 : t;
	}

	void FocusedParameterTooltip::setVisible(const bool _visible) const
	{
		if (m_label)
			m_label->setVisible(_visible);
	}

	void FocusedParameterTooltip::setTooltip(const juce::Component* _component, const juce::String& _text) const
	{
		if (!m_label)
			return;

		// A null component fails the cast and leaves here too, before it is dereferenced.
		// isShowing() is also false for a visible slider inside a hidden page, which has no place
		// on screen to put a label under.
		if (!dynamic_cast<const juce::Slider*>(_component) || !_component->isShowing())
		{
			m_label->setVisible(false);
			return;
		}

		// the knob's position in the label's parent (or in the top component when the parent is
		// not an ancestor)
		const auto* target = m_label->getParentComponent();
		int x = _component->getX();
		int y = _component->getY();
		for (const auto* p = _component->getParentComponent(); p && p != target; p = p->getParentComponent())
		{
			// Each position is relative to its own parent, hence the sum: a knob at (10, 20) in a
			// panel at (100, 50) ends up at (110, 70).
			x += p->getX();
			y += p->getY();
		}

		const int labelHeight = m_label->getHeight();
		// Starts from the width the label had at construction, not its current one, which the
		// previous text may have widened. Three characters fit the default; each further one adds
		// half the label height. With a default of 40 and a height of 20, six characters give 40 +
		// 3 * 10 = 70.
		int width = m_defaultWidth;
		if (_text.length() > 3)
			width += (_text.length() - 3) * (labelHeight >> 1);

		// Centred below the knob with a gap of half the label height: for a 40 by 40 knob at (110,
		// 70) and a 70 by 20 label, x = 110 + 20 - 35 = 95 and y = 70 + 40 + 10 = 120.
		x = x + (_component->getWidth() >> 1) - (width >> 1);
		y = y + _component->getHeight() + (labelHeight >> 1);
		if (m_label->getProperties().contains("offsetY"))
			y += static_cast<int>(m_label->getProperties()["offsetY"]);

		m_label->setTopLeftPosition(x, y);
		m_label->setSize(width, labelHeight);
		m_label->setBounds(m_label->getBounds().constrainedWithin(m_editor.getBounds()));

		m_label->setText(_text, juce::dontSendNotification);
		m_label->setVisible(true);
		m_label->toFront(false);
	}

	// --- focused parameter ---

	FocusedParameter::FocusedParameter(const pluginLib::Controller& _controller, const pluginLib::ParameterBinding& _binding, const genericUI::Editor& _editor)
		: m_binding(_binding)
		, m_controller(_controller)
		, m_nameLabel(findLabel(_editor, "FocusedParameterName"))
		, m_valueLabel(findLabel(_editor, "FocusedParameterValue"))
	{
		for (auto* label : {m_nameLabel, m_valueLabel})
		{
			if (label)
				label->setVisible(false);
		}

		// Must exist before the updateParameter call below, which hides the tooltip through this
		// pointer.
		m_tooltip = std::make_unique<FocusedParameterTooltip>(findLabel(_editor, "FocusedParameterTooltip"), _editor);

		updateParameter(nullptr, nullptr, None);

		const auto count = m_controller.getParameterDescriptions().getDescriptions().size();
		for (uint8_t part = 0; part < pluginLib::Controller::MaxParts; ++part)
		{
			for (uint32_t index = 0; index < count; ++index)
			{
				// Not every index yields a parameter in every part; the gaps are skipped.
				auto* p = m_controller.getParameter(index, part);
				if (!p)
					continue;
				// a parameter reached twice keeps its first subscription
				auto [it, inserted] = m_listeners.try_emplace(p);
				if (inserted)
					it->second.set(p->onValueChanged, [this](pluginLib::Parameter* const& _p) { onParameterChanged(_p); });
			}
		}
	}

	FocusedParameter::~FocusedParameter()
	{
		// The timer goes first because its callback uses the tooltip, which is released next.
		stopTimer();
		m_tooltip.reset();
		m_listeners.clear();
	}

	int FocusedParameter::priorityForOrigin(const int _origin)
	{
		using Origin = pluginLib::Parameter::Origin;
		switch (static_cast<Origin>(_origin))
		{
		case Origin::PresetChange:
		case Origin::Derived:
			return None;
		case Origin::Midi:
		case Origin::HostAutomation:
			return DeviceOrHost;
		case Origin::Ui:
			return User;
		// Any other origin gets the lowest rank that still shows, so it cannot replace a user or
		// device display.
		default:
			return Other;
		}
	}

	void FocusedParameter::onParameterChanged(const pluginLib::Parameter* _parameter)
	{
		// the origin of the latest change, read as the event arrives
		const int priority = priorityForOrigin(static_cast<int>(_parameter->getChangeOrigin()));
		// None has to stop here: updateParameter would accept it while nothing is on display and
		// show the change.
		if (priority == None)
			return;
		const auto* component = m_binding.getBoundComponent(_parameter);
		// A parameter without a control leaves the display alone; passing null on could clear what
		// is being shown.
		if (!component)
			return;
		updateParameter(component, _parameter, priority);
	}

	void FocusedParameter::onMouseEnter(const juce::MouseEvent& _event)
	{
		if (_event.eventComponent && _event.eventComponent->getProperties().contains("parameter"))
			updateByComponent(_event.eventComponent, User);
	}

	void FocusedParameter::updateByComponent(juce::Component* _component, const int _priority)
	{
		// Looks exactly one level up, for a child such as a label inside a bound control. The
		// parent then also becomes the anchor for the tooltip. If it has no parameter either, the
		// display is cleared, provided the priority suffices.
		if (_component && !_component->getProperties().contains("parameter"))
			_component = _component->getParentComponent();
		updateParameter(_component, resolveParameter(_component), _priority);
	}

	const pluginLib::Parameter* FocusedParameter::resolveParameter(const juce::Component* _component) const
	{
		if (!_component)
			return nullptr;
		const auto& props = _component->getProperties();
		if (!props.contains("parameter"))
			return nullptr;

		const int index = static_cast<int>(props["parameter"]);
		// A component without a part of its own follows the controller's current part.
		const uint8_t part = props.contains("part") ? static_cast<uint8_t>(static_cast<int>(props["part"])) : m_controller.getCurrentPart();

		// A negative index is refused before the cast to unsigned would turn it into a huge one.
		if (part >= pluginLib::Controller::MaxParts || index < 0)
			return nullptr;
		return m_controller.getParameter(static_cast<uint32_t>(index), part);
	}

	void FocusedParameter::updateParameter(const juce::Component* _component, const pluginLib::Parameter* _parameter, const int _priority)
	{
		// Equal ranks pass, so the latest event of a kind wins. After a hover (3), a MIDI change
		// (2) is ignored and does not extend the display; once the timer has reset the rank to 0
		// it shows again.
		if (_priority < m_priority)
			return;

		const auto* shown = displayedParameter(m_controller, _parameter);

		// The clearing path, taken by the timer, by the constructor and for components without a
		// parameter. Empty texts hide both labels.
		if (!shown || !_component)
		{
			stopTimer();
			m_priority = None;
			updateLabels({}, {});
			m_tooltip->setVisible(false);
			return;
		}

		const auto value = shown->getText(shown->getValue(), 0);
		updateLabels(shown->getDescription().displayName, value.toStdString());
		// The text may belong to a soft knob's target, but the tooltip stays at the control that
		// was touched.
		m_tooltip->setTooltip(_component, value);

		// restarts a running timer: cheaper than stopping it first, which wakes JUCE's timer thread
		// for every update of a burst
		const int time = m_tooltip->getDisplayTime();
		// A display time of 0 means the default of 1500 ms, not "no timer": without the timer the
		// rank would stay up and keep blocking lower ones.
		startTimer(time ? time : FocusedParameterTooltip::DefaultDisplayTime);

		m_priority = _priority;
	}

	void FocusedParameter::updateLabels(const std::string& _name, const std::string& _value) const
	{
		showText(m_nameLabel, _name);
		showText(m_valueLabel, _value);
	}

	void FocusedParameter::timerCallback()
	{
		// User is the highest rank, so the clearing gets past whatever is on display; a lower one
		// would be dropped after a hover.
		updateParameter(nullptr, nullptr, User);
	}
}
