/*
 * Implements the file operations on top of JUCE, the base library and the C runtime. The basic
 * operations are virtual; replaceFile and copyFile are built from them, so an override of one also
 * takes effect inside these two.
 */
#include "fileOps.h"

#include "base/os.h"

#include <cstdio>

namespace pluginLib::patchDB
{
	bool FileOps::hasWriteAccess(const juce::File& _file)
	{
		return _file.hasWriteAccess();
	}

	bool FileOps::readFile(const juce::File& _file, std::vector<uint8_t>& _data)
	{
		return synthLib::readBinaryFile(_data, _file.getFullPathName().toStdString());
	}

	bool FileOps::writeFile(const juce::File& _file, const void* _data, const size_t _size)
	{
		return synthLib::writeBinaryFile(_file.getFullPathName().toStdString(), static_cast<const uint8_t*>(_data), _size);
	}

	bool FileOps::moveFile(const juce::File& _from, const juce::File& _to)
	{
		return std::rename(_from.getFullPathName().toRawUTF8(), _to.getFullPathName().toRawUTF8()) == 0;
	}

	bool FileOps::copyFile(const juce::File& _from, const juce::File& _to)
	{
		std::vector<uint8_t> data;
		// The source is read completely before the target is touched, so a failed read leaves the
		// target as it was.
		return readFile(_from, data) && replaceFile(_to, data);
	}

	bool FileOps::deleteFile(const juce::File& _file)
	{
		return _file.deleteFile();
	}

	juce::File FileOps::hiddenTemporaryFor(const juce::File& _target)
	{
		const auto random = juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
		// Being in the target's own directory, the temporary can be renamed without crossing file
		// systems. For "a.db" the name looks like ".a.db.5f3c.tmp".
		return _target.getSiblingFile("." + _target.getFileName() + "." + random + ".tmp");
	}

	bool FileOps::replaceFile(const juce::File& _target, const void* _data, const size_t _size)
	{
		const auto temp = hiddenTemporaryFor(_target);
		// The rename is tried only after a complete write. If either step fails, the temporary is
		// deleted and the result is false.
		if (writeFile(temp, _data, _size) && moveFile(temp, _target))
			return true;
		deleteFile(temp);
		return false;
	}
}
