/*
 * Feeds a list view with the results of a patch database search. Results are copied out of the
 * search, sorted by a rule that depends on the source type, and filtered into a second list;
 * getPatches decides which of the two the rows refer to. A change of content or filter first
 * remembers the selected patches, then rebuilds, notifies the view and selects the same patches
 * again by key, because row numbers do not survive a rebuild. Clicking a single row makes its
 * patch the current one, while a restored selection does not.
 */
#include "editor/listModel.h"

#include "editor/patchManager.h"
#include "editor/savePatchDesc.h"

#include "patchdb/dataSource.h"
#include "patchdb/db.h"
#include "patchdb/search.h"

#include "skin-ui/uiObjectStyle.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_set>

namespace jucePluginEditorLib::patchManager
{
	using namespace pluginLib::patchDB;

	namespace
	{
		std::string toLower(const std::string& _s)
		{
			std::string r(_s);
			// classic-locale tolower: only ASCII letters change
			for (auto& c : r)
			{
				if (c >= 'A' && c <= 'Z')
					c = static_cast<char>(c - 'A' + 'a');
			}
			return r;
		}

		struct HashOf
		{
			size_t operator()(const PatchHash& _h) const
			{
				// The first bytes of the hash serve as the bucket value. The set still compares
				// whole hashes, so two that merely start alike remain different entries.
				size_t v;
				static_assert(sizeof(PatchHash) >= sizeof(size_t));
				std::memcpy(&v, _h.data(), sizeof(v));
				return v;
			}
		};

		// One record per patch, built once per sort: locking the weak data source per comparison
		// would dominate the sort of a large folder.
		struct SortItem
		{
			DataSourceNodePtr source;
			const std::string* name;
			uint32_t program;
			PatchPtr patch;
		};

		bool lessBySource(const SortItem& _a, const SortItem& _b)
		{
			// Covers two missing sources as well, which count as equal. If just one is missing it
			// sorts first, and neither null is dereferenced.
			if (_a.source.get() == _b.source.get())
				return false;
			if (!_a.source || !_b.source)
				return !_a.source;
			return *_a.source < *_b.source;
		}
	}

	ListModel::ListModel(PatchManager& _patchManager) : m_patchManager(_patchManager)
	{
	}

	ListModel::~ListModel() = default;

	DB* ListModel::db() const
	{
		return m_patchManager.getDatabase();
	}

	int ListModel::getNumRows()
	{
		return static_cast<int>(getPatches().size());
	}

	const ListModel::Patches& ListModel::getPatches() const
	{
		// Has to be the exact opposite of the early return in filterPatches, which leaves the
		// filtered list empty when no filter is on.
		if (!m_filter.empty() || m_hideDuplicatesByHash || m_hideDuplicatesByName)
			return m_filteredPatches;
		return m_patches;
	}

	ListModel::PatchPtr ListModel::getPatch(const size_t _index) const
	{
		const auto& patches = getPatches();
		return _index < patches.size() ? patches[_index] : PatchPtr();
	}

	std::optional<PatchKey> ListModel::keyOf(const Patch& _patch)
	{
		// A patch whose source is gone has no key, so it can be neither remembered nor found again
		// as part of a selection.
		if (_patch.source.expired())
			return {};
		return PatchKey(_patch);
	}

	void ListModel::sortPatches(Patches& _patches, const SourceType _type)
	{
		std::vector<SortItem> items;
		items.reserve(_patches.size());
		// Braced initialisers run left to right, so p is read before the last one moves it away.
		// The name pointer stays valid because the record now holds the patch itself.
		for (auto& p : _patches)
			items.push_back({p->source.lock(), &p->getName(), p->program, std::move(p)});

		auto byName = [](const SortItem& _a, const SortItem& _b) { return *_a.name < *_b.name; };

		switch (_type)
		{
		case SourceType::Folder:
			std::sort(items.begin(), items.end(), [&](const SortItem& _a, const SortItem& _b)
			{
				// Asks in both directions: only when neither source comes before the other do the
				// names decide, which keeps the patches of one source together.
				if (lessBySource(_a, _b))
					return true;
				if (lessBySource(_b, _a))
					return false;
				return byName(_a, _b);
			});
			break;
		case SourceType::Rom:
		case SourceType::File:
		case SourceType::LocalStorage:
			std::sort(items.begin(), items.end(), [&](const SortItem& _a, const SortItem& _b)
			{
				// These sources have a program order of their own, so program 3 comes before 12
				// whatever the names are; the name only breaks ties.
				if (_a.program != _b.program)
					return _a.program < _b.program;
				return byName(_a, _b);
			});
			break;
		default:
			// Names compare byte by byte and case counts: "Zed" comes before "alpha".
			std::sort(items.begin(), items.end(), byName);
			break;
		}

		for (size_t i = 0; i < items.size(); ++i)
			_patches[i] = std::move(items[i].patch);
	}

