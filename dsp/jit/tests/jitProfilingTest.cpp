// Compiled blocks announced to an attached profiler and their listings, through a fake collector.

#include "base/profilerApi.h"
#include "dsp/jit/jitBlockChain.h"
#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/jitPerfMap.h"
#include "dsp/jit/jitProfiling.h"
#include "dsp/jit/tests/support/jitBlockFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace dsp56k::test
{
	namespace
	{
		// Owned copies of one load record, so a test can inspect it after the notification has
		// returned and the strings behind the raw pointers may be gone.
		struct Announcement
		{
			std::string name;
			std::string source;
			std::string className;
			void* address = nullptr;
			unsigned int size = 0;
			std::vector<LineNumberInfo> lines;
		};

		// Stores what the profiler reports without any locking. The thread names are therefore
		// read after the fixture is destroyed, when the writer thread has been joined.
		class FakeCollector : public IProfilerCollector
		{
		public:
			void threadSetName(const char* _name) override { threads.emplace_back(_name); }
			int notifyEvent(const iJIT_JVM_EVENT _event, void* _data) override
			{
				// Other event types may carry a different data structure, so the cast below is
				// valid for this event alone.
				if (_event != iJVM_EVENT_TYPE_METHOD_LOAD_FINISHED)
					return 0;
				const auto* m = static_cast<const iJIT_Method_Load*>(_data);
				Announcement a;
				a.name = m->method_name;
				a.source = m->source_file_name;
				a.className = m->class_file_name;
				a.address = m->method_load_address;
				a.size = m->method_size;
				// Pointer plus count: the table needs line_number_size valid entries during the
				// call, and they are copied here.
				a.lines.assign(m->line_number_table, m->line_number_table + m->line_number_size);
				announced.push_back(a);
				return 1;
			}

			std::vector<std::string> threads;
			std::vector<Announcement> announced;
		};

		// Runs the test inside a fresh current directory, so that "profiling_src" lands there
		class TempCurrentDir
		{
		public:
			// The process id in the name keeps test processes running side by side apart.
			// Leftovers under the same name are removed first, so the checks that "profiling_src"
			// does not exist start from an empty directory.
			TempCurrentDir()
			{
				m_old = std::filesystem::current_path();
				m_dir = std::filesystem::temp_directory_path() / ("jitProfilingTest_" + std::to_string(::getpid()));
				std::filesystem::remove_all(m_dir);
				std::filesystem::create_directories(m_dir);
				std::filesystem::current_path(m_dir);
			}
			~TempCurrentDir()
			{
				// Leave the directory before deleting it, otherwise the process would be left with
				// a current directory that no longer exists.
				std::filesystem::current_path(m_old);
				std::filesystem::remove_all(m_dir);
			}
			const std::filesystem::path& dir() const { return m_dir; }

		private:
			std::filesystem::path m_old;
			std::filesystem::path m_dir;
		};

		// A file that cannot be opened yields an empty vector, so callers check the line count
		// before they index.
		std::vector<std::string> readLines(const std::string& _path)
		{
			std::vector<std::string> lines;
			std::ifstream in(_path);
			std::string l;
			while (std::getline(in, l))
				lines.push_back(l);
			return lines;
		}

		// Asks for the perf map through the environment, written to a file of the test's own
		class PerfMapRequest
		{
		public:
			// Has to be constructed before the fixture whose profiler should see the request, and
			// to outlive it; declaring it in the enclosing scope gives both.
			PerfMapRequest(const char* _value, const std::filesystem::path& _path)
			{
				setenv(JitPerfMap::EnvironmentVariable, _value, 1);
				JitPerfMap::setPathOverride(_path.string());
			}
			~PerfMapRequest()
			{
				unsetenv(JitPerfMap::EnvironmentVariable);
				JitPerfMap::setPathOverride({});
			}
		};

		struct PerfMapLine
		{
			uint64_t start = 0;
			uint64_t size = 0;
			std::string name;
		};

		// "START SIZE name", both numbers hexadecimal without a prefix, as perf reads them
		std::vector<PerfMapLine> readPerfMap(const std::filesystem::path& _path)
		{
			std::vector<PerfMapLine> result;
			for (const auto& l : readLines(_path.string()))
			{
				std::istringstream in(l);
				// std::hex stays in effect for the second number too.
				PerfMapLine p;
				in >> std::hex >> p.start >> p.size;
				EXPECT_FALSE(in.fail()) << l;
				// Drops the single space after the size; getline then takes the rest of the line,
				// including spaces inside the name.
				in.get();
				std::getline(in, p.name);
				result.push_back(p);
			}
			return result;
		}
	}

	TEST(JitProfiling, BlocksAreAnnouncedAndListed)
	{
		TempCurrentDir cwd;
		FakeCollector collector;
		setProfilerCollector(&collector);

		std::string listingPath;
		{
			// The capture has to exist before the fixture, because the profiler message is logged
			// while the fixture is being built.
			LogCapture log;
			JitConfig c;
			// With linking off, one step compiles just the block at 0x100, which the announcement
			// count of 1 below depends on.
			c.linkBlocks = false;
			JitBlockFixture f(&c);
			EXPECT_TRUE(log.contains("Detected profiler, generating additional data for it"));
			ASSERT_NE(f.jit().getProfiler(), nullptr);

			f.program(0x100, {op::addX0A, op::repImm(3), op::nop, op::jmp(0x1f0)});
			f.program(0x1f0, {op::nop});
			f.dsp().regs.pc = 0x100;
			f.step();

			ASSERT_EQ(collector.announced.size(), 1u);
			const auto& a = collector.announced.front();
			// The name holds the first and last program address and the version. Four words from
			// 0x100 end at 0x103, and a block ending in a branch gets no suffix.
			EXPECT_EQ(a.name, "000100-000103_1");
			EXPECT_EQ(a.className, "dsp56k::Jit");
			listingPath = (cwd.dir() / "profiling_src" / "000100-000103_1.asm").string();
			EXPECT_EQ(a.source, listingPath);
			EXPECT_NE(a.address, nullptr);
			EXPECT_GT(a.size, 0u);

			// (first code offset, 1), one pair per record, (end of the last record, epilog line)
			ASSERT_GE(a.lines.size(), 3u);
			EXPECT_EQ(a.lines.front().LineNumber, 1u);
			EXPECT_EQ(a.lines[1].LineNumber, 2u);
			EXPECT_EQ(a.lines.back().Offset, a.lines[a.lines.size() - 2].Offset);

			// Compiled again after invalidation: the next version
			f.dsp().memWriteP(0x100, op::addY0A);
			// The jump left the pc at 0x1f0, so it is put back to reach the overwritten word and
			// force a new compile.
			f.dsp().regs.pc = 0x100;
			f.step();
			ASSERT_EQ(collector.announced.size(), 2u);
			EXPECT_EQ(collector.announced.back().name, "000100-000103_2");
		}
		// Detached after the fixture is gone but before the collector, a local object, goes out of
		// scope.
		setProfilerCollector(nullptr);

		// The writer has been joined by now
		const auto lines = readLines(listingPath);
		ASSERT_GE(lines.size(), 4u);
		EXPECT_EQ(lines.front(), "<prolog>");
		EXPECT_EQ(lines.back(), "<epilog>");
		EXPECT_NE(lines[1].find("add"), std::string::npos) << lines[1];
		// the REP takes two lines: itself and the repeated instruction
		bool rep = false;
		// The bounds skip the prolog line and keep lines[i + 1] inside the vector.
		for (size_t i = 1; i + 1 < lines.size(); ++i)
		{
			if (lines[i].find("rep") != std::string::npos)
			{
				rep = true;
				EXPECT_NE(lines[i + 1].find("nop"), std::string::npos) << lines[i + 1];
			}
		}
		EXPECT_TRUE(rep);
		bool release = false;
		for (const auto& l : lines)
			release |= l == "<release>";
		EXPECT_TRUE(release);
		EXPECT_NE(std::find(collector.threads.begin(), collector.threads.end(), "jitSourceWriter"), collector.threads.end());
	}

	// Neither a collector nor the perf map is asked for, so there must be no profiler, no listing
	// directory and no listing text kept in the block.
	TEST(JitProfiling, NothingWithoutACollector)
	{
		TempCurrentDir cwd;
		setProfilerCollector(nullptr);
		JitBlockFixture f;
		f.program(0x100, {op::nop, op::jmp(0x1f0)});
		f.dsp().regs.pc = 0x100;
		f.step();
		EXPECT_EQ(f.jit().getProfiler(), nullptr);
		EXPECT_FALSE(std::filesystem::exists(cwd.dir() / "profiling_src"));
		EXPECT_TRUE(f.jit().getCurrentChain()->getBlock(0x100)->listing.empty());
	}

	TEST(JitProfiling, BlockNames)
	{
		JitBlockRuntimeData r;
		r.info.start = 0x100;
		// The end address is inclusive: 0x100 + 6 - 1 = 0x105. The version is written in
		// hexadecimal, so 10 becomes "a", and the end reason adds L, P or, for a branch, nothing.
		r.info.sizeWords = 6;
		r.info.endReason = JitBlockEndReason::LoopEnd;
		EXPECT_EQ(JitProfiling::makeBlockName(r, 1), "000100-000105_1_L");
		EXPECT_EQ(JitProfiling::makeBlockName(r, 2), "000100-000105_2_L");
		r.info.endReason = JitBlockEndReason::ProgramMemoryWrite;
		EXPECT_EQ(JitProfiling::makeBlockName(r, 10), "000100-000105_a_P");
		r.info.endReason = JitBlockEndReason::Branch;
		EXPECT_EQ(JitProfiling::makeBlockName(r, 1), "000100-000105_1");
	}
}

