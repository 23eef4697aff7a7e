/*
 * Keeps each part's selected patch in step with the saved state, the patch view and the info pane.
 * setSelectedPatch activates the patch and then records it in m_state; selectPatchInUi records and
 * shows a patch without activating it, for a part that already plays it. After loading,
 * onLoadFinished restores saved keys through selectPatchInUi and looks up the other parts' current
 * patches with a background search. Search results are read under their mutex, and results from
 * the loader thread reach the UI through runOnUiThread.
 */
#include "patch-manager-ui/patchManagerUi.h"

#include "patch-manager-ui/info.h"
#include "patch-manager-ui/tree.h"
#include "patch-manager-ui/treeItem.h"

#include "editor/listModel.h"

#include "patchdb/dataSource.h"
#include "patchdb/search.h"

#include "base/binaryStream.h"
#include "base/logging.h"

#include <algorithm>

namespace jucePluginEditorLib::patchManager
{
	using namespace pluginLib::patchDB;

	namespace
	{
		// A complete MIDI system exclusive message starts with f0 and ends with f7.
		bool isFramedSysex(const std::vector<uint8_t>& _data)
		{
			return !_data.empty() && _data.front() == 0xf0 && _data.back() == 0xf7;
		}
	}

	bool PatchManagerUi::selectPatch(const uint32_t _part, const int _offset)
	{
		const auto [patch, index] = m_state.getNeighbourPatch(_part, _offset);
		if (!patch)
			return false;

		// The part's search handle is passed on unchanged, so the next step goes on in the same
		// search.
		if (!setSelectedPatch(_part, patch, m_state.getSearchHandle(_part)))
			return false;

		if (_part == getCurrentPart())
		{
			if (auto* view = getListModel())
				view->setSelectedPatches(std::set<PatchPtr>{patch});
		}
		return true;
	}

	bool PatchManagerUi::setSelectedPatch(const PatchPtr& _patch, const SearchHandle _searchHandle)
	{
		return setSelectedPatch(getCurrentPart(), _patch, _searchHandle);
	}

	bool PatchManagerUi::setSelectedPatch(const uint32_t _part, const PatchPtr& _patch, const SearchHandle _searchHandle)
	{
		// Activation comes first: if it fails, the state and the info pane still show the patch
		// selected before.
		if (!_patch || !activatePatch(_patch, _part))
			return false;

		// a patch whose data source is gone keeps the part without a key
		if (const auto key = ListModel::keyOf(*_patch))
			m_state.setSelectedPatch(_part, *key, _searchHandle);
		else
			m_state.clear(_part);

		if (_part == getCurrentPart())
			m_info->setPatch(_patch);
		return true;
	}

	// Unlike setSelectedPatch this does not activate the patch. It needs a name, a framed message
	// and a data source to build the key from.
	bool PatchManagerUi::setSelectedPatchAndSync(const uint32_t _part, const PatchPtr& _patch)
	{
		if (!_patch || _patch->getName().empty() || !isFramedSysex(_patch->sysex))
			return false;
		const auto key = ListModel::keyOf(*_patch);
		if (!key)
			return false;
		return selectPatchInUi(_part, *key);
	}

	PatchPtr PatchManagerUi::findPatch(const SearchHandle _handle, const PatchKey& _key)
	{
		if (const auto search = getSearch(_handle))
		{
			// Other threads may still be adding results, so they are read under a shared lock.
			std::shared_lock lock(search->resultsMutex);
			for (const auto& p : search->results)
			{
				if (p->matches(_key))
					return p;
			}
		}
		// a search that has not finished yet: the data source's own patches
		return _key.source ? _key.source->getPatch(_key) : PatchPtr();
	}