	void ListModel::paintListBoxItem(const int _rowNumber, juce::Graphics& _g, const int _width, const int _height, const bool _rowIsSelected)
	{
		const auto* style = dynamic_cast<const genericUI::UiObjectStyle*>(&getStyle());

		const auto& patches = getPatches();
		// JUCE may ask for rows past the end of the list in order to paint the empty area.
		if (_rowNumber < 0 || static_cast<size_t>(_rowNumber) >= patches.size())
			return;

		const auto& patch = patches[static_cast<size_t>(_rowNumber)];

		if (_rowIsSelected)
		{
			_g.setColour(style ? style->getSelectedItemBgColor() : juce::Colour(0x33ffffff));
			_g.fillRect(0, 0, _width, _height);
		}

		if (style)
		{
			if (const auto font = style->getFont())
				_g.setFont(*font);
		}

		// A colour of 0 means no dot. The dot is 8 pixels high and centred: in a row of height 20
		// it covers 6 to 14. The text starts at 20, to the right of it.
		if (const auto colour = m_patchManager.getPatchColor(patch))
		{
			_g.setColour(juce::Colour(colour));
			_g.fillEllipse(6.0f, static_cast<float>(_height) * 0.5f - 4.0f, 8.0f, 8.0f);
		}

		_g.setColour(findColour(juce::ListBox::textColourId));
		const auto justification = style ? style->getAlign() : juce::Justification(juce::Justification::centredLeft);
		_g.drawText(juce::String::fromUTF8(patch->getName().c_str()), juce::Rectangle<float>(20.0f, 0.0f, static_cast<float>(_width - 4), static_cast<float>(_height)), justification, true);
	}

	void ListModel::listBoxItemClicked(int, const juce::MouseEvent& _event)
	{
		onClicked(_event);
	}

	void ListModel::backgroundClicked(const juce::MouseEvent& _event)
	{
		onClicked(_event);
	}

	// Row clicks and background clicks both arrive here; nothing is done with them at this level.
	void ListModel::onClicked(const juce::MouseEvent&)
	{
	}

	void ListModel::selectedRowsChanged(int)
	{
		// The flag is up while setSelectedPatches restores a selection, which must not load the
		// patch a second time. The status is updated in either case.
		if (!m_ignoreSelectedRowsChanged)
			activateSelectedPatch();
		updateStatus();
	}

	juce::var ListModel::getDragSourceDescription(const juce::SparseSet<int>& _rowsToDescribe)
	{
		// A void value tells JUCE that there is nothing to drag.
		if (_rowsToDescribe.isEmpty())
			return {};

		SavePatchDesc::PatchMap patches;
		const auto count = getNumRows();
		for (int i = 0; i < _rowsToDescribe.size(); ++i)
		{
			const auto row = _rowsToDescribe[i];
			// The selection may still name rows that a shorter list no longer has.
			if (row >= 0 && row < count)
				patches.insert({static_cast<uint32_t>(row), getPatch(static_cast<size_t>(row))});
		}
		// The var shares ownership of the reference-counted description, so nobody deletes it by
		// hand.
		return juce::var(new SavePatchDesc(m_patchManager, std::move(patches), {}));
	}

	void ListModel::search(SearchRequest&& _request)
	{
		cancelSearch();
		auto* d = db();
		if (!d)
			return;
		const auto handle = d->search(std::move(_request));
		setContent(handle);
		// Stored only now because setContent starts by cancelling the search in m_searchHandle;
		// set any earlier, the new search would cancel itself.
		m_searchHandle = handle;
	}

	void ListModel::setContent(const SearchHandle _handle)
	{
		cancelSearch();
		auto* d = db();
		if (!d)
			return;
		// An unknown handle leaves the old content in place. A search shown this way is not
		// entered in m_searchHandle, so this model will not cancel it later.
		if (auto s = d->getSearch(_handle))
			setContent(s);
	}

