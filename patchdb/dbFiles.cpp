#include "db.h"

#include "base/logging.h"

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

		// JUCE's parser recurses once per nesting level; a deep document would overflow the stack.
		constexpr int g_maxJsonDepth = 64;

		bool jsonDepthWithin(const std::string& _text, const int _maxDepth)
		{
			int depth = 0;
			bool inString = false;
			for (size_t i = 0; i < _text.size(); ++i)
			{
				const char c = _text[i];
				if (inString)
				{
					if (c == '\\')
						++i;
					else if (c == '"')
						inString = false;
					continue;
				}
				if (c == '"')
					inString = true;
				else if (c == '[' || c == '{')
				{
					if (++depth > _maxDepth)
						return false;
				}
				else if (c == ']' || c == '}')
					--depth;
			}
			return true;
		}

		const juce::String g_noWriteAccess = "No write access to file:\n";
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

	bool DB::checkLocalStorageName(const DataSource& _ds, const DataSourceNode* _self)
	{
		if (_ds.name.empty())
		{
			addError("A user bank needs a name");
			return false;
		}
		const auto stem = localStorageStem(_ds.name);
		for (const auto& [key, node] : m_dataSources)
		{
			if (key.type != SourceType::LocalStorage || node.get() == _self || key.name == _ds.name)
				continue;
			if (localStorageStem(key.name) == stem)
			{
				addError("The user bank name '" + _ds.name + "' cannot be used, its file " + stem + ".syx belongs to the user bank '" + key.name + "'");
				return false;
			}
		}
		return true;
	}

	// ---- reading JSON

	namespace
	{
		bool parseJsonText(const std::vector<uint8_t>& _bytes, juce::var& _result)
		{
			const std::string text(_bytes.begin(), _bytes.end());
			if (!jsonDepthWithin(text, g_maxJsonDepth))
				return false;
			return juce::JSON::parse(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())), _result).wasOk() && _result.isObject();
		}
	}

	void DB::keepCorruptFile(const juce::File& _file, const std::string& _why)
	{
		const auto stamp = juce::Time::getCurrentTime().formatted("%Y-%m-%d_%H-%M-%S");
		auto copy = _file.getSiblingFile(_file.getFileName() + ".corrupt-" + stamp);
		for (int n = 2; copy.exists(); ++n)
			copy = _file.getSiblingFile(_file.getFileName() + ".corrupt-" + stamp + "-" + juce::String(n));

		const bool copied = m_fileOps->copyFile(_file, copy);
		const std::string msg = "The file " + _file.getFullPathName().toStdString() + " could not be read, " + _why +
			(copied ? ". A copy of it was kept as " + copy.getFullPathName().toStdString() : ". It could not be copied aside");
		LOG(msg);
		addError(msg);

		std::unique_lock lock(m_dataSourcesMutex);
		m_keptStorageFiles.insert(_file.getFullPathName().toStdString());
	}

	bool DB::loadJson()
	{
		juce::var json;
		std::vector<uint8_t> bytes;
		if (m_jsonFileName.existsAsFile() && m_fileOps->readFile(m_jsonFileName, bytes) && !parseJsonText(bytes, json))
		{
			keepCorruptFile(m_jsonFileName, "it is no valid database");
			json = juce::var();
		}

		bool success = true;

		if (const auto* sources = json["datasources"].getArray())
		{
			for (const auto& entry : *sources)
			{
				DataSource ds;
				ds.type = toSourceType(entry["type"].toString().toStdString());
				ds.name = entry["name"].toString().toStdString();
				ds.origin = DataSourceOrigin::User;
				if (ds.type != SourceType::Invalid && !ds.name.empty())
				{
					addDataSource(ds, false, {});
					continue;
				}
				LOG("Unexpected data source type " << toString(ds.type) << " with name '" << ds.name << "'");
				success = false;
			}
		}

		std::unique_lock lock(m_patchesMutex);

		if (const auto* tags = json["tags"].getDynamicObject())
		{
			for (const auto& prop : const_cast<juce::DynamicObject*>(tags)->getProperties())
			{
				const auto type = toTagType(prop.name.toString().toStdString());
				const auto* arr = prop.value.getArray();
				if (!arr)
				{
					LOG("Unexpected empty tags for tag type " << prop.name.toString());
					success = false;
					continue;
				}
				std::set<std::string> set;
				for (const auto& t : *arr)
					set.insert(t.toString().toStdString());
				m_tags.emplace(type, std::move(set));
				setDirty([type](Dirty& _d) { _d.tags.insert(type); });
			}
		}

		if (const auto* colors = json["tagColors"].getDynamicObject())
		{
			for (const auto& prop : const_cast<juce::DynamicObject*>(colors)->getProperties())
			{
				const auto type = toTagType(prop.name.toString().toStdString());
				auto* entries = prop.value.getDynamicObject();
				if (!entries)
				{
					LOG("Unexpected empty tags for tag type " << prop.name.toString());
					success = false;
					continue;
				}
				std::unordered_map<std::string, uint32_t> table;
				for (const auto& c : entries->getProperties())
				{
					const auto name = c.name.toString().toStdString();
					if (name.empty() || !(c.value.isInt() || c.value.isInt64() || c.value.isDouble()))
						continue;
					const auto v = static_cast<int64_t>(static_cast<juce::int64>(c.value));
					if (v >= 1 && v <= 0xffffffffll && static_cast<double>(c.value) == static_cast<double>(v))
						table.emplace(name, static_cast<uint32_t>(v));
				}
				m_tagColors[type] = std::move(table);
				setDirty([type](Dirty& _d) { _d.tags.insert(type); });
			}
		}

		success &= loadPatchModifications(m_patchModifications, json, {});
		return success;
	}

	bool DB::loadPatchModifications(std::map<PatchKey, PatchModificationsPtr>& _table, const juce::var& _root, const DataSourceNodePtr& _ds)
	{
		auto* patches = _root["patches"].getDynamicObject();
		if (!patches)
			return true;

		bool success = true;
		for (const auto& prop : patches->getProperties())
		{
			const auto keyText = prop.name.toString().toStdString();
			auto key = PatchKey::fromString(keyText, _ds ? std::make_shared<DataSourceNode>(static_cast<const DataSource&>(*_ds)) : nullptr);
			if (_ds && key.source)
				key.source = _ds;

			auto mods = std::make_shared<PatchModifications>();
			if (const auto* obj = prop.value.getDynamicObject())
				mods->fromJson(*obj);

			if (!key.source || key.source->type == SourceType::Invalid)
			{
				LOG("Failed to parse patch key from string " << keyText);
				success = false;
			}
			_table.emplace(std::move(key), std::move(mods));
		}
		return success;
	}

	bool DB::loadDataSourceJson(const DataSourceNodePtr& _ds, const std::vector<PatchPtr>& _patches)
	{
		if (_patches.empty())
			return true;
		const auto sidecar = getJsonFileForDataSource(*_ds);
		if (sidecar.getFullPathName().isEmpty() || !sidecar.existsAsFile())
			return true;

		std::vector<uint8_t> bytes;
		juce::var json;
		if (!m_fileOps->readFile(sidecar, bytes) || !parseJsonText(bytes, json))
			return false;

		std::map<PatchKey, PatchModificationsPtr> table;
		if (!loadPatchModifications(table, json, _ds))
			return false;

		std::unique_lock lock(m_patchesMutex);
		for (const auto& patch : _patches)
		{
			const auto it = table.find(PatchKey(*patch));
			if (it == table.end())
				continue;
			patch->setModifications(it->second);
			table.erase(it);
		}
		for (auto& [key, mods] : table)
			m_patchModifications.emplace(key, mods);
		return true;
	}

	bool DB::isOwnSidecar(const juce::File& _file)
	{
		std::vector<uint8_t> bytes;
		juce::var json;
		if (!m_fileOps->readFile(_file, bytes) || !parseJsonText(bytes, json))
			return false;
		auto* obj = json.getDynamicObject();
		if (obj->getProperties().size() != 1)
			return false;
		auto* patches = json["patches"].getDynamicObject();
		if (!patches)
			return false;
		const auto probe = std::make_shared<DataSourceNode>();
		for (const auto& prop : patches->getProperties())
		{
			if (!PatchKey::fromString(prop.name.toString().toStdString(), probe).source)
				return false;
		}
		return true;
	}

	// ---- writing

	void DB::postSave()
	{
		// while the loader stops, jobs posted now would be dropped: a job that changed files saves at once
		if (stopRequested() && m_loader.isWorkerThread())
		{
			saveJson();
			return;
		}
		// a save that waits already will see this change too
		if (m_saveWaiting.exchange(true))
			return;
		++m_queuedSaves;
		runOnLoaderThread([this]
		{
			m_saveWaiting = false;
			saveJson();
			--m_queuedSaves;
		});
	}

	bool DB::writeJsonFile(const juce::File& _target, const juce::var& _json)
	{
		if (!m_fileOps->hasWriteAccess(_target))
		{
			addError((g_noWriteAccess + _target.getFullPathName()).toStdString());
			return false;
		}
		const juce::File transient(_target.getFullPathName() + "_tmp.json");
		if (!m_fileOps->hasWriteAccess(transient))
		{
			addError((g_noWriteAccess + transient.getFullPathName()).toStdString());
			return false;
		}

		const auto text = juce::JSON::toString(_json, false);
		const auto* utf8 = text.toRawUTF8();
		if (!m_fileOps->replaceFile(transient, utf8, text.getNumBytesAsUTF8()))
		{
			addError(("Failed to write data to file:\n" + transient.getFullPathName()).toStdString());
			return false;
		}

		// renamed over the target, never deleted first: a failure or a crash keeps the old file whole
		if (!m_fileOps->moveFile(transient, _target))
		{
			addError(("Failed to copy\n" + transient.getFullPathName() + "\nto\n" + _target.getFullPathName()).toStdString());
			return false;
		}
		return true;
	}

	bool DB::writeLocalStorage(const juce::File& _file, const std::vector<PatchPtr>& _patches)
	{
		std::vector<uint8_t> bytes;
		for (const auto& p : _patches)
			bytes.insert(bytes.end(), p->sysex.begin(), p->sysex.end());

		if (bytes.empty())
		{
			if (_file.existsAsFile())
				m_fileOps->deleteFile(_file);
			return true;
		}
		if (m_fileOps->replaceFile(_file, bytes))
			return true;
		addError(("Failed to write to file " + _file.getFullPathName() + ", make sure that it is not write protected").toStdString());
		return false;
	}

	bool DB::saveDataSourceJson(const DataSourceNode& _ds, std::map<PatchKey, PatchModificationsPtr>& _fallback)
	{
		auto addAllToFallback = [&]
		{
			for (const auto& p : _ds.patches)
			{
				if (p->modifications && !p->modifications->empty())
					_fallback.emplace(PatchKey(*p), p->modifications);
			}
			return false;
		};

		const auto sidecar = getJsonFileForDataSource(_ds);
		if (sidecar.getFullPathName().isEmpty())
			return _ds.patches.empty() ? true : addAllToFallback();

		juce::DynamicObject::Ptr patches = new juce::DynamicObject();
		for (const auto& p : _ds.patches)
		{
			if (p->modifications && !p->modifications->empty())
				patches->setProperty(juce::String(PatchKey(*p).toString(false)), juce::var(p->modifications->toJson().get()));
		}

		// a file there that is not ours (a user's own bank.syx.json) is never touched
		const bool exists = sidecar.exists();
		if (exists && (!sidecar.existsAsFile() || !isOwnSidecar(sidecar)))
			return addAllToFallback();

		if (patches->getProperties().isEmpty())
		{
			// nothing to store: no write test, so a read-only folder of banks stays quiet
			if (exists)
				m_fileOps->deleteFile(sidecar);
			return true;
		}

		if (!m_fileOps->hasWriteAccess(sidecar))
		{
			addError((g_noWriteAccess + sidecar.getFullPathName()).toStdString());
			return addAllToFallback();
		}

		juce::DynamicObject::Ptr root = new juce::DynamicObject();
		root->setProperty("patches", juce::var(patches.get()));
		return writeJsonFile(sidecar, juce::var(root.get())) || addAllToFallback();
	}

	bool DB::saveLocalStorage()
	{
		std::vector<std::pair<juce::File, std::vector<PatchPtr>>> storages;
		{
			std::shared_lock dsLock(m_dataSourcesMutex);
			std::shared_lock patchLock(m_patchesMutex);
			for (const auto& [key, node] : m_dataSources)
			{
				if (key.type != SourceType::LocalStorage || m_unloadedSources.count(key))
					continue;
				storages.emplace_back(getLocalStorageFile(*node), node->getPatchesByProgram());
			}
		}
		if (storages.empty())
			return false;

		bool ok = true;
		for (const auto& [file, patches] : storages)
		{
			if (!patches.empty())
			{
				ok &= writeLocalStorage(file, patches);
				continue;
			}
			if (file.isDirectory())
			{
				addError(("Failed to write to file " + file.getFullPathName() + ", make sure that it is not write protected").toStdString());
				ok = false;
				continue;
			}
			bool kept;
			{
				std::shared_lock lock(m_dataSourcesMutex);
				kept = m_keptStorageFiles.count(file.getFullPathName().toStdString()) > 0;
			}
			if (!kept && file.existsAsFile())
				m_fileOps->deleteFile(file);
		}
		return ok;
	}

	bool DB::saveJson()
	{
		std::lock_guard saveLock(m_saveMutex);
		++m_jsonSaveCount;

		m_cacheDirty = true;
		if (m_cacheFileName.existsAsFile())
			m_fileOps->deleteFile(m_cacheFileName);

		if (!m_fileOps->hasWriteAccess(m_jsonFileName))
		{
			addError((g_noWriteAccess + m_jsonFileName.getFullPathName()).toStdString());
			return false;
		}

		juce::Array<juce::var> dataSources;
		juce::DynamicObject::Ptr tags = new juce::DynamicObject();
		juce::DynamicObject::Ptr colors = new juce::DynamicObject();
		juce::DynamicObject::Ptr patches = new juce::DynamicObject();
		{
			std::shared_lock dsLock(m_dataSourcesMutex);
			std::shared_lock patchLock(m_patchesMutex);

			auto working = m_patchModifications;
			for (const auto& [key, node] : m_dataSources)
			{
				if (!m_unloadedSources.count(key))
					saveDataSourceJson(*node, working);
				if (node->origin == DataSourceOrigin::User && node->type != SourceType::Rom)
				{
					juce::DynamicObject::Ptr entry = new juce::DynamicObject();
					entry->setProperty("type", juce::String(toString(node->type)));
					entry->setProperty("name", juce::String(node->name));
					dataSources.add(juce::var(entry.get()));
				}
			}

			for (const auto& [type, set] : m_tags)
			{
				if (set.empty())
					continue;
				juce::Array<juce::var> arr;
				for (const auto& t : set)
					arr.add(juce::String(t));
				tags->setProperty(juce::String(toString(type)), arr);
			}

			for (const auto& [type, table] : m_tagColors)
			{
				if (table.empty())
					continue;
				juce::DynamicObject::Ptr entry = new juce::DynamicObject();
				for (const auto& [tag, color] : table)
					entry->setProperty(juce::String(tag), static_cast<juce::int64>(color));
				colors->setProperty(juce::String(toString(type)), juce::var(entry.get()));
			}

			for (const auto& [key, mods] : working)
			{
				if (!mods || mods->empty())
					continue;
				const auto text = key.toString(true);
				if (!text.empty())
					patches->setProperty(juce::String(text), juce::var(mods->toJson().get()));
			}
		}

		saveLocalStorage();

		juce::DynamicObject::Ptr root = new juce::DynamicObject();
		root->setProperty("datasources", dataSources);
		root->setProperty("tags", juce::var(tags.get()));
		root->setProperty("tagColors", juce::var(colors.get()));
		root->setProperty("patches", juce::var(patches.get()));
		return writeJsonFile(m_jsonFileName, juce::var(root.get()));
	}

	void DB::retireLocalStorageFiles(const DataSource& _ds)
	{
		// a removed bank's file is renamed, not deleted, and a new bank of that name starts empty
		for (const auto& file : {getLocalStorageFile(_ds), getJsonFileForDataSource(_ds)})
		{
			if (!file.existsAsFile())
				continue;
			juce::File target;
			for (int n = 1;; ++n)
			{
				target = file.getSiblingFile(file.getFileName() + ".removed-" + juce::String(n));
				if (!target.exists())
					break;
			}
			if (!m_fileOps->moveFile(file, target))
				addError(("Failed to write to file " + target.getFullPathName() + ", make sure that it is not write protected").toStdString());
		}
	}
}
