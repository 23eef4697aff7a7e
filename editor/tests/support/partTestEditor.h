/*
 * Supplies what tests of part buttons and patch lists need: an editor made around a chosen module
 * folder, a patch manager that logs requests, a list with a settable selection, and ready-made
 * patches. The folder travels through the processor, so it is set there before the editor is
 * constructed. The patch manager's return values are fixed or follow simple rules, which lets a
 * test steer the caller's next step.
 */
#pragma once

#include "editor/editor.h"
#include "editor/listModel.h"
#include "editor/tests/support/fakePatchManager.h"
#include "editor/tests/support/testEditorProcessor.h"

#include "plugin/parameterBinding.h"

#include "patchdb/dataSource.h"
#include "patchdb/patch.h"
#include "patchdb/search.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace jucePluginEditorLib::test
{
	// An editor base whose module folder is a test's: the editor reads it from its processor
	template<typename TBase>
	class ModuleEditor : public TBase
	{
	public:
		template<typename... TArgs> explicit ModuleEditor(std::string _module, TArgs&&... _args) : TBase(std::forward<TArgs>(_args)...), m_module(std::move(_module)) {}
	private:
		std::string m_module;
	};

	// The editor base as a test makes it, with or without the binding in its constructor
	template<typename TBase = Editor>
	std::unique_ptr<ModuleEditor<TBase>> makeTestEditor(Processor& _processor, pluginLib::ParameterBinding& _binding, const std::string& _module)
	{
		// Done first so that the base constructor already finds the folder. Another kind of
		// processor is left as it is.
		if (auto* p = dynamic_cast<TestEditorProcessor*>(&_processor))
			p->moduleFolder = _module;
		// Picks the constructor at compile time. The branch not taken is discarded for that TBase,
		// so a base lacking the binding parameter still compiles.
		if constexpr (std::is_constructible_v<TBase, Processor&, pluginLib::ParameterBinding&, std::string>)
			return std::make_unique<ModuleEditor<TBase>>(_module, _processor, _binding, std::string());
		else
			return std::make_unique<ModuleEditor<TBase>>(_module, _processor, std::string());
	}

	// Records what the part buttons ask of the patch manager
	class PartPatchManager : public FakePatchManager
	{
	public:
		struct Selected
		{
			uint32_t part;
			pluginLib::patchDB::PatchPtr patch;
			pluginLib::patchDB::SearchHandle handle;
		};

		bool setSelectedPatch(uint32_t _part, const pluginLib::patchDB::PatchPtr& _patch, pluginLib::patchDB::SearchHandle _handle) override
		{
			selected.push_back({_part, _patch, _handle});
			return true;
		}
		bool copyPart(uint8_t _target, uint8_t _source) override
		{
			// Target comes first in the pair, as in the call. A copy of a part onto itself is
			// logged too, but reported as false.
			copies.emplace_back(_target, _source);
			return _target != _source;
		}
		bool activatePatchFromFile(const std::string& _file, uint32_t _part) override
		{
			files.emplace_back(_file, _part);
			// The result comes from the test's flag; the file is never opened.
			return fileHoldsOnePatch;
		}

		std::vector<Selected> selected;
		std::vector<std::pair<uint8_t, uint8_t>> copies;
		std::vector<std::pair<std::string, uint32_t>> files;
		bool fileHoldsOnePatch = false;
	};

	// A patch list that is a component, over a fixed search
	class TestPatchList : public juce::Component, public patchManager::ListModel
	{
	public:
		explicit TestPatchList(patchManager::PatchManager& _pm) : ListModel(_pm) {}
		juce::Colour findColour(int) const override { return juce::Colours::white; }
		juce::LookAndFeel& getStyle() const override { return m_lnf; }
		void onModelChanged() override {}
		void redraw() override {}
		void ensureVisible(int) override {}
		// The set is kept in ascending order, so with 3 and 5 selected this gives 3, and -1 when
		// nothing is.
		int getSelectedEntry() const override { return selection.isEmpty() ? -1 : selection[0]; }
		juce::SparseSet<int> getSelectedEntries() const override { return selection; }
		void deselectAll() override { selection.clear(); }
		void setSelectedEntries(const juce::SparseSet<int>& _indices) override { selection = _indices; }
		juce::Rectangle<int> getEntryPosition(int, bool) override { return {}; }

		juce::SparseSet<int> selection;

	private:
		// Mutable because getStyle is const yet hands out a non-const reference.
		mutable juce::LookAndFeel_V4 m_lnf;
	};

	inline pluginLib::patchDB::PatchPtr makeListPatch(const pluginLib::patchDB::DataSourceNodePtr& _source, const std::string& _name, const uint32_t _program)
	{
		auto p = std::make_shared<pluginLib::patchDB::Patch>();
		p->name = _name;
		p->program = _program;
		p->source = _source;
		p->hash.fill(0);
		// Makes the hash follow the program number: program 0 gives 1 and program 4 gives 5. The
		// name plays no part, and the cast keeps one byte, so programs 0 and 256 share a hash.
		// Lists that need distinct hashes should keep their programs within one run of 256.
		p->hash[0] = static_cast<uint8_t>(_program + 1);
		return p;
	}
}
