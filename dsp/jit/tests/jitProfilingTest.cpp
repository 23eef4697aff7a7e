// Compiled blocks announced to an attached profiler and their listings, through a fake collector.

#include "base/profilerApi.h"
#include "dsp/jit/jitBlockChain.h"
#include "dsp/jit/jitProfiling.h"
#include "dsp/jit/tests/support/jitBlockFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace dsp56k::test
{
	namespace
	{
		struct Announcement
		{
			std::string name;
			std::string source;
			std::string className;
			void* address = nullptr;
			unsigned int size = 0;
			std::vector<LineNumberInfo> lines;
		};

		class FakeCollector : public IProfilerCollector
		{
		public:
			void threadSetName(const char* _name) override { threads.emplace_back(_name); }
			int notifyEvent(const iJIT_JVM_EVENT _event, void* _data) override
			{
				if (_event != iJVM_EVENT_TYPE_METHOD_LOAD_FINISHED)
					return 0;
				const auto* m = static_cast<const iJIT_Method_Load*>(_data);
				Announcement a;
				a.name = m->method_name;
				a.source = m->source_file_name;
				a.className = m->class_file_name;
				a.address = m->method_load_address;
				a.size = m->method_size;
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
				std::filesystem::current_path(m_old);
				std::filesystem::remove_all(m_dir);
			}
			const std::filesystem::path& dir() const { return m_dir; }

		private:
			std::filesystem::path m_old;
			std::filesystem::path m_dir;
		};

		std::vector<std::string> readLines(const std::string& _path)
		{
			std::vector<std::string> lines;
			std::ifstream in(_path);
			std::string l;
			while (std::getline(in, l))
				lines.push_back(l);
			return lines;
		}
	}

	TEST(JitProfiling, BlocksAreAnnouncedAndListed)
	{
		TempCurrentDir cwd;
		FakeCollector collector;
		setProfilerCollector(&collector);

		std::string listingPath;
		{
			LogCapture log;
			JitConfig c;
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
			f.dsp().regs.pc = 0x100;
			f.step();
			ASSERT_EQ(collector.announced.size(), 2u);
			EXPECT_EQ(collector.announced.back().name, "000100-000103_2");
		}
		setProfilerCollector(nullptr);

		// The writer has been joined by now
		const auto lines = readLines(listingPath);
		ASSERT_GE(lines.size(), 4u);
		EXPECT_EQ(lines.front(), "<prolog>");
		EXPECT_EQ(lines.back(), "<epilog>");
		EXPECT_NE(lines[1].find("add"), std::string::npos) << lines[1];
		// the REP takes two lines: itself and the repeated instruction
		bool rep = false;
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
