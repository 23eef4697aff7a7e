/*
 * Checks where ROM files are looked for, with HOME pointing to a temporary folder so that the
 * user's real folders play no part. One test follows the documents folder as the XDG settings move
 * it, the other checks that addRomFolders registers the expected search folders.
 */
#include "device/romFolders.h"

#include "base/os.h"
#include "device/tests/support/testFiles.h"
#include "synth/dataFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace
{
	using namespace virusLib;

	TEST(RomFolders, DocumentsFolderUnderAFakeHome)
	{
		const test::TempFolder home;
		const test::EnvironmentVariable homeVar("HOME", home.path().c_str());
		const test::EnvironmentVariable configVar("XDG_CONFIG_HOME", nullptr);

		const auto base = synthLib::validatePath(home.path().string());
		EXPECT_EQ(base + "Documents/Veltrane/QuorvelFX/roms/", getRomFolder());

		// the XDG user-dirs file moves the documents folder
		std::filesystem::create_directories(home.path() / ".config");
		// The temporary stream closes at the end of this statement, so the file is complete before
		// getRomFolder reads it.
		std::ofstream(home.file(".config/user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
		EXPECT_EQ(base + "Papers/Veltrane/QuorvelFX/roms/", getRomFolder());
	}

	TEST(RomFolders, SearchFolders)
	{
		const test::TempFolder home;
		const test::EnvironmentVariable homeVar("HOME", home.path().c_str());
		const test::EnvironmentVariable configVar("XDG_CONFIG_HOME", nullptr);

		addRomFolders();
		const auto folders = synthLib::getDataFolders();
		// Looks for each folder instead of comparing the whole list, which may hold others and has
		// no promised order.
		for (const auto& folder : {getRomFolder(), synthLib::getModulePath(true), synthLib::getModulePath(false), synthLib::validatePath(synthLib::getCurrentDirectory())})
			EXPECT_NE(folders.end(), std::find(folders.begin(), folders.end(), folder)) << folder;
	}
}