namespace dsp56k::test
{
	TEST(JitPerfMap, BlocksAreNamedInTheMap)
	{
		TempCurrentDir cwd;
		setProfilerCollector(nullptr);
		const auto mapPath = cwd.dir() / "perf-test.map";
		{
			// A file with old content is already in place. Two lines are expected at the end, so
			// opening the map must discard this one.
			std::ofstream stale(mapPath);
			stale << "1000 10 left by an earlier process\n";
		}
		PerfMapRequest request("1", mapPath);

		std::vector<PerfMapLine> lines;
		uint64_t first = 0, firstSize = 0, second = 0;
		{
			LogCapture log;
			JitConfig c;
			c.linkBlocks = false;
			JitBlockFixture f(&c);
			// No collector is attached, so the environment request alone has to bring the profiler
			// into being.
			ASSERT_NE(f.jit().getProfiler(), nullptr);
			EXPECT_TRUE(log.contains("Naming compiled blocks in the perf map " + mapPath.string()));

			f.program(0x100, {op::addX0A, op::repImm(3), op::nop, op::jmp(0x1f0)});
			f.program(0x1f0, {op::nop, op::jmp(0x100)});
			f.dsp().regs.pc = 0x100;
			// The first step compiles the block at 0x100 and leaves the pc at 0x1f0; the second
			// compiles the block there. The order of the lines in the map follows from this.
			f.step();
			f.step();

			const auto* b0 = f.jit().getCurrentChain()->getBlock(0x100);
			const auto* b1 = f.jit().getCurrentChain()->getBlock(0x1f0);
			ASSERT_NE(b0, nullptr);
			ASSERT_NE(b1, nullptr);
			// Address and size are copied out now because the blocks go away with the fixture,
			// while the map can be read reliably only after that.
			first = reinterpret_cast<uint64_t>(b0->func);
			firstSize = b0->codeSize;
			second = reinterpret_cast<uint64_t>(b1->func);
		}
		// the fixture is gone: the writer has been joined and every line is in the file
		lines = readPerfMap(mapPath);
		ASSERT_EQ(lines.size(), 2u);
		EXPECT_EQ(lines[0].start, first);
		EXPECT_EQ(lines[0].size, firstSize);
		// The block name is followed by its first instruction, with the column padding of the
		// disassembler reduced to single spaces.
		EXPECT_EQ(lines[0].name, "dsp 000100-000103_1: add x0,a");
		EXPECT_EQ(lines[1].start, second);
		// rfind with position 0 matches at the start only, which makes this a prefix test.
		EXPECT_EQ(lines[1].name.rfind("dsp 0001f0-0001f1_1: nop", 0), 0u) << lines[1].name;

		// perf alone needs neither listing files nor announcements
		EXPECT_FALSE(std::filesystem::exists(cwd.dir() / "profiling_src"));
	}

