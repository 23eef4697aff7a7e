#pragma once

#include "plugin/listenerList.h"
#include "plugin/types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

namespace baseLib
{
	class BinaryStream;
	class ChunkReader;
}

namespace pluginLib
{
	class Controller;
	class Parameter;
	class ParameterRegion;

	// One source and the targets it moves by the amount it moves itself.
	class ParameterLink
	{
	public:
		ParameterLink(Parameter* _source, Parameter* _target, bool _apply);
		~ParameterLink();

		ParameterLink(const ParameterLink&) = delete;
		ParameterLink& operator=(const ParameterLink&) = delete;

		bool add(Parameter* _target, bool _apply);
		bool remove(Parameter* _target);
		bool empty() const { return m_targets.empty(); }
		const std::set<Parameter*>& getTargets() const { return m_targets; }

	private:
		void onSourceValueChanged();

		Parameter* const m_source;
		ParameterListener<Parameter*> m_sourceListener;
		std::set<Parameter*> m_targets;
		int32_t m_sourceValue;
	};

	// The links between parameters, made one by one or region by region between two parts. The
	// region links are the part of the host state written as "PLNK".
	class ParameterLinks
	{
	public:
		struct RegionLink
		{
			std::string regionId;
			uint8_t sourcePart = 0;
			uint8_t destPart = 0;

			bool operator<(const RegionLink& _other) const
			{
				return std::tie(sourcePart, destPart, regionId) < std::tie(_other.sourcePart, _other.destPart, _other.regionId);
			}
		};

		explicit ParameterLinks(Controller& _controller) : m_controller(_controller) {}
		~ParameterLinks();

		// false for a missing parameter, a parameter linked to itself and a link that closes a
		// cycle (the target already drives the source), which would move values round for ever
		bool add(Parameter* _source, Parameter* _target, bool _apply);
		bool remove(Parameter* _source, Parameter* _target);

		// records the region link (false when it is recorded already, no region has the id or a
		// part is 16 or more); true when at least one parameter of the region was linked
		bool linkRegion(const std::string& _regionId, uint8_t _sourcePart, uint8_t _destPart, bool _apply);
		bool unlinkRegion(const std::string& _regionId, uint8_t _sourcePart, uint8_t _destPart);
		bool isRegionLinked(const std::string& _regionId, uint8_t _sourcePart, uint8_t _destPart) const;
		ParameterLinkType getRegionLinkState(const std::string& _regionId, uint8_t _part) const;
		const std::set<RegionLink>& getRegionLinks() const { return m_regionLinks; }

		void saveChunkData(baseLib::BinaryStream& _s) const;
		void loadChunkData(baseLib::ChunkReader& _cr);

	private:
		const ParameterRegion* findRegion(const std::string& _id) const;
		bool drives(const Parameter* _from, const Parameter* _to) const;

		Controller& m_controller;
		std::map<Parameter*, std::unique_ptr<ParameterLink>> m_linkedTargets;
		std::map<Parameter*, std::set<Parameter*>> m_linkedSources;
		std::set<RegionLink> m_regionLinks;
	};
}
