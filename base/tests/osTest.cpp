/*
 * Checks the path, file, folder and environment helpers and the denormal setting of synthLib. The
 * pure string functions are run through tables of inputs and results. Tests that touch the disk
 * use the OsFiles fixture, which gives each test its own temporary folder and removes it
 * afterwards. Tests that change process or thread state confine it, with EnvGuard for variables
 * and a separate thread for the floating-point mode.
 */
#include "base/os.h"

#include "base/tests/support/logCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <future>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
	using namespace synthLib;
	namespace fs = std::filesystem;

	struct StringCase
	{
		std::string input;
		std::string expected;
	};

	TEST(Os, ValidatePath)
	{
		// Backslashes become slashes and a missing slash is added at the end, but an empty path
		// stays empty, as "/" would mean the root.
		const StringCase cases[] = {
			{"E:/a/b", "E:/a/b/"},
			{"E:\\a\\b", "E:/a/b/"},
			{"E:\\a\\", "E:/a/"},
			{"/home/u/", "/home/u/"},
			{"", ""},
		};
		for (const auto& c : cases)
			EXPECT_EQ(c.expected, validatePath(c.input)) << c.input;
	}

	TEST(Os, PathSplitting)
	{
		struct Case
		{
			std::string path, fileName, folder, extension;
		};
		// The last separator of either kind splits the path. Without one, getPath returns the
		// whole input and not an empty string. The extension starts at the last dot, so "a.tar.gz"
		// gives ".gz".
		const Case cases[] = {
			{"dir/sub\\file.syx", "file.syx", "dir/sub", ".syx"},
			{"file.mid", "file.mid", "file.mid", ".mid"},
			{"/a/b/", "", "/a/b", ""},
			{"noext", "noext", "noext", ""},
			{"a.tar.gz", "a.tar.gz", "a.tar.gz", ".gz"},
		};
		for (const auto& c : cases)
		{
			EXPECT_EQ(c.fileName, extractFileNameFromPath(c.path)) << c.path;
			EXPECT_EQ(c.folder, getPath(c.path)) << c.path;
			EXPECT_EQ(c.extension, getExtension(extractFileNameFromPath(c.path))) << c.path;
		}
	}

	TEST(Os, HasExtension)
	{
		struct Case
		{
			const char* name;
			const char* ext;
			bool expected;
		};
		// Case is ignored, an empty extension matches any name, and the whole extension has to
		// agree: ".mid" isn't ".midi".
		const Case cases[] = {
			{"Bank.SYX", ".syx", true}, {"Bank.SYX", "", true}, {"Bank", ".syx", false},
			{"a.mid", ".midi", false},  {"a.MiDi", ".MIDI", true}, {"x.syx.bak", ".syx", false},
		};
		for (const auto& c : cases)
			EXPECT_EQ(c.expected, hasExtension(c.name, c.ext)) << c.name << " " << c.ext;
		// Only ASCII letters change; the two bytes of the UTF-8 character stay as they are.
		EXPECT_EQ("abc\xc3\x84", lowercase("AbC\xc3\x84"));
	}

	TEST(Os, ModulePathFromFileName)
	{
		struct Case
		{
			std::string file;
			bool strip;
			std::string expected;
		};
		// With strip set, the result is the folder that holds the plugin bundle. The hidden folder
		// ".vst3" isn't taken for a bundle, so "/home/u/.vst3/" is kept. A bare file name comes
		// back whole with a slash, in line with getPath.
		const Case cases[] = {
			{"D:\\Plugins\\Synth.vst3\\Contents\\x86_64-win\\Synth.vst3", true, "D:/Plugins/"},
			{"D:\\Plugins\\Synth.vst3\\Contents\\x86_64-win\\Synth.vst3", false, "D:/Plugins/Synth.vst3/Contents/x86_64-win/"},
			{"/home/u/.vst3/Synth.vst3/Contents/x86_64-linux/Synth.so", true, "/home/u/.vst3/"},
			{"/home/u/.vst/Synth.so", true, "/home/u/.vst/"},
			{"/Library/Audio/Synth.component/Contents/MacOS/Synth", true, "/Library/Audio/"},
			{"/opt/Synth.clap/Synth.so", true, "/opt/"},
			{"/usr/lib/vst/Synth.so", true, "/usr/lib/vst/"},
			{"Synth.so", true, "Synth.so/"},
		};
		for (const auto& c : cases)
			EXPECT_EQ(c.expected, modulePathFromFileName(c.file, c.strip)) << c.file;
	}

	TEST(Os, ModulePathIsTheTestProgramsFolder)
	{
		const auto exe = fs::read_symlink("/proc/self/exe");
		EXPECT_EQ(validatePath(exe.parent_path().string()), getModulePath(false));
		// Stripping changes nothing here because the test program isn't inside a plugin bundle.
		EXPECT_EQ(getModulePath(false), getModulePath(true));
	}

	class OsFiles : public testing::Test
	{
	protected:
		void SetUp() override
		{
			// Process id and test name keep tests that run at the same time out of each other's
			// folders.
			m_dir = fs::temp_directory_path() / ("qvOsTest" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
			fs::create_directories(m_dir);
		}
		void TearDown() override { fs::remove_all(m_dir); }

		std::string path(const std::string& _name) const { return (m_dir / _name).string(); }

		void writeFile(const std::string& _name, size_t _size) const
		{
			// ASSERT returns from this helper only, so the calling test goes on after a failure.
			ASSERT_TRUE(writeBinaryFile(path(_name), std::vector<uint8_t>(_size, 0x5a)));
		}

		fs::path m_dir;
	};

	TEST_F(OsFiles, WriteReadRoundTripWithUtf8Name)
	{
		// A hex escape runs on as long as hex digits follow. Here "n", a space and "." end them; a
		// letter from a to f would be swallowed.
		const std::string name = path("B\xc3\xa4nk \xe2\x99\xab.syx");
		const std::vector<uint8_t> data{0xf0, 0x00, 0x20, 0x33, 0xf7};
		ASSERT_TRUE(writeBinaryFile(name, data));
		std::vector<uint8_t> back;
		ASSERT_TRUE(readBinaryFile(back, name));
		EXPECT_EQ(data, back);
		EXPECT_EQ(5u, getFileSize(name));
		FILE* f = openFile(name, "rb");
		ASSERT_NE(nullptr, f);
		std::fclose(f);
	}

	TEST_F(OsFiles, EmptyMissingAndFolderFiles)
	{
		writeFile("empty.bin", 0);
		// Starts with one byte, so the empty result shows that reading an empty file clears the
		// old content.
		std::vector<uint8_t> data{1};
		EXPECT_TRUE(readBinaryFile(data, path("empty.bin")));
		EXPECT_TRUE(data.empty());

		EXPECT_FALSE(readBinaryFile(data, path("missing.bin")));
		EXPECT_EQ(0u, getFileSize(path("missing.bin")));
		EXPECT_EQ(nullptr, openFile(path("missing.bin"), "rb"));

		// a folder opens with fopen on this system; it must not look like a huge file
		EXPECT_EQ(0u, getFileSize(m_dir.string()));
		EXPECT_FALSE(readBinaryFile(data, m_dir.string()));

		EXPECT_TRUE(writeBinaryFile(path("e2.bin"), nullptr, 0));
		// Parent folders aren't created on the way; a missing one makes the write fail.
		EXPECT_FALSE(writeBinaryFile(path("no/such/dir/x.bin"), data));
	}

	TEST_F(OsFiles, AFifoIsNeverOpenedForReading)
	{
		// opening a FIFO for reading blocks until a writer comes; the readers must refuse it at once
		const auto fifo = path("pipe.syx");
		ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
		// Runs on another thread so that a blocked open shows up as a timeout after 10 seconds.
		auto result = std::async(std::launch::async, [&]
		{
			std::vector<uint8_t> data;
			return std::make_pair(getFileSize(fifo), readBinaryFile(data, fifo));
		});
		ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(10)));
		EXPECT_EQ(std::make_pair(size_t(0), false), result.get());
	}

	TEST_F(OsFiles, FindFilesBySizeAndExtension)
	{
		writeFile("a.bin", 100);
		writeFile("b.BIN", 200);
		writeFile("c.bin", 300);
		writeFile("d.syx", 200);

		struct Case
		{
			const char* ext;
			size_t minSize, maxSize;
			std::vector<std::string> expected;
		};
		// Both size limits are inclusive, and a maximum of 0 means no upper limit. With 150 and 0,
		// the files of 200 and 300 bytes are found.
		const Case cases[] = {
			{".bin", 0, 0, {"a.bin", "b.BIN", "c.bin"}},
			{".bin", 150, 0, {"b.BIN", "c.bin"}},
			{".bin", 0, 250, {"a.bin", "b.BIN"}},
			{".bin", 200, 200, {"b.BIN"}},
			{"", 200, 200, {"b.BIN", "d.syx"}},
			{".mid", 0, 0, {}},
		};
		for (const auto& c : cases)
		{
			std::vector<std::string> files;
			// The return value tells whether anything was found, so an existing folder without a
			// match gives false too.
			EXPECT_EQ(!c.expected.empty(), findFilesInFolder(files, m_dir.string(), c.ext, c.minSize, c.maxSize));
			std::vector<std::string> names;
			for (const auto& f : files)
				names.push_back(extractFileNameFromPath(f));
			// Folder listings come in no fixed order.
			std::sort(names.begin(), names.end());
			EXPECT_EQ(c.expected, names) << c.ext << " " << c.minSize << " " << c.maxSize;
		}
		EXPECT_EQ("b.BIN", extractFileNameFromPath(findFile(m_dir.string(), ".bin", 200, 200)));
		EXPECT_EQ("", findFile(m_dir.string(), ".bin", 1000, 0));
	}

	TEST_F(OsFiles, ListingErrorsAreLoggedNotThrown)
	{
		baseLib::test::LogCapture log;
		std::vector<std::string> files;
		EXPECT_FALSE(getDirectoryEntries(files, path("missing")));
		ASSERT_EQ(1u, log.lines().size());
		EXPECT_NE(std::string::npos, log.lines()[0].find("getDirectoryEntries@"));
		EXPECT_NE(std::string::npos, log.lines()[0].find("No such file"));
	}

	TEST_F(OsFiles, DirectoriesCreateAndTest)
	{
		const auto sub = path("x/y/z");
		EXPECT_TRUE(createDirectory(sub));
		// False means the folder was already there; a real failure throws, as with the file used
		// as a parent below.
		EXPECT_FALSE(createDirectory(sub));
		EXPECT_TRUE(isDirectory(sub));
		writeFile("f.bin", 1);
		EXPECT_FALSE(isDirectory(path("f.bin")));
		EXPECT_FALSE(isDirectory(path("missing")));
		EXPECT_THROW(createDirectory(path("f.bin/sub")), fs::filesystem_error);
	}

	TEST(Os, XdgDocumentsDir)
	{
		struct Case
		{
			std::string text;
			std::string expected;
		};
		// The value must be quoted and absolute, or start with $HOME as a whole word, so
		// "$HOMEX/docs" gives nothing. Leading blanks and a carriage return at the line end are
		// accepted. The home folder is passed with a trailing slash, which must not be doubled in
		// the result.
		const Case cases[] = {
			{"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Dokumente"},
			{"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR=\"/data/docs\"\r\n", "/data/docs"},
			{"XDG_DOCUMENTS_DIR=\"$HOME\"", "/home/u"},
			{"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", ""},
			{"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", ""},
			{"#XDG_DOCUMENTS_DIR=\"/commented\"\n", ""},
			{"XDG_DOCUMENTS_DIR=\"$HOMEX/docs\"\n", ""},
			{"", ""},
		};
		for (const auto& c : cases)
			EXPECT_EQ(c.expected, parseXdgDocumentsDir(c.text, "/home/u/")) << c.text;
	}

	class EnvGuard
	{
	public:
		explicit EnvGuard(const char* _name) : m_name(_name)
		{
			// Copies the value, as a later setenv may invalidate the pointer. m_had tells an unset
			// variable from an empty one, so the destructor can unset it again.
			if (const char* v = std::getenv(_name))
				m_old = v, m_had = true;
		}
		~EnvGuard()
		{
			if (m_had)
				setenv(m_name, m_old.c_str(), 1);
			else
				unsetenv(m_name);
		}

	private:
		const char* m_name;
		std::string m_old;
		bool m_had = false;
	};

	TEST_F(OsFiles, HomeAndDocumentsFolders)
	{
		EnvGuard home("HOME"), config("XDG_CONFIG_HOME");
		// Without this, a value from the user's own session could lead the lookup away from the
		// .config folder below HOME.
		unsetenv("XDG_CONFIG_HOME");

		setenv("HOME", m_dir.string().c_str(), 1);
		EXPECT_EQ(validatePath(m_dir.string()), getHomeFolder());
		EXPECT_EQ(validatePath(m_dir.string()) + "Documents/", getDocumentsFolder());

		createDirectory(path(".config"));
		// The temporary stream is closed at the end of the statement, so the text is on disk
		// before the next lookup reads it.
		std::ofstream(path(".config/user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n";
		EXPECT_EQ(validatePath(m_dir.string()) + "Papiere/", getDocumentsFolder());

		unsetenv("HOME");
		const auto fromPasswd = getHomeFolder();
		EXPECT_FALSE(fromPasswd.empty());
		EXPECT_EQ('/', fromPasswd.back());
	}

	TEST(Os, FlushDenormalsToZero)
	{
		// The floating-point mode belongs to a thread, so it ends with this one and later tests
		// keep theirs.
		std::thread t([] {
			// volatile makes the multiplication happen at run time; a result computed by the
			// compiler would ignore the mode. The product 1e-40 is below the smallest normal
			// float, about 1.2e-38, but not zero until the mode is set.
			volatile float tiny = 1e-30f;
			volatile float scale = 1e-10f;
			EXPECT_NE(0.0f, tiny * scale);
			const auto csr = setFlushDenormalsToZero();
			EXPECT_EQ(0x8040u, csr & 0x8040u);
			EXPECT_EQ(0.0f, tiny * scale);
		});
		t.join();
	}
}
