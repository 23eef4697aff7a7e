// The libFuzzer program of one fuzz entry (QV_FUZZ_ENTRY) of a folder's entry library. Run it with
// a corpus folder; the entry's seeds are written into it first:
//   fuzz_PatchKeyText -seed_corpus=1 corpus/
#include "base/fuzzEntry.h"
#include "base/logging.h"
#include "base/os.h"

#include <cstdio>
#include <cstring>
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

	for (int i = 1; i < *_argc; ++i)
	{
		if (std::strcmp((*_argv)[i], "-seed_corpus=1") != 0 || i + 1 >= *_argc)
			continue;
		const std::string folder = synthLib::validatePath((*_argv)[i + 1]);
		synthLib::createDirectory(folder);
		int n = 0;
		for (const auto& seed : g_entry->seeds())
			synthLib::writeBinaryFile(folder + "seed" + std::to_string(n++), seed);
	}
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _data, const size_t _size)
{
	g_entry->run(_data, _size);
	return 0;
}
