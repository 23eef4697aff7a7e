/*
 * Moves one parameter's value between the host, the device, bound controls and linked parameters.
 * A change from the host goes through setUnnormalizedValue, which clamps and stores it, sends it
 * if the device does not have it and copies it to the linked parameters. A change from the device
 * enters through setValueFromSynth, which records it as known first so that it is not sent back. A
 * bound control's write arrives in valueChanged, where m_valueObjectShadow tells it from this
 * class's own writes.
 */
#include "plugin/parameter.h"

#include "plugin/controller.h"

#include <chrono>

namespace pluginLib
{
	namespace
	{
		juce::NormalisableRange<float> createRange(const Description& _d)
		{
			// A step of its own wins; without one, discrete and bool parameters move in whole
			// steps, and 0 leaves the range continuous.
			const float interval = _d.step != 0 ? static_cast<float>(_d.step) : (_d.isDiscrete || _d.isBool ? 1.0f : 0.0f);
			return juce::NormalisableRange<float>(static_cast<float>(_d.rangeMin), static_cast<float>(_d.rangeMax), interval, 1.0f, false);
		}

		bool isSharedDescription(const Description& _d)
		{
			return !_d.isSoftKnob() && (_d.hasClass(ParameterClass::Global) || _d.hasClass(ParameterClass::NonPartSensitive));
		}

		uint64_t steadyMilliseconds()
		{
			return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
		}

		// A send time rounded down would let a whole-millisecond difference overstate the time
		// since that send by up to a millisecond, and a delayed send go out before the limit
		uint64_t steadyMillisecondsRoundedUp()
		{
			return static_cast<uint64_t>(std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
		}
	}

	Parameter::Parameter(Controller& _controller, const Description& _desc, const uint8_t _part, const int _uniqueId, const NameFunction& _nameFunction)
		: juce::RangedAudioParameter(juce::ParameterID(createParameterId(_desc, _part, _uniqueId), 0), _nameFunction(_part, isSharedDescription(_desc)) + " " + _desc.displayName)
		, m_controller(_controller)
		, m_desc(_desc)
		, m_range(createRange(_desc))
		, m_part(_part)
		, m_uniqueId(_uniqueId)
		, m_value(_desc.rangeMin)
		, m_valueObjectShadow(_desc.rangeMin)
		, m_self(std::make_shared<Parameter*>(this))
	{
		m_valueObject.setValue(static_cast<double>(_desc.rangeMin));
		m_valueObject.addListener(this);
	}

	Parameter::~Parameter()
	{
		m_self.reset();
		m_valueObject.removeListener(this);
	}

	void Parameter::detachFromController()
	{
		m_detached = true;
		m_self.reset();
		m_valueObject.removeListener(this);
	}

	juce::String Parameter::createParameterId(const Description& _desc, const uint8_t _part, const int _uniqueId)
	{
		// Page 1, part 2, index 30 gives 1_2_30; a unique id of 1 makes it 1_2_30_1. Hosts find
		// saved automation by this text, so a new form would break existing projects.
		if (_uniqueId > 0)
			return juce::String::formatted("%d_%d_%d_%d", _desc.page, _part, _desc.index, _uniqueId);
		return juce::String::formatted("%d_%d_%d", _desc.page, _part, _desc.index);
	}

	Parameter::Origin Parameter::originFromSource(const uint32_t _midiEventSource)
	{
		switch (_midiEventSource)
		{
		case 1:
		case 4: return Origin::Midi;
		case 2: return Origin::Ui;
		case 3: return Origin::HostAutomation;
		default: return Origin::Unknown;
		}
	}

	bool Parameter::isOnMessageThread() const
	{
		return juce::MessageManager::existsAndIsCurrentThread();
	}

	int Parameter::clampValue(const int _value) const
	{
		const auto v = static_cast<float>(_value);
		const auto lo = static_cast<float>(m_desc.rangeMin);
		const auto hi = static_cast<float>(std::max(m_desc.rangeMin, m_desc.rangeMax));
		return juce::roundToInt(v >= lo ? std::min(v, hi) : lo);
	}

	int Parameter::normalizedToValue(const float _normalized) const
	{
		// For a discrete range of 0 to 127, 0.5 converts to 63.5 and snaps to 64.
		const auto x = juce::jlimit(0.0f, 1.0f, _normalized);
		return juce::roundToInt(m_range.snapToLegalValue(m_range.convertFrom0to1(x)));
	}

	float Parameter::valueToNormalized(const int _value) const
	{
		return m_range.convertTo0to1(m_range.snapToLegalValue(static_cast<float>(_value)));
	}

	void Parameter::setCurrentValue(const int _value)
	{
		m_value.store(_value);
		if (isOnMessageThread())
		{
			syncValueObject();
			return;
		}
		// another thread never touches the juce::Value: the controller's timer brings it up to date
		m_valueObjectStale.store(true);
		if (!m_detached)
			m_controller.onParameterValueStale();
	}

