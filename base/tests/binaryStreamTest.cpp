/*
 * Pins down the byte format and the error behaviour of BinaryStream. A table pairs a writer, the
 * exact bytes expected and a checking reader for each type; the first three tests run it value by
 * value, as one joined stream and with every shorter length. The remaining tests cover hostile
 * counts, the fail flag, positions, external buffers, moves and views. Typed reads are expected to
 * throw std::range_error, while writes and readBytes report failure by returning false.
 */
#include "base/binaryStream.h"

#include "base/tests/support/allocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

namespace
{
	using baseLib::BinaryStream;
	using Bytes = std::vector<uint8_t>;

	// Stands for a plain struct, which is expected to be stored as its raw bytes.
	struct Hash16
	{
		uint8_t bytes[16];
	};

	struct StreamCase
	{
		const char* name;
		std::function<void(BinaryStream&)> write;
		Bytes golden;
		std::function<void(BinaryStream&)> readAndCheck;	// reads the value back and checks it
	};

	// The expected bytes are little-endian, size_t takes eight bytes, and strings and byte vectors
	// start with a four-byte count: "abc" is 3, 0, 0, 0 and then its letters. Changing an entry
	// here means changing the stored format.
	std::vector<StreamCase> streamCases()
	{
		Hash16 hash{};
		// The bytes run from 0xf0 to 0xff, all different, so a swapped or lost one shows.
		for (uint8_t i = 0; i < 16; ++i)
			hash.bytes[i] = static_cast<uint8_t>(0xf0 + i);
		Bytes hashBytes(std::begin(hash.bytes), std::end(hash.bytes));

		return {
			{"uint8", [](BinaryStream& s) { s.write(uint8_t(0xab)); }, {0xab},
			 [](BinaryStream& s) { EXPECT_EQ(0xab, s.read<uint8_t>()); }},
			{"bool", [](BinaryStream& s) { s.write(true); }, {0x01},
			 [](BinaryStream& s) { EXPECT_TRUE(s.read<bool>()); }},
			{"u32", [](BinaryStream& s) { s.write(uint32_t(0x12345678)); }, {0x78, 0x56, 0x34, 0x12},
			 [](BinaryStream& s) { EXPECT_EQ(0x12345678u, s.read<uint32_t>()); }},
			{"i32", [](BinaryStream& s) { s.write(int32_t(-2)); }, {0xfe, 0xff, 0xff, 0xff},
			 [](BinaryStream& s) { EXPECT_EQ(-2, s.read<int32_t>()); }},
			{"f32", [](BinaryStream& s) { s.write(1.0f); }, {0x00, 0x00, 0x80, 0x3f},
			 [](BinaryStream& s) { EXPECT_EQ(1.0f, s.read<float>()); }},
			{"uint64", [](BinaryStream& s) { s.write(uint64_t(0x0102030405060708ull)); },
			 {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
			 [](BinaryStream& s) { EXPECT_EQ(0x0102030405060708ull, s.read<uint64_t>()); }},
			{"int64", [](BinaryStream& s) { s.write(int64_t(-3)); }, {0xfd, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
			 [](BinaryStream& s) { EXPECT_EQ(-3, s.read<int64_t>()); }},
			{"size", [](BinaryStream& s) { s.write(size_t(0x1234)); }, {0x34, 0x12, 0, 0, 0, 0, 0, 0},
			 [](BinaryStream& s) { EXPECT_EQ(0x1234u, s.read<size_t>()); }},
			{"record", [hash](BinaryStream& s) { s.write(hash); }, hashBytes,
			 [hash](BinaryStream& s) { EXPECT_EQ(0, std::memcmp(hash.bytes, s.read<Hash16>().bytes, 16)); }},
			{"string", [](BinaryStream& s) { s.write(std::string("abc")); }, {0x03, 0, 0, 0, 'a', 'b', 'c'},
			 [](BinaryStream& s) { EXPECT_EQ("abc", s.read<std::string>()); }},
			{"empty string", [](BinaryStream& s) { s.write(std::string()); }, {0, 0, 0, 0},
			 [](BinaryStream& s) { EXPECT_EQ("", s.read<std::string>()); }},
			{"byte vector", [](BinaryStream& s) { s.write(Bytes{1, 2, 0xff}); }, {0x03, 0, 0, 0, 1, 2, 0xff},
			 [](BinaryStream& s) { Bytes v{9}; s.read(v); EXPECT_EQ((Bytes{1, 2, 0xff}), v); }},
			{"empty byte vector", [](BinaryStream& s) { s.write(Bytes{}); }, {0, 0, 0, 0},
			 [](BinaryStream& s) { Bytes v{9}; s.read(v); EXPECT_TRUE(v.empty()); }},
		};
	}

	// toVector moves the read position, as the ToVector test checks, so a stream passed here is
	// not at its start afterwards.
	Bytes written(BinaryStream& _s)
	{
		Bytes out;
		_s.toVector(out);
		return out;
	}

	TEST(BinaryStream, GoldenBytesAndRoundTripPerType)
	{
		for (const auto& c : streamCases())
		{
			SCOPED_TRACE(c.name);
			BinaryStream s;
			c.write(s);
			EXPECT_EQ(c.golden, written(s));

			// Reading starts from the fixed bytes, not from the writer's output, so matching
			// mistakes in writer and reader cannot cancel out.
			BinaryStream in(c.golden);
			c.readAndCheck(in);
			// Reaching the end exactly shows that the reader consumed the whole value, count
			// included.
			EXPECT_TRUE(in.eof());
			EXPECT_FALSE(in.fail());
		}
	}

	TEST(BinaryStream, AllTypesInOneStreamRoundTrip)
	{
		// Joining the values shows that nothing, such as alignment padding, is put between them.
		const auto cases = streamCases();
		BinaryStream s;
		Bytes golden;
		for (const auto& c : cases)
		{
			c.write(s);
			golden.insert(golden.end(), c.golden.begin(), c.golden.end());
		}
		EXPECT_EQ(golden, written(s));

		BinaryStream in(golden);
		for (const auto& c : cases)
			c.readAndCheck(in);
		EXPECT_TRUE(in.eof());
	}

	TEST(BinaryStream, EveryTruncationThrowsForEveryReader)
	{
		for (const auto& c : streamCases())
		{
			// The full length is left out because it must succeed. For "abc", lengths 0 to 3 cut
			// the count and 4 to 6 cut the letters.
			for (size_t len = 0; len < c.golden.size(); ++len)
			{
				SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(len));
				const Bytes cut(c.golden.begin(), c.golden.begin() + static_cast<ptrdiff_t>(len));
				BinaryStream in(cut);
				EXPECT_THROW(c.readAndCheck(in), std::range_error);
				EXPECT_TRUE(in.fail());
			}
		}
	}

	TEST(BinaryStream, OversizedCountsFailWithoutAllocating)
	{
		// The counts are 4294967295 with three bytes present, 4 with three present, which is one
		// too many, and 2147483648 with none, which would be negative as a signed 32-bit number.
		const Bytes counts[] = {
			{0xff, 0xff, 0xff, 0xff, 'a', 'b', 'c'},
			{0x04, 0x00, 0x00, 0x00, 'a', 'b', 'c'},
			{0x00, 0x00, 0x00, 0x80},
		};
		for (const auto& bytes : counts)
		{
			{
				BinaryStream in(bytes);
				// Created after the stream, so that copying the input is not measured. The limit
				// of 1024 tolerates small allocations but not a buffer sized by one of the huge
				// counts.
				const baseLib::test::AllocationCounter allocations;
				EXPECT_THROW(in.read<std::string>(), std::range_error);
				EXPECT_LT(allocations.largest(), 1024u);
			}
			{
				BinaryStream in(bytes);
				// Filled beforehand to show that a failed read leaves the target as it was.
				Bytes v{1, 2};
				const baseLib::test::AllocationCounter allocations;
				EXPECT_THROW(in.read(v), std::range_error);
				EXPECT_LT(allocations.largest(), 1024u);
				EXPECT_EQ((Bytes{1, 2}), v);
			}
		}
	}

	// After the first value four bytes remain, so asking for eight fails and the position stays at
	// 4. The next four-byte read would fit, yet it throws because the stream has already failed.
	TEST(BinaryStream, FailIsSticky)
	{
		BinaryStream in(Bytes{1, 0, 0, 0, 2, 0, 0, 0});
		EXPECT_EQ(1u, in.read<uint32_t>());
		uint8_t big[8];
		EXPECT_FALSE(in.readBytes(big, 8));
		EXPECT_EQ(4u, in.getReadPos());
		EXPECT_THROW(in.read<uint32_t>(), std::range_error);
		EXPECT_THROW(in.checkFail(), std::range_error);
	}

	// Models a length field filled in later: four bytes at position 0 are replaced, the fifth
	// keeps its 9 and the size stays 5.
	TEST(BinaryStream, OwnedWritesPatchWithoutGrowing)
	{
		BinaryStream s;
		s.write(uint32_t(0));
		s.write(uint8_t(9));
		s.setWritePos(0);
		s.write(uint32_t(0xaabbccdd));
		EXPECT_EQ(5u, s.size());
		s.setWritePos(5);
		EXPECT_EQ((Bytes{0xdd, 0xcc, 0xbb, 0xaa, 9}), written(s));
	}

	// Setting the position to 3 on an empty stream is allowed; the write then fills the gap with
	// zeros.
	TEST(BinaryStream, WritePastEndGrowsWithZeros)
	{
		BinaryStream s;
		s.setWritePos(3);
		s.write(uint8_t(7));
		EXPECT_EQ(4u, s.size());
		EXPECT_EQ((Bytes{0, 0, 0, 7}), written(s));
	}

	// The first value takes four of the six bytes. The second needs four with two left and must
	// not be written in part: the last two bytes stay 0 and the position stays 4. The size is that
	// of the buffer, not of the data written.
	TEST(BinaryStream, ExternalWriteFailsWithoutThrowing)
	{
		std::array<uint8_t, 6> buf{};
		BinaryStream s(buf.data(), buf.size());
		EXPECT_TRUE(s.write(uint32_t(0x01020304)));
		EXPECT_FALSE(s.write(uint32_t(0x05060708)));
		EXPECT_TRUE(s.fail());
		EXPECT_EQ(4u, s.getWritePos());
		EXPECT_EQ((std::array<uint8_t, 6>{4, 3, 2, 1, 0, 0}), buf);
		EXPECT_EQ(6u, s.size());
	}

	TEST(BinaryStream, ReadOnlyExternalRefusesWrites)
	{
		const std::array<uint8_t, 4> buf{1, 2, 3, 4};
		// The cast to const void* selects the read-only constructor.
		BinaryStream s(static_cast<const void*>(buf.data()), buf.size());
		EXPECT_FALSE(s.write(uint8_t(9)));
		EXPECT_TRUE(s.fail());
		EXPECT_EQ((std::array<uint8_t, 4>{1, 2, 3, 4}), buf);
		uint8_t first = 0;
		// readBytes still delivers although the refused write has set the fail flag.
		EXPECT_TRUE(s.readBytes(&first, 1));
		EXPECT_EQ(1, first);
	}

	// Moving the write position back to 4 must not hide the second value, since the stream still
	// holds eight bytes.
	TEST(BinaryStream, ReadsAreBoundedBySizeNotWritePosition)
	{
		BinaryStream s;
		s.write(uint32_t(5));
		s.write(uint32_t(6));
		s.setWritePos(4);
		s.setReadPos(4);
		EXPECT_EQ(6u, s.read<uint32_t>());
	}

	TEST(BinaryStream, MoveLeavesSourceEmpty)
	{
		BinaryStream a;
		a.write(uint32_t(1));
		std::array<uint8_t, 1> tiny{};
		// Four bytes do not fit into a buffer of one, which gives a stream that is both external
		// and failed; the move has to carry both states over and reset them in the source.
		BinaryStream failing(tiny.data(), 1);
		failing.write(uint32_t(1));

		BinaryStream b(std::move(a));
		EXPECT_EQ(4u, b.size());
		EXPECT_EQ(0u, a.size());
		EXPECT_EQ(nullptr, a.data());
		EXPECT_EQ(0u, a.getWritePos());
		EXPECT_FALSE(a.isExternal());

		BinaryStream c;
		c = std::move(failing);
		EXPECT_TRUE(c.fail());
		EXPECT_TRUE(c.isExternal());
		EXPECT_FALSE(failing.fail());
		EXPECT_FALSE(failing.isExternal());
	}

	TEST(BinaryStream, ToVector)
	{
		BinaryStream empty;
		Bytes out{1, 2};
		empty.toVector(out);
		EXPECT_TRUE(out.empty());
		// With true as second argument the bytes are appended; without it the old contents go,
		// even when the stream is empty.
		out = {1, 2};
		empty.toVector(out, true);
		EXPECT_EQ((Bytes{1, 2}), out);

		BinaryStream s;
		s.write(uint8_t(3));
		s.toVector(out, true);
		EXPECT_EQ((Bytes{1, 2, 3}), out);
		EXPECT_EQ(1u, s.getReadPos());
	}

	// The whole string has to match, so the prefix "pmD" is refused, and the read position stays
	// put either way.
	TEST(BinaryStream, CheckString)
	{
		BinaryStream s;
		s.write(std::string("pmDt"));
		s.write(uint8_t(1));
		EXPECT_TRUE(s.checkString("pmDt"));
		EXPECT_FALSE(s.checkString("pmD"));
		EXPECT_FALSE(s.checkString("pmDx"));
		EXPECT_EQ(0u, s.getReadPos());
		EXPECT_EQ("pmDt", s.read<std::string>());

		// The count is complete but only one of four letters is there: the answer is false, and
		// the following read throws although bytes remain, because the stream has failed.
		BinaryStream cutBytes(Bytes{4, 0, 0, 0, 'p'});
		EXPECT_FALSE(cutBytes.checkString("pmDt"));
		EXPECT_EQ(0u, cutBytes.getReadPos());
		EXPECT_THROW(cutBytes.read<uint8_t>(), std::range_error);

		// With the count itself cut short there is nothing to compare, so the call throws instead
		// of returning false.
		BinaryStream cutCount(Bytes{4, 0});
		EXPECT_THROW(cutCount.checkString("pmDt"), std::range_error);
		EXPECT_EQ(0u, cutCount.getReadPos());
	}

	TEST(BinaryStream, ClearKeepsNothing)
	{
		BinaryStream s;
		s.write(uint32_t(1));
		uint8_t x[8];
		// Asking for eight of four bytes sets the fail flag, so that clear has something to reset.
		s.readBytes(x, 8);
		s.clear();
		EXPECT_EQ(0u, s.size());
		EXPECT_FALSE(s.fail());
		EXPECT_EQ(0u, s.getWritePos());
		EXPECT_TRUE(s.eof());
	}

	TEST(BinaryStream, PayloadViewOfTruncatedParentIsExhaustedAndNotWritable)
	{
		BinaryStream parent(Bytes{1, 2, 3});
		BinaryStream view(parent, 8);
		// The parent moves on by the declared eight bytes, past its own end at 3, and the view
		// starts out exhausted.
		EXPECT_EQ(8u, parent.getReadPos());
		EXPECT_TRUE(view.eof());
		EXPECT_THROW(view.read<uint8_t>(), std::range_error);
		EXPECT_FALSE(view.write(uint8_t(1)));

		// the view holds the three bytes that are there, not the eight declared: copies of its
		// data and reads after a rewind stay inside the parent's buffer
		EXPECT_EQ(3u, view.size());
		EXPECT_EQ(Bytes({1, 2, 3}), Bytes(view.data(), view.data() + view.size()));
		// One byte is consumed first, so of the 1000 declared only 2 and 3 are left.
		BinaryStream parent3(Bytes{1, 2, 3});
		parent3.read<uint8_t>();
		BinaryStream view3(parent3, 1000);
		EXPECT_EQ(2u, view3.size());
		// Rewinding makes those two bytes readable, and a third read must fail.
		view3.setReadPos(0);
		uint8_t tail[2];
		EXPECT_TRUE(view3.readBytes(tail, 2));
		EXPECT_EQ(3, tail[1]);
		EXPECT_FALSE(view3.readBytes(tail, 1));

		// The regular case: the declared size equals what is left, so the view reads normally and
		// the parent ends exactly at its end.
		BinaryStream parent2(Bytes{1, 2, 3});
		parent2.read<uint8_t>();
		BinaryStream view2(parent2, 2);
		EXPECT_EQ(2, view2.read<uint8_t>());
		EXPECT_EQ(3, view2.read<uint8_t>());
		EXPECT_TRUE(parent2.eof());
	}
}
