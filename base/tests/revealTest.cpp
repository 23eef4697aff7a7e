#include "base/reveal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace baseLib
{
	namespace fs = std::filesystem;

	namespace
	{
		// A folder of its own holding an opener that records its arguments, one a line
		struct RevealFixture : ::testing::Test
		{
			void SetUp() override
			{
				dir = fs::temp_directory_path() / ("qvReveal" + std::to_string(::getpid()));
				fs::create_directories(dir);
				opener = dir / "fake-open";
				// the arguments appear all at once (a rename), so a reader never sees part of them
				std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" << (dir / "args.tmp").string() << "\"; done\nmv \""
					<< (dir / "args.tmp").string() << "\" \"" << (dir / "args.txt").string() << "\"\n";
				fs::permissions(opener, fs::perms::owner_all);
			}
			void TearDown() override { fs::remove_all(dir); }

			std::string waitForArgs() const
			{
				const auto file = dir / "args.txt";
				// the opener runs detached: a loaded machine may start it late
				for (int i = 0; i < 3000 && !fs::exists(file); ++i)
					std::this_thread::sleep_for(std::chrono::milliseconds(10));
				std::ifstream in(file);
				return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
			}

			fs::path dir;
			fs::path opener;
		};
	}

	TEST_F(RevealFixture, PathIsOneArgumentAndNoShellRunsIt)
	{
		// a folder name from a downloaded pack that a shell would execute
		const auto evil = dir / "$(touch x) `touch y` $HOME \"q\"";
		fs::create_directories(evil);
		const auto cwd = fs::current_path();
		fs::current_path(dir);
		const bool started = revealInFileBrowser(evil.string(), opener.string());
		const auto args = waitForArgs();
		fs::current_path(cwd);

		ASSERT_TRUE(started);
		EXPECT_EQ(evil.string() + "\n", args) << "exactly one argument, unchanged";
		EXPECT_FALSE(fs::exists(dir / "x"));
		EXPECT_FALSE(fs::exists(dir / "y"));
	}

	TEST_F(RevealFixture, OnlyExistingPathsAndMissingOpeners)
	{
		EXPECT_FALSE(revealInFileBrowser((dir / "missing").string(), opener.string()));
		EXPECT_FALSE(revealInFileBrowser("", opener.string()));
		EXPECT_FALSE(revealInFileBrowser(dir.string(), (dir / "no-such-opener").string()));
		EXPECT_FALSE(fs::exists(dir / "args.txt"));

		// a name starting with '-' is no option of the opener
		const auto dash = dir / "-n";
		fs::create_directories(dash);
		const auto cwd = fs::current_path();
		fs::current_path(dir);
		EXPECT_TRUE(revealInFileBrowser("-n", opener.string()));
		EXPECT_EQ("./-n\n", waitForArgs());
		fs::current_path(cwd);
	}
}
