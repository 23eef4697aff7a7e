#include "db.h"

#include "base/logging.h"
#include "base/os.h"
#include "synth/midiToSysex.h"

#include <algorithm>
#include <filesystem>

namespace pluginLib::patchDB
{
	namespace
	{
		constexpr size_t g_maxFileSize = 0x7fffff;
	}

	DB::DB(juce::File _dir)
		: m_settingsDir(std::move(_dir))
		, m_jsonFileName(m_settingsDir.getChildFile("patchmanagerdb.json"))
		, m_cacheFileName(m_settingsDir.getChildFile("patchmanagerdb.cache"))
		, m_loader("PatchLoader", -2)
		, m_fileOps(std::make_unique<FileOps>())
	{
	}

	DB::~DB()
	{
		// saves still waiting are run by the stop below; they do not make the loader busy
		const bool wasIdle = m_loader.size() <= m_queuedSaves;
		m_loader.destroy();
		if (wasIdle && m_cacheDirty)
			saveCache();
	}

	bool DB::loadData(DataList& _results, const DataSource& _ds)
	{
		switch (_ds.type)
		{
		case SourceType::Rom:			return loadRomData(_results, _ds.bank, g_invalidProgram);
		case SourceType::File:			return loadFile(_results, _ds.name);
		case SourceType::LocalStorage:	return loadLocalStorage(_results, _ds);
		default:						return false;
		}
	}

	bool DB::loadData(DataList& _results, const DataSourceNodePtr& _ds)
	{
		return loadData(_results, static_cast<const DataSource&>(*_ds));
	}

	bool DB::loadFile(DataList& _results, const std::string& _file)
	{
		// getFileSize opens regular files only, so a FIFO or a device never blocks the loader
		const auto size = synthLib::getFileSize(_file);
		if (size < 1 || size > g_maxFileSize)
			return false;
		std::vector<uint8_t> data;
		if (!synthLib::readBinaryFile(data, _file) || data.empty())
			return false;
		return parseFileData(_results, data);
	}

	bool DB::loadLocalStorage(DataList& _results, const DataSource& _ds)
	{
		std::vector<uint8_t> data;
		if (!synthLib::readBinaryFile(data, getLocalStorageFile(_ds).getFullPathName().toStdString()))
			return false;
		synthLib::splitMultipleSysex(_results, data, false);
		return !_results.empty();
	}

	bool DB::parseFileData(DataList& _results, const std::vector<uint8_t>& _data)
	{
		const bool isMidi = _data.size() > 3 && _data[0] == 'M' && _data[1] == 'T' && _data[2] == 'h' && _data[3] == 'd';
		synthLib::splitMultipleSysex(_results, _data, isMidi);
		return !_results.empty();
	}

	bool DB::loadFolder(const DataSourceNodePtr& _folder)
	{
		std::vector<std::string> entries;
		synthLib::getDirectoryEntries(entries, _folder->name);

		// every file here may get a sidecar: temporaries of those that a save left are no sources
		std::set<std::string> fileNames;
		for (const auto& entry : entries)
			fileNames.insert(synthLib::extractFileNameFromPath(entry));
		const auto removed = removeSidecarTemporaries(entries, fileNames);
		if (!removed.empty())
			entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const std::string& _e) { return removed.count(_e) > 0; }), entries.end());

		std::error_code ec;
		for (const auto& entry : entries)
		{
			if (stopRequested())
				break;

			const auto status = std::filesystem::status(entry, ec);
			if (ec)
			{
				// a dangling link or an entry we may not look at; the rest of the folder still loads
				LOG("Skipping " << entry << ": " << ec.message());
				continue;
			}

			const bool isDir = std::filesystem::is_directory(status);
			if (isDir)
			{
				// a link back to this folder or to one above it would make the scan endless
				const auto canonical = std::filesystem::canonical(entry, ec);
				bool loop = ec.value() != 0;
				for (auto n = _folder; !loop && n; n = n->getParent())
				{
					std::error_code ec2;
					loop = n->type == SourceType::Folder && std::filesystem::canonical(n->name, ec2) == canonical;
				}
				if (loop)
				{
					LOG("Skipping " << entry << ", it leads back to an enclosing folder");
					continue;
				}
			}

			auto node = std::make_shared<DataSourceNode>();
			node->setParent(_folder);
			node->name = entry;
			node->origin = DataSourceOrigin::Scan;
			node->type = isDir ? SourceType::Folder : SourceType::File;
			internalAddDataSource(node);
		}
		return !entries.empty();
	}

	bool DB::equals(const PatchPtr& _a, const PatchPtr& _b) const
	{
		return _a == _b || (_a && _b && _a->hash == _b->hash);
	}

	void DB::uiProcess()
	{
		std::list<std::function<void()>> funcs;
		Dirty dirty;
		{
			std::lock_guard lock(m_uiMutex);
			std::swap(funcs, m_uiFuncs);
			std::swap(dirty, m_dirty);
		}

		processDirty(dirty);

		for (const auto& f : funcs)
			f();

		// loading has finished once the loader is idle, not merely when its last job has started
		if (m_loading && m_loader.empty())
		{
			m_loading = false;
			onLoadFinished();
		}
	}

	PatchPtr DB::requestPatchForPart(const uint32_t _part)
	{
		std::vector<uint8_t> data;
		requestPatchForPart(data, _part);
		return initializePatch(std::move(data));
	}

	void DB::startLoaderThread()
	{
		m_loader.start();
		runOnLoaderThread([this]
		{
			removeDatabaseTemporaries();
			if (!loadCache())
				loadJson();
		});
	}

	void DB::stopLoaderThread()
	{
		m_loader.destroy();
	}

	void DB::runOnLoaderThread(std::function<void()>&& _func)
	{
		m_loader.add(std::move(_func));
	}

	void DB::runOnUiThread(const std::function<void()>& _func)
	{
		std::lock_guard lock(m_uiMutex);
		m_uiFuncs.push_back(_func);
	}

	void DB::addError(const std::string& _error)
	{
		std::lock_guard lock(m_uiMutex);
		m_dirty.errors.push_back(_error);
	}

	void DB::setDirty(const std::function<void(Dirty&)>& _change)
	{
		std::lock_guard lock(m_uiMutex);
		_change(m_dirty);
	}
}