	bool PatchManagerUi::selectPatchInUi(const uint32_t _part, const PatchKey& _key)
	{
		// The key check also covers the source that is dereferenced just below.
		if (!State::isValid(_key))
			return false;

		const bool isCurrent = _part == getCurrentPart();
		const auto handle = getSearchHandle(*_key.source, isCurrent);
		if (handle == InvalidSearchHandle)
			return false;

		// The state is updated for each part, but the view and the info pane only for the current
		// one.
		m_state.setSelectedPatch(_part, _key, handle);

		if (isCurrent)
		{
			if (auto* view = getListModel())
				view->setSelectedPatches(std::set<PatchKey>{_key});
			// the info pane shows the current part's patch, whichever way it was selected; the
			// device is not told again
			if (const auto patch = findPatch(handle, _key))
				m_info->setPatch(patch);
		}

		// Called last, so listeners find the state already updated. A listener must not remove
		// itself from here, as that would break the loop.
		for (const auto& [id, listener] : m_onSelectedPatchChanged)
			listener(_part, _key);
		return true;
	}

	bool PatchManagerUi::setSelectedPatchByProgram(const uint32_t _part, const DataSource& _ds, const uint32_t _program)
	{
		const auto handle = getSearchHandle(_ds, _part == getCurrentPart());
		if (handle == InvalidSearchHandle)
			return false;

		const auto search = getSearch(handle);
		if (!search)
			return false;

		// The inner block releases the lock before the patch is activated, so no search is held up
		// by the device or the UI.
		PatchPtr patch;
		{
			std::shared_lock lock(search->resultsMutex);
			for (const auto& p : search->results)
			{
				// The first result with this program number wins; without one the method returns
				// false and changes nothing.
				if (p->program == _program)
				{
					patch = p;
					break;
				}
			}
		}
		if (!patch || !setSelectedPatch(_part, patch, search->handle))
			return false;

		if (_part == getCurrentPart())
		{
			if (auto* view = getListModel())
				view->setSelectedPatches(std::set<PatchPtr>{patch});
		}
		return true;
	}

	void PatchManagerUi::updateUiForPart(const uint32_t _part)
	{
		// The range is tested first, so the state is never asked about a part it does not have.
		if (_part < State::PartCount && m_state.isValid(_part))
			selectPatchInUi(_part, m_state.getPatch(_part));
	}

	bool PatchManagerUi::copyPart(const uint8_t _target, const uint8_t _source)
	{
		if (_target == _source)
			return false;

		const auto patch = requestCurrentPatch(_source);
		if (!patch || !activatePatch(patch, _target))
			return false;

		// Copied only after the target has taken the patch, so a failure leaves the target's old
		// selection in place.
		m_state.copy(_target, _source);

		if (_target == getCurrentPart())
			selectPatchInUi(_target, m_state.getPatch(_target));
		return true;
	}

	// Finds out which stored patch a part is playing. A patch that still has its source is
	// selected at once; any other is searched for in the database and selected when the result
	// arrives.
	void PatchManagerUi::updateStateAsync(const uint32_t _part, const PatchPtr& _patch)
	{
		if (!_patch || _patch->getName().empty() || !isFramedSysex(_patch->sysex))
			return;

		if (!_patch->source.expired())
		{
			setSelectedPatchAndSync(_part, _patch);
			return;
		}

		SearchRequest request;
		request.patch = _patch;

		search(std::move(request), [this, _part](const Search& _search)
		{
			// loader thread: copy, sort, and hand the result to the UI tick
			auto results = _search.getResults();
			// The handle is copied because the UI callbacks run later and must not refer to the
			// search object.
			const auto handle = _search.handle;
			if (results.empty())
			{
				// nothing plays this patch: the search has no use any more
				runOnUiThread([this, handle] { cancelSearch(handle); });
				return;
			}

			struct Item { DataSourceNodePtr ds; PatchPtr patch; };
			std::vector<Item> items;
			items.reserve(results.size());
			// Braces are evaluated left to right, so the source is locked before the pointer is
			// moved away.
			for (auto& p : results)
				items.push_back({p->source.lock(), std::move(p)});

			std::stable_sort(items.begin(), items.end(), [](const Item& _a, const Item& _b)
			{
				if (!_a.ds || !_b.ds)
					return !_a.ds && _b.ds;
				// Between two existing sources the type decides first, then the name, then the
				// program: within one type, bank A program 5 comes before bank B program 2.
				if (_a.ds->type != _b.ds->type)
					return _a.ds->type < _b.ds->type;
				if (_a.ds->name != _b.ds->name)
					return _a.ds->name < _b.ds->name;
				return _a.patch->program < _b.patch->program;
			});

			const auto& first = items.front();
			const auto key = first.ds ? PatchKey(*first.patch) : PatchKey();
			runOnUiThread([this, _part, key, handle]
			{
				// The search served only this lookup, so it ends here; selectPatchInUi gets a
				// handle for the data source itself.
				cancelSearch(handle);
				selectPatchInUi(_part, key);
			});
		});
	}

