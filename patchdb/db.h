#pragma once

#include "dataSource.h"
#include "fileOps.h"
#include "jobQueue.h"
#include "jsonDocument.h"
#include "patch.h"
#include "search.h"

#include <list>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

#include <juce_core/juce_core.h>

namespace pluginLib::patchDB
{
	// The patch database. File work, loading and searches run as jobs on one loader thread; the UI
	// thread learns what changed on its tick (uiProcess) and never waits for the loader.
	class DB
	{
	public:
		explicit DB(juce::File _dir);
		DB(const DB&) = delete;
		DB& operator=(const DB&) = delete;
		virtual ~DB();

		// ---- product hooks and UI callbacks, in slot order
		virtual bool requestPatchForPart(std::vector<uint8_t>& _data, uint32_t _part) = 0;
		virtual bool loadData(DataList& _results, const DataSource& _ds);
		virtual bool loadData(DataList& _results, const DataSourceNodePtr& _ds);
		virtual bool loadRomData(DataList& _results, uint32_t _bank, uint32_t _program) = 0;
		virtual bool loadFile(DataList& _results, const std::string& _file);
		virtual bool loadLocalStorage(DataList& _results, const DataSource& _ds);
		virtual bool loadFolder(const DataSourceNodePtr& _folder);
		virtual PatchPtr initializePatch(std::vector<uint8_t>&& _sysex) = 0;
		virtual std::vector<uint8_t> applyModifications(const PatchPtr& _patch) = 0;
		virtual bool parseFileData(DataList& _results, const std::vector<uint8_t>& _data);
		virtual bool equals(const PatchPtr& _a, const PatchPtr& _b) const;
		virtual void processDirty(const Dirty& _dirty) = 0;
		virtual void onLoadFinished() {}

		void uiProcess();
		PatchPtr requestPatchForPart(uint32_t _part);
		bool isLoading() const { return m_loading; }
		bool isBusy() const { return !m_loader.empty(); }

		// ---- data sources
		DataSourceNodePtr addDataSource(const DataSource& _ds, const std::function<void(bool, DataSourceNodePtr)>& _callback = [](bool, const DataSourceNodePtr&) {});
		void removeDataSource(const DataSource& _ds, bool _save = true);
		void refreshDataSource(const DataSourceNodePtr& _ds);
		void renameDataSource(const DataSourceNodePtr& _ds, const std::string& _newName);
		DataSourceNodePtr getDataSource(const DataSource& _ds);
		std::vector<DataSourceNodePtr> getDataSources();
		std::set<DataSourceNodePtr> getLocalStorageDataSources();
		static bool isValid(const PatchPtr& _patch);

		// The node's patches, copied under the patch lock: the loader may fill or change the set meanwhile.
		std::vector<PatchPtr> getPatches(const DataSourceNodePtr& _ds);

		// ---- searches
		SearchHandle search(SearchRequest&& _request, std::function<void(const Search&)>&& _callback);
		SearchHandle search(SearchRequest&& _request);
		void cancelSearch(SearchHandle _handle);
		std::shared_ptr<Search> getSearch(SearchHandle _handle);
		std::shared_ptr<Search> findSearch(const DataSource& _ds);

		// ---- tags and colours
		bool addTag(TagType _type, const std::string& _tag);
		bool removeTag(TagType _type, const std::string& _tag);
		void getTags(TagType _type, std::set<std::string>& _tags);
		bool setTagColor(TagType _type, const std::string& _tag, uint32_t _color);
		uint32_t getTagColor(TagType _type, const std::string& _tag);
		uint32_t getPatchColor(const PatchPtr& _patch, const TypedTags& _ignoreTags);
		bool modifyTags(const std::vector<PatchPtr>& _patches, const TypedTags& _tags);

		// ---- patches
		bool renamePatch(const PatchPtr& _patch, const std::string& _name);
		bool replacePatch(const PatchPtr& _existing, const PatchPtr& _new);
		void copyPatchesTo(const DataSourceNodePtr& _ds, const std::vector<PatchPtr>& _patches, int _row = -1, const std::function<void(const std::vector<PatchPtr>&)>& _callback = {});
		void removePatches(const DataSourceNodePtr& _ds, const std::vector<PatchPtr>& _patches);
		bool movePatchesTo(uint32_t _position, const std::vector<PatchPtr>& _patches);
		bool removePatch(const PatchPtr& _patch);
		bool renumberPatches(const DataSourceNodePtr& _ds);

		// ---- files
		juce::File getJsonFileForDataSource(const DataSource& _ds) const;
		juce::File getLocalStorageFile(const DataSource& _ds) const;
		const juce::File& getDatabaseFolder() const { return m_settingsDir; }
		const juce::File& getJsonFile() const { return m_jsonFileName; }
		const juce::File& getCacheFile() const { return m_cacheFileName; }

	protected:
		DataSourceNodePtr addDataSource(const DataSource& _ds, bool _save, const std::function<void(bool, DataSourceNodePtr)>& _callback);
		// Returns whether the node (the registered one, when the key was known already) is registered.
		bool internalAddDataSource(DataSourceNodePtr& _ds);

		void startLoaderThread();
		void stopLoaderThread();
		void runOnLoaderThread(std::function<void()>&& _func);
		void runOnUiThread(const std::function<void()>& _func);
		void addError(const std::string& _error);

		bool updateSearches(const std::vector<PatchPtr>& _patches);
		bool removePatchesFromSearches(const std::vector<PatchPtr>& _patches);
		bool executeSearch(Search& _search);

		bool internalAddTag(TagType _type, const std::string& _tag);
		bool internalRemoveTag(TagType _type, const std::string& _tag);
		bool internalAddPatches(const std::vector<PatchPtr>& _patches);
		void preservePatchModifications(const PatchPtr& _patch);

