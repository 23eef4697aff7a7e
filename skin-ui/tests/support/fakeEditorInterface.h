#pragma once

#include "skin-ui/editorInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace genericUI::test
{
	// The plug-in side of a skin, from memory: files by name with fetch counts, parameters by name
	// with one juce::Value per index and part, and a record of every binding.
	class FakeEditorInterface : public EditorInterface
	{
	public:
		enum class BindKind
		{
			ComboBox,
			Button,
			Slider
		};

		struct Binding
		{
			BindKind kind;
			juce::Component* control;
			int index;
			juce::NamedValueSet properties;	// the control's properties when it was bound
		};

		void addFile(const std::string& _name, std::string _bytes);
		void addFile(const std::string& _name, const juce::MemoryBlock& _bytes);
		void removeFile(const std::string& _name);

		// A parameter with a value object in each of the parts 0 .. _parts - 1
		void addParameter(const std::string& _name, int _index, uint8_t _parts = 1, double _initial = 0.0);
		juce::Value& value(int _index, uint8_t _part = 0);

		int fetchCount(const std::string& _name) const;
		int totalFetches() const;
		const std::vector<Binding>& bindings() const { return m_bindings; }
		const std::vector<std::string>& fetchOrder() const { return m_fetchOrder; }

		const char* getResourceByFilename(const std::string& _name, uint32_t& _dataSize) override;
		int getParameterIndexByName(const std::string& _name) override;
		juce::Value* getParameterValue(uint32_t _index, uint8_t _part) override;
		bool bindParameter(juce::ComboBox& _target, int _parameterIndex) override;
		bool bindParameter(juce::Button& _target, int _parameterIndex) override;
		bool bindParameter(juce::Slider& _target, int _parameterIndex) override;

	private:
		bool record(BindKind _kind, juce::Component& _control, int _index);

		std::map<std::string, std::string> m_files;
		std::map<std::string, int> m_fetchCounts;
		std::vector<std::string> m_fetchOrder;
		std::map<std::string, int> m_parameters;
		std::map<std::pair<int, uint8_t>, std::unique_ptr<juce::Value>> m_values;
		std::vector<Binding> m_bindings;
	};
}
