/*
 * Locks and unlocks whole regions of a part by setting the lock flag on each parameter found
 * there. The set of region ids per part is the record, and the flags follow from it. Since regions
 * can share parameters, unlocking consults the regions that remain before it clears a flag.
 */
#include "plugin/parameterLocking.h"

#include "plugin/controller.h"
#include "plugin/parameter.h"

namespace pluginLib
{
	bool ParameterLocking::lockRegion(const uint8_t _part, const std::string& _id)
	{
		if (_part >= PartCount)
			return false;
		// Locking twice counts as success and leaves the flags alone.
		if (m_lockedRegions[_part].count(_id))
			return true;
		const auto* region = findRegion(_id);
		if (!region)
			return false;
		m_lockedRegions[_part].insert(_id);
		setLocked(_part, *region, true);
		return true;
	}

	bool ParameterLocking::unlockRegion(const uint8_t _part, const std::string& _id)
	{
		// The id must be gone before setLocked runs, or the region's own names would count as
		// still locked and no flag would be cleared.
		if (_part >= PartCount || !m_lockedRegions[_part].erase(_id))
			return false;
		const auto* region = findRegion(_id);
		if (!region)
			return false;
		setLocked(_part, *region, false);
		return true;
	}

	bool ParameterLocking::isRegionLocked(const uint8_t _part, const std::string& _id) const
	{
		return _part < PartCount && m_lockedRegions[_part].count(_id) > 0;
	}

	std::unordered_set<std::string> ParameterLocking::getLockedParameterNames(const uint8_t _part) const
	{
		std::unordered_set<std::string> names;
		if (_part >= PartCount)
			return names;
		for (const auto& id : m_lockedRegions[_part])
		{
			if (const auto* region = findRegion(id))
			{
				for (const auto& [name, desc] : region->getParams())
					names.insert(name);
			}
		}
		return names;
	}

	// Names without a parameter in this part are left out, so this can be smaller than the name
	// set.
	std::unordered_set<Parameter*> ParameterLocking::getLockedParameters(const uint8_t _part) const
	{
		std::unordered_set<Parameter*> params;
		for (const auto& name : getLockedParameterNames(_part))
		{
			if (auto* p = m_controller.getParameter(name, _part))
				params.insert(p);
		}
		return params;
	}

	const ParameterRegion* ParameterLocking::findRegion(const std::string& _id) const
	{
		const auto& regions = m_controller.getParameterDescriptions().getRegions();
		const auto it = regions.find(_id);
		return it == regions.end() ? nullptr : &it->second;
	}

	void ParameterLocking::setLocked(const uint8_t _part, const ParameterRegion& _region, const bool _locked) const
	{
		// a parameter of two regions stays locked while the other one is
		const auto stillLocked = _locked ? std::unordered_set<std::string>{} : getLockedParameterNames(_part);
		for (const auto& [name, desc] : _region.getParams())
		{
			auto* p = m_controller.getParameter(name, _part);
			// If regions A and B share a parameter, unlocking A skips it here, and unlocking B
			// later clears it.
			if (!p || p->isLocked() == _locked || stillLocked.count(name))
				continue;
			p->setLocked(_locked);
		}
	}
}
