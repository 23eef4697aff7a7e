// The libFuzzer program of one fuzz entry (QV_FUZZ_ENTRY) of a folder's entry library. Run it with
// a corpus folder; the entry's seeds are written into it first:
//   fuzz_PatchKeyText -seed_corpus=1 corpus/
#include "base/fuzzEntry.h"
#include "base/logging.h"

#include <string>

namespace
{
	const baseLib::fuzz::Entry* g_entry = nullptr;

	void dropLine(const std::string&)
	{
	}
}

extern "C" int LLVMFuzzerInitialize(int* _argc, char*** _argv)
{
	// libFuzzer reports on stderr; log lines of refused inputs would drown it
	setLogSink(&dropLine);
	g_entry = baseLib::fuzz::findEntry(QV_FUZZ_ENTRY);
	if (!g_entry)
		return 1;

	baseLib::fuzz::writeSeedCorpus(*_argc, *_argv, g_entry->seeds);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, const size_t _size)
{
	g_entry->run(_data, _size);
	return 0;
}
