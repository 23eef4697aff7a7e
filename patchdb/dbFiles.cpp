/*
 * Reads and writes the database's files: the main JSON file, the JSON sidecars beside banks, and
 * the .syx files of user banks. Loading posts the listed sources to the loader and fills the tags,
 * tag colours and stored patch changes; a sidecar is read later, once its source has patches. Save
 * requests are bundled into one loader job. A save gathers its documents under short locks, then
 * writes sidecars, banks and finally the main file, which also takes the changes no sidecar could
 * hold. JSON goes to a transient file first and is then renamed over its target.
 */
#include "db.h"

#include "base/logging.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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

		const juce::String g_noWriteAccess = "No write access to file:\n";
	}

	// "Bank 1!" gives Bank_1_.syx. A letter outside ASCII takes several bytes in UTF-8 and so
	// gives several underscores. Different names can end at the same file, which
	// checkLocalStorageName guards against.
	juce::File DB::getLocalStorageFile(const DataSource& _ds) const
	{
		return m_settingsDir.getChildFile(juce::String(localStorageStem(_ds.name) + ".syx"));
	}

	// A file "bank.syx" has the sidecar "bank.syx.json". Other types get an empty File; callers
	// test for the empty path, and collectSidecar sends the changes of such sources to the main
	// file.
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

	// The caller holds m_dataSourcesMutex, since the table is walked here without a lock. _self is
	// the node being renamed, or null for a new bank.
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
			// A bank of exactly the same name is no clash here: callers look for that case
			// themselves before they ask.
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
		// _read separates a file that could not be read from one that was read but does not parse.
		// Callers treat the second case alone as corrupt content.
		bool readJsonDocument(FileOps& _ops, const juce::File& _file, JsonDocument& _doc, bool& _read)
		{
			std::vector<uint8_t> bytes;
			_read = _ops.readFile(_file, bytes);
			return _read && parseJsonDocument(std::move(bytes), _doc);
		}

		// Accepts lower-case digits, one to sixteen of them, which is as long as a 64-bit number
		// gets in hex.
		bool isHexDigits(const std::string& _text)
		{
			if (_text.empty() || _text.size() > 16)
				return false;
			return std::all_of(_text.begin(), _text.end(), [](const char _c) { return (_c >= '0' && _c <= '9') || (_c >= 'a' && _c <= 'f'); });
		}

		bool endsWith(const std::string& _text, const std::string& _end)
		{
			return _text.size() >= _end.size() && _text.compare(_text.size() - _end.size(), _end.size(), _end) == 0;
		}

		const std::string g_transientSuffix = "_tmp.json";

		// The target of a temporary file the database writes: ".<target>.<hex>.tmp" (FileOps) or
		// "<target>_tmp.json" (a JSON file's transient copy); empty for any other name.
		std::string temporaryTarget(const std::string& _name)
		{
			if (_name.size() > 1 && _name.front() == '.' && endsWith(_name, ".tmp"))
			{
				// ".bank.syx.json.1a2b.tmp" loses its first dot and ".tmp", then is split at the
				// last dot into "bank.syx.json" and the digits "1a2b". For the bare name ".tmp"
				// the length wraps round to npos, inner becomes "tmp", and without a dot in it
				// nothing matches.
				const auto inner = _name.substr(1, _name.size() - 5);
				const auto dot = inner.rfind('.');
				if (dot != std::string::npos && dot > 0 && isHexDigits(inner.substr(dot + 1)))
					return inner.substr(0, dot);
			}
			// The name needs ".json" before the suffix, so a user's "notes_tmp.json" is not taken
			// for a transient copy.
			if (endsWith(_name, ".json" + g_transientSuffix))
				return _name.substr(0, _name.size() - g_transientSuffix.size());
			return {};
		}

		// The file whose sidecar a temporary file belongs to; empty when it is no such temporary.
		std::string sidecarTemporaryOwner(const std::string& _name)
		{
			auto target = temporaryTarget(_name);
			// The transient copy is itself written through a temporary file:
			// ".bank.syx.json_tmp.json.1a2b.tmp" first gives "bank.syx.json_tmp.json", and this
			// second step gives "bank.syx.json". Its owner is "bank.syx".
			if (endsWith(target, ".json" + g_transientSuffix))
				target.resize(target.size() - g_transientSuffix.size());
			if (!endsWith(target, ".json") || target.size() == 5)
				return {};
			return target.substr(0, target.size() - 5);
		}
	}

	// Returns false for a file that is too young as well as for a failed deletion, so a caller
	// must take the file as still there.
	bool DB::removeTemporaryFile(const juce::File& _file)
	{
		// another instance of the plug-in may be saving into the same folder right now: its files
		// are seconds old at most
		if (_file.getLastModificationTime() > juce::Time::getCurrentTime() - juce::RelativeTime::minutes(1))
			return false;
		LOG("Removing " << _file.getFullPathName() << ", left by a save that did not finish");
		return m_fileOps->deleteFile(_file);
	}

	// Looks at the top level of the settings folder and accepts a temporary of whatever target,
	// such as a bank's .syx, without asking for an owner as removeSidecarTemporaries does.
	void DB::removeDatabaseTemporaries()
	{
		for (const auto& file : m_settingsDir.findChildFiles(juce::File::findFiles, false, "*"))
		{
			if (!temporaryTarget(file.getFileName().toStdString()).empty())
				removeTemporaryFile(file);
		}
	}

	// _entries are paths, while _owners are bare file names such as "bank.syx". The result repeats
	// the removed entries as they were spelled in _entries, so a caller can drop them from its
	// listing.
	std::set<std::string> DB::removeSidecarTemporaries(const std::vector<std::string>& _entries, const std::set<std::string>& _owners)
	{
		std::set<std::string> removed;
		for (const auto& e : _entries)
		{
			const juce::File file{juce::String(e)};
			const auto owner = sidecarTemporaryOwner(file.getFileName().toStdString());
			if (!owner.empty() && _owners.count(owner) && file.existsAsFile() && removeTemporaryFile(file))
				removed.insert(e);
		}
		return removed;
	}

	void DB::reportUnreadableSidecar(const juce::File& _file)
	{
		const std::string msg = "The file " + _file.getFullPathName().toStdString() + " could not be read, it holds no valid patch changes. "
			"The renames and tags stored in it are not shown, and the file is left as it is";
		LOG(msg);
		addError(msg);
	}

	// The remembered path later sets Storage::kept, which stops saveLocalStorage from deleting the
	// file while its bank is empty. The sources lock is taken here, so the caller must not hold
	// it.
	void DB::keepCorruptFile(const juce::File& _file, const std::string& _why)
	{
		copyAside(_file, _why);
		std::unique_lock lock(m_dataSourcesMutex);
		m_keptStorageFiles.insert(_file.getFullPathName().toStdString());
	}

	void DB::copyAside(const juce::File& _file, const std::string& _why)
	{
		const auto stamp = juce::Time::getCurrentTime().formatted("%Y-%m-%d_%H-%M-%S");
		auto copy = _file.getSiblingFile(_file.getFileName() + ".corrupt-" + stamp);
		// A second copy within the same second gets "-2" at its end, the next "-3", so an earlier
		// copy is not overwritten.
		for (int n = 2; copy.exists(); ++n)
			copy = _file.getSiblingFile(_file.getFileName() + ".corrupt-" + stamp + "-" + juce::String(n));

		const bool copied = m_fileOps->copyFile(_file, copy);
		const std::string msg = "The file " + _file.getFullPathName().toStdString() + " could not be read, " + _why +
			(copied ? ". A copy of it was kept as " + copy.getFullPathName().toStdString() : ". It could not be copied aside");
		LOG(msg);
		addError(msg);
	}

	// Returns false if an entry was malformed, but goes on with the rest. A missing or corrupt
	// main file counts as an empty database and not as a failure.
	bool DB::loadJson()
	{
		JsonDocument doc;
		bool read = false;
		// read is tested last, after readJsonDocument has set it. A file that could not be read at
		// all is not reported as an invalid database.
		if (m_jsonFileName.existsAsFile() && !readJsonDocument(*m_fileOps, m_jsonFileName, doc, read) && read)
		{
			keepCorruptFile(m_jsonFileName, "it is no valid database");
			doc = {};
		}
		const auto& json = doc.root;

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
					// No save is asked for: these entries have just come from the file a save
					// would write.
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
					// A colour has to be a whole number from 1 to 0xffffffff. 0 fails the range,
					// and 1.5 fails the comparison because it differs from its whole-number form.
					const auto v = static_cast<int64_t>(static_cast<juce::int64>(c.value));
					if (v >= 1 && v <= 0xffffffffll && static_cast<double>(c.value) == static_cast<double>(v))
						table.emplace(name, static_cast<uint32_t>(v));
				}
				m_tagColors[type] = std::move(table);
				setDirty([type](Dirty& _d) { _d.tags.insert(type); });
			}
		}

		success &= loadPatchModifications(m_patchModifications, doc, {});
		return success;
	}

	// Fills _table from the document's patches. With _ds given, the keys belong to that one
	// source; with null, the source has to come from the key text. One bad key makes the result
	// false, yet the rest is still read. For equal keys the first value stays.
	bool DB::loadPatchModifications(std::map<PatchKey, PatchModificationsPtr>& _table, const JsonDocument& _doc, const DataSourceNodePtr& _ds)
	{
		bool success = true;
		for (const auto& member : _doc.patches)
		{
			const auto& keyText = member.name;
			const auto value = member.get();
			auto key = PatchKey::fromString(keyText, _ds ? std::make_shared<DataSourceNode>(static_cast<const DataSource&>(*_ds)) : nullptr);
			// The text was parsed with a throwaway copy of the source. A parsed key now gets the
			// real node, while a failed one keeps its null source for the test below.
			if (_ds && key.source)
				key.source = _ds;

			auto mods = std::make_shared<PatchModifications>();
			if (const auto* obj = value.getDynamicObject())
				mods->fromJson(*obj);

			if (!key.source || key.source->type == SourceType::Invalid)
			{
				LOG("Failed to parse patch key from string " << keyText);
				success = false;
			}
			// the writer puts keys in ascending order: each goes to the end of the table at once
			_table.emplace_hint(_table.end(), std::move(key), std::move(mods));
		}
		return success;
	}

	// Gives freshly loaded patches the changes from their sidecar. Returns true when there is
	// nothing to read. The caller must not hold the patch lock.
	bool DB::loadDataSourceJson(const DataSourceNodePtr& _ds, const std::vector<PatchPtr>& _patches)
	{
		if (_patches.empty())
			return true;
		const auto sidecar = getJsonFileForDataSource(*_ds);
		if (sidecar.getFullPathName().isEmpty() || !sidecar.existsAsFile())
			return true;

		JsonDocument doc;
		bool read = false;
		std::map<PatchKey, PatchModificationsPtr> table;
		// Changes go into a local table first, so one bad key rejects the whole sidecar before a
		// patch is touched. isOwnSidecar refuses a file with an unparsable key as well, so a later
		// save leaves it alone and uses the main file.
		if (!readJsonDocument(*m_fileOps, sidecar, doc, read) || !loadPatchModifications(table, doc, _ds))
		{
			if (read)
				reportUnreadableSidecar(sidecar);
			return false;
		}

		std::unique_lock lock(m_patchesMutex);
		for (const auto& patch : _patches)
		{
			const auto it = table.find(PatchKey(*patch));
			if (it == table.end())
				continue;
			patch->setModifications(it->second);
			table.erase(it);
		}
		// Changes without a matching patch, for instance of a message that did not load, move to
		// the stored table. The sidecar is rewritten from loaded patches alone and would lose
		// them; the main file carries them instead. An entry already stored under the key stays.
		for (auto& [key, mods] : table)
			m_patchModifications.emplace(key, mods);
		return true;
	}

	// Decides whether a save may replace or delete the file: it must parse, hold patches as its
	// single top-level property, and have keys that parse. An empty list of patches passes.
	bool DB::isOwnSidecar(const juce::File& _file)
	{
		JsonDocument doc;
		bool read;
		if (!readJsonDocument(*m_fileOps, _file, doc, read) || !doc.hasPatches)
			return false;
		if (doc.root.getDynamicObject()->getProperties().size() != 1)
			return false;
		// Sidecar keys carry no source text, so the parser needs some node to attach; what counts
		// is whether the source comes back set.
		const auto probe = std::make_shared<DataSourceNode>();
		for (const auto& member : doc.patches)
		{
			if (!PatchKey::fromString(member.name, probe).source)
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
			// Cleared before the save starts. A change made while saveJson runs then posts another
			// save; cleared afterwards, that request would be swallowed.
			m_saveWaiting = false;
			saveJson();
			--m_queuedSaves;
		});
	}

	bool DB::writeJsonFile(const juce::File& _target, const juce::var& _root, const JsonMembers& _patches)
	{
		if (!m_fileOps->hasWriteAccess(_target))
		{
			addError((g_noWriteAccess + _target.getFullPathName()).toStdString());
			return false;
		}
		// For "bank.syx.json" this is "bank.syx.json_tmp.json". If the rename below fails, the
		// copy remains on disk under a name temporaryTarget recognises.
		const juce::File transient(_target.getFullPathName() + g_transientSuffix);
		if (!m_fileOps->hasWriteAccess(transient))
		{
			addError((g_noWriteAccess + transient.getFullPathName()).toStdString());
			return false;
		}

		juce::MemoryOutputStream text;
		writeJsonDocument(text, _root, _patches);
		if (!m_fileOps->replaceFile(transient, text.getData(), text.getDataSize()))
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

	// Empty bytes stand for an empty bank, which has no file: an existing one is deleted, and a
	// missing one is success too.
	bool DB::writeLocalStorage(const juce::File& _file, const std::vector<uint8_t>& _bytes)
	{
		if (_bytes.empty())
		{
			if (_file.existsAsFile())
				m_fileOps->deleteFile(_file);
			return true;
		}
		if (m_fileOps->replaceFile(_file, _bytes))
			return true;
		addError(("Failed to write to file " + _file.getFullPathName() + ", make sure that it is not write protected").toStdString());
		return false;
	}

	namespace
	{
		// Equal names once, the later value in the place of the first, as a juce::DynamicObject keeps them.
		void mergeEqualNames(JsonMembers& _members)
		{
			// keys of distinct patches hardly ever share a text: looked for first, without copying them
			{
				// The views point into _members, so this set must be gone before the second pass
				// moves the names.
				std::unordered_set<std::string_view> seen;
				seen.reserve(_members.size());
				bool equal = false;
				for (const auto& [name, value] : _members)
				{
					if (!seen.insert(name).second)
					{
						equal = true;
						break;
					}
				}
				if (!equal)
					return;
			}
			std::unordered_map<std::string, size_t> index;
			size_t kept = 0;
			for (size_t i = 0; i < _members.size(); ++i)
			{
				// Names A, B, A, C with values 1, 2, 3, 4: the second A writes 3 into slot 0, C
				// moves down to slot 2, and the resize leaves A=3, B=2, C=4. The index holds its
				// own copy of the name, because the member is moved right after.
				const auto [it, added] = index.emplace(_members[i].first, kept);
				if (added)
				{
					if (i != kept)
						_members[kept] = std::move(_members[i]);
					++kept;
				}
				else
					_members[it->second].second = std::move(_members[i].second);
			}
			_members.resize(kept);
		}

		juce::var modificationsJson(const PatchModifications& _mods)
		{
			return juce::var(_mods.toJson().get());
		}

		bool hasModifications(const PatchPtr& _patch)
		{
			return _patch->modifications && !_patch->modifications->empty();
		}
	}

	// What a save writes, taken under the locks; the files are read and written after they are released.
	struct DB::SaveDocuments
	{
		struct Sidecar
		{
			// Held so that saveJson can send this source's changes to the main file when the
			// sidecar cannot be written.
			DataSourceNodePtr node;
			juce::File file;
			JsonMembers patches;
		};
		struct Storage
		{
			juce::File file;
			std::vector<uint8_t> bytes;
			// Set when the file on disk held bytes that gave no patch. An empty bank then leaves
			// it in place.
			bool kept = false;
		};

		std::vector<Sidecar> sidecars;
		std::vector<Storage> storages;
		std::vector<DataSourceNodePtr> intoMainFile;	// sources whose changes go into patchmanagerdb.json
		juce::DynamicObject::Ptr root = new juce::DynamicObject();
	};

	namespace
	{
		// The locks are taken for this many entries at a time, so that a change on the UI thread
		// never waits for a walk over a large table.
		constexpr size_t g_entriesPerLock = 2000;

		// Keys compared after the locks are released refer to copies of their sources' key fields.
		class SourceSnapshots
		{
		public:
			// Call it with the sources lock held, as it reads fields that renameDataSource changes
			// under that lock. Keys of one source share a single copy. Parent, children and
			// patches are not copied.
			DataSourceNodePtr get(const DataSourceNodePtr& _source)
			{
				if (!_source)
					return {};
				auto& [original, copy] = m_copies[_source.get()];
				if (!copy)
				{
					original = _source;		// held, so that no other node takes its address meanwhile
					copy = std::make_shared<DataSourceNode>();
					copy->type = _source->type;
					copy->origin = _source->origin;
					copy->name = _source->name;
					copy->bank = _source->bank;
				}
				return copy;
			}

		private:
			std::unordered_map<const DataSourceNode*, std::pair<DataSourceNodePtr, DataSourceNodePtr>> m_copies;
		};

		// The JSON is built while the locks are held, so the live modifications are not touched
		// after their release.
		struct KeyedModifications
		{
			PatchKey key;
			juce::var json;
		};

		bool byKey(const KeyedModifications& _a, const KeyedModifications& _b) { return _a.key < _b.key; }

		// Called between two pieces of work with no lock held, so that a waiting thread gets a
		// chance to take the mutex.
		void letWritersIn()
		{
			std::this_thread::yield();
		}
	}

	// Lists the nodes under one lock, then visits them one by one under fresh locks. The table may
	// change between visits, so a node's place in it is checked again each time.
	void DB::collectSaveDocuments(SaveDocuments& _docs)
	{
		std::vector<DataSourceNodePtr> nodes;
		{
			std::shared_lock dsLock(m_dataSourcesMutex);
			juce::Array<juce::var> dataSources;
			for (const auto& [key, node] : m_dataSources)
			{
				nodes.push_back(node);
				if (node->origin == DataSourceOrigin::User && node->type != SourceType::Rom)
				{
					juce::DynamicObject::Ptr entry = new juce::DynamicObject();
					entry->setProperty("type", juce::String(toString(node->type)));
					entry->setProperty("name", juce::String(node->name));
					dataSources.add(juce::var(entry.get()));
				}
			}
			_docs.root->setProperty("datasources", dataSources);
		}

		{
			std::shared_lock patchLock(m_patchesMutex);
			juce::DynamicObject::Ptr tags = new juce::DynamicObject();
			for (const auto& [type, set] : m_tags)
			{
				if (set.empty())
					continue;
				juce::Array<juce::var> arr;
				for (const auto& t : set)
					arr.add(juce::String(t));
				tags->setProperty(juce::String(toString(type)), arr);
			}

			juce::DynamicObject::Ptr colors = new juce::DynamicObject();
			for (const auto& [type, table] : m_tagColors)
			{
				if (table.empty())
					continue;
				juce::DynamicObject::Ptr entry = new juce::DynamicObject();
				// Stored as 64 bits: as a 32-bit int a colour like 0xff000000 would turn negative,
				// and loadJson refuses values below 1.
				for (const auto& [tag, color] : table)
					entry->setProperty(juce::String(tag), static_cast<juce::int64>(color));
				colors->setProperty(juce::String(toString(type)), juce::var(entry.get()));
			}
			_docs.root->setProperty("tags", juce::var(tags.get()));
			_docs.root->setProperty("tagColors", juce::var(colors.get()));
		}

		// one source at a time
		for (const auto& node : nodes)
		{
			letWritersIn();
			std::shared_lock dsLock(m_dataSourcesMutex);
			std::shared_lock patchLock(m_patchesMutex);
			// Passes over a node that was removed or replaced since the list was made, and one
			// that was never read. Its empty patch set must not be written out as an empty bank.
			const auto it = m_dataSources.find(*node);
			if (it == m_dataSources.end() || it->second != node || m_unloadedSources.count(*node))
				continue;
			collectSidecar(_docs, node);
			if (node->type != SourceType::LocalStorage)
				continue;
			SaveDocuments::Storage storage;
			storage.file = getLocalStorageFile(*node);
			// Written in program order, because loading numbers the patches by their position in
			// the file.
			for (const auto& p : node->getPatchesByProgram())
				storage.bytes.insert(storage.bytes.end(), p->sysex.begin(), p->sysex.end());
			storage.kept = m_keptStorageFiles.count(storage.file.getFullPathName().toStdString()) > 0;
			_docs.storages.push_back(std::move(storage));
		}
	}

	void DB::collectSidecar(SaveDocuments& _docs, const DataSourceNodePtr& _node)
	{
		const auto sidecar = getJsonFileForDataSource(*_node);
		if (sidecar.getFullPathName().isEmpty())
		{
			if (!_node->patches.empty())
				_docs.intoMainFile.push_back(_node);
			return;
		}
		// Added even if no patch has changes: the empty list is what makes saveDataSourceJson
		// delete an outdated sidecar.
		SaveDocuments::Sidecar doc{_node, sidecar, {}};
		for (const auto& p : _node->patches)
		{
			if (hasModifications(p))
				doc.patches.emplace_back(PatchKey(*p).toString(false), modificationsJson(*p->modifications));
		}
		_docs.sidecars.push_back(std::move(doc));
	}

	// Builds the main file's patch list from the stored table and from the loaded patches of the
	// given sources. It takes both locks itself, piece by piece, so the caller must hold neither.
	JsonMembers DB::collectMainFilePatches(const std::vector<DataSourceNodePtr>& _intoMainFile)
	{
		SourceSnapshots snapshots;
		auto snapshotKey = [&](const PatchKey& _key)
		{
			PatchKey k;
			k.source = snapshots.get(_key.source);
			k.hash = _key.hash;
			k.program = _key.program;
			return k;
		};

		// the stored table is in key order; it is walked in pieces, each resumed after the last key
		std::vector<KeyedModifications> stored;
		std::optional<PatchKey> last;
		for (bool more = true; more;)
		{
			letWritersIn();
			std::shared_lock dsLock(m_dataSourcesMutex);
			std::shared_lock patchLock(m_patchesMutex);
			// An iterator could be invalid after the locks were released, so the walk resumes from
			// a key. 4500 entries take three rounds: 2000, 2000 and 500.
			auto it = last ? m_patchModifications.upper_bound(*last) : m_patchModifications.begin();
			for (size_t n = 0; it != m_patchModifications.end() && n < g_entriesPerLock; ++it, ++n)
			{
				if (it->second && !it->second->empty())
					stored.push_back({snapshotKey(it->first), modificationsJson(*it->second)});
				// Remembered for entries without changes too, otherwise a run of 2000 empty ones
				// would be walked again without end.
				last = it->first;
			}
			more = it != m_patchModifications.end();
		}

		std::vector<KeyedModifications> loaded;
		for (const auto& node : _intoMainFile)
		{
			letWritersIn();
			std::shared_lock dsLock(m_dataSourcesMutex);
			std::shared_lock patchLock(m_patchesMutex);
			const auto it = m_dataSources.find(*node);
			if (it == m_dataSources.end() || it->second != node)
				continue;	// removed meanwhile: its changes are in the stored table now
			for (const auto& p : node->patches)
			{
				if (hasModifications(p))
					loaded.push_back({snapshotKey(PatchKey(*p)), modificationsJson(*p->modifications)});
			}
		}
		// Stable, so that among loaded patches with equal keys the one collected first stays in
		// front and wins in the merge.
		std::stable_sort(loaded.begin(), loaded.end(), byKey);

		// merged in key order; an entry of the stored table wins over a loaded patch of the same key
		JsonMembers members;
		members.reserve(stored.size() + loaded.size());
		auto add = [&](const KeyedModifications& _entry)
		{
			auto text = _entry.key.toString(true);
			if (!text.empty())
				members.emplace_back(std::move(text), _entry.json);
		};
		auto a = stored.begin();
		auto b = loaded.begin();
		while (a != stored.end() || b != loaded.end())
		{
			// With K1 and K3 stored and K1 and K2 loaded: the stored K1 is added and the loaded K1
			// skipped, then K2 is smaller than K3 and comes from the loaded list, and K3 follows.
			if (b == loaded.end() || (a != stored.end() && !byKey(*b, *a)))
			{
				while (b != loaded.end() && !byKey(*a, *b))
					++b;	// the same key as the stored entry
				add(*a++);
			}
			else
			{
				// The reference stays valid while b moves on, since the list itself is not
				// changed. The loop first compares the entry with itself, so b advances at least
				// once.
				const auto& entry = *b;
				add(entry);
				while (b != loaded.end() && !byKey(entry, *b))
					++b;	// the first of equal keys wins
			}
		}
		return members;
	}

	// False tells saveJson to put this source's changes into the main file, so a foreign or
	// write-protected sidecar does not cost the user a rename or tag.
	bool DB::saveDataSourceJson(const juce::File& _sidecar, const JsonMembers& _patches)
	{
		// a file there that is not ours (a user's own bank.syx.json) is never touched
		const auto& sidecar = _sidecar;
		const bool exists = sidecar.exists();
		if (exists && (!sidecar.existsAsFile() || !isOwnSidecar(sidecar)))
			return false;

		if (_patches.empty())
		{
			// nothing to store: no write test, so a read-only folder of banks stays quiet
			if (exists)
				m_fileOps->deleteFile(sidecar);
			return true;
		}

		if (!m_fileOps->hasWriteAccess(sidecar))
		{
			addError((g_noWriteAccess + sidecar.getFullPathName()).toStdString());
			return false;
		}
		// The root is left empty on purpose: isOwnSidecar accepts exactly one top-level property,
		// so another member here would make the next save refuse the file.
		return writeJsonFile(sidecar, juce::var(new juce::DynamicObject()), _patches);
	}

	bool DB::saveLocalStorage(const SaveDocuments& _docs)
	{
		if (_docs.storages.empty())
			return false;

		bool ok = true;
		for (const auto& storage : _docs.storages)
		{
			const auto& file = storage.file;
			if (!storage.bytes.empty())
			{
				// Replaces the file even if it is marked as kept, since keepCorruptFile tried to
				// copy its bytes aside when it set that mark.
				ok &= writeLocalStorage(file, storage.bytes);
				continue;
			}
			if (file.isDirectory())
			{
				addError(("Failed to write to file " + file.getFullPathName() + ", make sure that it is not write protected").toStdString());
				ok = false;
				continue;
			}
			if (!storage.kept && file.existsAsFile())
				m_fileOps->deleteFile(file);
		}
		return ok;
	}

	bool DB::saveJson()
	{
		// One save at a time: two of them would share the same transient file names.
		std::lock_guard saveLock(m_saveMutex);
		++m_jsonSaveCount;

		m_cacheDirty = true;
		// The cache goes before the other files are written, so an interrupted save does not leave
		// a cache behind that disagrees with them.
		if (m_cacheFileName.existsAsFile())
			m_fileOps->deleteFile(m_cacheFileName);

		// Without access to the main file nothing else is written either, as it has to take the
		// changes that a sidecar refuses.
		if (!m_fileOps->hasWriteAccess(m_jsonFileName))
		{
			addError((g_noWriteAccess + m_jsonFileName.getFullPathName()).toStdString());
			return false;
		}

		// the UI thread changes patches under the patch lock: the documents are built while it is
		// held, every file is read and written after it is released
		SaveDocuments docs;
		collectSaveDocuments(docs);

		// Sidecars come before the main file because a refused one adds its source to
		// intoMainFile, which is read further down.
		for (auto& sidecar : docs.sidecars)
		{
			mergeEqualNames(sidecar.patches);
			if (!saveDataSourceJson(sidecar.file, sidecar.patches))
				docs.intoMainFile.push_back(sidecar.node);
		}
		saveLocalStorage(docs);

		auto patches = collectMainFilePatches(docs.intoMainFile);
		mergeEqualNames(patches);
		return writeJsonFile(m_jsonFileName, juce::var(docs.root.get()), patches);
	}

	void DB::retireLocalStorageFiles(const DataSource& _ds)
	{
		// a removed bank's file is renamed, not deleted, and a new bank of that name starts empty
		for (const auto& file : {getLocalStorageFile(_ds), getJsonFileForDataSource(_ds)})
		{
			if (!file.existsAsFile())
				continue;
			juce::File target;
			// Takes the first free number from 1 up, so files of banks removed earlier under the
			// same name are not overwritten.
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
