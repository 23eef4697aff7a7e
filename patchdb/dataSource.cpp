/*
 * Gives a data source its identity, numbers the patches in it and links sources into a tree. The
 * patch set is not ordered by program, so moving and renumbering work on a sorted list and write
 * the numbers back into the patches. A tree node holds its parent by shared pointer and its
 * children weakly, so a child keeps its parent alive but not the reverse.
 */
#include "dataSource.h"

#include "patch.h"

#include <algorithm>

namespace pluginLib::patchDB
{
	std::string DataSource::toString() const
	{
		std::string s = "type|" + patchDB::toString(type) + "|name|" + name;
		if (bank != g_invalidBank)
			s += "|bank|" + std::to_string(bank);
		return s;
	}

	bool DataSource::operator==(const DataSource& _other) const
	{
		return type == _other.type && name == _other.name && bank == _other.bank;
	}

	// Agrees with operator==: two sources are equivalent here exactly when type, bank and name
	// match, so a map lookup ignores origin and patches.
	bool DataSource::operator<(const DataSource& _other) const
	{
		if (type != _other.type)
			return static_cast<int32_t>(type) < static_cast<int32_t>(_other.type);
		if (bank != _other.bank)
			return bank < _other.bank;
		return name < _other.name;
	}

	uint32_t DataSource::getMaxProgramNumber() const
	{
		return getProgramNumberRange().second;
	}

	std::pair<uint32_t, uint32_t> DataSource::getProgramNumberRange() const
	{
		// An empty source has no range; getMaxProgramNumber then returns g_invalidProgram as well.
		if (patches.empty())
			return {g_invalidProgram, g_invalidProgram};
		uint32_t lo = 0xffffffff, hi = 0;
		for (const auto& p : patches)
		{
			lo = std::min(lo, p->program);
			hi = std::max(hi, p->program);
		}
		return {lo, hi};
	}

	// Opens a gap and leaves it open: position 4 and count 2 turn programs 3, 4, 5 into 3, 6, 7.
	bool DataSource::makeSpace(const uint32_t _position, const int _count)
	{
		for (const auto& p : patches)
		{
			if (p->program >= _position)
				p->program = static_cast<uint32_t>(static_cast<int64_t>(p->program) + _count);
		}
		return true;
	}

	std::vector<PatchPtr> DataSource::getPatchesByProgram() const
	{
		std::vector<PatchPtr> sorted(patches.begin(), patches.end());
		std::stable_sort(sorted.begin(), sorted.end(), [](const PatchPtr& _a, const PatchPtr& _b) { return _a->program < _b->program; });
		return sorted;
	}

	namespace
	{
		bool numberInOrder(const std::vector<PatchPtr>& _patches)
		{
			bool changed = false;
			uint32_t n = 0;
			for (const auto& p : _patches)
			{
				changed |= p->program != n;
				p->program = n++;
			}
			return changed;
		}
	}

	bool DataSource::renumberPrograms()
	{
		return numberInOrder(getPatchesByProgram());
	}

	bool DataSource::movePatchesTo(const uint32_t _position, const std::vector<PatchPtr>& _patches)
	{
		renumberPrograms();

		size_t below = 0;
		for (const auto& p : _patches)
		{
			if (p->program < _position)
				++below;
		}
		// The position counts the moved patches too, so those below it are subtracted: in A B C D
		// E, moving A and B to 4 gives index 2 in C D E, hence C D A B E. The comparison keeps the
		// unsigned subtraction from wrapping.
		const size_t index = _position >= below ? _position - below : 0;

		// The whole list is checked before the first erase, so a foreign patch never leaves the
		// set half changed.
		for (const auto& p : _patches)
		{
			if (patches.find(p) == patches.end())
				return false;
		}

		for (const auto& p : _patches)
			patches.erase(p);
		auto sorted = getPatchesByProgram();
		const auto insertAt = sorted.begin() + static_cast<ptrdiff_t>(std::min(index, sorted.size()));
		sorted.insert(insertAt, _patches.begin(), _patches.end());
		numberInOrder(sorted);
		patches.insert(_patches.begin(), _patches.end());
		return true;
	}

	bool DataSource::removePatch(const PatchPtr& _patch)
	{
		return patches.erase(_patch) > 0;
	}

	PatchPtr DataSource::getPatch(const PatchKey& _key) const
	{
		for (const auto& p : patches)
		{
			if (p->matches(_key))
				return p;
		}
		return {};
	}

	DataSourceNode::~DataSourceNode()
	{
		// our entry in the parent's child list has expired by now; it is passed over and dropped later
		m_parent.reset();
		removeAllChildren();
	}

	void DataSourceNode::setParent(const DataSourceNodePtr& _parent)
	{
		if (_parent == m_parent)
			return;
		if (m_parent)
		{
			auto& siblings = m_parent->m_children;
			const auto it = std::find_if(siblings.begin(), siblings.end(), [this](const std::weak_ptr<DataSourceNode>& _c)
			{
				const auto c = _c.lock();
				return c.get() == this;
			});
			if (it != siblings.end())
				siblings.erase(it);
		}
		m_parent = _parent;
		if (m_parent)
			m_parent->m_children.push_back(weak_from_this());
	}

	void DataSourceNode::removeAllChildren()
	{
		// Each pass shortens the list: setParent erases the child's own entry, an expired or
		// reparented one is popped.
		while (!m_children.empty())
		{
			const auto child = m_children.back().lock();
			if (child && child->m_parent.get() == this)
				child->setParent({});
			else
				m_children.pop_back();
		}
	}

	// A node counts as a child of itself; a null _node gives false.
	bool DataSourceNode::isChildOf(const DataSourceNode* _node) const
	{
		for (const DataSourceNode* n = this; n; n = n->m_parent.get())
		{
			if (n == _node)
				return true;
		}
		return false;
	}
}
