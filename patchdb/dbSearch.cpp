/*
 * Runs searches over the patches of the data sources and keeps their results current when patches
 * change. search registers a request under a new handle and queues executeSearch on the loader
 * thread, which either looks up one given patch or matches the request against one source or all
 * of them. m_searchesMutex guards the table of searches, and each search has its own lock for its
 * results. Callers of updateSearches hold m_patchesMutex, so code here must not wait for that
 * mutex while holding m_searchesMutex.
 */
#include "db.h"

namespace pluginLib::patchDB
{
	SearchHandle DB::search(SearchRequest&& _request)
	{
		return search(std::move(_request), [](const Search&) {});
	}

	SearchHandle DB::search(SearchRequest&& _request, std::function<void(const Search&)>&& _callback)
	{
		const auto handle = m_nextSearchHandle++;

		auto s = std::make_shared<Search>();
		s->handle = handle;
		s->request = std::move(_request);
		s->callback = std::move(_callback);

		{
			// Registered before the job is queued, so the handle can be looked up as soon as the
			// caller has it.
			std::unique_lock lock(m_searchesMutex);
			m_searches.emplace(handle, s);
		}

		// The job shares ownership, so the search stays valid even if cancelSearch takes it out of
		// the table meanwhile.
		runOnLoaderThread([this, s] { executeSearch(*s); });
		return handle;
	}

	void DB::cancelSearch(const SearchHandle _handle)
	{
		if (_handle == InvalidSearchHandle)
			return;
		std::unique_lock lock(m_searchesMutex);
		// A job that is already running does not look into m_searches; searchSource finds this
		// mark and stops.
		m_cancelledSearches.insert(_handle);
		m_searches.erase(_handle);
	}

	std::shared_ptr<Search> DB::getSearch(const SearchHandle _handle)
	{
		std::shared_lock lock(m_searchesMutex);
		const auto it = m_searches.find(_handle);
		return it == m_searches.end() ? nullptr : it->second;
	}

	std::shared_ptr<Search> DB::findSearch(const DataSource& _ds)
	{
		std::shared_lock lock(m_searchesMutex);
		for (const auto& [handle, s] : m_searches)
		{
			const auto& node = s->request.sourceNode;
			if (node && node->type == _ds.type && node->name == _ds.name && node->bank == _ds.bank)
				return s;
		}
		return nullptr;
	}

	DB::SourceSearchResult DB::searchSource(Search& _search, const DataSourceNode& _ds)
	{
		const auto& request = _search.request;
		// A source of another type counts as done, not cancelled, so the caller goes on with the
		// next one. A request that names a source ignores the type filter.
		if (!request.sourceNode && request.sourceType != SourceType::Invalid && _ds.type != request.sourceType)
			return SourceSearchResult::Done;

		bool cancelled = stopRequested();
		{
			std::unique_lock lock(m_searchesMutex);
			// "|=" does not short-circuit, so the mark is erased even when the loader is stopping.
			// The check is made once per source; a scan that has begun runs to the end of that
			// source.
			cancelled |= m_cancelledSearches.erase(_search.handle) > 0;
		}
		if (cancelled)
		{
			_search.state = SearchState::Cancelled;
			setDirty([&](Dirty& _d) { _d.searches.insert(_search.handle); });
			return SourceSearchResult::Cancelled;
		}

		// the UI renames, re-tags and moves patches meanwhile: match under the patch lock
		std::shared_lock patchLock(m_patchesMutex);
		for (const auto& patch : _ds.patches)
		{
			if (!request.match(*patch))
				continue;
			// Locked for each insert, so readers can see partial results during a long scan.
			std::unique_lock lock(_search.resultsMutex);
			_search.results.insert(patch);
		}
		return SourceSearchResult::Done;
	}

