// The built-in skin "TI Vosmir", headless: it loads from the resource table, offers every public
// parameter with a control of its kind, keeps its objects inside their parents, lets siblings
// overlap only where it means to, writes readable captions, and renders every page.
#include "resources/resources.h"

#include "support/resourceFiles.h"

#include "plugin/tests/support/builtinDescriptions.h"
#include "skin-ui/button.h"
#include "skin-ui/uiObjectStyle.h"
#include "skin-ui/editor.h"
#include "skin-ui/tests/support/fakeEditorInterface.h"
#include "skin-ui/tests/support/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace virus::resources
{
	namespace
	{
		using genericUI::test::FakeEditorInterface;

		constexpr const char* g_skinFile = "VirusTI_Vosmir.json";

		// Registers each description under its name with its position in the list as the number,
		// placeholders and non-public ones included. This has to happen before an editor creates a
		// skin that binds to these names.
		void addParameters(FakeEditorInterface& _iface)
		{
			const auto& descs = pluginLib::test::builtinDescriptions().getDescriptions();
			for (size_t i = 0; i < descs.size(); ++i)
				_iface.addParameter(descs[i].name, static_cast<int>(i));
		}

		// Fetches by identifier but files the bytes under the file name, the key that the skin and
		// the export test use. The explicit length matters because PNG data contains zero bytes.
		void addBuiltinFiles(FakeEditorInterface& _iface)
		{
			for (int i = 0; i < getResourceCount(); ++i)
			{
				int size = 0;
				const auto* data = getEmbeddedResource(getIdentifiers()[i], size);
				_iface.addFile(getFileNames()[i], std::string(data, static_cast<size_t>(size)));
			}
		}

		// The whole name has to match: any text, then "Undefined", then at least one digit up to
		// the end. "Undefined12" is a placeholder, a plain "Undefined" is not.
		bool isPlaceholder(const std::string& _name)
		{
			static const std::regex undefined(".*Undefined[0-9]+$");
			return std::regex_match(_name, undefined);
		}

		// One object of the skin document with its place in the tree
		struct SkinObject
		{
			juce::var json;
			std::string name;
			std::string type;
			juce::Rectangle<int> bounds;	// in the parent's coordinates
			juce::Point<int> origin;		// the parent's top-left corner in the root's coordinates
			// Not owning. It stays valid because the parent holds its children by unique_ptr and
			// each node keeps its heap address.
			const SkinObject* parent = nullptr;
			std::vector<std::unique_ptr<SkinObject>> children;

			// Looks one level down, through the groups of the object ("rotary", "condition" and
			// the like), and returns the first hit as text. Members that are no objects
			// themselves, such as "name" and the "children" array, are passed over. A key found in
			// no group gives an empty string.
			std::string property(const char* _key) const
			{
				auto* obj = json.getDynamicObject();
				for (const auto& group : obj->getProperties())
				{
					if (const auto* g = group.value.getDynamicObject(); g && g->hasProperty(_key))
						return g->getProperty(_key).toString().toStdString();
				}
				return {};
			}
			bool hasGroup(const char* _group) const { return json.getDynamicObject()->hasProperty(_group); }
			// In root coordinates: with the parent's corner at 256, 112, bounds that start at 4, 4
			// come out at 260, 116.
			juce::Rectangle<int> absolute() const { return bounds + origin; }
		};

		// Builds the tree from the top down. An object's bounds and origin must be set before its
		// children are parsed, since each child takes its origin from the parent's absolute().
		std::unique_ptr<SkinObject> parseObject(const juce::var& _json, const SkinObject* _parent)
		{
			auto o = std::make_unique<SkinObject>();
			o->json = _json;
			o->parent = _parent;
			o->name = _json.getProperty("name", "").toString().toStdString();
			// The first group in this order that the object has decides its type, so the order
			// matters for an object with several of them. With none the type stays empty.
			for (const char* t : {"rotary", "image", "combobox", "button", "textbutton", "label", "component", "root"})
			{
				if (o->hasGroup(t))
				{
					o->type = t;
					break;
				}
			}
			// The leading "0" turns a missing property into 0 where stoi would throw on an empty
			// text; "12" becomes "012", which is still read as decimal 12.
			o->bounds = {std::stoi("0" + o->property("x")), std::stoi("0" + o->property("y")), std::stoi("0" + o->property("width")), std::stoi("0" + o->property("height"))};
			o->origin = _parent ? _parent->absolute().getPosition() : juce::Point<int>();
			if (const auto* kids = _json.getProperty("children", {}).getArray())
			{
				for (const auto& k : *kids)
					o->children.push_back(parseObject(k, o.get()));
			}
			return o;
		}

		// Visits the parent before its children. A failed ASSERT or a return inside the callback
		// leaves only that one call, and the walk goes on with the next object.
		template<typename F> void forEach(const SkinObject& _o, F&& _f)
		{
			_f(_o);
			for (const auto& c : _o.children)
				forEach(*c, _f);
		}

		// Relative luminance as WCAG defines it, from 0 for black to 1 for white: each sRGB
		// channel is made linear first, then the three are weighted and summed.
		double luminance(const juce::Colour _c)
		{
			auto channel = [](const uint8_t _v)
			{
				const double c = _v / 255.0;
				return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
			};
			return 0.2126 * channel(_c.getRed()) + 0.7152 * channel(_c.getGreen()) + 0.0722 * channel(_c.getBlue());
		}

		juce::Colour parseColour(const std::string& _text)
		{
			juce::Colour c;
			genericUI::UiObjectStyle::parseColor(c, _text);
			return c;
		}

		// One editor and one parsed document serve the whole suite, since both are built once in
		// SetUpTestSuite. A test that changes the editor, for instance by switching pages, has to
		// put it back for the tests after it.
		class BuiltinSkin : public ::testing::Test
		{
		protected:
			static void SetUpTestSuite()
			{
				// JUCE has to be initialised before the first component exists, and the interface
				// needs its files and parameters before create() asks for them.
				s_gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
				s_iface = std::make_unique<FakeEditorInterface>();
				addBuiltinFiles(*s_iface);
				addParameters(*s_iface);
				s_editor = std::make_unique<genericUI::Editor>(*s_iface);
				s_editor->create(g_skinFile);

				// The same document is also parsed on its own, so that the layout tests can check
				// the written coordinates and properties without going through the editor's
				// components.
				const auto json = test::readBuiltFile(g_skinFile);
				s_document = juce::JSON::parse(juce::String::fromUTF8(json.data(), static_cast<int>(json.size())));
				s_root = parseObject(s_document, nullptr);
			}

			static void TearDownTestSuite()
			{
				// Takes things down in the reverse order of their use: the editor goes before the
				// interface it was built on, and the JUCE initialiser goes last, when no component
				// is left.
				s_root.reset();
				s_document = juce::var();
				s_editor.reset();
				s_iface.reset();
				s_gui.reset();
			}

			static genericUI::Editor& editor() { return *s_editor; }

			// Takes the name without its extension and decodes each file once, because the caption
			// test asks for the same panels again and again. A failed decode is cached as an
			// invalid image, so callers that need pixels have to check isValid().
			static juce::Image texture(const std::string& _name)
			{
				static std::map<std::string, juce::Image> cache;
				auto it = cache.find(_name);
				if (it == cache.end())
				{
					const auto bytes = test::readBuiltFile(_name + ".png");
					it = cache.emplace(_name, juce::ImageFileFormat::loadFrom(bytes.data(), bytes.size())).first;
				}
				return it->second;
			}

			static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> s_gui;
			static std::unique_ptr<FakeEditorInterface> s_iface;
			static std::unique_ptr<genericUI::Editor> s_editor;
			static juce::var s_document;
			static std::unique_ptr<SkinObject> s_root;
		};

		std::unique_ptr<juce::ScopedJuceInitialiser_GUI> BuiltinSkin::s_gui;
		std::unique_ptr<FakeEditorInterface> BuiltinSkin::s_iface;
		std::unique_ptr<genericUI::Editor> BuiltinSkin::s_editor;
		juce::var BuiltinSkin::s_document;
		std::unique_ptr<SkinObject> BuiltinSkin::s_root;

		// Entry i is the tab button that opens entry i of g_pages. The tests walk both arrays with
		// one index, so their order and length must stay equal.
		const char* const g_pageButtons[] = {"TabMain", "TabBrowser", "TabOsc", "TabFilter", "TabLfo", "TabMatrix", "TabArp", "TabFx1", "TabFx2", "TabCommon"};
		const char* const g_pages[] = {"page_1_easy_edit", "page_2_browser", "page_3_osc", "page_4_filter", "page_5_lfo", "page_6_matrix",
			"page_7_arp", "page_8_fx1", "page_9_fx2", "page_10_common"};
	}

	TEST_F(BuiltinSkin, LoadsWithItsSizeTabsConditionsAndLinks)
	{
		EXPECT_EQ(editor().getWidth(), 1280);
		EXPECT_EQ(editor().getHeight(), 800);
		EXPECT_FLOAT_EQ(editor().getScale(), 1.0f);
		// A lower bound only, so conditions can be added to the skin freely, while the number of
		// links below is exact and has to be changed together with the skin.
		EXPECT_GT(editor().getConditionCountRecursive(), 40u);
		EXPECT_EQ(editor().getControllerLinkCountRecursive(), 10u);
		// every image is fetched once
		for (int i = 0; i < getResourceCount(); ++i)
			EXPECT_LE(s_iface->fetchCount(getFileNames()[i]), 1) << getFileNames()[i];
		for (const char* t : {"pm_listbox", "pm_scrollbar", "pm_treeview", "pm_search", "pm_status_label", "pm_info_name", "pm_info_label", "pm_info_text"})
			EXPECT_NE(editor().getTemplate(t), nullptr) << t;
	}

	TEST_F(BuiltinSkin, NamedObjectsHaveTheirCountsAndClasses)
	{
		// isClass is a plain function pointer, so the lambdas below can't capture anything.
		struct Expected { const char* name; size_t count; bool (*isClass)(juce::Component*); };
		auto drawableButton = [](juce::Component* _c) { return dynamic_cast<genericUI::Button<juce::DrawableButton>*>(_c) != nullptr; };
		auto textButton = [](juce::Component* _c) { return dynamic_cast<juce::TextButton*>(_c) != nullptr; };
		auto slider = [](juce::Component* _c) { return dynamic_cast<juce::Slider*>(_c) != nullptr; };
		auto combo = [](juce::Component* _c) { return dynamic_cast<juce::ComboBox*>(_c) != nullptr; };
		auto labelClass = [](juce::Component* _c) { return dynamic_cast<juce::Label*>(_c) != nullptr; };
		// For names where only the count matters. The rows with count 0 state that no object has
		// that name; their inner loop then has nothing to check.
		auto any = [](juce::Component* _c) { return _c != nullptr; };
		const Expected table[] = {
			{"SelectPart", 16, drawableButton}, {"PresetName", 16, textButton}, {"PresetPrev", 16, drawableButton},
			{"PresetNext", 16, drawableButton}, {"PartVolume", 16, slider}, {"PartPan", 16, slider}, {"PartActive", 16, any},
			{"RomSelector", 1, combo}, {"PatchName", 1, labelClass}, {"PlayModeSingle", 1, drawableButton}, {"PlayModeMulti", 1, drawableButton},
			{"PresetLoad", 1, drawableButton}, {"PresetSave", 1, drawableButton}, {"Menu", 1, drawableButton},
			{"Lfo1LedOn", 1, any}, {"Lfo2LedOn", 1, any}, {"Lfo3LedOn", 1, any}, {"logo", 1, any}, {"logolight", 1, any},
			{"FocusedParameterName", 1, labelClass}, {"FocusedParameterValue", 1, labelClass}, {"FocusedParameterTooltip", 1, labelClass},
			{"MidiIn", 1, combo}, {"MidiOut", 1, combo}, {"DeviceModel", 1, labelClass}, {"ContainerPatchManager", 1, any},
			{"ArpUserGraphics", 1, any}, {"page_2_browser", 1, any}, {"Lfo1Link", 1, drawableButton}, {"LinkEnv", 1, drawableButton},
			{"VocoderLink", 1, drawableButton}, {"PlayModeToggle", 0, any}, {"page_presets", 0, any},
		};
		for (const auto& e : table)
		{
			// A wrong count ends the test at once, while a wrong class is reported for each
			// component and the loop carries on.
			const auto& found = editor().findComponents(e.name);
			ASSERT_EQ(found.size(), e.count) << e.name;
			for (auto* c : found)
				EXPECT_TRUE(e.isClass(c)) << e.name;
		}
		for (size_t i = 0; i < std::size(g_pages); ++i)
		{
			EXPECT_NE(editor().findComponent(g_pages[i], false), nullptr) << g_pages[i];
			EXPECT_NE(editor().findComponentT<juce::Button>(g_pageButtons[i], false), nullptr) << g_pageButtons[i];
		}
		// the part strip dims, it does not hide
		for (const char* n : {"SelectPart", "PresetPrev", "PresetNext", "PartVolume", "PartPan"})
		{
			// Checks the property on each of the 16 components of a name, not just on the first
			// part's.
			for (auto* c : editor().findComponents(n))
				EXPECT_TRUE(c->getProperties().contains("disabledAlpha")) << n;
		}
	}

	// Every public parameter that is not a placeholder has a control, and the control has its kind
	TEST_F(BuiltinSkin, EveryPublicParameterIsBoundWithAControlOfItsKind)
	{
		// none left out; a name here would need a reason
		const std::set<std::string> unbound{};
		size_t bound = 0;
		for (const auto& d : pluginLib::test::builtinDescriptions().getDescriptions())
		{
			// True when the name starts with "Step ". These parameters are checked even if they
			// aren't public.
			const bool step = d.name.rfind("Step ", 0) == 0;
			if ((!d.isPublic && !step) || isPlaceholder(d.name) || unbound.count(d.name))
				continue;
			const auto& controls = editor().findComponentsByParam(d.name);
			ASSERT_FALSE(controls.empty()) << d.name;
			// Counts parameters, not controls: one that is bound to three controls still adds 1.
			++bound;
			for (auto* c : controls)
			{
				// The order of the cases decides. Step bitfields need a button whatever their
				// flags say, and isBool is asked before isDiscrete, so a parameter with both flags
				// needs a button and not a combo box.
				if (step && d.name.find("Bitfield") != std::string::npos)
					EXPECT_NE(dynamic_cast<juce::Button*>(c), nullptr) << d.name;
				else if (d.isBool)
					EXPECT_NE(dynamic_cast<juce::Button*>(c), nullptr) << d.name;
				else if (d.isDiscrete)
					EXPECT_NE(dynamic_cast<juce::ComboBox*>(c), nullptr) << d.name;
				else
					EXPECT_NE(dynamic_cast<juce::Slider*>(c), nullptr) << d.name;
			}
		}
		// 537 in all. Without the fixed total, an empty description list or a skip condition that
		// catches too much would pass the loop unnoticed.
		EXPECT_EQ(bound, 441u + 96u);
	}

	TEST_F(BuiltinSkin, KnobsAndButtonsFitTheirTextures)
	{
		std::set<std::string> knobs;
		forEach(*s_root, [&](const SkinObject& _o)
		{
			const auto tex = _o.property("texture");
			// Only textures cut into tiles matter here; an object without a tile size, such as a
			// panel image, is left out.
			const auto tx = _o.property("tileSizeX"), ty = _o.property("tileSizeY");
			if (tex.empty() || tx.empty())
				return;
			const auto image = texture(tex);
			ASSERT_TRUE(image.isValid()) << tex;
			const int w = std::stoi(tx), h = std::stoi(ty);
			EXPECT_EQ(image.getWidth() % w, 0) << _o.name << " " << tex;
			EXPECT_EQ(image.getHeight() % h, 0) << _o.name << " " << tex;
			if (_o.type == "rotary")
			{
				// A knob texture is one column of 128 frames: a tile of 48 by 48 needs an image of
				// 48 by 6144. Of the object's bounds only the width must equal the tile's.
				knobs.insert(tex);
				EXPECT_EQ(image.getWidth(), w) << tex;
				EXPECT_EQ(image.getHeight() / h, 128) << tex;
				EXPECT_EQ(_o.bounds.getWidth(), w) << _o.name;
			}
			if (_o.type == "button")
			{
				EXPECT_EQ(image.getHeight() / h, 2) << tex;	// off, then on
				EXPECT_EQ(_o.bounds.getWidth(), w) << _o.name;
				EXPECT_EQ(_o.bounds.getHeight(), h) << _o.name;
			}
		});
		// Compares the whole set, so a fourth knob texture fails the test just as an unused one of
		// the three does.
		EXPECT_EQ(knobs, (std::set<std::string>{"knob_big", "knob_mid", "knob_small"}));
	}

	TEST_F(BuiltinSkin, ObjectsLieInsideTheirParents)
	{
		forEach(*s_root, [&](const SkinObject& _o)
		{
			// Skips the root, which has no parent, and the objects directly below it.
			if (!_o.parent || !_o.parent->parent)
				return;
			// Bounds are relative to the parent, so the parent's area starts at 0, 0 here. In a
			// parent 1008 wide, a child at x 1000 may be 8 wide but not 9.
			const juce::Rectangle<int> parentArea(_o.parent->bounds.getWidth(), _o.parent->bounds.getHeight());
			EXPECT_TRUE(parentArea.contains(_o.bounds)) << _o.name << " " << _o.type << " " << _o.bounds.toString() << " in " << _o.parent->name;
		});
	}

	// Siblings overlap only when one of them is switched by a condition, when both are pages of the
	// tab group, or as one of the listed pairs
	TEST_F(BuiltinSkin, SiblingsOverlapOnlyWhereMeant)
	{
		const std::set<std::pair<std::string, std::string>> pairs{{"logo", "logolight"}, {"SelectPart", "PartActive"}};
		const std::set<std::string> pages(std::begin(g_pages), std::end(g_pages));
		int overlaps = 0;
		forEach(*s_root, [&](const SkinObject& _o)
		{
			for (size_t i = 0; i < _o.children.size(); ++i)
			{
				// Starts at i + 1, so each pair is looked at once. That is why the listed pairs
				// are tried in both orders below.
				for (size_t j = i + 1; j < _o.children.size(); ++j)
				{
					const auto& a = *_o.children[i];
					const auto& b = *_o.children[j];
					// Rectangles that only share an edge don't intersect: one from x 0 to 10 and
					// one from x 10 to 20 may stand side by side.
					if (!a.bounds.intersects(b.bounds))
						continue;
					if (a.hasGroup("condition") || b.hasGroup("condition"))
						continue;
					if (pages.count(a.name) && pages.count(b.name))
						continue;
					if (pairs.count({a.name, b.name}) || pairs.count({b.name, a.name}))
						continue;
					++overlaps;
					ADD_FAILURE() << a.name << " " << a.type << " " << a.bounds.toString() << " overlaps " << b.name << " " << b.type << " " << b.bounds.toString();
				}
			}
		});
		EXPECT_EQ(overlaps, 0);
	}

	// Captions: at least 11 pixels high, the whole text in the label's lines, contrast of 4.5:1
	TEST_F(BuiltinSkin, CaptionsFitAndReadWell)
	{
		const auto& font = editor().getFont("Digital");
		int captions = 0;
		forEach(*s_root, [&](const SkinObject& _o)
		{
			const auto text = _o.property("text");
			// Labels without a text in the document have no caption to measure.
			if (_o.type != "label" || text.empty())
				return;
			++captions;
			const int height = std::stoi(_o.property("textHeight"));
			EXPECT_GE(height, 11) << text;
			const auto f = font.withHeight(static_cast<float>(height));
			const float width = static_cast<float>(_o.bounds.getWidth() - 10);
			const int lines = static_cast<int>(static_cast<float>(_o.bounds.getHeight() - 2) / f.getHeight());
			std::vector<juce::String> wrapped;
			// Wraps greedily: a word joins the current line while the line still fits the width,
			// otherwise it opens a new one. A single word wider than the label can't be wrapped
			// and fails by itself.
			for (const auto& word : juce::StringArray::fromTokens(juce::String(text), " ", ""))
			{
				EXPECT_LE(f.getStringWidthFloat(word), width) << text;
				if (!wrapped.empty() && f.getStringWidthFloat(wrapped.back() + " " + word) <= width)
					wrapped.back() += " " + word;
				else
					wrapped.push_back(word);
			}
			// At least one line is granted, even where the division gives 0: a label 12 high with
			// text 11 high has (12 - 2) / 11, which rounds down to 0.
			EXPECT_LE(static_cast<int>(wrapped.size()), std::max(1, lines)) << text << " in " << _o.bounds.toString();

			// the brightest pixel under the caption of the image it lies on
			const auto textColour = parseColour(_o.property("color"));
			// Starts at black, the lowest luminance, so that the search over the pixels below can
			// only raise it. A background colour of the label's own takes the place of that
			// search.
			double backgroundLuminance = 0;
			if (const auto bg = _o.property("backgroundColor"); !bg.empty())
			{
				backgroundLuminance = luminance(parseColour(bg));
			}
			else
			{
				const SkinObject* img = _o.parent;
				while (img && img->type != "image")
					img = img->parent;
				ASSERT_NE(img, nullptr) << text;
				const auto image = texture(img->property("texture"));
				// Moves the label into the image's pixels: a label at 270, 130 on an image at 256,
				// 112 covers the pixels from 14, 18 on. The intersection keeps the loops inside
				// the texture.
				const auto area = (_o.absolute() - img->absolute().getPosition()).getIntersection(image.getBounds());
				for (int y = area.getY(); y < area.getBottom(); ++y)
				{
					for (int x = area.getX(); x < area.getRight(); ++x)
						backgroundLuminance = std::max(backgroundLuminance, luminance(image.getPixelAt(x, y)));
				}
			}
			const double lt = luminance(textColour);
			// The WCAG contrast ratio, lighter over darker whichever of the two is the text: white
			// on black gives 1.05 / 0.05 = 21, equal colours give 1.
			const double contrast = (std::max(lt, backgroundLuminance) + 0.05) / (std::min(lt, backgroundLuminance) + 0.05);
			EXPECT_GE(contrast, 4.5) << text;
		});
		// Makes sure that the walk really found captions; with none, all the checks above would
		// pass.
		EXPECT_GT(captions, 500);
	}

	TEST_F(BuiltinSkin, EveryPageRendersAt100And150Percent)
	{
		std::filesystem::create_directories(QV_RESOURCE_TEST_OUTPUT_DIR);
		for (size_t i = 0; i < std::size(g_pages); ++i)
		{
			auto* button = editor().findComponentT<juce::Button>(g_pageButtons[i]);
			ASSERT_NE(button, nullptr);
			// Calling an empty std::function throws, so the handler is checked before the test
			// calls it in place of a mouse click.
			ASSERT_TRUE(button->onClick);
			button->onClick();
			// Exactly the clicked tab's page may be visible; the nine others must be hidden.
			for (size_t j = 0; j < std::size(g_pages); ++j)
				EXPECT_EQ(editor().findComponent(g_pages[j])->isVisible(), i == j) << g_pages[j];
			EXPECT_TRUE(button->getToggleState());

			for (const float scale : {1.0f, 1.5f})
			{
				const auto image = genericUI::test::render(editor(), scale);
				ASSERT_EQ(image.getWidth(), static_cast<int>(1280 * scale));
				ASSERT_EQ(image.getHeight(), static_cast<int>(800 * scale));
				const auto file = juce::File(QV_RESOURCE_TEST_OUTPUT_DIR).getChildFile(juce::String(g_pages[i]) + "_" + juce::String(juce::roundToInt(scale * 100)) + ".png");
				// FileOutputStream appends to an existing file, so a picture left from an earlier
				// run has to go first.
				file.deleteFile();
				juce::FileOutputStream out(file);
				ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));

				// the page's own panel shows: its first pixel is the page texture's
				const auto* page = editor().findComponent(g_pages[i]);
				const auto topLeft = page->getBoundsInParent().getPosition();
				// Adding 5 skips "page_", so "page_3_osc" leads to the texture "panel_3_osc". This
				// ties the page names to the panel file names.
				const auto expected = texture(std::string("panel_") + (g_pages[i] + 5)).getPixelAt(1, 1);
				// Aims at the centre of the texture's pixel 1, 1, hence 1.5 before scaling. For a
				// page at 256, 112 and 150 percent that is 386.25, 170.25, rounded to 386, 170.
				const auto got = image.getPixelAt(juce::roundToInt((static_cast<float>(topLeft.x) + 1.5f) * scale), juce::roundToInt((static_cast<float>(topLeft.y) + 1.5f) * scale));
				EXPECT_NEAR(got.getRed(), expected.getRed(), 24) << g_pages[i];
				EXPECT_NEAR(got.getGreen(), expected.getGreen(), 24) << g_pages[i];
			}
		}
		// Puts the shared editor back on the first page. The export test compares its picture with
		// that of a newly loaded editor, and another open page would make the two differ.
		editor().findComponentT<juce::Button>(g_pageButtons[0])->onClick();
	}

	// The skin exported as a user skin holds the same bytes and loads into the same picture
	TEST_F(BuiltinSkin, AReloadedExportIsTheSameSkin)
	{
		// createTempFile only picks an unused name; the folder itself is made on the next line.
		const auto folder = juce::File::createTempFile("skinExport");
		ASSERT_TRUE(folder.createDirectory());
		const auto base = folder.getFullPathName().toStdString() + "/";
		ASSERT_EQ(editor().exportToFolder(base), "");

		// Gets nothing but the exported files and the parameters, so the reloaded skin can't fall
		// back on the built-in table. It is declared before the editor that uses it and therefore
		// outlives it.
		FakeEditorInterface exported;
		addParameters(exported);
		int files = 0;
		for (const auto& entry : std::filesystem::directory_iterator(base + "Vosmir"))
		{
			juce::MemoryBlock bytes;
			ASSERT_TRUE(juce::File(entry.path().string()).loadFileAsData(bytes));
			const auto name = entry.path().filename().string();
			exported.addFile(name, bytes);
			uint32_t size = 0;
			const auto* original = s_iface->getResourceByFilename(name, size);
			ASSERT_NE(original, nullptr) << name;
			// Must stop the test on a mismatch: memcmp below reads size bytes from both buffers.
			ASSERT_EQ(size, bytes.getSize()) << name;
			EXPECT_EQ(std::memcmp(original, bytes.getData(), size), 0) << name;
			++files;
		}
		// 137 files, fewer than the table's 144 entries, because the export holds only what the
		// skin uses.
		EXPECT_EQ(files, 1 + 135 + 1);	// the document, the images it names, the font

		genericUI::Editor reloaded(exported);
		ASSERT_NO_THROW(reloaded.create(g_skinFile));
		const auto a = genericUI::test::render(editor());
		const auto b = genericUI::test::render(reloaded);
		ASSERT_EQ(a.getBounds(), b.getBounds());
		int differing = 0;
		// Samples every second pixel in both directions, a quarter of the picture: 640 by 400
		// comparisons at 1280 by 800.
		for (int y = 0; y < a.getHeight(); y += 2)
		{
			for (int x = 0; x < a.getWidth(); x += 2)
				differing += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
		}
		EXPECT_EQ(differing, 0);
		folder.deleteRecursively();
	}
}
