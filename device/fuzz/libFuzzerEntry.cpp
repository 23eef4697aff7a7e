// The libFuzzer program of one fuzz entry (QV_FUZZ_ENTRY). Run it with a corpus folder; the
// entry's seeds are written into an empty one first:
//   fuzz_ParseFxpFxb -seed_corpus=1 corpus/
#include "base/fuzzEntry.h"
#include "base/logging.h"
#include "device/fuzz/fuzzTargets.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
	const virusLib::fuzz::Target* g_target = nullptr;

	void dropLine(const std::string&)
	{
	}
}

extern "C" int LLVMFuzzerInitialize(int* _argc, char*** _argv)
{
	// libFuzzer reports on stderr; the log and the ROM files' boot ROM lines would drown it
	setLogSink(&dropLine);
	if (!std::freopen("/dev/null", "w", stdout))
		return 1;
	g_target = virusLib::fuzz::findTarget(QV_FUZZ_ENTRY);
	if (!g_target)
		return 1;

	baseLib::fuzz::writeSeedCorpus(*_argc, *_argv, []
	{
		std::vector<std::vector<uint8_t>> seeds;
		for (auto& seed : g_target->seeds())
			seeds.push_back(std::move(seed.data));
		return seeds;
	});
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, const size_t _size)
{
	g_target->run(_data, _size);
	return 0;
}
