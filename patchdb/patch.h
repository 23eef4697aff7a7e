#pragma once

#include "tags.h"

namespace pluginLib::patchDB
{
	// The user's changes to one patch: a name and tag differences from the patch's own tags.
	struct PatchModifications
	{
		std::weak_ptr<Patch> patch;
		TypedTags tags;
		std::string name;
		TypedTags mergedTags;	// the patch's own tags with the changes applied

		bool modifyTags(const TypedTags& _changes);
		void updateCache();
		bool empty() const { return name.empty() && tags.empty(); }

		juce::DynamicObject::Ptr toJson() const;
		bool fromJson(const juce::DynamicObject& _json);
	};

	struct PatchKey;

	struct Patch : std::enable_shared_from_this<Patch>
	{
		std::string name;
		uint32_t bank = 0;
		uint32_t program = 0;
		std::weak_ptr<DataSourceNode> source;
		TypedTags tags;
		PatchHash hash{};
		std::vector<uint8_t> sysex;
		PatchModificationsPtr modifications;

		Patch() = default;
		Patch(const Patch&) = default;
		Patch& operator=(const Patch&) = default;
		virtual ~Patch() = default;

		const std::string& getName() const;
		const TypedTags& getTags() const;
		const Tags& getTags(TagType _type) const { return getTags().get(_type); }

		bool matches(const PatchKey& _key) const;

		// The patch must be held by a PatchPtr.
		void setModifications(const PatchModificationsPtr& _mods);

		// Empty pointers when the patch belongs to the target already.
		std::pair<PatchPtr, PatchModificationsPtr> createCopy(const DataSourceNodePtr& _target) const;
	};

	struct PatchKey
	{
		DataSourceNodePtr source;
		PatchHash hash{};
		uint32_t program = g_invalidProgram;

		PatchKey() = default;
		explicit PatchKey(const Patch& _patch);

		std::string toString(bool _withDataSource = true) const;
		// Key fields found in the text are written into _source when one is given.
		static PatchKey fromString(const std::string& _text, const DataSourceNodePtr& _source = {});

		bool operator<(const PatchKey& _other) const;
	};

	std::string hashToString(const PatchHash& _hash);
	// False unless the text holds exactly 16 bytes of hexadecimal digits.
	bool hashFromString(PatchHash& _hash, const std::string& _text);
}
