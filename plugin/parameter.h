#pragma once

#include "plugin/listenerList.h"
#include "plugin/parameterDescription.h"
#include "plugin/types.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace pluginLib
{
	class Controller;

	// One synthesizer parameter of one part. The current value and the value the device is known
	// to have are atomics: the host's automation thread and the audio thread (tempo) write them
	// and send to the device at once. The juce::Value that controls bind to is touched on the
	// message thread only; changes made elsewhere reach it with the controller's next timer pass.
	class Parameter : juce::Value::Listener, public juce::RangedAudioParameter
	{
	public:
		enum class Origin : uint8_t
		{
			Unknown = 0,
			PresetChange = 1,
			Midi = 2,
			HostAutomation = 3,
			Ui = 4,
			Derived = 5,
		};

		using NameFunction = std::function<juce::String(uint8_t _part, bool _shared)>;

		ListenerList<Parameter*, bool> onLockedChanged;
		ListenerList<Parameter*, ParameterLinkType> onLinkStateChanged;
		ListenerList<Parameter*> onValueChanged;

		Parameter(Controller& _controller, const Description& _desc, uint8_t _part, int _uniqueId, const NameFunction& _nameFunction);
		~Parameter() override;

		void valueChanged(juce::Value& _value) override;
		virtual int getDefault() const;

		// message thread only
		juce::Value& getValueObject() { return m_valueObject; }
		const juce::Value& getValueObject() const { return m_valueObject; }

		int getUnnormalizedValue() const { return m_value.load(); }
		const Description& getDescription() const { return m_desc; }
		uint8_t getPart() const { return m_part; }
		int getUniqueId() const { return m_uniqueId; }
		int getLastValue() const { return m_lastValue.load(); }
		Origin getChangeOrigin() const { return m_lastValueOrigin.load(); }
		const std::set<Parameter*>& getDerivedParameters() const { return m_derivedParameters; }
		bool isLocked() const { return m_isLocked; }
		uint32_t getLinkState() const { return m_linkType; }
		const juce::NormalisableRange<float>& getRange() const { return m_range; }

		float getValue() const override;
		void setValue(float _newValue) override;
		float getDefaultValue() const override;
		bool isDiscrete() const override;
		bool isBoolean() const override;
		juce::String getText(float _normalisedValue, int _maxLength) const override;
		float getValueForText(const juce::String& _text) const override;
		bool isMetaParameter() const override;
		const juce::NormalisableRange<float>& getNormalisableRange() const override { return m_range; }

		void setUnnormalizedValue(int _newValue, Origin _origin);
		void setValueNotifyingHost(int _value, Origin _origin);
		void setUnnormalizedValueNotifyingHost(float _value);
		void setNormalizedValueNotifyingHost(float _value);
		void setValueFromSynth(int _newValue, Origin _origin);

		void setRateLimit(const uint32_t _ms) { m_rateLimit = _ms; }
		void setLocked(bool _locked);
		void setLinkState(ParameterLinkType _type);
		void clearLinkState(ParameterLinkType _type);
		void addDerivedParameter(Parameter* _param);

		void pushChangeGesture();
		void popChangeGesture();

		// The juce::Value follows the current value; the controller's timer calls it on the
		// message thread for parameters that were changed on another thread.
		void syncValueObject();
		bool isValueObjectStale() const { return m_valueObjectStale.load(); }

		// The controller is going away before the parameter (public ones belong to the host's
		// processor): pending juce::Value notifications must not reach it.
		void detachFromController();

		static juce::String createParameterId(const Description& _desc, uint8_t _part, int _uniqueId);
		static Origin originFromSource(uint32_t _midiEventSource);

		class ScopedChangeGesture
		{
		public:
			explicit ScopedChangeGesture(Parameter& _p);
			~ScopedChangeGesture();
			ScopedChangeGesture(const ScopedChangeGesture&) = delete;
			ScopedChangeGesture& operator=(const ScopedChangeGesture&) = delete;
		private:
			Parameter& m_parameter;
		};

	private:
		int clampValue(int _value) const;
		int normalizedToValue(float _normalized) const;
		float valueToNormalized(int _value) const;
		void setCurrentValue(int _value);
		void sendToSynth();
		void sendParameterChangeDelayed(int _value, uint32_t _sequence);
		void setDerivedValue(int _value);
		bool isOnMessageThread() const;

		Controller& m_controller;
		const Description m_desc;
		const juce::NormalisableRange<float> m_range;
		const uint8_t m_part;
		const int m_uniqueId;
		std::atomic<int> m_lastValue{-1};
		std::atomic<Origin> m_lastValueOrigin{Origin::Unknown};
		std::atomic<int> m_value;
		juce::Value m_valueObject;
		// what this parameter last wrote into m_valueObject; anything else came from a control
		int m_valueObjectShadow;
		std::atomic<bool> m_valueObjectStale{false};
		std::set<Parameter*> m_derivedParameters;
		std::atomic<bool> m_changingDerivedValues{false};
		uint32_t m_rateLimit = 0;
		std::atomic<uint64_t> m_lastSendTime{0};
		std::atomic<uint32_t> m_rateLimitSequence{0};
		bool m_isLocked = false;
		uint32_t m_linkType = 0;
		int m_changeGestureCount = 0;
		std::atomic<bool> m_notifyingHost{false};
		// delayed sends hold a weak reference: one that outlives the parameter does nothing
		std::shared_ptr<Parameter*> m_self;
		std::atomic<bool> m_detached{false};
	};
}
