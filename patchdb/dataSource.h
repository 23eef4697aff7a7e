#pragma once

#include "patchDBTypes.h"

namespace pluginLib::patchDB
{
	struct DataSource
	{
		SourceType type = SourceType::Invalid;
		DataSourceOrigin origin = DataSourceOrigin::Product;
		std::string name;
		uint32_t bank = g_invalidBank;
		std::set<PatchPtr> patches;

		DataSource() = default;
		DataSource(const DataSource&) = default;
		DataSource& operator=(const DataSource&) = default;
		virtual ~DataSource() = default;

		// The data-source key: "type|<type>|name|<name>" and "|bank|<bank>" when there is a bank.
		std::string toString() const;

		// Type, name and bank; origin and patches are not compared.
		bool operator==(const DataSource& _other) const;
		bool operator!=(const DataSource& _other) const { return !(*this == _other); }
		bool operator<(const DataSource& _other) const;

		uint32_t getMaxProgramNumber() const;
		std::pair<uint32_t, uint32_t> getProgramNumberRange() const;
		bool makeSpace(uint32_t _position, int _count);
		bool renumberPrograms();
		bool movePatchesTo(uint32_t _position, const std::vector<PatchPtr>& _patches);
		bool removePatch(const PatchPtr& _patch);
		PatchPtr getPatch(const struct PatchKey& _key) const;

		// The patches ordered by program number.
		std::vector<PatchPtr> getPatchesByProgram() const;
	};

	struct DataSourceNode final : DataSource, std::enable_shared_from_this<DataSourceNode>
	{
		DataSourceNode() = default;
		explicit DataSourceNode(const DataSource& _ds) : DataSource(_ds) {}
		DataSourceNode(const DataSourceNode&) = delete;
		DataSourceNode& operator=(const DataSourceNode&) = delete;
		~DataSourceNode() override;

		// The node must be held by a DataSourceNodePtr when a new parent is set.
		void setParent(const DataSourceNodePtr& _parent);
		void removeAllChildren();
		bool isChildOf(const DataSourceNode* _node) const;

		const DataSourceNodePtr& getParent() const { return m_parent; }
		bool hasParent() const { return m_parent != nullptr; }
		const std::vector<std::weak_ptr<DataSourceNode>>& getChildren() const { return m_children; }

	private:
		DataSourceNodePtr m_parent;
		std::vector<std::weak_ptr<DataSourceNode>> m_children;
	};
}