	void ListModel::setContent(const std::shared_ptr<Search>& _search)
	{
		// Has to be read before the lists change, as the selected rows index the old ones.
		const auto selected = getSelectedPatches();

		m_search = _search;
		m_patches.clear();
		if (m_search)
		{
			// The database may still be adding results, so the copy is made under the lock, which
			// is released before the slower sorting and filtering.
			std::shared_lock lock(m_search->resultsMutex);
			m_patches.assign(m_search->results.begin(), m_search->results.end());
		}

		sortPatches(m_patches, getSourceType());

		// Runs parallel to m_patches, entry i for patch i. It must be rebuilt after the sort and
		// before filterPatches, which relies on the shared index.
		m_lowerNames.clear();
		m_lowerNames.reserve(m_patches.size());
		for (const auto& p : m_patches)
			m_lowerNames.push_back(toLower(p->getName()));

		filterPatches();
		onModelChanged();
		setSelectedPatches(selected);
		redraw();
		updateStatus();
	}

	void ListModel::refreshContent()
	{
		setContent(m_search);
	}

	void ListModel::clear()
	{
		// The filter text and the duplicate switches are kept and apply to the next content.
		m_search.reset();
		m_patches.clear();
		m_lowerNames.clear();
		m_filteredPatches.clear();
		onModelChanged();
		m_patchManager.setListStatus(0, 0);
	}

	void ListModel::cancelSearch()
	{
		if (m_searchHandle == InvalidSearchHandle)
			return;
		if (auto* d = db())
			d->cancelSearch(m_searchHandle);
		// Forgotten even when there is no database left to cancel it in.
		m_searchHandle = InvalidSearchHandle;
	}

	void ListModel::processDirty(const Dirty& _dirty)
	{
		// Changes to other searches do not concern this list; for its own, the results are copied
		// and sorted afresh.
		if (m_search && _dirty.searches.count(m_search->handle))
			setContent(m_search);
	}

	void ListModel::setFilter(const std::string& _filter)
	{
		setFilter(_filter, m_hideDuplicatesByHash, m_hideDuplicatesByName);
	}

	void ListModel::setFilter(const std::string& _filter, const bool _hideDuplicatesByHash, const bool _hideDuplicatesByName)
	{
		if (_filter == m_filter && _hideDuplicatesByHash == m_hideDuplicatesByHash && _hideDuplicatesByName == m_hideDuplicatesByName)
			return;

		const auto selected = getSelectedPatches();

		// The text must arrive in lower case: it is compared as it is with lower-cased names.
		m_filter = _filter;
		m_hideDuplicatesByHash = _hideDuplicatesByHash;
		m_hideDuplicatesByName = _hideDuplicatesByName;

		filterPatches();
		onModelChanged();
		setSelectedPatches(selected);
		redraw();
		updateStatus();
	}

	bool ListModel::matchesFilter(const PatchPtr& _patch) const
	{
		return toLower(_patch->getName()).find(m_filter) != std::string::npos;
	}

	void ListModel::filterPatches()
	{
		m_filteredPatches.clear();
		if (m_filter.empty() && !m_hideDuplicatesByHash && !m_hideDuplicatesByName)
			return;

		std::unordered_set<PatchHash, HashOf> hashes;
		std::unordered_set<std::string> names;

		for (size_t i = 0; i < m_patches.size(); ++i)
		{
			const auto& patch = m_patches[i];
			// insert reports false for a value already met, so the first patch in sorted order
			// passes and later copies are skipped. A patch dropped here does not register its name
			// below. Names compare with case, so "Bass" and "bass" both pass.
			if (m_hideDuplicatesByHash && !hashes.insert(patch->hash).second)
				continue;
			if (m_hideDuplicatesByName && !names.insert(patch->getName()).second)
				continue;
			if (!m_filter.empty() && m_lowerNames[i].find(m_filter) == std::string::npos)
				continue;
			m_filteredPatches.push_back(patch);
		}
	}

	std::set<ListModel::PatchPtr> ListModel::getSelectedPatches() const
	{
		std::set<PatchPtr> result;
		const auto& patches = getPatches();
		const auto entries = getSelectedEntries();
		for (int r = 0; r < entries.getNumRanges(); ++r)
		{
			const auto range = entries.getRange(r);
			// The end of a range is exclusive, and rows beyond the current list are ignored.
			for (auto i = std::max(0, range.getStart()); i < range.getEnd() && static_cast<size_t>(i) < patches.size(); ++i)
				result.insert(patches[static_cast<size_t>(i)]);
		}
		return result;
	}

