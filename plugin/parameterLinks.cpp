/*
 * Moves linked parameters by the same amount as their source, so the distance between them holds
 * until a range end clips it. ParameterLinks keeps one ParameterLink per source plus a reverse map
 * from target to sources, and add and remove change both together. Region links are resolved by
 * name into parameter pairs of two parts and go through those same two methods. Only the region
 * links are saved, and loading replays them through linkRegion.
 */
#include "plugin/parameterLinks.h"

#include "plugin/controller.h"
#include "plugin/parameter.h"

#include "base/binaryStream.h"
#include "base/chunks.h"
#include "base/logging.h"

#include <algorithm>

namespace pluginLib
{
	// The source must not be null: its current value is read at once as the baseline for later
	// moves.
	ParameterLink::ParameterLink(Parameter* _source, Parameter* _target, const bool _apply)
		: m_source(_source), m_sourceValue(_source->getUnnormalizedValue())
	{
		m_sourceListener.set(_source->onValueChanged, [this](Parameter* const&) { onSourceValueChanged(); });
		_source->setLinkState(ParameterLinkType::Source);
		if (_target)
			add(_target, _apply);
	}

	// Ends the Source mark along with the link, which ParameterLinks::remove destroys as soon as
	// its last target is gone.
	ParameterLink::~ParameterLink()
	{
		m_source->clearLinkState(ParameterLinkType::Source);
		m_targets.clear();
		m_sourceListener.reset();
	}

	bool ParameterLink::add(Parameter* _target, const bool _apply)
	{
		// A target already in the set is refused here, so a repeated add does not apply the
		// source's value again.
		if (!_target || !m_targets.insert(_target).second)
			return false;
		// Without _apply the target keeps its value, and the present distance to the source is
		// what later moves preserve.
		if (_apply)
			_target->setValueNotifyingHost(m_sourceValue, Parameter::Origin::Ui);
		return true;
	}

	bool ParameterLink::remove(Parameter* _target)
	{
		return m_targets.erase(_target) > 0;
	}

	// Passes on the change, not the value: a source going from 60 to 65 takes a target from 20 to
	// 25. A target at 125 with a maximum of 127 stops at 127, and the move back then leaves it at
	// 122.
	void ParameterLink::onSourceValueChanged()
	{
		const int32_t v = m_source->getUnnormalizedValue();
		if (v == m_sourceValue)
			return;
		const int32_t delta = v - m_sourceValue;
		// Stored before the preset check, so the next move counts from the loaded value. If a
		// preset takes the source from 40 to 90, a turn to 91 moves the targets by 1, not 51.
		m_sourceValue = v;

		// a patch loaded into the source's part is no move of the source
		const auto origin = m_source->getChangeOrigin();
		if (origin == Parameter::Origin::PresetChange)
			return;

		for (auto* target : m_targets)
		{
			const auto& desc = target->getDescription();
			target->setUnnormalizedValue(std::clamp(target->getUnnormalizedValue() + delta, desc.rangeMin, desc.rangeMax), origin);
		}
	}

	ParameterLinks::~ParameterLinks() = default;

	bool ParameterLinks::add(Parameter* _source, Parameter* _target, const bool _apply)
	{
		if (!_source || !_target || _source == _target)
			return false;
		// With A to B and B to C linked, adding C to A is refused because A already reaches C.
		if (drives(_target, _source))
			return false;

		const auto it = m_linkedTargets.find(_source);
		if (it != m_linkedTargets.end())
		{
			if (!it->second->add(_target, _apply))
				return false;
		}
		else
		{
			m_linkedTargets.emplace(_source, std::make_unique<ParameterLink>(_source, _target, _apply));
		}

		// Reached only after the link took the target, so both maps hold the same pairs.
		m_linkedSources[_target].insert(_source);
		_target->setLinkState(ParameterLinkType::Target);
		return true;
	}

	bool ParameterLinks::remove(Parameter* _source, Parameter* _target)
	{
		const auto it = m_linkedTargets.find(_source);
		if (it == m_linkedTargets.end() || !it->second->remove(_target))
			return false;
		// Erasing destroys the link and invalidates the iterator, so nothing below may use it.
		if (it->second->empty())
			m_linkedTargets.erase(it);

		const auto itSources = m_linkedSources.find(_target);
		if (itSources == m_linkedSources.end())
			return true;
		itSources->second.erase(_source);
		// Another source still moves this target, so its Target mark has to stay.
		if (!itSources->second.empty())
			return true;
		m_linkedSources.erase(itSources);
		_target->clearLinkState(ParameterLinkType::Target);
		return true;
	}

	// Depth-first search through direct and indirect targets. The const_cast only matches the
	// map's key type; nothing is modified through it.
	bool ParameterLinks::drives(const Parameter* _from, const Parameter* _to) const
	{
		// the links form no cycle, so this walk ends
		const auto it = m_linkedTargets.find(const_cast<Parameter*>(_from));
		if (it == m_linkedTargets.end())
			return false;
		for (const auto* target : it->second->getTargets())
		{
			if (target == _to || drives(target, _to))
				return true;
		}
		return false;
	}

