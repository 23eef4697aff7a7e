#include "db.h"

namespace pluginLib::patchDB
{
	namespace
	{
		// Every byte that is not an ASCII letter or digit becomes '_', one per byte.
		std::string localStorageStem(const std::string& _name)
		{
			std::string stem = _name;
			for (auto& c : stem)
			{
				const auto u = static_cast<unsigned char>(c);
				const bool keep = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
				if (!keep)
					c = '_';
			}
			return stem;
		}
	}

	juce::File DB::getLocalStorageFile(const DataSource& _ds) const
	{
		return m_settingsDir.getChildFile(juce::String(localStorageStem(_ds.name) + ".syx"));
	}

	juce::File DB::getJsonFileForDataSource(const DataSource& _ds) const
	{
		switch (_ds.type)
		{
		case SourceType::File:
			return juce::File(juce::String(_ds.name + ".json"));
		case SourceType::LocalStorage:
			return juce::File(getLocalStorageFile(_ds).getFullPathName() + ".json");
		default:
			return {};
		}
	}

	// The database's files come with the JSON and cache formats; until then saving only counts.
	bool DB::saveJson()
	{
		std::lock_guard lock(m_saveMutex);
		++m_jsonSaveCount;
		return true;
	}

	bool DB::loadJson()
	{
		return true;
	}

	bool DB::loadDataSourceJson(const DataSourceNodePtr&, const std::vector<PatchPtr>&)
	{
		return true;
	}

	bool DB::loadCache()
	{
		return false;
	}

	void DB::saveCache()
	{
	}
}