		struct SaveDocuments;

		bool saveJson();
		// False when the changes must go into patchmanagerdb.json instead.
		bool saveDataSourceJson(const juce::File& _sidecar, const JsonMembers& _patches);
		bool writeJsonFile(const juce::File& _target, const juce::var& _root, const JsonMembers& _patches);
		bool saveLocalStorage(const SaveDocuments& _docs);
		bool writeLocalStorage(const juce::File& _file, const std::vector<uint8_t>& _bytes);
		bool loadJson();
		bool loadPatchModifications(std::map<PatchKey, PatchModificationsPtr>& _table, const JsonDocument& _doc, const DataSourceNodePtr& _ds);
		bool loadDataSourceJson(const DataSourceNodePtr& _ds, const std::vector<PatchPtr>& _patches);
		bool loadCache();
		// The cache's bytes read into new tables, installed only when all of them read.
		bool readCache(const std::vector<uint8_t>& _data);
		void saveCache();

		// Saves run one at a time on the loader; a save asked for while one waits is the same save.
		void postSave();

		void setFileOps(std::unique_ptr<FileOps> _ops) { m_fileOps = std::move(_ops); }
		FileOps& fileOps() { return *m_fileOps; }

		bool stopRequested() const { return m_loader.stopRequested(); }
		JobQueue& getLoader() { return m_loader; }

	private:
		enum class SourceSearchResult { Done, Cancelled };
		SourceSearchResult searchSource(Search& _search, const DataSourceNode& _ds);
		bool executePatchLookup(Search& _search);

		void setDirty(const std::function<void(Dirty&)>& _change);
		// A user bank's file keeps a patch whose bytes read back as that patch, alone and valid.
		bool loadsBackFromStorage(const std::vector<uint8_t>& _sysex);
		// Reports the patch when it cannot go into the bank.
		bool checkStorable(const std::vector<uint8_t>& _sysex, const std::string& _name, const std::string& _bank);
		void attachStoredModifications(const PatchPtr& _patch);
		static void renumber(DataSource& _ds);
		bool registerNode(const DataSourceNodePtr& _ds);
		void collectForRemoval(const DataSourceNodePtr& _node, std::vector<DataSourceNodePtr>& _nodes);
		PatchModificationsPtr getOrCreateModifications(const PatchPtr& _patch);

		// Take the locks themselves, in short pieces; collectSidecar is called with both held.
		void collectSaveDocuments(SaveDocuments& _docs);
		void collectSidecar(SaveDocuments& _docs, const DataSourceNodePtr& _node);
		JsonMembers collectMainFilePatches(const std::vector<DataSourceNodePtr>& _intoMainFile);

		bool isOwnSidecar(const juce::File& _file);
		void reportUnreadableSidecar(const juce::File& _file);
		// A copy of the file beside it, logged and reported; keepCorruptFile also never deletes the file.
		void copyAside(const juce::File& _file, const std::string& _why);
		void keepCorruptFile(const juce::File& _file, const std::string& _why);
		// Temporary files of saves that did not finish: all of them in the database folder; among
		// the entries of a folder those of the sidecars of the named files. Returns the removed entries.
		void removeDatabaseTemporaries();
		std::set<std::string> removeSidecarTemporaries(const std::vector<std::string>& _entries, const std::set<std::string>& _owners);
		bool removeTemporaryFile(const juce::File& _file);
		void removeOwnSidecarTemporaries(const DataSource& _ds);
		// How many patches of a user bank's file did not load: messages refused, bytes outside of messages.
		uint32_t countLostPatches(const DataSource& _ds, size_t _messages, size_t _loaded, size_t _messageBytes);
		void retireLocalStorageFiles(const DataSource& _ds);
		bool checkLocalStorageName(const DataSource& _ds, const DataSourceNode* _self);

		const juce::File m_settingsDir;
		const juce::File m_jsonFileName;
		const juce::File m_cacheFileName;

		JobQueue m_loader;

		std::mutex m_uiMutex;
		std::list<std::function<void()>> m_uiFuncs;
		Dirty m_dirty;

		std::shared_mutex m_dataSourcesMutex;
		std::map<DataSource, DataSourceNodePtr> m_dataSources;

		std::shared_mutex m_patchesMutex;
		std::unordered_map<TagType, std::set<std::string>> m_tags;
		std::unordered_map<TagType, std::unordered_map<std::string, uint32_t>> m_tagColors;
		std::map<PatchKey, PatchModificationsPtr> m_patchModifications;

		std::shared_mutex m_searchesMutex;
		std::unordered_map<SearchHandle, std::shared_ptr<Search>> m_searches;
		std::unordered_set<SearchHandle> m_cancelledSearches;
		uint32_t m_nextSearchHandle = 0;

		bool m_loading = true;
		std::atomic<bool> m_cacheDirty{false};

		// saves from the UI thread and the loader never write the files at the same time
		std::mutex m_saveMutex;
		std::atomic<uint32_t> m_jsonSaveCount{0};
		std::atomic<uint32_t> m_queuedSaves{0};
		std::atomic<bool> m_saveWaiting{false};

		std::unique_ptr<FileOps> m_fileOps;

		// guarded by the data-source lock: sources registered while the loader stopped, never read,
		// whose files a save must leave alone; storage files that did not parse, never deleted
		std::set<DataSource> m_unloadedSources;
		std::set<std::string> m_keptStorageFiles;

	public:
		// How often the database files were written; tests use it to see that a save happened.
		uint32_t getJsonSaveCount() const { return m_jsonSaveCount; }
	};
}