	// Two fixtures alive at the same time must append to one map object. If each opened the file
	// for itself, the second would wipe or overwrite the lines of the first.
	TEST(JitPerfMap, TwoDspsShareOneMap)
	{
		TempCurrentDir cwd;
		setProfilerCollector(nullptr);
		const auto mapPath = cwd.dir() / "perf-shared.map";
		PerfMapRequest request("yes", mapPath);
		{
			JitConfig c;
			c.linkBlocks = false;
			JitBlockFixture a(&c);
			JitBlockFixture b(&c);
			for (auto* f : {&a, &b})
			{
				f->program(0x100, {op::addX0A, op::jmp(0x1f0)});
				f->dsp().regs.pc = 0x100;
				f->step();
			}
			EXPECT_EQ(a.jit().getProfiler()->getPerfMap(), b.jit().getProfiler()->getPerfMap());
		}
		const auto lines = readPerfMap(mapPath);
		ASSERT_EQ(lines.size(), 2u);
		// Both run the same program and so share a block name; the code address is what tells the
		// entries apart.
		EXPECT_NE(lines[0].start, lines[1].start);
		EXPECT_EQ(lines[0].name, lines[1].name);
	}

	// Unset, empty and "0" mean off, while "1" selects the default path for this process. The
	// comparison needs the path override to be empty, which the destructor of PerfMapRequest sees
	// to.
	TEST(JitPerfMap, RequestedThroughTheEnvironment)
	{
		EXPECT_EQ(JitPerfMap::defaultPath(4711), "/tmp/perf-4711.map");

		unsetenv(JitPerfMap::EnvironmentVariable);
		EXPECT_EQ(JitPerfMap::requestedPath(), "");
		for (const char* off : {"", "0"})
		{
			setenv(JitPerfMap::EnvironmentVariable, off, 1);
			EXPECT_EQ(JitPerfMap::requestedPath(), "") << off;
		}
		setenv(JitPerfMap::EnvironmentVariable, "1", 1);
		EXPECT_EQ(JitPerfMap::requestedPath(), JitPerfMap::defaultPath(static_cast<int>(::getpid())));
		unsetenv(JitPerfMap::EnvironmentVariable);

		EXPECT_EQ(JitPerfMap::formatLine(0x7f0012345000, 0x1a0, "dsp 000100-000103_1: add x0,a"), "7f0012345000 1a0 dsp 000100-000103_1: add x0,a\n");
		// The map holds one entry per line, so a line break inside a name becomes a space;
		// otherwise its second half would be read as an entry.
		EXPECT_EQ(JitPerfMap::formatLine(0x10, 0x2, "two\nlines"), "10 2 two lines\n");
	}

