/*
 * Feeds the built-in packets with random values, then with damaged messages. In each round a
 * packet builds a message that must have the right size and parse again; the message is then
 * randomised, altered or resized and parsed into both the map and the list form. The results of
 * those last parses are ignored, since the point is that they return without harm.
 */
#include "plugin/parameterDescriptions.h"

#include "plugin/tests/support/builtinDescriptions.h"
#include "plugin/tests/support/fuzzSeed.h"

#include "base/logging.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
	using namespace pluginLib;
	using test::FuzzBudget;
	using Bytes = std::vector<uint8_t>;

	void dropLog(const std::string&) {}

	struct QuietLog
	{
		// The destructor puts the sink back even when a failed ASSERT leaves the test early.
		QuietLog() { setLogSink(&dropLog); }
		~QuietLog() { setLogSink(nullptr); }
	};

	// Values for every parameter in every part, and every kind of data
	MidiPacket::ParamValues randomValues(std::mt19937& _rng)
	{
		MidiPacket::ParamValues values;
		for (const auto& d : test::builtinDescriptions().getDescriptions())
		{
			// Packets ask for a value either by part or with AnyPart, and create() fails on a
			// missing one, so both kinds of key are filled. The values are not limited to the
			// parameter's range and may be negative.
			values[{MidiPacket::AnyPart, d.name}] = static_cast<int32_t>(_rng());
			for (uint8_t part = 0; part < 16; ++part)
				values[{part, d.name}] = static_cast<int32_t>(_rng());
		}
		return values;
	}

	MidiPacket::Data randomData(std::mt19937& _rng)
	{
		MidiPacket::Data data;
		for (const auto type : {MidiDataType::DeviceId, MidiDataType::Bank, MidiDataType::Program, MidiDataType::ParameterIndex,
			MidiDataType::ParameterValue, MidiDataType::Page, MidiDataType::Part})
			data[type] = static_cast<uint8_t>(_rng());
		return data;
	}

	// Every built-in packet parses random messages and mutated valid ones in both forms without
	// reading past the message; a message it built itself always parses.
	TEST(PacketFuzz, BuiltinPacketsOnRandomAndMutatedMessages)
	{
		const QuietLog quiet;
		std::mt19937 rng(test::fuzzSeed("Packet", 20261228));
		const auto& descriptions = test::builtinDescriptions();
		// Guards against a loop that passes because there is little or nothing to test.
		ASSERT_EQ(12u, descriptions.getMidiPackets().size());

		const auto values = randomValues(rng);
		FuzzBudget budget(30000, std::chrono::milliseconds(2500));
		while (budget.next())
		{
			for (const auto& [name, packet] : descriptions.getMidiPackets())
			{
				Bytes message;
				ASSERT_TRUE(packet.create(message, randomData(rng), values)) << name;
				ASSERT_EQ(packet.size(), message.size());

				MidiPacket::Data data;
				MidiPacket::ParamIndexMap map;
				std::vector<std::optional<int32_t>> list;
				ASSERT_TRUE(packet.parse(data, map, descriptions, message)) << name;
				for (const auto& [index, value] : map)
					ASSERT_LT(index.second, descriptions.getDescriptions().size());

				switch (rng() % 3)
				{
				case 0:		// random bytes, about the packet's length
					// Gives a length one below, equal to or one above the packet's.
					message.resize(packet.size() + rng() % 3 - 1);
					for (auto& b : message)
						b = static_cast<uint8_t>(rng());
					break;
				case 1:		// a few bytes changed
					// The limit is drawn again at each check, so between one and four bytes are
					// written, not evenly spread.
					for (int m = 0; m < 1 + static_cast<int>(rng() % 4); ++m)
						message[rng() % message.size()] = static_cast<uint8_t>(rng());
					break;
				default:	// cut or grown
					// Any length from 0 to twice the old one minus 1.
					message.resize(rng() % (message.size() * 2));
					break;
				}
				// parse() keeps entries that are already present, so the values of the valid
				// message would otherwise hide the new ones.
				data.clear();
				map.clear();
				(void)packet.parse(data, map, descriptions, message);
				(void)packet.parse(data, list, descriptions, message);
				// entries exist only for parameters
				ASSERT_LE(list.size(), descriptions.getDescriptions().size());
			}
		}
		std::cout << budget.iterations() << " rounds over all packets" << std::endl;
	}
}