	void Parameter::syncValueObject()
	{
		// Cleared before the value is read: a write from another thread after the read sets the
		// flag again, so the next pass picks it up.
		m_valueObjectStale.store(false);
		const int v = m_value.load();
		if (v == m_valueObjectShadow && static_cast<int>(m_valueObject.getValue()) == v)
			return;
		// Updated first, so that valueChanged takes the coming notification for our own write and
		// does not store it over a newer m_value.
		m_valueObjectShadow = v;
		m_valueObject.setValue(static_cast<double>(v));
	}

	void Parameter::valueChanged(juce::Value&)
	{
		const int fromObject = juce::roundToInt(static_cast<float>(static_cast<double>(m_valueObject.getValue())));
		if (fromObject != m_valueObjectShadow)
		{
			// a bound control wrote the value
			m_valueObjectShadow = fromObject;
			m_value.store(fromObject);
		}
		sendToSynth();
		onValueChanged(this);
	}

	int Parameter::getDefault() const
	{
		return m_desc.defaultValue == Description::NoDefaultValue ? 0 : m_desc.defaultValue;
	}

	void Parameter::sendToSynth()
	{
		const int n = m_value.load();
		// Only one caller sends a given change: with 10 known and 12 current, the first thread
		// swaps in 12 and goes on, and a second finds 12 already there and returns.
		int last = m_lastValue.load();
		do
		{
			if (n == last)
				return;
		}
		while (!m_lastValue.compare_exchange_weak(last, n));

		// nothing is sent until the parameter has once had a value
		if (last == -1 || m_detached)
			return;

		if (m_rateLimit == 0)
		{
			m_lastSendTime.store(steadyMillisecondsRoundedUp());
			m_controller.sendParameterChange(*this, static_cast<uint8_t>(n));
			return;
		}
		sendParameterChangeDelayed(n, ++m_rateLimitSequence);
	}

	// Sends the value only once the rate limit has passed since the last send. A newer value
	// raises the sequence number, so if 5 is waiting when 6 arrives, 5 finds the mismatch and does
	// nothing.
	void Parameter::sendParameterChangeDelayed(const int _value, const uint32_t _sequence)
	{
		if (_sequence != m_rateLimitSequence.load())
			return;

		const uint64_t now = steadyMilliseconds();
		const uint64_t last = m_lastSendTime.load();
		// the rounded-up send time may still lie ahead of a rounded-down now
		const uint64_t elapsed = now > last ? now - last : 0;
		if (elapsed >= m_rateLimit)
		{
			m_lastSendTime.store(steadyMillisecondsRoundedUp());
			m_controller.sendParameterChange(*this, static_cast<uint8_t>(_value));
			return;
		}

		std::weak_ptr<Parameter*> self = m_self;
		juce::Timer::callAfterDelay(static_cast<int>(elapsed), [self, _value, _sequence]
		{
			if (const auto p = self.lock())
				(*p)->sendParameterChangeDelayed(_value, _sequence);
		});
	}

	float Parameter::getValue() const
	{
		return valueToNormalized(m_value.load());
	}

	void Parameter::setValue(const float _newValue)
	{
		// A host may write the value straight back while it is being told of it; that echo is
		// dropped.
		if (m_notifyingHost.load())
			return;
		setUnnormalizedValue(normalizedToValue(_newValue), Origin::HostAutomation);
	}

	float Parameter::getDefaultValue() const
	{
		return valueToNormalized(getDefault());
	}

	bool Parameter::isDiscrete() const { return m_desc.isDiscrete; }
	bool Parameter::isBoolean() const { return m_desc.isBool; }
	bool Parameter::isMetaParameter() const { return !m_derivedParameters.empty(); }

	juce::String Parameter::getText(const float _normalisedValue, int) const
	{
		const int v = normalizedToValue(_normalisedValue);
		// Value lists count from 0, so a negative minimum is taken off: with -64 as the minimum,
		// -64 reads entry 0 and 0 reads entry 64. getValueForText adds it back.
		const int i = m_desc.rangeMin < 0 ? v - m_desc.rangeMin : v;
		return juce::String(m_desc.valueList->valueToText(static_cast<uint32_t>(std::max(i, 0))));
	}

	float Parameter::getValueForText(const juce::String& _text) const
	{
		auto v = static_cast<int>(m_desc.valueList->textToValue(_text.toStdString()));
		if (m_desc.rangeMin < 0)
			v += m_desc.rangeMin;
		return valueToNormalized(v);
	}

	void Parameter::setUnnormalizedValue(const int _newValue, const Origin _origin)
	{
		// Ignored while this parameter is passing its value on to its group, which stops a change
		// from running in circles.
		if (m_changingDerivedValues.load())
			return;

		m_lastValueOrigin.store(_origin);
		setCurrentValue(clampValue(_newValue));

		if (_origin != Origin::Derived)
			sendToSynth();

		setDerivedValue(_newValue);
	}

