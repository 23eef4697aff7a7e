#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <set>
#include <string>

namespace juce
{
	class Component;
}

namespace genericUI
{
	class Editor;

	// Enables or disables one control from outside the skin, through Editor::setEnabled.
	class Condition
	{
	public:
		explicit Condition(juce::Component& _target) : m_target(_target) {}
		virtual ~Condition() = default;

		Condition(const Condition&) = delete;
		Condition& operator=(const Condition&) = delete;

		virtual void setCurrentPart(Editor& /*_editor*/, uint8_t /*_part*/) {}
		virtual void refresh() {}

		void setEnabled(bool _enable);
		bool isEnabled() const { return m_enabled; }
		juce::Component& getTarget() const { return m_target; }

	private:
		juce::Component& m_target;
		bool m_enabled = false;
	};

	// Follows a parameter's value object: enabled while the value, rounded half to even, has its
	// low byte among the accepted values.
	class ConditionByParameterValues : public Condition, juce::Value::Listener
	{
	public:
		ConditionByParameterValues(juce::Component& _target, juce::Value* _value, int32_t _parameterIndex, std::set<uint8_t> _values);
		~ConditionByParameterValues() override;

		void setCurrentPart(Editor& _editor, uint8_t _part) override;
		void refresh() override;

		void valueChanged(juce::Value& _value) override;

		int32_t getParameterIndex() const { return m_parameterIndex; }
		const std::set<uint8_t>& getValues() const { return m_values; }
		juce::Value* getValueObject() const { return m_value; }

		// The byte a parameter value stands for here: nearest integer, halves to even, low 8 bits;
		// false for a value that is no number
		static bool toByte(double _value, uint8_t& _byte);

	private:
		void bind(juce::Value* _value);
		void unbind();

		const int32_t m_parameterIndex;
		juce::Value* m_value = nullptr;
		const std::set<uint8_t> m_values;
	};

	// Follows a named key that the plug-in sets (such as the emulated model); leaves its target
	// alone until the first value for its key arrives.
	class ConditionByKeyValue : public Condition
	{
	public:
		ConditionByKeyValue(juce::Component& _target, std::string _key, std::set<std::string> _values);

		void setValue(const std::string& _value);

		const std::string& getKey() const { return m_key; }
		const std::set<std::string>& getValues() const { return m_values; }

	private:
		const std::string m_key;
		const std::set<std::string> m_values;
	};
}
