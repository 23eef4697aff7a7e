/*
 * Adds, removes, refreshes and renames the sources patches come from, and keeps the source table
 * and the patch sets in step. The work is posted to the loader thread, where a new source is
 * registered, read, turned into patches and given its stored changes; the outcome of an add goes
 * back through the UI thread. m_dataSourcesMutex guards the table and m_patchesMutex the patches,
 * and where both are held the sources lock comes first. A removal puts patch changes aside under
 * their keys, and a later load of the same source picks them up, which is what a refresh relies
 * on.
 */
#include "db.h"

#include "base/logging.h"
#include "base/os.h"

#include <algorithm>

namespace pluginLib::patchDB
{
	DataSourceNodePtr DB::addDataSource(const DataSource& _ds, const std::function<void(bool, DataSourceNodePtr)>& _callback)
	{
		return addDataSource(_ds, true, _callback);
	}

	DataSourceNodePtr DB::addDataSource(const DataSource& _ds, const bool _save, const std::function<void(bool, DataSourceNodePtr)>& _callback)
	{
		// collectSaveDocuments lists sources by the same test on origin and type, so adding a
		// scanned file or a ROM changes nothing in that list and asks for no save.
		const bool save = _save && _ds.origin == DataSourceOrigin::User && _ds.type != SourceType::Rom;

		auto node = std::make_shared<DataSourceNode>(_ds);
		node->patches.clear();

		runOnLoaderThread([this, node, save, callback = _callback]
		{
			// A second pointer, because internalAddDataSource may swap it for a node that is
			// already in the table. The callback then gets the registered node.
			auto ds = node;
			const bool registered = internalAddDataSource(ds);
			runOnUiThread([callback, registered, ds]
			{
				if (callback)
					callback(registered, ds);
			});
			if (save)
				postSave();
		});
		// The load may still be running here. If the source was known before, this node is not the
		// one in the table; use the callback or getDataSource for that.
		return node;
	}

	bool DB::registerNode(const DataSourceNodePtr& _ds)
	{
		{
			std::unique_lock lock(m_dataSourcesMutex);
			if (!m_dataSources.emplace(static_cast<const DataSource&>(*_ds), _ds).second)
				return false;
		}
		setDirty([](Dirty& _d) { _d.dataSources = true; });
		return true;
	}

