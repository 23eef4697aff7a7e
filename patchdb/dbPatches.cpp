/*
 * Changes the tags, tag colours and patches of the database and updates the searches and dirty
 * flags that depend on them. Renames and tag edits go into a patch's modifications record, while
 * replacePatch overwrites the patch itself. Copying into a user bank and removePatches run as jobs
 * on the loader thread; the other edits run on the calling thread. m_patchesMutex guards patches
 * and tags, m_dataSourcesMutex guards the source table, and where both are held here, the source
 * table is locked first.
 */
#include "db.h"

#include "synth/midiToSysex.h"

namespace pluginLib::patchDB
{
	// ---- tags and colours

	bool DB::internalAddTag(const TagType _type, const std::string& _tag)
	{
		// The caller holds m_patchesMutex exclusively, as addTag and internalAddPatches do.
		// operator[] creates the set for a type seen for the first time; a duplicate tag returns
		// false and marks nothing dirty.
		if (!m_tags[_type].insert(_tag).second)
			return false;
		setDirty([_type](Dirty& _d) { _d.tags.insert(_type); });
		return true;
	}

	bool DB::internalRemoveTag(const TagType _type, const std::string& _tag)
	{
		// Looks the type up with find, so removing a tag of an unknown type leaves no empty set
		// behind.
		const auto it = m_tags.find(_type);
		if (it == m_tags.end() || !it->second.erase(_tag))
			return false;
		setDirty([_type](Dirty& _d) { _d.tags.insert(_type); });
		return true;
	}

	bool DB::addTag(const TagType _type, const std::string& _tag)
	{
		bool changed;
		{
			std::unique_lock lock(m_patchesMutex);
			changed = internalAddTag(_type, _tag);
		}
		// A tag that was already known triggers no save.
		if (changed)
			postSave();
		return changed;
	}

	bool DB::removeTag(const TagType _type, const std::string& _tag)
	{
		bool changed;
		{
			std::unique_lock lock(m_patchesMutex);
			changed = internalRemoveTag(_type, _tag);
		}
		if (changed)
			postSave();
		return changed;
	}

	void DB::getTags(const TagType _type, std::set<std::string>& _tags)
	{
		// Cleared first, so a type without tags gives an empty set and not the caller's old
		// content.
		_tags.clear();
		std::shared_lock lock(m_patchesMutex);
		const auto it = m_tags.find(_type);
		if (it != m_tags.end())
			_tags = it->second;
	}

	bool DB::setTagColor(const TagType _type, const std::string& _tag, const uint32_t _color)
	{
		std::unique_lock lock(m_patchesMutex);
		// Colour 0 stands for "no colour": it erases the entry, and getTagColor answers 0 for a
		// tag without one. Setting the colour a tag already has returns false without a save.
		if (_color == 0)
		{
			const auto it = m_tagColors.find(_type);
			if (it == m_tagColors.end() || !it->second.erase(_tag))
				return false;
		}
		else
		{
			auto& colors = m_tagColors[_type];
			const auto it = colors.find(_tag);
			if (it != colors.end() && it->second == _color)
				return false;
			colors[_tag] = _color;
		}

		std::lock_guard uiLock(m_uiMutex);
		m_dirty.tags.insert(_type);
		postSave();
		return true;
	}

	uint32_t DB::getTagColor(const TagType _type, const std::string& _tag)
	{
		std::shared_lock lock(m_patchesMutex);
		const auto it = m_tagColors.find(_type);
		if (it == m_tagColors.end())
			return 0;
		const auto itTag = it->second.find(_tag);
		return itTag == it->second.end() ? 0 : itTag->second;
	}

