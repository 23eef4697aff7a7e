#pragma once

#include "editor/editor.h"

#include "patchdb/patchDBTypes.h"

#include "skin-ui/button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <utility>

namespace jucePluginEditorLib
{
	namespace patchManager
	{
		class ListModel;
	}

	// What a part button does with drags, apart from the button class it is made on
	namespace partButton
	{
		constexpr uint8_t NoPart = 0xff;

		// One patch dragged from the patch manager's list or grid, with that list; both empty otherwise
		std::pair<pluginLib::patchDB::PatchPtr, patchManager::ListModel*> getPatchFromDragSource(const juce::DragAndDropTarget::SourceDetails& _details);

		bool isInterestedInDragSource(uint8_t _part, const juce::DragAndDropTarget::SourceDetails& _details);
		void itemDropped(Editor& _editor, uint8_t _part, const juce::DragAndDropTarget::SourceDetails& _details);
		void filesDropped(Editor& _editor, uint8_t _part, const juce::StringArray& _files);
		void startPartDrag(Editor& _editor, uint8_t _part, juce::Component& _source);
		void paintDragOver(juce::Graphics& _g, const juce::Component& _button);
	}

	// A skin button that stands for one part: patches from the patch list, another part's button
	// or one patch file dropped on it are loaded into its part, and it can be dragged onto another
	// part button to copy its part there.
	template<typename T>
	class PartButton : public genericUI::Button<T>, public juce::DragAndDropTarget, public juce::FileDragAndDropTarget
	{
	public:
		template<typename... TArgs>
		explicit PartButton(Editor& _editor, TArgs&&... _args) : genericUI::Button<T>(std::forward<TArgs>(_args)...), m_editor(_editor)
		{
		}

		void setPart(const uint8_t _part) { m_part = _part; }
		uint8_t getPart() const { return m_part; }
		bool isDragOver() const { return m_dragOver; }

		static std::pair<pluginLib::patchDB::PatchPtr, patchManager::ListModel*> getPatchFromDragSource(const SourceDetails& _details)
		{
			return partButton::getPatchFromDragSource(_details);
		}

		// juce::DragAndDropTarget
		bool isInterestedInDragSource(const SourceDetails& _details) override
		{
			return partButton::isInterestedInDragSource(m_part, _details);
		}
		void itemDragEnter(const SourceDetails& _details) override
		{
			if (isInterestedInDragSource(_details))
				setDragOver(true);
		}
		void itemDragExit(const SourceDetails&) override { setDragOver(false); }
		void itemDropped(const SourceDetails& _details) override
		{
			setDragOver(false);
			partButton::itemDropped(m_editor, m_part, _details);
		}

		// juce::FileDragAndDropTarget
		bool isInterestedInFileDrag(const juce::StringArray& _files) override { return _files.size() == 1; }
		void fileDragEnter(const juce::StringArray&, int, int) override { setDragOver(true); }
		void fileDragExit(const juce::StringArray&) override { setDragOver(false); }
		void filesDropped(const juce::StringArray& _files, int, int) override
		{
			setDragOver(false);
			partButton::filesDropped(m_editor, m_part, _files);
		}

		void mouseDrag(const juce::MouseEvent& _event) override
		{
			partButton::startPartDrag(m_editor, m_part, *this);
			genericUI::Button<T>::mouseDrag(_event);
		}

		void mouseUp(const juce::MouseEvent& _event) override
		{
			if (!_event.mods.isPopupMenu() && this->isDown())
				onLeftClick(_event);
			genericUI::Button<T>::mouseUp(_event);
		}

		void paint(juce::Graphics& _g) override
		{
			genericUI::Button<T>::paint(_g);
			if (m_dragOver)
				partButton::paintDragOver(_g, *this);
		}

		// for the product: a left click released over the pressed button, before JUCE's click
		virtual void onLeftClick(const juce::MouseEvent&) {}

	private:
		void setDragOver(const bool _dragOver)
		{
			if (m_dragOver == _dragOver)
				return;
			m_dragOver = _dragOver;
			this->repaint();
		}

		Editor& m_editor;
		uint8_t m_part = partButton::NoPart;
		bool m_dragOver = false;
	};
}
