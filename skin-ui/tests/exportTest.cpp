/*
 * Exports loaded skins to disk and checks which files are written, in which order, under which
 * subfolder, and how failures are reported. load() builds a skin over files held in memory,
 * exportToFolder() writes it out, and the tests compare the written files with what the interface
 * serves or with a second export. Each test works in a directory named after itself, which SetUp
 * clears first.
 */
#include "support/fixtures.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace genericUI::test
{
	namespace
	{
		namespace fs = std::filesystem;

		// Binary mode keeps line ends unchanged on platforms that translate them. A file that
		// cannot be opened reads as an empty string, so a missing export shows up as a content
		// mismatch.
		std::string readFile(const fs::path& _path)
		{
			std::ifstream in(_path, std::ios::binary);
			std::stringstream ss;
			ss << in.rdbuf();
			return ss.str();
		}

		// The skin system's view of a skins folder
		class FolderInterface : public FakeEditorInterface
		{
		public:
			explicit FolderInterface(fs::path _folder) : m_folder(std::move(_folder)) {}

			const char* getResourceByFilename(const std::string& _name, uint32_t& _dataSize) override
			{
				// A request for a file in the folder reads it from disk again and registers it
				// with the base, which then answers as for an in-memory file. A name not in the
				// folder goes to the base as it is.
				if (fs::exists(m_folder / _name))
					addFile(_name, readFile(m_folder / _name));
				return FakeEditorInterface::getResourceByFilename(_name, _dataSize);
			}

		private:
			fs::path m_folder;
		};

		class Export : public GuiTest
		{
		protected:
			void SetUp() override
			{
				m_dir = fs::path(QV_SKIN_TEST_OUTPUT_DIR) / ("export_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
				fs::remove_all(m_dir);
			}

			std::unique_ptr<Skin> load(const std::string& _name)
			{
				// The document names knob_small before knob_mid, and the template's image last, so
				// the order expected of the export cannot come from document order. No child uses
				// the template, so its image is exported for the template's sake alone.
				auto skin = std::make_unique<Skin>(rootWith(str(
					R"({"name":"k","rotary":{},"s":{"width":"10","height":"10","texture":"knob_small","tileSizeX":"10","tileSizeY":"10"}},)",
					R"({"name":"m","rotary":{},"s":{"width":"10","height":"10","texture":"knob_mid","tileSizeX":"10","tileSizeY":"10"}},)",
					R"({"name":"l","label":{"width":"10","height":"10","fontFile":"Digital"}})"),
					R"(,"templates":[{"name":"t","s":{"texture":"a_template"}}])"), _name);
				skin->iface.addFile("knob_mid.png", toPng(makeKnobStrip(10, 10, 3)));
				skin->iface.addFile("knob_small.png", toPng(makeKnobStrip(10, 10, 2)));
				skin->iface.addFile("a_template.png", toPng(makeFlatImage(2, 2, juce::Colours::green)));
				skin->iface.addFile("Digital.ttf", testFontBytes());
				EXPECT_EQ(skin->load(_name), "");
				return skin;
			}

			// The trailing slash matters: tests append "first/" to this and build the expected
			// error text from it.
			std::string folder() const { return m_dir.string() + "/"; }

			fs::path m_dir;
		};
	}

	TEST_F(Export, WritesDocumentImagesAndFontsInOrder)
	{
		auto skin = load("VirusTI_Vosmir.json");
		// Loading has already fetched files, so the fetches after this count are the export's own.
		const int before = skin->iface.totalFetches();
		EXPECT_EQ(skin->editor->exportToFolder(folder()), "");

		const std::vector<std::string> files{"VirusTI_Vosmir.json", "a_template.png", "knob_mid.png", "knob_small.png", "Digital.ttf"};
		const auto& order = skin->iface.fetchOrder();
		EXPECT_EQ(std::vector<std::string>(order.begin() + before, order.end()), files);
		for (const auto& f : files)
		{
			uint32_t size = 0;
			const char* data = skin->iface.getResourceByFilename(f, size);
			EXPECT_EQ(readFile(m_dir / "Vosmir" / f), std::string(data, size)) << f;
		}
	}

	TEST_F(Export, ExportedSkinLoadsAgainAndReExportsIdentically)
	{
		auto skin = load("VirusTI_Vosmir.json");
		ASSERT_EQ(skin->editor->exportToFolder(folder() + "first/"), "");

		// The second editor gets its files from the exported folder, not from the table load()
		// filled.
		FolderInterface fromFolder(m_dir / "first" / "Vosmir");
		Editor again(fromFolder);
		ASSERT_EQ(errorOf([&] { again.create("VirusTI_Vosmir.json"); }), "");
		EXPECT_EQ(again.findComponents("m").size(), 1u);
		ASSERT_EQ(again.exportToFolder(folder() + "second/"), "");

		for (const auto& entry : fs::directory_iterator(m_dir / "first" / "Vosmir"))
			EXPECT_EQ(readFile(entry.path()), readFile(m_dir / "second" / "Vosmir" / entry.path().filename())) << entry.path();
		// The loop above visits the first export's files, so an extra file in the second would
		// pass it. Five are expected: the document, three images and one font.
		EXPECT_EQ(std::distance(fs::directory_iterator(m_dir / "second" / "Vosmir"), fs::directory_iterator()), 5);
	}

	TEST_F(Export, SubfolderFromTheDocumentName)
	{
		struct Case { const char* document; const char* subfolder; };
		// The subfolder is what follows the first underscore, without the extension: "a_b_c.json"
		// gives "b_c". Without an underscore the whole stem is used. "x_.json" gives an empty name
		// and "x_..json" gives ".", which both put the files straight into the test's directory.
		for (const auto& c : {Case{"VirusTI_Vosmir.json", "Vosmir"}, Case{"Plain.json", "Plain"}, Case{"a_b_c.json", "b_c"}, Case{"x_.json", ""}, Case{"x_..json", "."}, Case{"noext", "noext"}})
		{
			fs::remove_all(m_dir);
			auto skin = load(c.document);
			EXPECT_EQ(skin->editor->exportToFolder(folder()), "") << c.document;
			EXPECT_TRUE(fs::exists(m_dir / c.subfolder / c.document)) << c.document;
			EXPECT_FALSE(fs::exists(m_dir.parent_path() / c.document)) << "stays inside: " << c.document;
		}

		// Here the name without its extension ends in "..", which would lead to the parent
		// directory. The message is taken through errorOf, not from the returned string.
		auto skin = load("x_...json");
		EXPECT_EQ(errorOf([&] { skin->editor->exportToFolder(folder()); }), "Invalid file name ..");
		EXPECT_FALSE(fs::exists(m_dir.parent_path() / "x_...json"));
	}

	TEST_F(Export, NothingToExportAndFilesThatCannotBeCreated)
	{
		FakeEditorInterface iface;
		Editor empty(iface);
		EXPECT_EQ(empty.exportToFolder(folder()), "Nothing to export");
		EXPECT_FALSE(fs::exists(m_dir));

		auto skin = load("VirusTI_Vosmir.json");
		fs::create_directories(m_dir / "Vosmir" / "knob_mid.png");	// a folder where the file should go
		// The failed file adds one line to the returned text and the export goes on: the font
		// comes after knob_mid.png in the export order.
		EXPECT_EQ(skin->editor->exportToFolder(folder()), "Failed to create file " + folder() + "Vosmir/knob_mid.png\n");
		EXPECT_TRUE(fs::exists(m_dir / "Vosmir" / "Digital.ttf")) << "later files are still written";
	}
}