	bool ListModel::setSelectedPatches(const std::set<PatchPtr>& _patches)
	{
		// Nothing was selected before, so the view is left alone; an empty set of keys, in
		// contrast, clears the selection.
		if (_patches.empty())
			return false;

		std::set<PatchKey> keys;
		for (const auto& p : _patches)
		{
			if (auto key = keyOf(*p))
				keys.insert(std::move(*key));
		}
		return setSelectedPatches(keys);
	}

	bool ListModel::setSelectedPatches(const std::set<PatchKey>& _keys)
	{
		if (_keys.empty())
		{
			deselectAll();
			return false;
		}

		juce::SparseSet<int> indices;
		int lowest = -1;
		int highest = -1;

		const auto& patches = getPatches();
		for (size_t i = 0; i < patches.size(); ++i)
		{
			const auto key = keyOf(*patches[i]);
			// Matching by key rather than by pointer finds a patch again even if the results now
			// hold a different object for it. If several rows share a key, all of them are
			// selected.
			if (!key || _keys.find(*key) == _keys.end())
				continue;
			const auto index = static_cast<int>(i);
			indices.addRange({index, index + 1});
			if (lowest < 0)
				lowest = index;
			// Rows are visited in ascending order, so the first match is the lowest and the latest
			// one the highest.
			highest = index;
		}

		if (indices.isEmpty())
		{
			deselectAll();
			return false;
		}

		m_ignoreSelectedRowsChanged = true;
		setSelectedEntries(indices);
		m_ignoreSelectedRowsChanged = false;
		// Scrolls to the middle of the selection: for rows 4 and 10 that is row 7.
		ensureVisible((lowest + highest) / 2);
		return true;
	}

	void ListModel::activateSelectedPatch()
	{
		const auto patches = getSelectedPatches();
		// With several patches selected, or none, the current part keeps its patch.
		if (patches.size() != 1)
			return;
		m_patchManager.setSelectedPatch(m_patchManager.getCurrentPart(), *patches.begin(), getSearchHandle());
	}

	ListModel::SearchHandle ListModel::getSearchHandle() const
	{
		return m_search ? m_search->handle : InvalidSearchHandle;
	}

	SourceType ListModel::getSourceType() const
	{
		if (!m_search)
			return SourceType::Invalid;
		// A concrete source node decides before the general type in the request; this type also
		// picks the sort order.
		if (m_search->request.sourceNode)
			return m_search->request.sourceNode->type;
		return m_search->request.sourceType;
	}

	DataSourceNodePtr ListModel::getSourceNode() const
	{
		return m_search ? m_search->request.sourceNode : DataSourceNodePtr();
	}

	bool ListModel::hasTagFilters() const
	{
		if (!m_search)
			return false;
		for (const auto& [type, tags] : m_search->request.tags.get())
		{
			// A tag that is excluded narrows the list just as one that is required does.
			if (!tags.getAdded().empty() || !tags.getRemoved().empty())
				return true;
		}
		return false;
	}

	bool ListModel::canDeletePatches() const
	{
		// A text filter does not prevent deleting; tag filters do.
		return getSourceType() == SourceType::LocalStorage && !hasTagFilters();
	}

	bool ListModel::hasFilters() const
	{
		// Hidden duplicates do not count as a filter here.
		return hasTagFilters() || !m_filter.empty();
	}

	bool ListModel::exportPresets(const bool _selectedOnly, const int _fileType) const
	{
		Patches patches;
		if (_selectedOnly)
		{
			const auto selected = getSelectedPatches();
			patches.assign(selected.begin(), selected.end());
		}
		else
		{
			// Exports what the list shows, so patches that are filtered out stay out.
			patches = getPatches();
		}
		if (patches.empty())
			return false;
		return m_patchManager.exportPresets(std::move(patches), _fileType);
	}

	void ListModel::updateStatus()
	{
		// The total is the number of visible rows, after filtering.
		m_patchManager.setListStatus(static_cast<uint32_t>(getSelectedPatches().size()), static_cast<uint32_t>(getPatches().size()));
	}
}