	bool DB::executePatchLookup(Search& _search)
	{
		const auto& ref = _search.request.patch;
		std::set<PatchPtr> found;

		std::shared_lock dsLock(m_dataSourcesMutex);
		{
			std::shared_lock patchLock(m_patchesMutex);
			for (const auto& [key, node] : m_dataSources)
			{
				for (const auto& patch : node->patches)
				{
					// An equal hash is enough. Otherwise size and name are compared first, so that
					// equals runs only for likely candidates.
					if (patch->hash == ref->hash ||
						(patch->sysex.size() == ref->sysex.size() && patch->getName() == ref->getName() && equals(patch, ref)))
						found.insert(patch);
				}
			}
		}

		if (!found.empty())
		{
			std::unique_lock lock(_search.resultsMutex);
			_search.results = std::move(found);
		}
		_search.setCompleted();
		setDirty([&](Dirty& _d) { _d.searches.insert(_search.handle); });
		return true;
	}

	bool DB::executeSearch(Search& _search)
	{
		_search.state = SearchState::Running;

		if (_search.request.patch)
			return executePatchLookup(_search);

		const auto& node = _search.request.sourceNode;
		// The request's node serves only as a key here; the patches come from the registered node.
		// A node of any other type leads to the scan of all sources below.
		if (node && (node->type == SourceType::File || node->type == SourceType::LocalStorage))
		{
			DataSourceNodePtr registered;
			{
				std::shared_lock lock(m_dataSourcesMutex);
				const auto it = m_dataSources.find(*node);
				if (it != m_dataSources.end())
					registered = it->second;
			}
			if (!registered)
			{
				_search.setCompleted();
				return false;
			}
			if (searchSource(_search, *registered) == SourceSearchResult::Cancelled)
				return false;
		}
		else
		{
			// the table is written only on this thread; the lock keeps UI readers consistent with us
			std::vector<DataSourceNodePtr> sources;
			{
				// The list is copied so that the table is not locked during the scan; the shared
				// pointers keep the nodes alive.
				std::shared_lock lock(m_dataSourcesMutex);
				sources.reserve(m_dataSources.size());
				for (const auto& [key, n] : m_dataSources)
					sources.push_back(n);
			}
			for (const auto& ds : sources)
			{
				if (searchSource(_search, *ds) == SourceSearchResult::Cancelled)
					return false;
			}
		}

		_search.setCompleted();
		setDirty([&](Dirty& _d) { _d.searches.insert(_search.handle); });
		return true;
	}

	bool DB::updateSearches(const std::vector<PatchPtr>& _patches)
	{
		std::set<SearchHandle> changed;
		{
			std::shared_lock lock(m_searchesMutex);
			for (const auto& [handle, s] : m_searches)
			{
				bool searchChanged = false;
				for (const auto& patch : _patches)
				{
					const bool match = s->request.match(*patch);
					std::unique_lock resultLock(s->resultsMutex);
					// A single patch is inserted or erased per pass, so a different size means
					// that it joined or left the results. Inserting one that is already there
					// leaves the size equal.
					const auto before = s->results.size();
					if (match)
						s->results.insert(patch);
					else
						s->results.erase(patch);
					searchChanged |= before != s->results.size() || s->request.patch == patch;
				}
				if (searchChanged)
					changed.insert(handle);
			}
			if (!changed.empty())
				setDirty([&](Dirty& _d) { _d.searches.insert(changed.begin(), changed.end()); });
		}
		return !changed.empty();
	}

	bool DB::removePatchesFromSearches(const std::vector<PatchPtr>& _patches)
	{
		bool any = false;
		std::shared_lock lock(m_searchesMutex);
		for (const auto& [handle, s] : m_searches)
		{
			size_t before, after;
			{
				// Erasing can only shrink the set, so comparing the sizes shows whether this
				// search lost a patch.
				std::unique_lock resultLock(s->resultsMutex);
				before = s->results.size();
				for (const auto& p : _patches)
					s->results.erase(p);
				after = s->results.size();
			}
			if (before != after)
			{
				any = true;
				// a structured binding is captured by copy: clang before 16 takes no binding in a lambda
				setDirty([&, h = handle](Dirty& _d) { _d.searches.insert(h); });
			}
		}
		return any;
	}
}