	// Returns whether the source is in the table afterwards, which says nothing about patches: a
	// user source whose file is missing still gives true, a scanned file without a valid patch
	// gives false. _ds is replaced when the table already holds an equal source.
	bool DB::internalAddDataSource(DataSourceNodePtr& _ds)
	{
		bool registered = false;
		{
			std::unique_lock lock(m_dataSourcesMutex);
			const auto it = m_dataSources.find(*_ds);
			if (it != m_dataSources.end())
			{
				const auto existing = it->second;
				// A file found by a folder scan and then added by the user becomes a User source
				// and keeps its parent, so removeDataSource can later turn it back into a scanned
				// entry.
				if (_ds->origin == DataSourceOrigin::User)
					existing->origin = DataSourceOrigin::User;
				else if (_ds->hasParent() && !existing->hasParent())
					existing->setParent(_ds->getParent());
				else
				{
					_ds = existing;
					return true;
				}
				setDirty([](Dirty& _d) { _d.dataSources = true; });

				// a source that holds patches is not read a second time: its patches would double
				_ds = existing;
				std::shared_lock patchLock(m_patchesMutex);
				if (!existing->patches.empty() || existing->type == SourceType::Folder)
					return true;
				// The known node holds no patches, so it is read again below. Setting this keeps
				// registerOnce from adding it twice and skips the name check.
				registered = true;
			}
		}

		if (_ds->type == SourceType::LocalStorage && !registered)
		{
			std::shared_lock lock(m_dataSourcesMutex);
			if (!checkLocalStorageName(*_ds, nullptr))
				return false;
		}

		auto registerOnce = [&]
		{
			if (!registered)
				registered = registerNode(_ds);
		};

		// while the loader stops, sources the user named are kept but nothing is read or scanned;
		// a save must then leave their files as they are
		const bool stopping = stopRequested();
		if (stopping && (_ds->type == SourceType::Folder || _ds->origin == DataSourceOrigin::User))
		{
			// collectSaveDocuments passes over the sources in this set. Otherwise a bank that was
			// not read would look like an emptied one and its file would be deleted.
			std::unique_lock lock(m_dataSourcesMutex);
			m_unloadedSources.insert(*_ds);
		}

		if (_ds->type == SourceType::Folder)
		{
			registerOnce();
			if (!stopping)
				loadFolder(_ds);
			return registered;
		}

		// A source the user named stays listed even if reading it fails; a scanned file has to
		// yield a valid patch first and is registered further down.
		if (_ds->origin == DataSourceOrigin::User)
			registerOnce();

		if (stopping)
			return registered;

		// a user bank whose file holds bytes but no patch is kept aside before a save replaces it
		auto keepUnreadableStorage = [&]
		{
			if (_ds->type != SourceType::LocalStorage)
				return;
			const auto file = getLocalStorageFile(*_ds);
			if (file.existsAsFile() && file.getSize() > 0)
				keepCorruptFile(file, "it holds no patch");
		};

		if (_ds->type == SourceType::File && !_ds->hasParent())
			removeOwnSidecarTemporaries(*_ds);

		DataList data;
		if (!loadData(data, _ds) || data.empty())
		{
			keepUnreadableStorage();
			return registered;
		}

		std::vector<PatchPtr> newPatches;
		newPatches.reserve(data.size());
		size_t messageBytes = 0;
		for (size_t i = 0; i < data.size(); ++i)
		{
			// Counted before the move below, which may leave data[i] empty.
			messageBytes += data[i].size();
			auto patch = initializePatch(std::move(data[i]));
			if (!patch)
				continue;
			patch->source = _ds;
			if (!isValid(patch))
				continue;
			// The index counts rejected messages too: if the second of three fails, the others get
			// programs 0 and 2. Stored changes are looked up by keys made with these numbers.
			patch->program = static_cast<uint32_t>(i);
			newPatches.push_back(std::move(patch));
		}
		const auto lost = countLostPatches(*_ds, data.size(), newPatches.size(), messageBytes);

		if (newPatches.empty())
		{
			keepUnreadableStorage();
			return registered;
		}

		// the next save rewrites the bank without what did not load: its bytes are kept first
		if (lost)
			copyAside(getLocalStorageFile(*_ds), std::to_string(lost) + " of its patches did not load");

		{
			// Filled before a scanned file is registered, so whoever finds that node in the table
			// finds its patches as well.
			std::unique_lock lock(m_patchesMutex);
			_ds->patches.insert(newPatches.begin(), newPatches.end());
		}

		registerOnce();
		// Takes the patch lock itself, so it has to run before the lock below. Changes from the
		// stored table are attached afterwards and replace those of the sidecar.
		loadDataSourceJson(_ds, newPatches);

		std::unique_lock lock(m_patchesMutex);
		for (const auto& patch : newPatches)
		{
			attachStoredModifications(patch);
			for (const auto& [type, tags] : patch->getTags().get())
			{
				for (const auto& tag : tags.getAdded())
					internalAddTag(type, tag);
			}
		}
		// changes were found under the numbers the file gave; the gaps close as a save writes them
		if (lost)
			renumber(*_ds);
		updateSearches(newPatches);
		return registered;
	}