	// The map lies in a folder every user can write to: a link planted under its name is not followed
	TEST(JitPerfMap, ALinkInPlaceOfTheMapIsRefused)
	{
		TempCurrentDir cwd;
		setProfilerCollector(nullptr);
		const auto target = cwd.dir() / "precious.txt";
		{
			std::ofstream out(target);
			out << "keep me\n";
		}
		const auto mapPath = cwd.dir() / "perf-link.map";
		std::filesystem::create_symlink(target, mapPath);

		// Opening the map directly reports the link as an exception.
		EXPECT_THROW(JitPerfMap::open(mapPath.string()), std::runtime_error);

		PerfMapRequest request("1", mapPath);
		{
			LogCapture log;
			JitBlockFixture f;
			EXPECT_TRUE(log.contains("Failed to create profiler: perf map " + mapPath.string()));
			// Through the fixture the same failure is logged and not passed on: the profiler stays
			// null and the program below must still run.
			EXPECT_EQ(f.jit().getProfiler(), nullptr);
			f.program(0x100, {op::addX0A, op::jmp(0x1f0)});
			f.dsp().regs.pc = 0x100;
			f.step();
		}
		// The file behind the link must be neither truncated nor appended to.
		EXPECT_EQ(readLines(target.string()), std::vector<std::string>{"keep me"});
	}
}
