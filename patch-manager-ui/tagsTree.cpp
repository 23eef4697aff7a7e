/*
 * Builds the tag tree: group nodes, a node for patches without a category, and the behaviour of
 * single tag nodes. When the parent search changes, a node copies that request, adds its own tag
 * condition and searches with it, so its results stay within the parent's restriction. Tag nodes
 * also turn dropped patches into a tag change and offer a popup menu for the tag and its colour.
 */
#include "patch-manager-ui/tagsTree.h"

#include "patch-manager-ui/groupTreeItem.h"
#include "patch-manager-ui/patchManagerUi.h"

#include "editor/uiServices.h"

namespace jucePluginEditorLib::patchManager
{
	using namespace pluginLib::patchDB;

	TagsTree::TagsTree(PatchManagerUi& _pm) : Tree(_pm)
	{
		addGroupItem(GroupType::Categories, std::make_unique<GroupTreeItem>(_pm, GroupType::Categories, "Categories"));
		m_uncategorized = new NoTagTreeItem(_pm, "Uncategorized");
		// The group item owns the node from here on; m_uncategorized is only a borrowed pointer.
		getGroupItem(GroupType::Categories)->addSubItem(m_uncategorized);
		addGroupItem(GroupType::Tags, std::make_unique<GroupTreeItem>(_pm, GroupType::Tags, "Tags"));
		setMultiSelectEnabled(true);
	}

	void TagsTree::processDirty(const Dirty& _dirty)
	{
		Tree::processDirty(_dirty);
		m_uncategorized->processDirty(_dirty.searches);
	}

	void TagsTree::onParentSearchChanged(const SearchRequest& _parentSearchRequest)
	{
		Tree::onParentSearchChanged(_parentSearchRequest);
		m_uncategorized->onParentSearchChanged(_parentSearchRequest);
	}

	NoTagTreeItem::NoTagTreeItem(PatchManagerUi& _pm, const std::string& _title) : TreeItem(_pm, _title)
	{
		SearchRequest request;
		request.noTagOfType.insert(m_tagType);
		search(std::move(request));
	}

	void NoTagTreeItem::onParentSearchChanged(const SearchRequest& _parentSearchRequest)
	{
		auto request = _parentSearchRequest;
		request.noTagOfType.insert(m_tagType);
		search(std::move(request));
	}

	TagTreeItem::TagTreeItem(PatchManagerUi& _pm, const GroupType _groupType, const std::string& _tag) : TreeItem(_pm, _tag), m_groupType(_groupType), m_tag(_tag)
	{
		// A favourites node searches as soon as it is created, with its tag as the only condition.
		// For the other types this constructor starts no search; theirs begins in
		// onParentSearchChanged.
		if (getTagType() == TagType::Favourites)
		{
			SearchRequest request;
			request.tags.add(TagType::Favourites, m_tag);
			search(std::move(request));
		}
		setDeselectonSecondClick(true);
	}

	void TagTreeItem::onParentSearchChanged(const SearchRequest& _parentSearchRequest)
	{
		if (getTagType() == TagType::Invalid)
			return;
		auto request = _parentSearchRequest;
		request.tags.add(getTagType(), m_tag);
		search(std::move(request));
	}

	bool TagTreeItem::isInterestedInDragSource(const juce::DragAndDropTarget::SourceDetails& _source)
	{
		return hasSearch() && TreeItem::isInterestedInDragSource(_source);
	}

	bool TagTreeItem::isInterestedInPatchList(const ListModel*, const std::vector<PatchPtr>&)
	{
		return hasSearch() && getTagType() != TagType::Invalid;
	}

	void TagTreeItem::patchesDropped(const std::vector<PatchPtr>& _patches)
	{
		if (getTagType() != TagType::Invalid)
			getPatchManager().modifyTags(getTagType(), m_tag, _patches);
	}

	uint32_t TagTreeItem::getColor() const
	{
		return getTagType() == TagType::Invalid ? 0 : getPatchManager().getTagColor(getTagType(), m_tag);
	}

	juce::PopupMenu TagTreeItem::createContextMenu()
	{
		juce::PopupMenu menu;
		auto* view = getOwnerView();
		if (getTagType() == TagType::Invalid || !view || view->getNumSelectedItems() != 1)
			return menu;

		auto& pm = getPatchManager();
		auto alive = getLivenessToken();
		const auto type = getTagType();
		const auto tag = m_tag;

		// An action may run after this method has returned, when the node may already be deleted.
		// The token has then expired and the action is dropped, which protects the captured this.
		auto guarded = [alive](std::function<void()> _action)
		{
			return [alive, _action = std::move(_action)]
			{
				if (!alive.expired())
					_action();
			};
		};

		const auto s = pm.getSearch(getSearchHandle());
		// Remove is offered only while the node has a search and that search finds nothing.
		if (s && s->getResultSize() == 0)
			menu.addItem("Remove", guarded([&pm, type, tag] { pm.removeTag(type, tag); }));

		menu.addItem("Set Color...", guarded([this, &pm]
		{
			// Fetched again instead of captured, since the node can have left its view by the time
			// the entry is chosen.
			auto* v = getOwnerView();
			if (!v)
				return;
			pm.showTagColorSelector(getTagType(), m_tag, getColor(), v->localAreaToGlobal(getItemPosition(true)));
		}));

		// A colour of 0 means that none is set, so there is nothing to clear; setting 0 removes it
		// again.
		if (getColor() != 0)
		{
			menu.addItem("Clear Color", guarded([&pm, type, tag]
			{
				pm.setTagColor(type, tag, 0);
				pm.repaint();
			}));
		}
		return menu;
	}

	void TagTreeItem::itemClicked(const juce::MouseEvent& _event)
	{
		if (!_event.mods.isPopupMenu())
		{
			TreeItem::itemClicked(_event);
			return;
		}
		// With several nodes selected the menu is empty and nothing pops up. The click does not
		// reach the base class either way.
		auto menu = createContextMenu();
		if (menu.getNumItems() > 0)
			UiServices::get().showPopupMenu(menu);
	}
}
