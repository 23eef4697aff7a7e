#include "support/testDB.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// What a crash during a save leaves: children are forked while this process has no other thread,
// save through a file seam that ends them at a chosen file operation, and the parent then checks
// that every file is whole, old or new, and that the folder loads.
namespace pluginLib::patchDB::test
{
	namespace fs = std::filesystem;

	namespace
	{
		using Snapshot = std::map<std::string, std::vector<uint8_t>>;

		// the files a user keeps: hidden temporaries and a transient copy being written do not count
		bool isDatabaseFile(const fs::path& _p)
		{
			const auto name = _p.filename().string();
			return name[0] != '.' && name.find("_tmp.json") == std::string::npos;
		}

		Snapshot snapshot(const fs::path& _dir)
		{
			Snapshot s;
			for (const auto& e : fs::directory_iterator(_dir))
			{
				if (!e.is_regular_file() || !isDatabaseFile(e.path()))
					continue;
				std::ifstream f(e.path(), std::ios::binary);
				s[e.path().filename().string()] = {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
			}
			return s;
		}

		void restore(const fs::path& _dir, const Snapshot& _s)
		{
			for (const auto& e : fs::directory_iterator(_dir))
				fs::remove_all(e.path());
			for (const auto& [name, bytes] : _s)
			{
				std::ofstream f(_dir / name, std::ios::binary);
				f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
			}
		}

		// Ends the process at the k-th file operation, before it happens.
		class CrashingOps : public FileOps
		{
		public:
			explicit CrashingOps(int _crashAt) : m_crashAt(_crashAt) {}
			bool hasWriteAccess(const juce::File& _f) override { tick(); return FileOps::hasWriteAccess(_f); }
			bool readFile(const juce::File& _f, std::vector<uint8_t>& _d) override { tick(); return FileOps::readFile(_f, _d); }
			bool writeFile(const juce::File& _f, const void* _d, size_t _s) override { tick(); return FileOps::writeFile(_f, _d, _s); }
			bool moveFile(const juce::File& _a, const juce::File& _b) override { tick(); return FileOps::moveFile(_a, _b); }
			bool deleteFile(const juce::File& _f) override { tick(); return FileOps::deleteFile(_f); }
		private:
			void tick()
			{
				if (++m_count == m_crashAt)
					_exit(3);
			}
			const int m_crashAt;
			std::atomic<int> m_count{0};
		};

		// Records every version a save puts in place, per file name.
		class RecordingOps : public FileOps
		{
		public:
			explicit RecordingOps(std::map<std::string, std::set<std::string>>& _versions) : m_versions(_versions) {}
			bool writeFile(const juce::File& _f, const void* _d, size_t _s) override
			{
				std::lock_guard lock(m_mutex);
				m_pending[_f.getFullPathName().toStdString()] = std::string(static_cast<const char*>(_d), _s);
				return FileOps::writeFile(_f, _d, _s);
			}
			bool moveFile(const juce::File& _a, const juce::File& _b) override
			{
				std::lock_guard lock(m_mutex);
				const auto it = m_pending.find(_a.getFullPathName().toStdString());
				if (it != m_pending.end())
				{
					// a renamed file carries its bytes on to the next rename
					const auto data = it->second;
					m_versions[_b.getFileName().toStdString()].insert(data);
					m_pending[_b.getFullPathName().toStdString()] = data;
				}
				return FileOps::moveFile(_a, _b);
			}
		private:
			std::mutex m_mutex;
			std::map<std::string, std::string> m_pending;
			std::map<std::string, std::set<std::string>>& m_versions;
		};

		class CrashDB : public TestDB
		{
		public:
			CrashDB(const fs::path& _dir, std::unique_ptr<FileOps> _ops) : TestDB(juce::File(_dir.string()), false)
			{
				romBanks[0] = makeRomBank(0, 3);
				if (_ops)
					setFileOps(std::move(_ops));
				addDataSource(romSource(0));
				startLoaderThread();
				settle();
			}
			using DB::saveJson;
		};

		PatchPtr firstPatch(TestDB& _db, const DataSource& _ds)
		{
			const auto node = _db.getDataSource(_ds);
			if (!node)
				return {};
			auto patches = _db.getPatches(node);
			std::sort(patches.begin(), patches.end(), [](const PatchPtr& _a, const PatchPtr& _b) { return _a->program < _b->program; });
			return patches.empty() ? nullptr : patches.front();
		}

		// The user's session in the child: a rename, a tag, a copy into a bank, a new bank; then close.
		// Each step settles before the next, so every run saves the same sequence of states.
		void userSession(const fs::path& _dir, std::unique_ptr<FileOps> _ops)
		{
			CrashDB db(_dir, std::move(_ops));
			const auto bank = db.getDataSource(localStorage("Bank"));
			if (const auto p = firstPatch(db, localStorage("Bank")))
				db.renamePatch(p, "renamed in the bank");
			db.settle();
			db.addTag(TagType::Tag, "session");
			db.settle();
			if (bank)
				db.copyPatchesTo(bank, {firstPatch(db, romSource(0))});
			db.settle();
			db.addDataSource(localStorage("Second"));
			db.settle();
			if (const auto second = db.getDataSource(localStorage("Second")))
				db.copyPatchesTo(second, {firstPatch(db, romSource(0))});
			db.settle();
		}

		int runChild(const std::function<void()>& _child)
		{
			const pid_t pid = fork();
			if (pid == 0)
			{
				_child();
				_exit(0);
			}
			int status = 0;
			waitpid(pid, &status, 0);
			if (WIFEXITED(status))
				return WEXITSTATUS(status);
			return WIFSIGNALED(status) ? 100 + WTERMSIG(status) : -1;
		}

		void expectLoads(const fs::path& _dir)
		{
			CrashDB db(_dir, nullptr);
			const auto bank = db.getDataSource(localStorage("Bank"));
			ASSERT_TRUE(bank) << "the user bank is gone";
			EXPECT_GE(db.getPatches(bank).size(), 2u);
		}
	}

