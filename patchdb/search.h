#pragma once

#include "tags.h"

#include <atomic>
#include <shared_mutex>

namespace pluginLib::patchDB
{
	struct SearchRequest
	{
		std::string name;	// lower case; the patch's lower-cased name must contain it
		TypedTags tags;
		DataSourceNodePtr sourceNode;
		PatchPtr patch;		// a lookup of the entries equal to this patch
		SourceType sourceType = SourceType::Invalid;
		std::set<TagType> anyTagOfType;
		std::set<TagType> noTagOfType;

		bool match(const Patch& _patch) const;
		bool isValid() const;

		// The two type sets are not compared.
		bool operator==(const SearchRequest& _other) const;
	};

	enum class SearchState : int
	{
		NotStarted = 0,
		Running = 1,
		Cancelled = 2,
		Completed = 3
	};

	struct Search
	{
		SearchHandle handle = InvalidSearchHandle;
		SearchRequest request;
		std::function<void(const Search&)> callback;
		std::set<PatchPtr> results;
		mutable std::shared_mutex resultsMutex;
		std::atomic<SearchState> state{SearchState::NotStarted};

		void setCompleted();

		// A copy of the results taken under the result lock.
		std::vector<PatchPtr> getResults() const;
		size_t getResultSize() const;
	};
}
