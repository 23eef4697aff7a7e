/*
 * Supplies what the patch manager tests run on: a skin written as JSON text, a manager whose
 * product hooks work on toy patches, and a fixture that creates and destroys everything in a fixed
 * order. The hooks store what is activated per part, so it can be requested back as if from a
 * device. SetUp, createPatchManager and addFixtureData must run in this order, since each uses
 * objects of the one before. Sources load on a loader thread, and settle() waits for it and runs
 * the UI side.
 */
#include "pmFixture.h"

#include "patchdb/dataSource.h"
#include "patchdb/search.h"
#include "patch-manager-ui/tree.h"

#include <juce_cryptography/juce_cryptography.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace juce
{
	// JUCE's own dispatch step of the Linux message loop: modal loops are off in this build
	bool dispatchNextMessageOnSystemQueue(bool _returnIfNoPendingMessages);
}

namespace jucePluginEditorLib::patchManager::test
{
	using namespace pluginLib::patchDB;

	// Empties the queue, sleeps a millisecond so that timers and other threads can post more, and
	// repeats until the time is up. The queue is emptied at least once, even for 0 ms.
	void pumpMessages(const int _ms)
	{
		const auto end = juce::Time::getMillisecondCounter() + static_cast<uint32_t>(_ms);
		do
		{
			while (juce::dispatchNextMessageOnSystemQueue(true)) {}
			juce::Thread::sleep(1);
		}
		while (juce::Time::getMillisecondCounter() < end);
	}

