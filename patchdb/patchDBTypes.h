#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pluginLib::patchDB
{
	// Stored by name in the database's files, so the values never change.
	enum class SourceType : int32_t
	{
		Invalid = 0,
		Rom = 1,
		Folder = 2,
		File = 3,
		LocalStorage = 4,
		Count
	};

	enum class TagType : int32_t
	{
		Invalid = 0,
		Category = 1,
		Tag = 2,
		Favourites = 3,
		CustomA = 4,
		CustomB = 5,
		CustomC = 6,
		Count
	};

	enum class DataSourceOrigin : int32_t
	{
		Product = 0,	// created by the product (rom banks)
		User = 1,		// added by the user
		Scan = 2		// found by a folder scan
	};

	struct Patch;
	struct PatchModifications;
	struct DataSource;
	struct DataSourceNode;
	struct Search;

	using PatchPtr = std::shared_ptr<Patch>;
	using PatchModificationsPtr = std::shared_ptr<PatchModifications>;
	using DataSourceNodePtr = std::shared_ptr<DataSourceNode>;
	using DataList = std::vector<std::vector<uint8_t>>;
	using SearchHandle = uint32_t;
	using PatchHash = std::array<uint8_t, 16>;

	constexpr SearchHandle InvalidSearchHandle = 0xffffffff;
	constexpr uint32_t g_invalidBank = 0xffffffff;
	constexpr uint32_t g_invalidProgram = 0xffffffff;

	// What changed since the last UI tick.
	struct Dirty
	{
		bool dataSources = false;
		bool patches = false;
		std::set<TagType> tags;
		std::set<SearchHandle> searches;
		std::vector<std::string> errors;

		bool empty() const { return !dataSources && !patches && tags.empty() && searches.empty() && errors.empty(); }
	};

	std::string toString(SourceType _type);
	std::string toString(TagType _type);
	SourceType toSourceType(const std::string& _name);
	TagType toTagType(const std::string& _name);
}
