/*
 * Makes a repeatable stream of random numbers and uses it to damage byte inputs in place. The
 * draws come from the caller's state, so their order and number are part of what a seed replays:
 * adding one changes the inputs after it. The environment can override the seed and the run time.
 */
#include "base/fuzzMutator.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace baseLib::fuzz
{
	namespace
	{
		constexpr uint8_t g_interesting8[] = {0x00, 0x01, 0x02, 0x03, 0x07, 0x0f, 0x10, 0x20, 0x40, 0x7e, 0x7f, 0x80, 0xf0, 0xf7, 0xfe, 0xff};
		constexpr uint32_t g_interesting32[] = {0, 1, 2, 3, 35, 72, 0x7f, 0x80, 0xff, 0x100, 0x7fff, 0x8000, 0xffff, 0x10000, 0x40000, 0x7fffffff, 0x80000000, 0xfffffff0, 0xfffffffe, 0xffffffff};
	}

	uint64_t nextRandom(uint64_t& _state)
	{
		// splitmix64: fast, and every state gives a different stream
		uint64_t z = (_state += 0x9e3779b97f4a7c15ull);
		z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
		z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
		return z ^ (z >> 31);
	}

	void mutate(std::vector<uint8_t>& _data, const std::vector<size_t>& _hotspots, uint64_t& _state)
	{
		// Zero answers 0 without a draw, which avoids a modulo by zero.
		auto rnd = [&](const uint64_t _n) { return _n ? nextRandom(_state) % _n : 0; };
		auto position = [&]() -> size_t {
			if (_data.empty())
				return 0;
			if (!_hotspots.empty() && rnd(2))
			{
				// Lands up to 23 bytes past a hotspot; in 100 bytes, hotspot 90 plus 15 is 105, so
				// the position is drawn from the whole input instead.
				const auto spot = _hotspots[rnd(_hotspots.size())] + rnd(24);
				return spot < _data.size() ? spot : rnd(_data.size());
			}
			return rnd(_data.size());
		};

		const auto count = 1 + rnd(4);
		for (uint64_t m = 0; m < count; ++m)
		{
			switch (rnd(9))
			{
			case 0:
				if (!_data.empty())
					_data[position()] ^= static_cast<uint8_t>(1u << rnd(8));
				break;
			case 1:
				if (!_data.empty())
					_data[position()] = static_cast<uint8_t>(nextRandom(_state));
				break;
			case 2:
				if (!_data.empty())
					_data[position()] = g_interesting8[rnd(std::size(g_interesting8))];
				break;
			case 3:
				if (_data.size() >= 4)
				{
					// Pulled back so that four bytes fit: in 10 bytes, position 9 becomes 6. The
					// word is stored high byte first, 0x40000 as 00 04 00 00.
					const auto p = std::min(position(), _data.size() - 4);
					const auto v = g_interesting32[rnd(std::size(g_interesting32))];
					for (int i = 0; i < 4; ++i)
						_data[p + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
				}
				break;
			case 4:	// cut the end
				// The new size is 0 to the old size, so later changes may meet an empty input.
				_data.resize(rnd(_data.size() + 1));
				break;
			case 5:	// remove a range
				if (!_data.empty())
				{
					const auto p = position();
					const auto n = std::min<size_t>(1 + rnd(64), _data.size() - p);
					_data.erase(_data.begin() + static_cast<ptrdiff_t>(p), _data.begin() + static_cast<ptrdiff_t>(p + n));
				}
				break;
			case 6:	// insert random bytes
			{
				const auto p = _data.empty() ? 0 : position();
				std::vector<uint8_t> ins(1 + rnd(16));
				for (auto& b : ins)
					b = static_cast<uint8_t>(nextRandom(_state));
				_data.insert(_data.begin() + static_cast<ptrdiff_t>(p), ins.begin(), ins.end());
				break;
			}
			case 7:	// copy a range elsewhere
				if (_data.size() > 8)
				{
					const auto from = rnd(_data.size());
					const auto to = position();
					// Cut at both ends so that the size stays: 20 bytes, from 15 and to 3 allow at
					// most 5.
					const size_t n = std::min<size_t>({static_cast<size_t>(1 + rnd(32)), _data.size() - from, _data.size() - to});
					std::copy_n(_data.begin() + static_cast<ptrdiff_t>(from), n, _data.begin() + static_cast<ptrdiff_t>(to));
				}
				break;
			default:	// grow with zeros
				if (_data.size() < (1u << 22))
					_data.resize(_data.size() + rnd(64), 0);
				break;
			}
		}
	}

	uint64_t fuzzSeed(const uint64_t _default)
	{
		// Read as decimal: 42 gives 42, but 0x2a gives 0.
		if (const char* env = std::getenv("QV_FUZZ_SEED"))
			return std::strtoull(env, nullptr, 10);
		return _default;
	}

	double fuzzSeconds(const double _default)
	{
		// Text that is no number gives 0, which leaves runEntry only the seeds.
		if (const char* env = std::getenv("QV_FUZZ_SECONDS"))
			return std::strtod(env, nullptr);
		return _default;
	}
}
