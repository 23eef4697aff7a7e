/*
 * Loads randomly damaged skins for up to three seconds or 20000 runs; a load may succeed or return
 * a message, and either is accepted. Each run damages one input, the document or one of its files,
 * and keeps the others intact. Skins that still load are also updated and painted, so damage that
 * passes the loader is tried there too. One printed seed drives the random choices, so a replay
 * goes through the same inputs, though time decides how many.
 */
#include "support/fixtures.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>

namespace genericUI::test
{
	namespace
	{
		// The document touches many features at once, among them templates, tabs, links,
		// conditions and several control types, so that a random edit has a good chance of
		// reaching different loader code.
		std::string fixtureJson()
		{
			return R"({"name":"Fuzz","root":{"x":"0","y":"0","width":"120","height":"80","scale":"1.5"},
				"templates":[{"name":"list","s":{"color":"FF8000","texture":"tpl","fontFile":"font"}}],
				"tabgroup":{"name":"Tabs","buttons":["T1","T2"],"pages":["P1","P2"]},
				"controllerlinks":[{"source":"K1","dest":"K2","condition":"Link"}],
				"children":[
					{"name":"P1","component":{"x":"0","y":"0","width":"120","height":"80"},"children":[
						{"name":"K1","rotary":{},"s":{"x":"0","y":"0","width":"20","height":"20","texture":"knob","tileSizeX":"20","tileSizeY":"20"},"parameterAttachment":{"parameter":"Cutoff"}},
						{"name":"K2","rotary":{},"s":{"x":"30","y":"0","width":"30","height":"30","texture":"knob","tileSizeX":"20","tileSizeY":"20"}},
						{"name":"F","rotary":{},"s":{"x":"0","y":"40","width":"60","height":"10","texture":"btn","style":"LinearHorizontal"}}
					]},
					{"name":"P2","image":{"x":"0","y":"0","width":"120","height":"80","texture":"btn"},"condition":{"enableOnParameter":"Mode","enableOnValues":"1,2;3"}},
					{"name":"T1","textbutton":{"x":"70","y":"0","width":"20","height":"10","text":"A","fontFile":"font","backgroundColor":"204060"}},
					{"name":"T2","textbutton":{"x":"95","y":"0","width":"20","height":"10","text":"B"}},
					{"name":"Link","button":{},"s":{"x":"70","y":"20","width":"20","height":"10","texture":"btn","tileSizeX":"20","tileSizeY":"10","normalImage":"0","downImage":"1","isToggle":"1","hitOffsetR":"-3"},"p":{"parameter":"Mode","value":"2"}},
					{"name":"L","label":{"x":"70","y":"40","width":"50","height":"20","text":"8.8","fontFile":"font","textHeight":"14","alignH":"C","alignV":"C"},"condition":{"enableOnKey":"deviceModel","enableOnValues":"TI"},"componentProperties":{"disabledAlpha":"0.4"}},
					{"name":"Box","combobox":{"x":"0","y":"60","width":"60","height":"18","fontFile":"font","offsetR":"-10"}},
					{"name":"Url","hyperlinkbutton":{"x":"70","y":"60","width":"40","height":"18","url":"http://localhost/","text":"x","fontFile":"font"}},
				]})";
		}

		// The intact inputs are built once and shared by the runs; mutate() works on a copy, so
		// damage does not pile up from run to run.
		struct Inputs
		{
			std::string json = fixtureJson();
			std::string knob = toString(toPng(makeKnobStrip(20, 20, 10)));
			std::string btn = toString(toPng(makeButtonStrip(20, 10, 2, false)));
			std::string tpl = toString(toPng(makeFlatImage(3, 3, juce::Colours::green)));
			std::string font = testFontBytes();

			static std::string toString(const juce::MemoryBlock& _b)
			{
				return {static_cast<const char*>(_b.getData()), _b.getSize()};
			}
		};

		// Fragments that plain byte edits would rarely form: JSON punctuation, numbers beyond the
		// 32-bit range (2147483648 is one past the signed maximum), key names the fixture uses,
		// and bytes that are not valid UTF-8.
		const std::vector<std::string> g_tokens{"{", "}", "[", "]", ",", ":", "\"", "'", "\\", "\\u0000", "-", "0", "2147483648", "-99999999999", "1e308", "nan", "true", "null", "..", "/", "texture", "fontFile", "width", "height", "tileSizeY", "normalImage", "condition", "tabgroup", "children", "templates", "\xff\xfe", "\xc3"};

		// Applies one to four random edits and returns the result. Text inputs have a sixth kind
		// of edit, inserting a token, which binary inputs do not get.
		std::string mutate(std::string _bytes, std::mt19937& _rng, const bool _text)
		{
			// Gives 0 to _n - 1, and 0 for an empty range, where _n - 1 would wrap round to a huge
			// number.
			auto pick = [&](const size_t _n) { return _n ? std::uniform_int_distribution<size_t>(0, _n - 1)(_rng) : 0; };
			const int steps = 1 + static_cast<int>(pick(4));
			for (int s = 0; s < steps; ++s)
			{
				// May equal the size, one past the last byte, which is valid for insert and erase;
				// the two edits that change a byte clamp it to the last one.
				const size_t pos = pick(_bytes.size() + 1);
				switch (pick(_text ? 6 : 5))
				{
				case 0: if (!_bytes.empty()) _bytes[std::min(pos, _bytes.size() - 1)] ^= static_cast<char>(1 << pick(8)); break;
				case 1: if (!_bytes.empty()) _bytes[std::min(pos, _bytes.size() - 1)] = static_cast<char>(pick(256)); break;
				// Removes 1 to 16 bytes, fewer if the end comes first.
				case 2: _bytes.erase(pos, pick(16) + 1); break;
				// Cuts to a random length from 0 to the current size, so it can also empty the
				// input or leave it whole.
				case 3: _bytes.resize(pick(_bytes.size() + 1)); break;
				// Copies up to 31 bytes from one place to another; substr makes its own copy
				// first, so inserting into the same string does not disturb the source.
				case 4: { const size_t from = pick(_bytes.size() + 1); _bytes.insert(pos, _bytes.substr(from, pick(32))); break; }
				// Reached for text alone, since the pick for binary inputs ends at 4.
				default: _bytes.insert(pos, g_tokens[pick(g_tokens.size())]); break;
				}
			}
			return _bytes;
		}

		uint32_t fuzzSeed()
		{
			// The value is read as decimal, and text that is not a number gives seed 0.
			if (const char* env = std::getenv("QV_FUZZ_SEED"))
				return static_cast<uint32_t>(std::strtoul(env, nullptr, 10));
			return static_cast<uint32_t>(std::random_device{}());
		}

		class LoaderFuzz : public GuiTest {};
	}

	TEST_F(LoaderFuzz, AnyBytesLoadOrFailWithAMessage)
	{
		const uint32_t seed = fuzzSeed();
		// Printed and flushed before the first run, so the seed is known even if a run ends the
		// program.
		std::cout << "skin loader fuzz seed " << seed << " (QV_FUZZ_SEED=" << seed << " replays)" << std::endl;
		RecordProperty("seed", std::to_string(seed));
		std::mt19937 rng(seed);

		const Inputs inputs;

		// The unmutated fixture loads: the fuzz starts from a working skin
		{
			Skin skin(inputs.json);
			skin.iface.addFile("knob.png", inputs.knob);
			skin.iface.addFile("btn.png", inputs.btn);
			skin.iface.addFile("tpl.png", inputs.tpl);
			skin.iface.addFile("font.ttf", inputs.font);
			skin.iface.addParameter("Cutoff", 1);
			skin.iface.addParameter("Mode", 2);
			ASSERT_EQ(skin.load(), "");
		}

		const bool trace = std::getenv("QV_FUZZ_TRACE") != nullptr;
		// The steady clock is not moved by changes to the system time, so the limit holds.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
		int runs = 0, loaded = 0;
		while (std::chrono::steady_clock::now() < deadline && runs < 20000)
		{
			++runs;
			// Of the ten values, 0 to 5 damage the document, 6 the knob image, 7 the button image,
			// and 8 and 9 the font.
			const auto target = std::uniform_int_distribution<int>(0, 9)(rng);
			// The edits draw from the same generator as the choice of target, so adding or
			// reordering random draws changes what an existing seed replays.
			Skin skin(target < 6 ? mutate(inputs.json, rng, true) : inputs.json);
			skin.iface.addFile("knob.png", target == 6 ? mutate(inputs.knob, rng, false) : inputs.knob);
			skin.iface.addFile("btn.png", target == 7 ? mutate(inputs.btn, rng, false) : inputs.btn);
			skin.iface.addFile("tpl.png", inputs.tpl);
			skin.iface.addFile("font.ttf", target >= 8 ? mutate(inputs.font, rng, false) : inputs.font);
			skin.iface.addParameter("Cutoff", 1);
			skin.iface.addParameter("Mode", 2, 1, 2.0);

			// QV_FUZZ_TRACE=1 names each run and prints each document that loads, to find what a replay stops at
			if (trace)
				std::cerr << "run " << runs << " mutates " << (target < 6 ? "json" : target == 6 ? "knob.png" : target == 7 ? "btn.png" : "font.ttf") << std::endl;
			// A message is a proper outcome for damaged input, so the run ends here without a
			// failure.
			if (!skin.load().empty())
				continue;
			if (trace)
			{
				uint32_t size = 0;
				// Asks the interface for the document, so what is printed is the text this run
				// loaded, with its edits.
				const char* doc = skin.iface.getResourceByFilename("skin.json", size);
				std::cerr << std::string(doc, size) << std::endl;
			}
			++loaded;

			// A loaded skin also paints and reacts
			skin.editor->setCurrentPart(0);
			skin.editor->updateKeyValueConditions("deviceModel", "TI");
			// A damaged document can ask for nearly any size. The upper limit keeps the image
			// cheap, and the lower one is there because JUCE images need a positive width and
			// height.
			const auto w = std::clamp(skin.editor->getWidth(), 1, 200);
			const auto h = std::clamp(skin.editor->getHeight(), 1, 200);
			juce::Image image(juce::Image::ARGB, w, h, true);
			juce::Graphics g(image);
			// Bounds the scale for the same reason; the fixture's 1.5 lies inside the limits and
			// is not changed by them.
			g.addTransform(juce::AffineTransform::scale(std::clamp(skin.editor->getScale(), 0.25f, 2.0f)));
			skin.editor->paintEntireComponent(g, true);
		}

		std::cout << runs << " runs, " << loaded << " skins loaded" << std::endl;
		// These guard against a test that passes without testing: enough runs must fit into the
		// time, and at least one skin must have got as far as painting.
		EXPECT_GT(runs, 50);
		EXPECT_GT(loaded, 0);
	}
}
