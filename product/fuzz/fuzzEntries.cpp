// The product's fuzz entries: a whole host state through the processor, with its region links.
#include "base/fuzzEntry.h"

#include "product/tests/support/productTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace
{
	using baseLib::fuzz::require;
	using Links = std::set<pluginLib::ParameterLinks::RegionLink>;

	struct Processors
	{
		juce::ScopedJuceInitialiser_GUI gui;
		std::unique_ptr<virus::test::TestProcessor> first = virus::test::makeRecordingProcessor();
		std::unique_ptr<virus::test::TestProcessor> second = virus::test::makeRecordingProcessor();
	};

	Processors& processors()
	{
		// kept to the end of the process, with JUCE's singletons
		static auto* p = new Processors();
		return *p;
	}

	pluginLib::ParameterLinks& linksOf(virus::test::TestProcessor& _p)
	{
		return _p.controller().getParameterLinks();
	}

	void unlinkAll(virus::test::TestProcessor& _p)
	{
		const auto links = linksOf(_p).getRegionLinks();
		for (const auto& l : links)
			linksOf(_p).unlinkRegion(l.regionId, l.sourcePart, l.destPart);
	}

	std::vector<uint8_t> save(virus::test::TestProcessor& _p)
	{
		juce::MemoryBlock mb;
		_p.getStateInformation(mb);
		const auto* d = static_cast<const uint8_t*>(mb.getData());
		return {d, d + mb.getSize()};
	}

	void load(virus::test::TestProcessor& _p, const uint8_t* _data, const size_t _size)
	{
		unlinkAll(_p);
		_p.setStateInformation(_data, static_cast<int>(_size));
	}

	// The links of the first instance, saved and loaded into the second, are the second's links
	void requireLinksRoundTrip(Processors& _p)
	{
		const Links links = linksOf(*_p.first).getRegionLinks();
		for (const auto& l : links)
			require(l.sourcePart < 16 && l.destPart < 16, "linked parts exist");

		const auto saved = save(*_p.first);
		load(*_p.second, saved.data(), saved.size());
		const auto& restored = linksOf(*_p.second).getRegionLinks();
		const auto same = [](const auto& _a, const auto& _b) { return !(_a < _b) && !(_b < _a); };
		require(std::equal(restored.begin(), restored.end(), links.begin(), links.end(), same), "the saved region links come back");
	}

	// Any blob loads, and the links it leaves come back from a save. The first bytes, read as
	// (region, source part, destination part) triples, are also made as links in their order:
	// those come back from a save too, whatever the order they were made in.
	void runHostState(const uint8_t* _data, const size_t _size)
	{
		auto& p = processors();
		load(*p.first, _data, _size);
		requireLinksRoundTrip(p);

		const auto& regions = p.first->controller().getParameterDescriptions().getRegions();
		std::vector<std::string> ids;
		for (const auto& [id, region] : regions)
			ids.push_back(id);
		unlinkAll(*p.first);
		for (size_t i = 0; i + 3 <= std::min<size_t>(_size, 24); i += 3)
			linksOf(*p.first).linkRegion(ids[_data[i] % ids.size()], _data[i + 1] % 16, _data[i + 2] % 16, false);
		requireLinksRoundTrip(p);
	}

	std::vector<std::vector<uint8_t>> hostStateSeeds()
	{
		auto& p = processors();
		struct Link { const char* region; uint8_t source, dest; };
		const std::vector<std::vector<Link>> sets = {
			{},
			{{"reverb", 5, 0}, {"fx", 0, 5}},
			{{"fx", 0, 5}, {"reverb", 5, 0}, {"oscA", 1, 2}, {"filterA", 3, 4}, {"oscA", 2, 1}},
		};
		std::vector<std::vector<uint8_t>> seeds;
		for (const auto& set : sets)
		{
			unlinkAll(*p.first);
			for (const auto& l : set)
				linksOf(*p.first).linkRegion(l.region, l.source, l.dest, false);
			seeds.push_back(save(*p.first));
		}
		unlinkAll(*p.first);
		return seeds;
	}

	const baseLib::fuzz::Entry g_entries[] = {
		{"HostState", &runHostState, &hostStateSeeds},
	};
}

namespace baseLib::fuzz
{
	const Entry* findEntry(const std::string& _name)
	{
		return findEntryIn(g_entries, _name);
	}
}