	// Estimates how many patches of a user bank were not loaded; other types give 0, as a save
	// does not rewrite their files. Example: nine messages of 900 bytes all load from a file of
	// 1000 bytes with ten F0 bytes. The size exceeds 900, so 10 - 9 = 1 is returned.
	uint32_t DB::countLostPatches(const DataSource& _ds, const size_t _messages, const size_t _loaded, const size_t _messageBytes)
	{
		if (_ds.type != SourceType::LocalStorage)
			return 0;
		const auto file = getLocalStorageFile(_ds);
		if (_messages == _loaded && static_cast<uint64_t>(file.getSize()) <= _messageBytes)
			return 0;
		// every patch starts with F0; bytes that start none are still one patch cut short
		std::vector<uint8_t> bytes;
		m_fileOps->readFile(file, bytes);
		const auto starts = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), uint8_t{0xf0}));
		// The comparison avoids an unsigned wrap when there are fewer F0 bytes than loaded
		// patches.
		return static_cast<uint32_t>(std::max<size_t>(starts > _loaded ? starts - _loaded : 0, 1));
	}

	// Passes this file's name as the sole owner, so leftovers beside it that belong to
	// neighbouring files stay.
	void DB::removeOwnSidecarTemporaries(const DataSource& _ds)
	{
		const juce::File file{juce::String(_ds.name)};
		std::vector<std::string> entries;
		synthLib::getDirectoryEntries(entries, file.getParentDirectory().getFullPathName().toStdString());
		removeSidecarTemporaries(entries, {file.getFileName().toStdString()});
	}

	// The caller holds the patch lock exclusively. The entry is erased once attached:
	// collectMainFilePatches prefers the stored table, so an entry left there would override later
	// edits of the patch.
	void DB::attachStoredModifications(const PatchPtr& _patch)
	{
		const auto it = m_patchModifications.find(PatchKey(*_patch));
		if (it == m_patchModifications.end())
			return;
		_patch->setModifications(it->second);
		m_patchModifications.erase(it);
	}

	// Lists the node before its descendants. A child the user added is left out together with its
	// own children, so it survives the removal of its folder. Needs the sources lock.
	void DB::collectForRemoval(const DataSourceNodePtr& _node, std::vector<DataSourceNodePtr>& _nodes)
	{
		_nodes.push_back(_node);
		for (const auto& weakChild : _node->getChildren())
		{
			const auto child = weakChild.lock();
			if (child && child->origin != DataSourceOrigin::User)
				collectForRemoval(child, _nodes);
		}
	}

	void DB::removeDataSource(const DataSource& _ds, const bool _save)
	{
		runOnLoaderThread([this, key = DataSource(_ds), _save]
		{
			std::vector<DataSourceNodePtr> nodes;
			std::vector<PatchPtr> removedPatches;
			{
				std::unique_lock lock(m_dataSourcesMutex);
				const auto it = m_dataSources.find(key);
				if (it == m_dataSources.end())
					return;

				const auto node = it->second;
				if (node->origin == DataSourceOrigin::User && node->hasParent())
				{
					// still one of its folder's entries
					node->origin = DataSourceOrigin::Scan;
					setDirty([](Dirty& _d) { _d.dataSources = true; });
					return;
				}

				collectForRemoval(node, nodes);
				std::shared_lock patchLock(m_patchesMutex);
				for (const auto& n : nodes)
				{
					removedPatches.insert(removedPatches.end(), n->patches.begin(), n->patches.end());
					m_dataSources.erase(*n);
				}
			}

			removePatchesFromSearches(removedPatches);

			{
				std::unique_lock lock(m_patchesMutex);
				// Changes go to the stored table before the patches leave their nodes, for
				// attachStoredModifications to find when the source returns.
				for (const auto& p : removedPatches)
					preservePatchModifications(p);
				for (const auto& n : nodes)
					n->patches.clear();
			}

			setDirty([&](Dirty& _d)
			{
				_d.dataSources = true;
				if (!removedPatches.empty())
					_d.patches = true;
			});

			{
				std::unique_lock lock(m_dataSourcesMutex);
				for (const auto& n : nodes)
				{
					n->setParent({});
					n->removeAllChildren();
				}
			}

			// A refresh stops here. Going on would rename the file of a user bank that is about to
			// be read again.
			if (!_save)
				return;
			for (const auto& n : nodes)
			{
				if (n->type == SourceType::LocalStorage)
					retireLocalStorageFiles(*n);
			}
			postSave();
		});
	}

	void DB::refreshDataSource(const DataSourceNodePtr& _ds)
	{
		if (!_ds)
			return;
		// Read before the removal is posted, because that job clears the parent link. The second
		// job restores it before the source is added again.
		const auto parent = _ds->getParent();
		removeDataSource(*_ds, false);
		runOnLoaderThread([this, _ds, parent]
		{
			{
				std::unique_lock lock(m_dataSourcesMutex);
				_ds->setParent(parent);
			}
			auto ds = _ds;
			internalAddDataSource(ds);
			postSave();
		});
	}

	void DB::renameDataSource(const DataSourceNodePtr& _ds, const std::string& _newName)
	{
		if (!_ds || _ds->type != SourceType::LocalStorage || _newName.empty())
			return;

		runOnLoaderThread([this, _ds, _newName]
		{
			juce::File oldFile, oldJson;
			DataSourceNodePtr node;
			{
				std::unique_lock lock(m_dataSourcesMutex);
				const auto it = m_dataSources.find(*_ds);
				if (it == m_dataSources.end())
					return;
				node = it->second;
				if (node->name == _newName)
					return;
				for (const auto& [key, n] : m_dataSources)
				{
					if (key.type == SourceType::LocalStorage && key.name == _newName)
						return;
				}
				// The node itself is left out of the check, so "My Bank" may become "My-Bank"
				// although both use My_Bank.syx.
				DataSource renamed = *node;
				renamed.name = _newName;
				if (!checkLocalStorageName(renamed, node.get()))
					return;

				// Both paths derive from the name and must be taken before it changes.
				oldFile = getLocalStorageFile(*node);
				oldJson = getJsonFileForDataSource(*node);

				// The name is part of the table's key, so the entry is taken out first and added
				// again under the new name.
				m_dataSources.erase(it);
				node->name = _newName;
				m_dataSources.emplace(static_cast<const DataSource&>(*node), node);
			}

			setDirty([](Dirty& _d) { _d.dataSources = true; });

			// written now: the old files go only once the new ones exist
			saveJson();

			// names that differ only in replaced characters share one file: never delete the one just written
			const auto newFile = getLocalStorageFile(*node);
			const auto newJson = getJsonFileForDataSource(*node);
			auto removeOld = [](const juce::File& _old, const juce::File& _new)
			{
				if (_old != _new && _old.existsAsFile())
					_old.deleteFile();
			};
			removeOld(oldFile, newFile);
			removeOld(oldJson, newJson);
		});
	}

	DataSourceNodePtr DB::getDataSource(const DataSource& _ds)
	{
		std::shared_lock lock(m_dataSourcesMutex);
		const auto it = m_dataSources.find(_ds);
		return it == m_dataSources.end() ? nullptr : it->second;
	}

	std::vector<DataSourceNodePtr> DB::getDataSources()
	{
		std::shared_lock lock(m_dataSourcesMutex);
		std::vector<DataSourceNodePtr> result;
		result.reserve(m_dataSources.size());
		for (const auto& [key, node] : m_dataSources)
			result.push_back(node);
		return result;
	}

	std::set<DataSourceNodePtr> DB::getLocalStorageDataSources()
	{
		std::shared_lock lock(m_dataSourcesMutex);
		std::set<DataSourceNodePtr> result;
		for (const auto& [key, node] : m_dataSources)
		{
			if (key.type == SourceType::LocalStorage)
				result.insert(node);
		}
		return result;
	}

	std::vector<PatchPtr> DB::getPatches(const DataSourceNodePtr& _ds)
	{
		if (!_ds)
			return {};
		std::shared_lock lock(m_patchesMutex);
		// A copy, so the caller can walk the patches without holding the lock.
		return {_ds->patches.begin(), _ds->patches.end()};
	}

	// Requires a name and a message framed by F0 and F7. A patch cut off at the end of a file
	// fails on its last byte and is then counted as lost.
	bool DB::isValid(const PatchPtr& _patch)
	{
		if (!_patch || _patch->getName().empty())
			return false;
		const auto& s = _patch->sysex;
		return !s.empty() && s.front() == 0xf0 && s.back() == 0xf7;
	}
}