	uint32_t DB::getPatchColor(const PatchPtr& _patch, const TypedTags& _ignoreTags)
	{
		if (!_patch)
			return 0;
		std::shared_lock lock(m_patchesMutex);
		// The first coloured tag in iteration order wins. With tags A without a colour, B coloured
		// but ignored, and C coloured, the result is C's colour.
		for (const auto& [type, tags] : _patch->getTags().get())
		{
			const auto itType = m_tagColors.find(type);
			if (itType == m_tagColors.end())
				continue;
			for (const auto& tag : tags.getAdded())
			{
				if (_ignoreTags.containsAdded(type, tag))
					continue;
				const auto it = itType->second.find(tag);
				if (it != itType->second.end() && it->second)
					return it->second;
			}
		}
		return 0;
	}

	PatchModificationsPtr DB::getOrCreateModifications(const PatchPtr& _patch)
	{
		// The record is created on the first edit only. Both callers hold m_patchesMutex
		// exclusively, so two threads cannot each create one for the same patch.
		if (!_patch->modifications)
			_patch->setModifications(std::make_shared<PatchModifications>());
		return _patch->modifications;
	}

	bool DB::modifyTags(const std::vector<PatchPtr>& _patches, const TypedTags& _tags)
	{
		if (_tags.empty())
			return false;

		std::vector<PatchPtr> changed;
		{
			std::unique_lock lock(m_patchesMutex);
			for (const auto& patch : _patches)
			{
				// A patch whose data source is gone is skipped.
				if (patch->source.expired())
					continue;
				if (getOrCreateModifications(patch)->modifyTags(_tags))
					changed.push_back(patch);
			}
			// Runs while the lock is still held, because matching reads the names and tags that
			// other threads may change.
			if (!changed.empty())
				updateSearches(changed);
		}
		if (!changed.empty())
			postSave();
		return true;
	}

	// ---- patches

	bool DB::renamePatch(const PatchPtr& _patch, const std::string& _name)
	{
		if (!_patch || _name.empty())
			return false;
		{
			std::unique_lock lock(m_patchesMutex);
			// Compared with the name in effect, so repeating a rename changes nothing and saves
			// nothing. The new name goes into the modifications; the patch's own name field stays
			// as it was.
			if (_name == _patch->getName() || _patch->source.expired())
				return false;
			getOrCreateModifications(_patch)->name = _name;
			updateSearches({_patch});
		}
		postSave();
		return true;
	}

	bool DB::replacePatch(const PatchPtr& _existing, const PatchPtr& _new)
	{
		if (!_existing || !_new || _existing == _new)
			return false;
		// Only patches of a user bank can be replaced. The lock on the weak source pointer also
		// keeps the bank alive until the end of the method.
		const auto ds = _existing->source.lock();
		if (!ds || ds->type != SourceType::LocalStorage)
			return false;
		std::string bankName;
		{
			std::shared_lock lock(m_dataSourcesMutex);
			bankName = ds->name;
		}
		if (!checkStorable(_new->sysex, _new->getName(), bankName))
			return false;

		std::unique_lock lock(m_patchesMutex);
		// The content is overwritten in place and the object stays the same, so pointers held by
		// the bank and by search results remain valid, and the program number is kept.
		_existing->name = _new->name;
		_existing->tags = _new->tags;
		_existing->hash = _new->hash;
		_existing->sysex = _new->sysex;
		if (_existing->modifications)
		{
			// An earlier rename belonged to the old content and is dropped with it.
			_existing->modifications->name.clear();
			_existing->modifications->updateCache();
		}
		updateSearches({_existing});
		postSave();
		return true;
	}

	// The caller holds m_patchesMutex exclusively; renumberPatches is the variant that takes the
	// lock itself.
	void DB::renumber(DataSource& _ds)
	{
		_ds.renumberPrograms();
	}

