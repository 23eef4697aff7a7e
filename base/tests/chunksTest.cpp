/*
 * Checks the chunk format from both sides: ChunkWriter writes a chunk for the length of a scope,
 * ChunkReader hands payloads to handlers picked by id and version, and Chunk reads a single chunk
 * by hand. A header takes 12 bytes: four id characters, then version and length as little-endian
 * 32-bit numbers. writeTree and g_tree give the same 46 bytes, once built and once typed out, and
 * several tests read, cut or mutate them. Handlers have to be added before read() or tryRead()
 * runs.
 */
#include "base/chunks.h"

#include "base/fuzzMutator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <stdexcept>

namespace
{
	using namespace baseLib;
	using Bytes = std::vector<uint8_t>;

	Bytes toBytes(BinaryStream& _s)
	{
		Bytes out;
		_s.toVector(out);
		return out;
	}

	// "Tags" v1 { "TpTg" v2 { u32 7 }, u8 0x55 }, then "ROM " v3 { string "x" }
	Bytes writeTree()
	{
		BinaryStream s;
		{
			// The braces matter: a chunk ends with its writer's scope, so inner has to be gone
			// before 0x55 is written, or that byte would count towards "TpTg" too.
			ChunkWriter outer(s, "Tags", 1);
			{
				ChunkWriter inner(s, "TpTg", 2);
				s.write(uint32_t(7));
			}
			s.write(uint8_t(0x55));
		}
		{
			ChunkWriter rom(s, "ROM ", 3);
			s.write(std::string("x"));
		}
		return toBytes(s);
	}

	// A length leaves out its own header: 17 for "Tags" is 12 + 4 for the nested chunk plus the
	// byte 0x55. "ROM " starts at offset 29, and its 5 bytes are the string's 32-bit length and
	// one character.
	const Bytes g_tree = {
		'T', 'a', 'g', 's', 1, 0, 0, 0, 17, 0, 0, 0,
		'T', 'p', 'T', 'g', 2, 0, 0, 0, 4, 0, 0, 0,
		7, 0, 0, 0,
		0x55,
		'R', 'O', 'M', ' ', 3, 0, 0, 0, 5, 0, 0, 0,
		1, 0, 0, 0, 'x',
	};

	TEST(Chunks, NestedTreeGoldenBytes)
	{
		EXPECT_EQ(g_tree, writeTree());
	}

	TEST(Chunks, NestedTreeRoundTrip)
	{
		BinaryStream s(g_tree);
		ChunkReader reader(s);
		uint32_t innerValue = 0;
		uint8_t trailing = 0;
		std::string rom;
		reader.add("Tags", 1, [&](BinaryStream& _payload, uint32_t _version) {
			EXPECT_EQ(1u, _version);
			// a ChunkReader would take the trailing byte for a header, so read the one chunk by hand
			Chunk c;
			BinaryStream p = c.readExpected(_payload, "TpTg", 2);
			innerValue = p.read<uint32_t>();
			trailing = _payload.read<uint8_t>();
		});
		reader.add("ROM ", 3, [&](BinaryStream& _payload, uint32_t) { rom = _payload.read<std::string>(); });
		reader.read();

		EXPECT_EQ(7u, innerValue);
		EXPECT_EQ(0x55, trailing);
		EXPECT_EQ("x", rom);
		// Only the top level counts here: "TpTg" went through Chunk and not through this reader.
		EXPECT_EQ(2u, reader.getReadChunkCount());
		EXPECT_EQ(2u, reader.getHandledChunkCount());
	}

	TEST(Chunks, EmptyStreamHandlesNothing)
	{
		BinaryStream s;
		ChunkReader reader(s);
		reader.add("pmDt", 1, [](BinaryStream&, uint32_t) { FAIL(); });
		EXPECT_TRUE(reader.tryRead());
		EXPECT_EQ(0u, reader.getReadChunkCount());
	}