	// Stores and sends first, then tells the host, with both inside a gesture for public
	// parameters. m_notifyingHost is up only during the notification, so setValue works normally
	// before and after.
	void Parameter::setValueNotifyingHost(const int _value, const Origin _origin)
	{
		const bool gesture = m_desc.isPublic;
		if (gesture)
			pushChangeGesture();
		setUnnormalizedValue(_value, _origin);
		m_notifyingHost.store(true);
		sendValueChangedMessageToListeners(valueToNormalized(clampValue(_value)));
		m_notifyingHost.store(false);
		if (gesture)
			popChangeGesture();
	}

	void Parameter::setUnnormalizedValueNotifyingHost(const float _value)
	{
		setValueNotifyingHost(juce::roundToInt(_value), Origin::Ui);
	}

	void Parameter::setNormalizedValueNotifyingHost(const float _value)
	{
		const bool gesture = m_desc.isPublic;
		if (gesture)
			pushChangeGesture();
		setUnnormalizedValue(normalizedToValue(_value), Origin::Ui);
		m_notifyingHost.store(true);
		sendValueChangedMessageToListeners(_value);
		m_notifyingHost.store(false);
		if (gesture)
			popChangeGesture();
	}

	void Parameter::setValueFromSynth(const int _newValue, const Origin _origin)
	{
		const int n = clampValue(_newValue);
		if (n != m_lastValue.load())
		{
			// recorded first, so that neither this call nor valueChanged sends it back
			m_lastValue.store(n);
			m_lastValueOrigin.store(_origin);
			if (_origin != Origin::PresetChange && m_desc.isPublic)
				setValueNotifyingHost(n, _origin);
			else
				setCurrentValue(n);
		}
		// Runs even when the device repeats a known value, because a linked parameter may still
		// hold another one.
		setDerivedValue(_newValue);
	}

	void Parameter::setDerivedValue(const int _value)
	{
		bool expected = false;
		if (!m_changingDerivedValues.compare_exchange_strong(expected, true))
			return;

		// Each member of a group knows every other, so one pass reaches them all and no derived
		// parameter passes the value on. Recording it as known to the device in advance keeps
		// valueChanged from sending it again.
		for (auto* d : m_derivedParameters)
		{
			const int v = d->clampValue(_value);
			if (v == d->m_lastValue.load())
				continue;
			d->m_lastValue.store(v);
			d->m_lastValueOrigin.store(Origin::Derived);
			d->setCurrentValue(v);
		}
		m_changingDerivedValues.store(false);
	}

	void Parameter::setLocked(const bool _locked)
	{
		if (m_isLocked == _locked)
			return;
		m_isLocked = _locked;
		onLockedChanged(this, _locked);
	}

	void Parameter::setLinkState(const ParameterLinkType _type)
	{
		const auto prev = m_linkType;
		// Types are bits: state 1 with type 2 added gives 3, and clearing 1 then leaves 2.
		// Listeners hear only of a real change.
		m_linkType |= static_cast<uint32_t>(_type);
		if (prev != m_linkType)
			onLinkStateChanged(this, static_cast<ParameterLinkType>(m_linkType));
	}

	void Parameter::clearLinkState(const ParameterLinkType _type)
	{
		const auto prev = m_linkType;
		m_linkType &= ~static_cast<uint32_t>(_type);
		if (prev != m_linkType)
			onLinkStateChanged(this, static_cast<ParameterLinkType>(m_linkType));
	}

	void Parameter::addDerivedParameter(Parameter* _param)
	{
		if (_param == this)
			return;
		// both groups become one, so that every member knows every other one
		std::set<Parameter*> group = m_derivedParameters;
		// A copy is grown, not a member's own set, as the loops below insert into those. Joining C
		// to a group of A and B gives A the links B and C, B the links A and C, and C the links A
		// and B.
		group.insert(_param->m_derivedParameters.begin(), _param->m_derivedParameters.end());
		group.insert(this);
		group.insert(_param);
		for (auto* p : group)
		{
			for (auto* other : group)
			{
				if (other != p)
					p->m_derivedParameters.insert(other);
			}
		}
	}

	void Parameter::pushChangeGesture()
	{
		// Calls may nest: only the outermost push and its pop reach the host, so a drag that sets
		// many values stays one gesture.
		if (++m_changeGestureCount == 1)
			beginChangeGesture();
	}

	void Parameter::popChangeGesture()
	{
		if (m_changeGestureCount <= 0)
			return;
		if (--m_changeGestureCount == 0)
			endChangeGesture();
	}

	Parameter::ScopedChangeGesture::ScopedChangeGesture(Parameter& _p) : m_parameter(_p)
	{
		// The description is const, so constructor and destructor take the same branch and the
		// count stays balanced.
		if (m_parameter.m_desc.isPublic)
			m_parameter.pushChangeGesture();
	}

	Parameter::ScopedChangeGesture::~ScopedChangeGesture()
	{
		if (m_parameter.m_desc.isPublic)
			m_parameter.popChangeGesture();
	}
}
