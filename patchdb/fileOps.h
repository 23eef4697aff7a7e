#pragma once

#include <cstdint>
#include <vector>

#include <juce_core/juce_core.h>

namespace pluginLib::patchDB
{
	// Every file operation of the database's own files goes through here, so that tests can make
	// any of them fail, or end the process at a chosen operation to check what a crash leaves.
	class FileOps
	{
	public:
		virtual ~FileOps() = default;

		virtual bool hasWriteAccess(const juce::File& _file);
		virtual bool readFile(const juce::File& _file, std::vector<uint8_t>& _data);
		// Creates or truncates the file and writes all bytes.
		virtual bool writeFile(const juce::File& _file, const void* _data, size_t _size);
		// Renames; an existing target is replaced in one step.
		virtual bool moveFile(const juce::File& _from, const juce::File& _to);
		virtual bool copyFile(const juce::File& _from, const juce::File& _to);
		virtual bool deleteFile(const juce::File& _file);

		// Writes a hidden temporary file beside the target, then renames it over the target: the
		// target is always whole, old or new.
		bool replaceFile(const juce::File& _target, const void* _data, size_t _size);
		bool replaceFile(const juce::File& _target, const std::vector<uint8_t>& _data) { return replaceFile(_target, _data.data(), _data.size()); }

		// A hidden temporary beside the target: '.', the target's name, a random part, ".tmp".
		static juce::File hiddenTemporaryFor(const juce::File& _target);
	};
}