	void DB::copyPatchesTo(const DataSourceNodePtr& _ds, const std::vector<PatchPtr>& _patches, const int _row, const std::function<void(const std::vector<PatchPtr>&)>& _callback)
	{
		if (!_ds || _ds->type != SourceType::LocalStorage)
			return;

		runOnLoaderThread([this, _ds, _patches, _row, _callback]
		{
			// The bank may have been removed by the time this job runs, so it is looked up again.
			// From here on _ds serves only as the key, and the registered node is the one changed.
			DataSourceNodePtr target;
			{
				std::shared_lock lock(m_dataSourcesMutex);
				const auto it = m_dataSources.find(*_ds);
				if (it == m_dataSources.end())
					return;
				target = it->second;
			}

			// what would not load back from the bank's file is refused before anything changes
			std::set<PatchPtr> storable;
			{
				// Sysex and names are copied under the locks so that the slow parsing in
				// checkStorable runs without them.
				std::vector<std::tuple<PatchPtr, std::vector<uint8_t>, std::string>> candidates;
				std::string bankName;
				{
					std::shared_lock dsLock(m_dataSourcesMutex);
					std::shared_lock lock(m_patchesMutex);
					bankName = target->name;
					for (const auto& p : _patches)
						candidates.emplace_back(p, p->sysex, p->getName());
				}
				for (const auto& [p, sysex, name] : candidates)
				{
					if (checkStorable(sysex, name, bankName))
						storable.insert(p);
				}
			}

			std::vector<PatchPtr> copies;
			{
				std::unique_lock lock(m_patchesMutex);
				std::vector<PatchPtr> toCopy;
				for (const auto& p : _patches)
				{
					// Patches already in the target bank are left out, as are those refused above.
					if (target->patches.find(p) == target->patches.end() && storable.count(p))
						toCopy.push_back(p);
				}
				if (toCopy.empty())
					return;

				const auto maxProgram = target->getMaxProgramNumber();
				// An empty bank starts at 0. The sum is done in 64 bits so that it cannot wrap. If
				// the highest program is 9, next is 10: row -1 gives position 10, row 3 gives 3,
				// and row 50 is limited to 10.
				const int64_t next = maxProgram == g_invalidProgram ? 0 : static_cast<int64_t>(maxProgram) + 1;
				const auto position = static_cast<uint32_t>(_row < 0 ? next : std::min<int64_t>(_row, next));

				// Room is made before the copies take their numbers: three patches at position 4
				// become programs 4, 5 and 6.
				target->makeSpace(position, static_cast<int>(toCopy.size()));

				uint32_t program = position;
				for (const auto& p : toCopy)
				{
					// A copy that could not be created uses up no program number.
					auto [copy, mods] = p->createCopy(target);
					if (!copy)
						continue;
					copy->program = program++;
					copies.push_back(copy);
				}
			}

			// Takes m_patchesMutex itself, and that mutex is not recursive, so the block above
			// must have released it.
			internalAddPatches(copies);

			{
				// More room may have been made than copies were created, so the bank is renumbered
				// at the end.
				std::unique_lock lock(m_patchesMutex);
				renumber(*target);
			}

			if (_callback)
				runOnUiThread([_callback, copies] { _callback(copies); });

			postSave();
		});
	}

	bool DB::loadsBackFromStorage(const std::vector<uint8_t>& _sysex)
	{
		// The data must split into exactly one message that equals the input byte for byte. Two
		// messages in a row fail on the count, and bytes lost in splitting fail on the comparison,
		// which has to come before the message is moved away.
		DataList messages;
		synthLib::splitMultipleSysex(messages, _sysex, false);
		if (messages.size() != 1 || messages.front() != _sysex)
			return false;
		// read as the bank's file is: the patch's own name counts, a rename is only in the sidecar
		return isValid(initializePatch(std::move(messages.front())));
	}

	bool DB::checkStorable(const std::vector<uint8_t>& _sysex, const std::string& _name, const std::string& _bank)
	{
		if (loadsBackFromStorage(_sysex))
			return true;
		addError((_name.empty() ? std::string("A patch without a name") : "The patch '" + _name + "'") +
			" cannot be stored in the user bank '" + _bank + "', it would not load back from the bank's file");
		return false;
	}