	TEST(Chunks, ZeroLengthChunkCallsHandlerWithEmptyPayload)
	{
		BinaryStream s;
		{
			ChunkWriter w(s, "EDST", 1);
		}
		Bytes bytes = toBytes(s);
		ASSERT_EQ(12u, bytes.size());

		BinaryStream in(bytes);
		Chunk c;
		// read() gives false for a zero length as well as for a truncated payload, so the result
		// alone doesn't tell the two apart.
		EXPECT_FALSE(c.read(in));
		EXPECT_EQ(0u, c.length);
		EXPECT_STREQ("EDST", c.id.data());

		BinaryStream in2(bytes);
		ChunkReader reader(in2);
		int calls = 0;
		reader.add("EDST", 1, [&](BinaryStream& _p, uint32_t) { ++calls; EXPECT_EQ(0u, _p.size()); });
		reader.read();
		EXPECT_EQ(1, calls);
	}

	struct DispatchCase
	{
		const char* name;
		uint32_t chunkVersion;
		uint32_t firstHandlerVersion;
		int expectedFirst;
		int expectedSecond;
	};

	TEST(Chunks, DispatchTakesFirstMatchingHandlerAndSkipsNewerVersions)
	{
		// A handler accepts versions up to its own. In the last row the chunk has version 3 and
		// the first handler stops at 2, so the chunk is skipped although the second handler would
		// take 99: the first one with the id decides.
		const DispatchCase cases[] = {
			{"older", 1, 2, 1, 0},
			{"equal", 2, 2, 1, 0},
			{"newer is skipped, no later handler tried", 3, 2, 0, 0},
		};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			BinaryStream s;
			{
				ChunkWriter w(s, "pmDt", c.chunkVersion);
				s.write(uint8_t(1));
			}
			int first = 0, second = 0;
			ChunkReader reader(s);
			reader.add("pmDt", c.firstHandlerVersion, [&](BinaryStream&, uint32_t) { ++first; });
			reader.add("pmDt", 99, [&](BinaryStream&, uint32_t) { ++second; });
			reader.read();
			EXPECT_EQ(c.expectedFirst, first);
			EXPECT_EQ(c.expectedSecond, second);
			EXPECT_EQ(static_cast<uint32_t>(c.expectedFirst), reader.getHandledChunkCount());
			EXPECT_EQ(1u, reader.getReadChunkCount());
		}
	}

	TEST(Chunks, UnknownChunksAreSkippedAndHandlersMayReadLess)
	{
		BinaryStream s;
		{
			ChunkWriter w(s, "XXXX", 1);
			s.write(uint32_t(1));
		}
		{
			ChunkWriter w(s, "GAIN", 1);
			s.write(uint32_t(2));
			s.write(uint32_t(3));
		}
		{
			ChunkWriter w(s, "MIDI", 1);
			s.write(uint32_t(4));
		}
		std::vector<uint32_t> seen;
		ChunkReader reader(s);
		// Takes 4 of the 8 payload bytes. The reader still goes on at the chunk's end, so the 3
		// left over isn't mistaken for a header.
		reader.add("GAIN", 1, [&](BinaryStream& _p, uint32_t) { seen.push_back(_p.read<uint32_t>()); });
		reader.add("MIDI", 1, [&](BinaryStream& _p, uint32_t) { seen.push_back(_p.read<uint32_t>()); });
		reader.read();
		EXPECT_EQ((std::vector<uint32_t>{2, 4}), seen);
		EXPECT_EQ(3u, reader.getReadChunkCount());
	}

	TEST(Chunks, TruncatedLastChunkFailsTryReadAndRestoresPosition)
	{
		// "ROM " claims 5 bytes and has 3. Its handler is still called, the string read throws,
		// and tryRead turns that into false and rewinds to 0, undoing the step over "Tags" too.
		const Bytes bytes(g_tree.begin(), g_tree.end() - 2);	// "ROM " payload cut short
		BinaryStream s(bytes);
		ChunkReader reader(s);
		int romCalls = 0;
		reader.add("ROM ", 3, [&](BinaryStream& _p, uint32_t) { ++romCalls; _p.read<std::string>(); });
		EXPECT_FALSE(reader.tryRead());
		EXPECT_EQ(1, romCalls);
		EXPECT_EQ(0u, s.getReadPos());
	}

	TEST(Chunks, TruncatedLastChunkThrowsFromRead)
	{
		const Bytes bytes(g_tree.begin(), g_tree.end() - 1);
		BinaryStream s(bytes);
		ChunkReader reader(s);
		// Four of the five payload bytes are there, yet reading just one throws, because a
		// truncated payload starts out exhausted.
		reader.add("ROM ", 3, [&](BinaryStream& _p, uint32_t) { _p.read<uint8_t>(); });
		EXPECT_THROW(reader.read(), std::range_error);
	}

	TEST(Chunks, HeaderCutShortThrowsAtEveryLength)
	{
		// 1 to 11 bytes, up to one short of a header. Length 0 is no error, see
		// EmptyStreamHandlesNothing.
		for (size_t len = 1; len < 12; ++len)
		{
			const Bytes cut(g_tree.begin(), g_tree.begin() + static_cast<ptrdiff_t>(len));
			BinaryStream s(cut);
			ChunkReader reader(s);
			EXPECT_THROW(reader.read(), std::range_error) << len;
			BinaryStream s2(cut);
			ChunkReader reader2(s2);
			EXPECT_FALSE(reader2.tryRead()) << len;
		}
	}

	TEST(Chunks, LengthPastTheEndGivesExhaustedPayloadAndEndsTheLoop)
	{
		Bytes bytes = {'P', 'L', 'N', 'K', 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 2};
		BinaryStream s(bytes);
		ChunkReader reader(s);
		bool wasEof = false;
		// This handler looks but doesn't read, so nothing throws and read() returns normally.
		reader.add("PLNK", 1, [&](BinaryStream& _p, uint32_t) { wasEof = _p.eof(); });
		reader.read();
		EXPECT_TRUE(wasEof);
		EXPECT_EQ(1u, reader.getReadChunkCount());
	}

	TEST(Chunks, EmptyHandlerFunctionThrowsBadFunctionCall)
	{
		BinaryStream s(g_tree);
		ChunkReader reader(s);
		// An empty std::function is accepted by add() and throws only once a matching chunk calls
		// it.
		reader.add("Tags", 1, {});
		EXPECT_THROW(reader.read(), std::bad_function_call);
	}

	TEST(Chunks, ReadExpectedConsumesMismatches)
	{
		struct Case
		{
			const char* id;
			uint32_t version;
			bool match;
		};
		const Case cases[] = {{"Tags", 1, true}, {"Tags", 2, false}, {"Tagz", 1, false}};
		for (const auto& c : cases)
		{
			BinaryStream s(g_tree);
			Chunk chunk;
			BinaryStream payload = chunk.readExpected(s, c.id, c.version);
			EXPECT_EQ(c.match ? 17u : 0u, payload.size()) << c.id << c.version;
			// 29 is 12 + 17, the end of "Tags": a mismatch gives an empty payload but has still
			// moved past the chunk.
			EXPECT_EQ(29u, s.getReadPos());
		}
	}

	TEST(Chunks, ReadDataIgnoresIdAndVersion)
	{
		BinaryStream s(g_tree);
		Chunk chunk;
		chunk.readData(s);
		BinaryStream rom = chunk.readData(s);
		EXPECT_STREQ("ROM ", chunk.id.data());
		EXPECT_EQ(3u, chunk.version);
		EXPECT_EQ("x", rom.read<std::string>());
	}

	TEST(Chunks, WriterOnTooSmallExternalStreamFails)
	{
		// Ten bytes hold the id and version and leave 2 for the 4-byte length. The stream's fail()
		// reports it, with no exception.
		std::array<uint8_t, 10> buf{};
		BinaryStream s(buf.data(), buf.size());
		{
			ChunkWriter w(s, "ROM ", 1);
		}
		EXPECT_TRUE(s.fail());
		EXPECT_EQ('R', buf[0]);
	}

	TEST(Chunks, TruncatedChunkPayloadHoldsOnlyThePresentBytes)
	{
		Bytes bytes = {'P', 'L', 'N', 'K', 1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 2};
		BinaryStream s(bytes);
		Chunk chunk;
		EXPECT_FALSE(chunk.read(s));
		EXPECT_EQ(0xffffffffu, chunk.length);
		EXPECT_EQ(2u, chunk.data.size());
		EXPECT_THROW(chunk.data.read<uint8_t>(), std::range_error);
		EXPECT_EQ(Bytes({1, 2}), Bytes(chunk.data.data(), chunk.data.data() + chunk.data.size()));
	}

	TEST(Chunks, PayloadAbove4GiBIsRefusedWhenWritten)
	{
		// the write position is moved, not filled: nothing of that size is allocated
		BinaryStream s;
		{
			ChunkWriter outer(s, "Tags", 1);
			s.write(uint8_t(0x55));
			{
				ChunkWriter big(s, "PMod", 1);
				// 2^32 is one more than a 32-bit length can hold. The inner writer marks the
				// stream as failed and takes its header back, so the output ends at 13 bytes and
				// "Tags" gets length 1.
				s.setWritePos(s.getWritePos() + (uint64_t(1) << 32));
			}
		}
		EXPECT_TRUE(s.fail());
		EXPECT_EQ(Bytes({'T', 'a', 'g', 's', 1, 0, 0, 0, 1, 0, 0, 0, 0x55}), toBytes(s));

		// just below the limit the length is written
		BinaryStream t;
		uint64_t end;
		{
			ChunkWriter w(t, "PMod", 1);
			t.setWritePos(t.getWritePos() + 0xffffffffull);
			end = t.getWritePos();
		}
		EXPECT_FALSE(t.fail());
		// Filling in the length at offset 8 must not leave the write position there.
		EXPECT_EQ(end, t.getWritePos());
		t.setReadPos(8);
		EXPECT_EQ(0xffffffffu, t.read<uint32_t>());
	}

	TEST(Chunks, ShortIdsArePaddedWithZeros)
	{
		BinaryStream s;
		{
			ChunkWriter w(s, "AB", 1);
		}
		const Bytes bytes = toBytes(s);
		EXPECT_EQ((Bytes{'A', 'B', 0, 0}), Bytes(bytes.begin(), bytes.begin() + 4));
	}

	// Seeded random and mutated chunk trees: reading them, copying every payload through data()
	// and size() and reading it again after a rewind stays inside the buffer (run under the
	// address sanitizer too). QV_FUZZ_SEED replays a seed.
	TEST(ChunksFuzz, RandomAndMutatedInput)
	{
		const auto seed = static_cast<uint32_t>(baseLib::fuzz::fuzzSeed(20261226));
		std::cout << "chunk fuzz seed " << seed << std::endl;
		RecordProperty("seed", std::to_string(seed));

		std::mt19937 rng(seed);
		const Bytes valid = writeTree();
		// A std::function, since a lambda held by auto couldn't call itself. Payloads are walked
		// again as chunk streams until depth 4, which bounds the recursion.
		std::function<void(BinaryStream&, int)> walk = [&](BinaryStream& _s, const int _depth) {
			ChunkReader reader(_s);
			auto visit = [&](BinaryStream& _payload, uint32_t) {
				Bytes copy(_payload.data(), _payload.data() + _payload.size());
				// The rewind also lifts the exhausted state of a truncated payload; without it
				// readBytes would fail.
				_payload.setReadPos(0);
				Bytes again(_payload.size());
				EXPECT_TRUE(_payload.readBytes(again.data(), again.size()));
				EXPECT_EQ(copy, again);
				_payload.setReadPos(0);
				if (_depth < 4)
					walk(_payload, _depth + 1);
			};
			// The highest version makes a handler match whatever version a mutation left behind.
			for (const char* id : {"Tags", "TpTg", "ROM ", "PLNK"})
				reader.add(id, 0xffffffff, visit);
			reader.tryRead();
		};

		for (int iteration = 0; iteration < 20000; ++iteration)
		{
			Bytes data = valid;
			if (iteration % 3 == 0)
			{
				// Every third input is noise of 0 to 63 bytes. The others start from the valid
				// tree, as noise hardly ever hits one of the four ids.
				data.resize(rng() % 64);
				for (auto& b : data)
					b = static_cast<uint8_t>(rng());
			}
			const int mutations = static_cast<int>(rng() % 4);
			for (int m = 0; m < mutations && !data.empty(); ++m)
				data[rng() % data.size()] = static_cast<uint8_t>(rng());
			// The + 1 lets the full length through and keeps the modulus above zero for empty
			// data.
			data.resize(rng() % (data.size() + 1));

			BinaryStream s(data.data(), data.size());
			walk(s, 0);
		}
	}
}