	void PatchManagerUi::onLoadFinished()
	{
		const auto parts = getPartCount();
		for (uint32_t part = 0; part < parts; ++part)
		{
			const auto key = m_state.getPatch(part);
			if (State::isValid(key))
			{
				// A restored key has no search yet and gets one here. If that fails the key is
				// dropped, while parts that already have a search are left alone.
				if (m_state.getSearchHandle(part) == InvalidSearchHandle && !selectPatchInUi(part, key))
					m_state.clear(part);
				continue;
			}
			updateStateAsync(part, requestCurrentPatch(part));
		}
	}

	size_t PatchManagerUi::addSelectedPatchListener(SelectedPatchListener _listener)
	{
		// One above the highest id in use: with 0 and 2 present the next is 3. Removing the
		// highest frees its number for reuse, so a caller must forget an id once it is removed.
		const size_t id = m_onSelectedPatchChanged.empty() ? 0 : m_onSelectedPatchChanged.rbegin()->first + 1;
		m_onSelectedPatchChanged.insert({id, std::move(_listener)});
		return id;
	}

	void PatchManagerUi::removeSelectedPatchListener(const size_t _id)
	{
		m_onSelectedPatchChanged.erase(_id);
	}

	void PatchManagerUi::getPerInstanceConfig(std::vector<uint8_t>& _data)
	{
		// the editor writes the format marker in front of these bytes
		baseLib::BinaryStream s;
		m_state.write(s);
		_data.clear();
		s.toVector(_data);
	}

	void PatchManagerUi::setPerInstanceConfig(const std::vector<uint8_t>& _data)
	{
		// Without data the present state is kept.
		if (_data.empty())
			return;
		// host bytes: nothing of them may throw out of here
		try
		{
			baseLib::BinaryStream s(_data);
			// Takes the marker off the front, so the state starts reading right behind it. Data
			// with another marker is ignored.
			if (s.read<uint32_t>() != InstanceConfigFormat)
				return;
			m_state.read(s);
		}
		catch (const std::exception& _e)
		{
			LOG("Failed to to load per instance config: " << _e.what());
		}
	}

	std::optional<PatchManager::PartSelection> PatchManagerUi::getSelection(const uint8_t _part) const
	{
		if (_part >= State::PartCount || !State::isValid(m_state.getPatch(_part)))
			return {};
		const auto handle = m_state.getSearchHandle(_part);
		// A part with a valid key but no search reports -1 as its handle.
		return PartSelection{m_state.getPatch(_part).toString(true), handle == InvalidSearchHandle ? -1 : static_cast<int>(handle)};
	}

	bool PatchManagerUi::selectPatchInUi(const uint8_t _part, const std::string& _patchKey)
	{
		// The cast picks the part type of the overload above, which also rejects a key that is not
		// valid.
		return selectPatchInUi(static_cast<uint32_t>(_part), PatchKey::fromString(_patchKey));
	}
}