	bool DB::internalAddPatches(const std::vector<PatchPtr>& _patches)
	{
		if (_patches.empty())
			return false;
		std::unique_lock lock(m_patchesMutex);
		for (const auto& patch : _patches)
		{
			// Stored modifications are attached before the tags are registered and before the
			// searches match the patch.
			if (!patch->source.expired())
				attachStoredModifications(patch);
			for (const auto& [type, tags] : patch->getTags().get())
			{
				for (const auto& tag : tags.getAdded())
					internalAddTag(type, tag);
			}
		}
		updateSearches(_patches);
		return true;
	}

	void DB::removePatches(const DataSourceNodePtr& _ds, const std::vector<PatchPtr>& _patches)
	{
		if (!_ds || _ds->type != SourceType::LocalStorage)
			return;

		runOnLoaderThread([this, _ds, _patches]
		{
			DataSourceNodePtr source;
			{
				std::shared_lock lock(m_dataSourcesMutex);
				const auto it = m_dataSources.find(*_ds);
				if (it == m_dataSources.end())
					return;
				source = it->second;
			}

			{
				std::unique_lock lock(m_patchesMutex);
				std::vector<PatchPtr> removed;
				for (const auto& p : _patches)
				{
					// Patches that are not in this bank are ignored, and if none is left, nothing
					// is changed or saved.
					if (source->patches.find(p) != source->patches.end())
						removed.push_back(p);
				}
				if (removed.empty())
					return;

				removePatchesFromSearches(removed);

				// the records are kept under the numbers the patches had; the rest close the gap, as
				// the storage reads back after a refresh
				for (const auto& p : removed)
				{
					preservePatchModifications(p);
					source->patches.erase(p);
				}
				renumber(*source);
				setDirty([](Dirty& _d) { _d.patches = true; });
			}
			postSave();
		});
	}

	bool DB::movePatchesTo(const uint32_t _position, const std::vector<PatchPtr>& _patches)
	{
		if (_patches.empty())
			return false;
		{
			std::unique_lock lock(m_patchesMutex);
			// The first patch decides which bank is reordered, so the list must not start with
			// null.
			const auto ds = _patches.front()->source.lock();
			if (!ds || ds->type != SourceType::LocalStorage || !ds->movePatchesTo(_position, _patches))
				return false;
		}
		setDirty([](Dirty& _d) { _d.dataSources = true; });
		postSave();
		return true;
	}

	bool DB::removePatch(const PatchPtr& _patch)
	{
		if (!_patch)
			return false;
		const auto ds = _patch->source.lock();
		if (!ds)
			return false;

		// Held to the end, because source below is a reference into the table. Unlike
		// removePatches, this works at once on the calling thread and for any source type.
		std::shared_lock dsLock(m_dataSourcesMutex);
		const auto it = m_dataSources.find(*ds);
		if (it == m_dataSources.end())
			return false;

		std::unique_lock lock(m_patchesMutex);
		const auto& source = it->second;
		if (source->patches.find(_patch) == source->patches.end())
			return false;

		// Must come before renumber: the key contains the program number, which renumbering may
		// change.
		preservePatchModifications(_patch);
		source->patches.erase(_patch);
		if (source->type == SourceType::LocalStorage)
			renumber(*source);
		removePatchesFromSearches({_patch});
		setDirty([](Dirty& _d) { _d.patches = true; });
		return true;
	}

	bool DB::renumberPatches(const DataSourceNodePtr& _ds)
	{
		if (!_ds)
			return false;
		std::unique_lock lock(m_patchesMutex);
		return _ds->renumberPrograms();
	}

	void DB::preservePatchModifications(const PatchPtr& _patch)
	{
		const auto mods = _patch->modifications;
		if (!mods || mods->empty())
			return;
		// The key is built while the patch still has its source and number. The record is then
		// detached from the patch and lives on in m_patchModifications.
		const PatchKey key(*_patch);
		mods->patch.reset();
		mods->updateCache();
		m_patchModifications.emplace(key, mods);
	}
}
