/*
 * Tests patches against a search request and hands out a search's results under its lock. A patch
 * must pass the source test, then the name test, then the tag tests, and the first failure ends
 * the match.
 */
#include "search.h"

#include "dataSource.h"
#include "patch.h"

#include <mutex>

namespace pluginLib::patchDB
{
	namespace
	{
		std::string asciiLower(std::string _s)
		{
			for (auto& c : _s)
			{
				if (c >= 'A' && c <= 'Z')
					c = static_cast<char>(c - 'A' + 'a');
			}
			return _s;
		}

		bool matchSource(const SearchRequest& _request, const Patch& _patch)
		{
			if (!_request.sourceNode && _request.sourceType == SourceType::Invalid)
				return true;
			const auto ds = _patch.source.lock();
			if (!ds)
				return false;
			// A source node takes precedence: when one is set, sourceType is not looked at.
			if (_request.sourceNode)
				return ds->isChildOf(_request.sourceNode.get());
			return ds->type == _request.sourceType;
		}

		bool matchTags(const SearchRequest& _request, const TypedTags& _tags)
		{
			for (const auto& [type, wanted] : _request.tags.get())
			{
				// An absent type yields the shared empty Tags, so a wanted tag fails there and an
				// unwanted one passes.
				const auto& have = _tags.get(type);
				for (const auto& t : wanted.getAdded())
				{
					if (!have.containsAdded(t))
						return false;
				}
				for (const auto& t : wanted.getRemoved())
				{
					if (have.containsAdded(t))
						return false;
				}
			}
			for (const auto type : _request.anyTagOfType)
			{
				if (_tags.get(type).empty())
					return false;
			}
			for (const auto type : _request.noTagOfType)
			{
				if (!_tags.get(type).empty())
					return false;
			}
			return true;
		}
	}

	bool SearchRequest::match(const Patch& _patch) const
	{
		if (!matchSource(*this, _patch))
			return false;
		// Only the patch's name is lowered here, so the request must already hold lower case:
		// "0-1" finds "Rom 0-1".
		if (!name.empty() && asciiLower(_patch.getName()).find(name) == std::string::npos)
			return false;
		return matchTags(*this, _patch.getTags());
	}

	bool SearchRequest::isValid() const
	{
		return !name.empty() || !tags.empty() || sourceNode || patch;
	}

	bool SearchRequest::operator==(const SearchRequest& _other) const
	{
		return name == _other.name && tags == _other.tags && sourceNode == _other.sourceNode && patch == _other.patch && sourceType == _other.sourceType;
	}

	void Search::setCompleted()
	{
		state = SearchState::Completed;
		if (!callback)
			return;
		// The lock stays held while the callback runs, so the callback may read results directly
		// but must not take resultsMutex again on this thread.
		std::shared_lock lock(resultsMutex);
		callback(*this);
	}

	std::vector<PatchPtr> Search::getResults() const
	{
		std::shared_lock lock(resultsMutex);
		return {results.begin(), results.end()};
	}

	size_t Search::getResultSize() const
	{
		std::shared_lock lock(resultsMutex);
		return results.size();
	}
}
