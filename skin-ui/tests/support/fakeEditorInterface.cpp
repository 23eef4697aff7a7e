/*
 * Serves a skin's files and parameters from maps in memory and writes down what the editor asks
 * for. Tests fill it before loading a skin, then read the fetch counts, the fetch order and the
 * recorded bindings. Each lookup that fails gives a null pointer or -1.
 */
#include "fakeEditorInterface.h"

namespace genericUI::test
{
	void FakeEditorInterface::addFile(const std::string& _name, std::string _bytes)
	{
		// Replaces a file of the same name, after which data pointers handed out for the old
		// content must not be used.
		m_files[_name] = std::move(_bytes);
	}

	void FakeEditorInterface::addFile(const std::string& _name, const juce::MemoryBlock& _bytes)
	{
		// The size is passed along because PNG data contains zero bytes, at which a plain C string
		// would end.
		addFile(_name, std::string(static_cast<const char*>(_bytes.getData()), _bytes.getSize()));
	}

	void FakeEditorInterface::removeFile(const std::string& _name)
	{
		m_files.erase(_name);
	}

	void FakeEditorInterface::addParameter(const std::string& _name, const int _index, const uint8_t _parts, const double _initial)
	{
		// Adding a name and index again replaces the Value objects, so references taken from
		// value() before that dangle.
		m_parameters[_name] = _index;
		for (uint8_t p = 0; p < _parts; ++p)
			m_values[{_index, p}] = std::make_unique<juce::Value>(_initial);
	}

	juce::Value& FakeEditorInterface::value(const int _index, const uint8_t _part)
	{
		// Throws std::out_of_range for an index or part that was never added, unlike
		// getParameterValue(), which returns null.
		return *m_values.at({_index, _part});
	}

	int FakeEditorInterface::fetchCount(const std::string& _name) const
	{
		const auto it = m_fetchCounts.find(_name);
		return it == m_fetchCounts.end() ? 0 : it->second;
	}

	int FakeEditorInterface::totalFetches() const
	{
		return static_cast<int>(m_fetchOrder.size());
	}

	const char* FakeEditorInterface::getResourceByFilename(const std::string& _name, uint32_t& _dataSize)
	{
		// Counted before the lookup, so requests for missing files show up in the counts and the
		// order too.
		++m_fetchCounts[_name];
		m_fetchOrder.push_back(_name);
		const auto it = m_files.find(_name);
		if (it == m_files.end())
			return nullptr;
		// Written only when the file exists; on a miss the caller's size stays untouched.
		_dataSize = static_cast<uint32_t>(it->second.size());
		return it->second.data();
	}

	int FakeEditorInterface::getParameterIndexByName(const std::string& _name)
	{
		const auto it = m_parameters.find(_name);
		return it == m_parameters.end() ? -1 : it->second;
	}

	juce::Value* FakeEditorInterface::getParameterValue(const uint32_t _index, const uint8_t _part)
	{
		const auto it = m_values.find({static_cast<int>(_index), _part});
		return it == m_values.end() ? nullptr : it->second.get();
	}

	bool FakeEditorInterface::bindParameter(juce::ComboBox& _target, const int _parameterIndex)
	{
		return record(BindKind::ComboBox, _target, _parameterIndex);
	}

	bool FakeEditorInterface::bindParameter(juce::Button& _target, const int _parameterIndex)
	{
		return record(BindKind::Button, _target, _parameterIndex);
	}

	bool FakeEditorInterface::bindParameter(juce::Slider& _target, const int _parameterIndex)
	{
		return record(BindKind::Slider, _target, _parameterIndex);
	}

	bool FakeEditorInterface::record(const BindKind _kind, juce::Component& _control, const int _index)
	{
		// The properties are copied, so later changes to the control do not alter the record. The
		// control pointer is not owned and is valid only while the control lives.
		m_bindings.push_back({_kind, &_control, _index, _control.getProperties()});
		return true;
	}
}