	std::string fixtureSkin(const int _w, const int _h, const bool _withTemplates)
	{
		const auto w = std::to_string(_w);
		const auto h = std::to_string(_h);
		std::string s = R"({"name":"Root","root":{"x":"0","y":"0","width":")";
		s += w;
		s += R"(","height":")";
		s += h;
		s += R"("},"children":[{"name":"ContainerPatchManager","component":{"x":"0","y":"0","width":")";
		s += w;
		s += R"(","height":")";
		s += h;
		s += R"("}}])";
		// The comma belongs to the optional block, so the JSON is valid with and without the
		// templates.
		if (_withTemplates)
		{
			s += R"(,"templates":[)"
				R"({"name":"pm_search","texteditor":{"color":"FFCC00","backgroundColor":"101010","outlineColor":"505050"}},)"
				R"({"name":"pm_status_label","label":{"color":"00FF80","backgroundColor":"102030"}},)"
				R"({"name":"pm_treeview","treeview":{"color":"E0E0E0","backgroundColor":"202830","selectedItemBackgroundColor":"805030"}},)"
				R"({"name":"pm_listbox","listbox":{"color":"F0F0F0","backgroundColor":"303840","selectedItemBackgroundColor":"4080C0","outlineColor":"000000"}},)"
				R"({"name":"pm_scrollbar","scrollbar":{"color":"707070","backgroundColor":"101010"}},)"
				R"({"name":"pm_info_name","label":{"color":"FFFFFF","backgroundColor":"283038"}},)"
				R"({"name":"pm_info_label","label":{"color":"A0A0A0"}},)"
				R"({"name":"pm_info_text","label":{"color":"D0D0D0"}}])";
		}
		s += "}";
		return s;
	}

	TestPatchManager::TestPatchManager(jucePluginEditorLib::Editor& _editor, juce::Component& _root, const juce::File& _dir)
		: PatchManagerUi(_editor, _root, _dir)
	{
	}

	TestPatchManager::~TestPatchManager()
	{
		// the hooks below use our members
		stopLoaderThread();
	}

	// A refusal returns before anything is recorded, so tests can compare activations before and
	// after. On success the part keeps the bytes with the modifications applied, which
	// requestPatchForPart then returns.
	bool TestPatchManager::activatePatch(const PatchPtr& _patch, const uint32_t _part)
	{
		if (!acceptActivation || _part >= 16)
			return false;
		activations.emplace_back(_part, _patch->getName());
		partPatches[_part] = applyModifications(_patch);
		return true;
	}

	bool TestPatchManager::requestPatchForPart(std::vector<uint8_t>& _data, const uint32_t _part)
	{
		// Counted before the lookup, so requests for a part that holds nothing show up too. Such a
		// part gives empty data and false.
		++partRequests;
		const auto it = partPatches.find(_part);
		_data = it == partPatches.end() ? std::vector<uint8_t>() : it->second;
		return !_data.empty();
	}

	bool TestPatchManager::loadRomData(DataList& _results, const uint32_t _bank, const uint32_t _program)
	{
		return dbtest::loadFixtureRomData(romBanks, _results, _bank, _program);
	}

	PatchPtr TestPatchManager::initializePatch(std::vector<uint8_t>&& _sysex)
	{
		return dbtest::initializeFixturePatch(std::move(_sysex));
	}

	std::vector<uint8_t> TestPatchManager::applyModifications(const PatchPtr& _patch)
	{
		return dbtest::applyFixtureModifications(_patch);
	}

	// A UI tick can start new loader work, such as a search after a copy, so waiting and ticking
	// alternate for four rounds. The 20 seconds cover all rounds together; false means the loader
	// was still busy when they ran out.
	bool TestPatchManager::settle()
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
		for (int round = 0; round < 4; ++round)
		{
			while (isBusy())
			{
				if (std::chrono::steady_clock::now() > end)
					return false;
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
			uiProcess();
		}
		return true;
	}

	void PmFixture::SetUp()
	{
		folder = std::make_unique<dbtest::TempFolder>();
		processor = std::make_unique<jucePluginEditorLib::test::TestEditorProcessor>();
	}

	// Destroys in the reverse order of creation: the manager uses the editor and its container,
	// the editor uses the binding and the processor, and the folder with the skin and database
	// files goes last.
	void PmFixture::TearDown()
	{
		pm.reset();
		editor.reset();
		binding.reset();
		processor.reset();
		folder.reset();
	}

	void PmFixture::createPatchManager(const bool _withTemplates, const int _w, const int _h)
	{
		const auto skinFolder = folder->file("skin/");
		// The skin has to be on disk before the editor is created from it.
		folder->write("skin/skin.json", [&] { const auto s = fixtureSkin(_w, _h, _withTemplates); return std::vector<uint8_t>(s.begin(), s.end()); }());
		binding = std::make_unique<pluginLib::ParameterBinding>(processor->getController());
		editor = std::make_unique<TestEditor>(*processor, *binding, skinFolder);
		editor->create("skin.json");
		container = editor->findComponent("ContainerPatchManager");
		ASSERT_NE(nullptr, container);
		// the product's database folder is that of its settings file, which exists
		std::filesystem::create_directories(folder->path() / "db");
		pm = std::make_unique<TestPatchManager>(*editor, *container, juce::File(folder->file("db")));
	}

	void PmFixture::addFixtureData()
	{
		// The banks are filled before the loader starts because loadRomData reads romBanks while
		// loading.
		pm->romBanks[0] = dbtest::makeRomBank(0, 8);
		pm->romBanks[1] = dbtest::makeRomBank(1, 3);
		pm->start();

		// The files exist before their folder is added as a source, so its scan finds both.
		folder->write("presets/a.syx", dbtest::concat({dbtest::makeToyPatch("Folder Pad", 3, 1, {9, 1}), dbtest::makeToyPatch("Folder Bass", 1, 0, {9, 2})}));
		folder->write("presets/b.syx", dbtest::concat({dbtest::makeToyPatch("Another Lead", 2, 2, {9, 3}), dbtest::makeToyPatch("Zebra Keys", 4, 4, {9, 4})}));

		rom0 = pm->addDataSource(dbtest::romSource(0));
		rom1 = pm->addDataSource(dbtest::romSource(1));
		folderNode = pm->addDataSource(dbtest::folderSource(folder->file("presets")));
		user = pm->addDataSource(dbtest::localStorage("User Bank"));
		settle();

		// the user bank holds four copies of the first rom patches
		std::vector<PatchPtr> firstFour;
		{
			const auto patches = pm->getPatches(rom0);
			std::vector<PatchPtr> sorted(patches.begin(), patches.end());
			// Sorting by program makes "the first four" programs 0 to 3, whatever order getPatches
			// returns. Taking four relies on bank 0 holding at least that many; it has 8.
			std::sort(sorted.begin(), sorted.end(), [](const PatchPtr& _a, const PatchPtr& _b) { return _a->program < _b->program; });
			firstFour.assign(sorted.begin(), sorted.begin() + 4);
		}
		pm->copyPatchesTo(user, firstFour);
		settle();
	}

	// Returns the first match in data source order. Use names that occur once: the user bank
	// repeats patches of rom bank 0. An unknown name gives null.
	PatchPtr PmFixture::findPatch(const std::string& _name) const
	{
		for (const auto& ds : pm->getDataSources())
		{
			for (const auto& p : pm->getPatches(ds))
			{
				if (p->getName() == _name)
					return p;
			}
		}
		return {};
	}

	TreeItem* PmFixture::addSourceNode(const DataSource& _ds)
	{
		// the data-source tree has its own node once the source is known
		settle();
		if (auto* item = pm->getDataSourceTree().getItem(_ds))
			return item;
		auto* node = new TestNode(*pm, _ds.name, NodeKind::DataSource, pm->getDataSource(_ds));
		// The parent item takes ownership, so callers must not delete the node, and the pointer is
		// valid only while the tree keeps it.
		pm->getDataSourceTree().getRootTreeItem().addSubItem(node);
		SearchRequest r;
		r.sourceNode = pm->getDataSource(_ds);
		node->search(std::move(r));
		return node;
	}

	TestNode* PmFixture::addTagNode(const TagType _type, const std::string& _tag)
	{
		auto* node = new TestNode(*pm, _tag, NodeKind::Tag);
		pm->getTagTree().getRootTreeItem().addSubItem(node);
		SearchRequest r;
		r.tags.add(_type, _tag);
		node->search(std::move(r));
		return node;
	}
}