	bool ParameterLinks::linkRegion(const std::string& _regionId, const uint8_t _sourcePart, const uint8_t _destPart, const bool _apply)
	{
		const auto* region = findRegion(_regionId);
		if (!region)
			return false;
		// no such part: a damaged state's link would be kept and saved again
		if (_sourcePart >= Controller::MaxParts || _destPart >= Controller::MaxParts)
			return false;
		const RegionLink link{_regionId, _sourcePart, _destPart};
		if (m_regionLinks.count(link))
			return false;

		// kept whether or not a single parameter links: which of two overlapping regions links a
		// parameter depends on their order, and the stored set must read back the same in any order
		m_regionLinks.insert(link);
		// The |= below evaluates add every time, so the first success does not stop the remaining
		// parameters from being linked.
		bool any = false;
		for (const auto& [name, desc] : region->getParams())
		{
			auto* source = m_controller.getParameter(name, _sourcePart);
			auto* target = m_controller.getParameter(name, _destPart);
			any |= add(source, target, _apply);
		}
		return any;
	}

	bool ParameterLinks::unlinkRegion(const std::string& _regionId, const uint8_t _sourcePart, const uint8_t _destPart)
	{
		// The record goes first, so a false result can also mean that it was removed but no
		// parameter link was.
		if (!m_regionLinks.erase(RegionLink{_regionId, _sourcePart, _destPart}))
			return false;
		const auto* region = findRegion(_regionId);
		if (!region)
			return false;

		bool any = false;
		for (const auto& [name, desc] : region->getParams())
			any |= remove(m_controller.getParameter(name, _sourcePart), m_controller.getParameter(name, _destPart));
		return any;
	}

	bool ParameterLinks::isRegionLinked(const std::string& _regionId, const uint8_t _sourcePart, const uint8_t _destPart) const
	{
		return m_regionLinks.count(RegionLink{_regionId, _sourcePart, _destPart}) > 0;
	}

	ParameterLinkType ParameterLinks::getRegionLinkState(const std::string& _regionId, const uint8_t _part) const
	{
		const auto* region = findRegion(_regionId);
		if (!region)
			return ParameterLinkType::None;

		// Parameters the part lacks are not counted. The marks may stem from any link, not just
		// from one of this region.
		uint32_t total = 0, sources = 0, targets = 0;
		for (const auto& [name, desc] : region->getParams())
		{
			const auto* p = m_controller.getParameter(name, _part);
			if (!p)
				continue;
			++total;
			if (p->getLinkState() & static_cast<uint32_t>(ParameterLinkType::Source))
				++sources;
			if (p->getLinkState() & static_cast<uint32_t>(ParameterLinkType::Target))
				++targets;
		}
		// Each mark needs more than half: 3 of 4 or 3 of 5. With no parameters 0 > 0 fails and the
		// result is None; both marks can be set together.
		uint32_t state = 0;
		if (sources > total / 2)
			state |= static_cast<uint32_t>(ParameterLinkType::Source);
		if (targets > total / 2)
			state |= static_cast<uint32_t>(ParameterLinkType::Target);
		return static_cast<ParameterLinkType>(state);
	}

	void ParameterLinks::saveChunkData(baseLib::BinaryStream& _s) const
	{
		// Without region links no chunk is written at all.
		if (m_regionLinks.empty())
			return;
		baseLib::ChunkWriter cw(_s, "PLNK", 1);
		_s.write(static_cast<uint32_t>(m_regionLinks.size()));
		for (const auto& link : m_regionLinks)
		{
			_s.write(link.regionId);
			_s.write(link.sourcePart);
			_s.write(link.destPart);
		}
	}

	void ParameterLinks::loadChunkData(baseLib::ChunkReader& _cr)
	{
		_cr.add("PLNK", 1, [this](baseLib::BinaryStream& _s, uint32_t)
		{
			const auto count = _s.read<uint32_t>();
			for (uint32_t i = 0; i < count; ++i)
			{
				// All three fields are read before the region is checked, in the order
				// saveChunkData writes them, so skipping an entry leaves the stream at the next
				// one.
				const auto id = _s.read<std::string>();
				const auto sourcePart = _s.read<uint8_t>();
				const auto destPart = _s.read<uint8_t>();
				if (!findRegion(id))
				{
					LOG("Skipping the stored link of unknown region " << id);
					continue;
				}
				// restored targets keep their own restored values
				linkRegion(id, sourcePart, destPart, false);
			}
		});
	}

	// The result points into the controller's descriptions and is null for an unknown id.
	const ParameterRegion* ParameterLinks::findRegion(const std::string& _id) const
	{
		const auto& regions = m_controller.getParameterDescriptions().getRegions();
		const auto it = regions.find(_id);
		return it == regions.end() ? nullptr : &it->second;
	}
}
