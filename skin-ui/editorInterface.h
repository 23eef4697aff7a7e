#pragma once

#include <cstdint>
#include <string>

namespace juce
{
	class Button;
	class ComboBox;
	class Slider;
	class Value;
}

namespace genericUI
{
	// Everything the skin system needs from the plug-in: the skin's files, the parameters and the
	// binding of controls to them. The skin system itself knows nothing of files or parameters.
	class EditorInterface
	{
	public:
		virtual ~EditorInterface() = default;

		// The bytes of a skin file (document, ".png" image, ".ttf" font) or nullptr. The bytes are
		// used only during the call that fetched them. An implementation may throw instead.
		virtual const char* getResourceByFilename(const std::string& _name, uint32_t& _dataSize) = 0;

		// -1 when there is no parameter of that name.
		virtual int getParameterIndexByName(const std::string& _name) = 0;

		// nullptr when the part has no such parameter.
		virtual juce::Value* getParameterValue(uint32_t _index, uint8_t _part) = 0;

		virtual bool bindParameter(juce::ComboBox& _target, int _parameterIndex) = 0;
		virtual bool bindParameter(juce::Button& _target, int _parameterIndex) = 0;
		virtual bool bindParameter(juce::Slider& _target, int _parameterIndex) = 0;
	};
}
