/*
 * Tests reading WAV data from memory, first with a good file, one with a false size and an empty
 * one, then with many damaged copies. The cases derive from one short stereo file that JUCE writes
 * in memory. The fuzz test lets the reader refuse a file, but an accepted one must have a positive
 * rate and no more samples than the input has bytes.
 */
#include "product/host/render.h"

#include "base/fuzzMutator.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>

namespace hostLib::test
{
	namespace
	{
		std::vector<uint8_t> sampleWav()
		{
			juce::AudioBuffer<float> buffer(2, 300);
			// The right channel mirrors the left, so the two differ everywhere except at sample 0.
			// Left sample 150 is 150 / 300 = 0.5, which the first test looks up.
			for (int i = 0; i < 300; ++i)
			{
				buffer.setSample(0, i, static_cast<float>(i) / 300.0f);
				buffer.setSample(1, i, -static_cast<float>(i) / 300.0f);
			}
			auto* out = new juce::MemoryOutputStream();
			juce::MemoryBlock bytes;
			{
				juce::WavAudioFormat wav;
				std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(out, 48000.0, 2, 16, {}, 0));
				writer->writeFromAudioSampleBuffer(buffer, 0, 300);
				// The flush makes JUCE write the final lengths into the header. The bytes are then
				// copied while the writer lives, because it owns the stream and deletes it at the
				// end of this block.
				writer->flush();
				bytes = out->getMemoryBlock();
			}
			const auto* data = static_cast<const uint8_t*>(bytes.getData());
			return {data, data + bytes.getSize()};
		}

		bool read(const std::vector<uint8_t>& _bytes, juce::AudioBuffer<float>& _buffer, double& _rate)
		{
			std::string error;
			// The true gives the stream its own copy of the bytes, so it does not depend on the
			// caller's vector.
			return readWav(std::make_unique<juce::MemoryInputStream>(_bytes.data(), _bytes.size(), true), _buffer, _rate, error);
		}
	}

	TEST(WavInput, ReadsAFileAndRefusesHeadersThatDoNotFit)
	{
		const auto valid = sampleWav();
		juce::AudioBuffer<float> buffer;
		double rate = 0;
		ASSERT_TRUE(read(valid, buffer, rate));
		EXPECT_EQ(rate, 48000.0);
		EXPECT_EQ(buffer.getNumChannels(), 2);
		EXPECT_EQ(buffer.getNumSamples(), 300);
		EXPECT_NEAR(buffer.getSample(0, 150), 0.5f, 1e-3f);

		// a data chunk claiming 1 GiB in a file of a few hundred bytes is refused, not allocated
		auto claimsMore = valid;
		// The bound keeps both the four-letter tag and the four size bytes after it inside the
		// file.
		for (size_t i = 0; i + 8 <= claimsMore.size(); ++i)
		{
			if (std::string(claimsMore.begin() + static_cast<std::ptrdiff_t>(i), claimsMore.begin() + static_cast<std::ptrdiff_t>(i) + 4) == "data")
			{
				// The size is stored lowest byte first: 00 00 00 40 is 0x40000000, or 1073741824
				// bytes.
				claimsMore[i + 4] = 0; claimsMore[i + 5] = 0; claimsMore[i + 6] = 0; claimsMore[i + 7] = 0x40;
				break;
			}
		}
		// Calls readWav directly, since the helper above drops the error text.
		std::string error;
		EXPECT_FALSE(readWav(std::make_unique<juce::MemoryInputStream>(claimsMore.data(), claimsMore.size(), true), buffer, rate, error));
		EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
		EXPECT_FALSE(read({}, buffer, rate));
	}

	// Every truncation and seeded mutations of a WAV file: no crash, nothing huge allocated
	TEST(WavInput, FuzzedFiles)
	{
		const auto valid = sampleWav();
		const auto check = [](const std::vector<uint8_t>& _bytes)
		{
			juce::AudioBuffer<float> buffer;
			double rate = 0;
			if (read(_bytes, buffer, rate))
			{
				ASSERT_GT(rate, 0.0);
				// Each sample needs at least one byte, so a larger count would mean that a length
				// in the header was believed without the data behind it. The intact file has 600
				// samples in 1200 data bytes.
				ASSERT_LE(static_cast<size_t>(buffer.getNumSamples()) * static_cast<size_t>(buffer.getNumChannels()), _bytes.size());
			}
		};
		for (size_t size = 0; size <= valid.size(); ++size)
			check(std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(size)));

		const uint64_t seed = baseLib::fuzz::fuzzSeed(0x5eedf11eull);
		std::cout << "WAV fuzz seed " << seed << " (QV_FUZZ_SEED replays it)" << std::endl;
		uint64_t state = seed;
		// the RIFF size, the format chunk (channels, rate, bits), the data chunk's size
		const std::vector<size_t> hotspots{4, 20, 22, 24, 34, 40};
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(baseLib::fuzz::fuzzSeconds(2.0));
		uint32_t runs = 0;
		while (std::chrono::steady_clock::now() < end)
		{
			auto data = valid;
			baseLib::fuzz::mutate(data, hotspots, state);
			check(data);
			// The failed ASSERT ended only the lambda; stopping here keeps the seed and run number
			// of the first failure found in this loop.
			if (HasFatalFailure())
			{
				ADD_FAILURE() << "seed " << seed << ", run " << runs;
				return;
			}
			++runs;
		}
		EXPECT_GT(runs, 100u);
	}
}
