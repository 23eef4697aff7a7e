/*
 * Keeps the locked region ids of each part and answers which parameters they cover. Names and
 * parameters are worked out from those ids on each query, not stored.
 */
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_set>

namespace pluginLib
{
	class Controller;
	class Parameter;
	class ParameterRegion;

	// Locked regions per part: loading a patch into a part leaves their parameters alone.
	class ParameterLocking
	{
	public:
		explicit ParameterLocking(Controller& _controller) : m_controller(_controller) {}

		bool lockRegion(uint8_t _part, const std::string& _id);
		bool unlockRegion(uint8_t _part, const std::string& _id);
		bool isRegionLocked(uint8_t _part, const std::string& _id) const;
		std::unordered_set<std::string> getLockedParameterNames(uint8_t _part) const;
		std::unordered_set<Parameter*> getLockedParameters(uint8_t _part) const;

	private:
		// Valid parts are 0 to 15; a higher one gives false or an empty set.
		static constexpr uint8_t PartCount = 16;

		const ParameterRegion* findRegion(const std::string& _id) const;
		void setLocked(uint8_t _part, const ParameterRegion& _region, bool _locked) const;

		// Held by reference, so the controller must outlive calls that use it.
		Controller& m_controller;
		std::array<std::set<std::string>, PartCount> m_lockedRegions;
	};
}