	class PatchDbCrash : public testing::Test
	{
	protected:
		void SetUp() override
		{
			// state A: a saved database with a user bank of two patches, made in a child so that
			// this process never has a thread when it forks
			ASSERT_EQ(0, runChild([&]
			{
				CrashDB db(m_dir.path(), nullptr);
				db.addDataSource(localStorage("Bank"));
				db.settle();
				const auto bank = db.getDataSource(localStorage("Bank"));
				const auto rom = db.getDataSource(romSource(0));
				db.copyPatchesTo(bank, db.getPatches(rom));
				db.settle();
				db.removePatches(bank, {firstPatch(db, localStorage("Bank"))});
				db.settle();
			}));
			m_before = snapshot(m_dir.path());
			ASSERT_TRUE(m_before.count("Bank.syx"));
			ASSERT_TRUE(m_before.count("patchmanagerdb.json"));
		}

		TempFolder m_dir;
		Snapshot m_before;
	};

	TEST_F(PatchDbCrash, EveryFileIsOldOrNewWhereverTheSaveStops)
	{
		// every version the session puts in place, recorded in this process; its thread is gone
		// again before the first fork below
		std::map<std::string, std::set<std::string>> versions;
		userSession(m_dir.path(), std::make_unique<RecordingOps>(versions));
		for (const auto& [name, bytes] : m_before)
			versions[name].insert(std::string(bytes.begin(), bytes.end()));
		ASSERT_GT(versions["patchmanagerdb.json"].size(), 2u);

		int crashes = 0;
		for (int k = 1; k < 5000; ++k)
		{
			restore(m_dir.path(), m_before);
			const int rc = runChild([&] { userSession(m_dir.path(), std::make_unique<CrashingOps>(k)); });
			if (rc == 0)
				break;
			ASSERT_EQ(3, rc) << "k " << k;
			++crashes;

			for (const auto& [name, bytes] : snapshot(m_dir.path()))
			{
				const auto it = versions.find(name);
				EXPECT_TRUE(it != versions.end() && it->second.count(std::string(bytes.begin(), bytes.end()))) << name << " is no version a save wrote, after a crash at file operation " << k;
			}
			expectLoads(m_dir.path());
			if (HasFailure())
				break;
		}
		EXPECT_GT(crashes, 10);
	}

	TEST_F(PatchDbCrash, KilledDuringSavesLeavesALoadableFolder)
	{
		std::mt19937 rng(20261226);
		for (int round = 0; round < 4; ++round)
		{
			restore(m_dir.path(), m_before);
			const pid_t pid = fork();
			if (pid == 0)
			{
				for (;;)
					userSession(m_dir.path(), nullptr);
			}
			usleep(20000 + rng() % 150000);
			kill(pid, SIGKILL);
			int status = 0;
			waitpid(pid, &status, 0);
			expectLoads(m_dir.path());
		}
	}

	TEST_F(PatchDbCrash, AShortWriteReportsAndKeepsTheOldFile)
	{
		const int rc = runChild([&]
		{
			signal(SIGXFSZ, SIG_IGN);
			rlimit limit{64, 64};
			setrlimit(RLIMIT_FSIZE, &limit);
			CrashDB db(m_dir.path(), nullptr);
			db.addTag(TagType::Tag, "one more");
			db.settle();
			for (const auto& e : db.merged.errors)
			{
				if (e.find("Failed to write data to file:\n") == 0)
					_exit(0);
			}
			_exit(1);
		});
		EXPECT_EQ(0, rc);
		const auto now = snapshot(m_dir.path());
		EXPECT_EQ(m_before.at("patchmanagerdb.json"), now.at("patchmanagerdb.json"));
		EXPECT_EQ(m_before.at("Bank.syx"), now.at("Bank.syx"));
	}
}
