/*
 * Builds small skins from JSON fragments and checks the controls that come out of them: parameter
 * bindings, tooltips, mouse handling, hit areas, template colours, fonts and the hook through
 * which a product supplies its own controls. Most tests go through the fixture's load(), which
 * registers the files and parameters a fragment may name and expects loading to report no error.
 * They then look the controls up by name in the skin's editor. The mouse test needs no skin and
 * drives a button directly, and the hook test builds its own editor subclass.
 */
#include "support/fixtures.h"

#include "skin-ui/button.h"
#include "skin-ui/skinInput.h"
#include "skin-ui/slider.h"
#include "skin-ui/textStyles.h"
#include "skin-ui/uiObject.h"

#include <climits>

namespace genericUI::test
{
	namespace
	{
		// Has no leading comma, so whoever appends this group to another has to write one first.
		const std::string g_strip = R"("spritesheet":{"texture":"strip","tileSizeX":"10","tileSizeY":"10"})";

		// _bounds lands inside the type group, _extra after its closing brace as sibling groups. A
		// non-empty _extra therefore has to begin with a comma: object("A", "label", b,
		// R"(,"t":{})") gives {"name":"A","label":{...},"t":{}}.
		std::string object(const std::string& _name, const std::string& _type, const std::string& _bounds, const std::string& _extra = {})
		{
			return str(R"({"name":")", _name, R"(",")", _type, R"(":{)", _bounds, "}", _extra, "}");
		}

		class Controls : public GuiTest
		{
		protected:
			// Files and parameters are registered before loading because the skin looks them up
			// while it loads; a test that names none of them is not affected. The indices 7, 8 and
			// 9 are what the binding test expects back.
			std::unique_ptr<Skin> load(const std::string& _children, const std::string& _rootExtra = {})
			{
				auto skin = std::make_unique<Skin>(rootWith(_children, _rootExtra));
				skin->iface.addFile("strip.png", toPng(makeButtonStrip(10, 10, 4, false)));
				skin->iface.addFile("font.ttf", testFontBytes());
				skin->iface.addParameter("Cutoff", 7);
				skin->iface.addParameter("Mode", 8);
				skin->iface.addParameter("Sync", 9);
				const auto error = skin->load();
				// EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value
				// and so do not compile in a function that returns one.
				EXPECT_EQ(error, "");
				return skin;
			}
		};
	}

	TEST_F(Controls, BoundControlsGetOneBindingOfTheirKindWithProperties)
	{
		const std::string b = R"("x":"1","y":"2","width":"10","height":"10")";
		// The binding sits once in a group called "parameterAttachment" and otherwise in one
		// called "p": the key inside the group counts, not the group's name.
		auto skin = load(str(
			object("Knob", "rotary", b, R"(,"parameterAttachment":{"parameter":"Cutoff"},)" + g_strip), ",",
			object("Box", "combobox", b, R"(,"p":{"parameter":"Mode"})"), ",",
			object("Btn", "button", b, R"(,"p":{"parameter":"Sync","value":"3"},)" + g_strip), ",",
			object("BtnNone", "button", b, R"(,"p":{"parameter":"Sync","value":"-1","valueOff":"0"})"), ",",
			object("Text", "textbutton", b, R"(,"p":{"parameter":"Sync"})"), ",",
			object("Link", "hyperlinkbutton", b, R"(,"p":{"parameter":"Sync"})"), ",",
			object("Unbound", "rotary", b)));

		const auto& bindings = skin->iface.bindings();
		// Seven controls give four bindings: Text and Link name a parameter but are of kinds that
		// are not bound, and Unbound names none. The ASSERT also guards the loop below, which
		// reads bindings by index.
		ASSERT_EQ(bindings.size(), 4u);

		using K = FakeEditorInterface::BindKind;
		// The order is that of the children in the JSON, so moving an object there means moving
		// its row here.
		const std::vector<std::tuple<K, std::string, int>> expected{{K::Slider, "Knob", 7}, {K::ComboBox, "Box", 8}, {K::Button, "Btn", 9}, {K::Button, "BtnNone", 9}};
		for (size_t i = 0; i < expected.size(); ++i)
		{
			const auto& [kind, name, index] = expected[i];
			EXPECT_EQ(bindings[i].kind, kind) << name;
			EXPECT_EQ(bindings[i].control, skin->editor->findComponent(name)) << name;
			EXPECT_EQ(bindings[i].index, index) << name;
			// The property "parameter" holds the index that the name was resolved to; the name
			// itself is kept under "parametername".
			EXPECT_EQ(static_cast<int>(bindings[i].properties["parameter"]), index) << name;
		}

		EXPECT_EQ(bindings[0].properties["parametername"].toString(), "Cutoff");
		EXPECT_EQ(static_cast<int>(bindings[2].properties["parametervalue"]), 3);
		// A value is stored as a property just when it was given and is not -1: Btn has no
		// "valueOff", and the "value" of BtnNone is -1, so neither property exists. The 0 of
		// "valueOff" is a real value and must be kept.
		EXPECT_FALSE(bindings[2].properties.contains("parametervalueoff"));
		EXPECT_FALSE(bindings[3].properties.contains("parametervalue"));
		EXPECT_EQ(static_cast<int>(bindings[3].properties["parametervalueoff"]), 0);

		EXPECT_EQ(skin->editor->findComponentsByParam("Sync").size(), 2u) << "text and hyperlink buttons are never bound";
		EXPECT_FALSE(skin->editor->findComponent("Text")->getProperties().contains("parameter"));
		EXPECT_FALSE(skin->editor->findComponent("Unbound")->getProperties().contains("parametername"));

		// The binding group and the texture group combine as one
		auto* knob = skin->editor->findComponentT<juce::Slider>("Knob");
		ASSERT_NE(knob, nullptr);
		// Unqualified, Slider is the skin's own class here and not juce::Slider; a plain JUCE
		// slider would lose the wheel stepping.
		EXPECT_NE(dynamic_cast<Slider*>(knob), nullptr);
		EXPECT_EQ(knob->getBounds(), juce::Rectangle<int>(1, 2, 10, 10));
		EXPECT_EQ(knob->getTextBoxPosition(), juce::Slider::NoTextBox);
		EXPECT_EQ(knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
		// Compares pointers: the style has to refer to the editor's drawable for "strip", not to a
		// second copy of the image. The cast to a reference throws if the control has some other
		// look and feel, which fails the test.
		EXPECT_EQ(dynamic_cast<UiObjectStyle&>(knob->getLookAndFeel()).getTexture(), skin->editor->getImageDrawable("strip"));
	}

	TEST_F(Controls, TooltipsAndComponentProperties)
	{
		const std::string b = R"("width":"10","height":"10")";
		auto skin = load(str(
			object("L", "label", b, R"(,"t":{"tooltip":"Level"},"componentProperties":{"displayTime":"200","disabledAlpha":"0.5"})"), ",",
			object("C", "component", b, R"(,"t":{"tooltip":"none"})")));

		auto* label = skin->editor->findComponentT<juce::Label>("L");
		ASSERT_NE(label, nullptr);
		EXPECT_EQ(label->getTooltip(), "Level");
		EXPECT_EQ(label->getProperties()["displayTime"].toString(), "200");
		EXPECT_EQ(label->getProperties()["disabledAlpha"].toString(), "0.5");
		// A plain component cannot carry a tooltip, so giving it one has to be ignored without
		// failing the load.
		EXPECT_EQ(dynamic_cast<juce::SettableTooltipClient*>(skin->editor->findComponent("C")), nullptr);
	}

	// The handlers are called directly with made-up events, so no window or message loop takes
	// part.
	TEST_F(Controls, RightButtonNeitherPressesNorDrags)
	{
		Button<juce::TextButton> button;
		button.setBounds(0, 0, 50, 20);
		// A JUCE button goes into its down state only while it is visible, so without this the
		// left press would not register either.
		button.setVisible(true);

		const auto right = juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier);
		const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);

		button.mouseDown(mouseEvent(button, {5, 5}, right));
		EXPECT_FALSE(button.isDown());

		int clicks = 0;
		button.onClick = [&] { ++clicks; };
		// Counts a full click with the left button, press and release over the same point, to show
		// that the refusal above depends on the button used.
		button.mouseDown(mouseEvent(button, {5, 5}, left));
		EXPECT_TRUE(button.isDown());
		button.mouseUp(mouseEvent(button, {5, 5}, left));
		EXPECT_EQ(clicks, 1);

		int seen = 0;
		// The callback is told of a right press even though that press does not put the button
		// down.
		button.setOnDown([&](const juce::MouseEvent& _e) { ++seen; return _e.mods.isRightButtonDown(); });
		button.mouseDown(mouseEvent(button, {5, 5}, right));
		EXPECT_EQ(seen, 1);
		EXPECT_FALSE(button.isDown());
		button.setAllowRightClick(true);
		// The callback is removed so that the new setting alone decides what the right press does.
		button.setOnDown({});
		button.mouseDown(mouseEvent(button, {5, 5}, right));
		EXPECT_TRUE(button.isDown());
	}

	TEST_F(Controls, HitAreaFromHitOffsets)
	{
		// The offsets go into the skin; width is the button width expected after loading, firstX
		// and lastX are the outermost columns that still hit.
		struct Case { int offsetL, offsetR; int width; int firstX, lastX; };
		// A negative right offset moves the hit edge inwards and keeps the width: 100 - 20 = 80. A
		// positive one widens the button itself: 100 + 15 = 115. The left offset of 10 moves the
		// first column to 10 and leaves the width alone.
		for (const auto& c : {Case{10, -20, 100, 10, 80}, Case{10, 15, 115, 10, 115}, Case{0, 0, 100, 0, 100}})
		{
			auto skin = load(object("B", "button", R"("width":"100","height":"40")",
			                        str(R"(,"h":{"hitOffsetL":")", std::to_string(c.offsetL), R"(","hitOffsetR":")", std::to_string(c.offsetR), R"("})")));
			auto* button = skin->editor->findComponent("B");
			ASSERT_NE(button, nullptr);
			EXPECT_EQ(button->getWidth(), c.width);
			int first = -1, last = -1;
			// Scans from one column left of the button up to x = width. That last column lies just
			// past the component's own pixels but still hits unless the right offset pulls the
			// edge in. The row 20 is the middle of the 40 px height.
			for (int x = -1; x <= button->getWidth(); ++x)
			{
				if (button->hitTest(x, 20))
				{
					if (first < 0)
						first = x;
					last = x;
				}
			}
			EXPECT_EQ(first, c.firstX) << c.offsetR;
			EXPECT_EQ(last, c.lastX) << c.offsetR;
		}

		// Offsets at the int range neither overflow nor grow the button past JUCE's limits
		auto skin = load(object("B", "button", R"("x":"2147483647","width":"100","height":"40")", R"(,"h":{"hitOffsetR":"99999999999","hitOffsetB":"-99999999999"})"));
		auto* button = skin->editor->findComponent("B");
		EXPECT_FALSE(button->hitTest(0, 0));
		EXPECT_EQ(button->getX(), skinInput::g_maxGeometry) << "positions stay far from the int range";
		// 100 plus the huge right offset is held at 65536, the same bound as for the position.
		EXPECT_EQ(button->getWidth(), skinInput::g_maxGeometry);
		// The bottom offset is stored with its sign turned. Held to the int range first it would
		// be INT_MIN, whose negation has no int, so the result has to stop at INT_MAX.
		EXPECT_EQ(dynamic_cast<Button<juce::DrawableButton>*>(button)->getHitAreaBottom(), INT_MAX);
	}

	TEST_F(Controls, ComboBoxKeepsTheDefaultTextPlacement)
	{
		auto skin = load(object("Box", "combobox", R"("width":"120","height":"24")"));
		auto* box = skin->editor->findComponentT<juce::ComboBox>("Box");
		ASSERT_NE(box, nullptr);
		// Called by hand so that the box lays out its label now.
		box->resized();
		// The box gives no access to its text label, so it is searched among the children by type.
		juce::Label* label = nullptr;
		for (auto* c : box->getChildren())
			if (auto* l = dynamic_cast<juce::Label*>(c))
				label = l;
		ASSERT_NE(label, nullptr);
		// JUCE's own placement: inset by 1, 30 narrower than the box for the arrow and 2 lower in
		// height, so 120 x 24 gives 90 x 22.
		EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(1, 1, 90, 22));
	}

	TEST_F(Controls, TemplatesStyleControlsOfOtherViews)
	{
		// One fragment serves all component types below: each picks the keys it knows and leaves
		// the others.
		const std::string colours = R"("color":"112233","backgroundColor":"445566","outlineColor":"778899","linesColor":"AABBCC","selectedItemBackgroundColor":"DDEEFF","text":"search")";
		auto skin = load(object("A", "component", R"("width":"5","height":"5")"),
		                 str(R"(,"templates":[{"name":"tpl","s":{"x":"3","y":"4","width":"30","height":"20",)", colours, R"(}},{"name":"nosize","s":{"color":"FF0000"}}])"));

		const auto tpl = skin->editor->getTemplate("tpl");
		ASSERT_NE(tpl, nullptr);
		// An unknown template name gives nullptr and does not throw, so callers have to test the
		// result.
		EXPECT_EQ(skin->editor->getTemplate("none"), nullptr);

		juce::Label a, b;
		// Applying the template to a second label has to reuse the style made for the first; both
		// labels then point to the same object as their look and feel.
		tpl->apply(*skin->editor, a);
		auto* style = tpl->getStyle();
		tpl->apply(*skin->editor, b);
		EXPECT_EQ(tpl->getStyle(), style) << "one style per template";
		EXPECT_EQ(&a.getLookAndFeel(), style);
		EXPECT_EQ(&b.getLookAndFeel(), style);
		EXPECT_EQ(a.getBounds(), juce::Rectangle<int>(3, 4, 30, 20));
		EXPECT_EQ(a.getText(), "search");

		// fromString() reads eight digits as ARGB. The skin's six digits have no alpha, and
		// without the "FF" the expected colour would be fully transparent.
		const auto c = [](const char* _hex) { return juce::Colour::fromString(juce::String("FF") + _hex); };

		juce::ScrollBar bar(true);
		skin->editor->getTemplate("tpl")->apply(*skin->editor, bar);	// the template already has a label style
		juce::TreeView tree;
		juce::ListBox list;
		juce::TextEditor editor;
		// A template keeps the style of its first use, so each component type gets a template of
		// its own from the same JSON.
		UiObject scrollTpl(juce::JSON::parse(str("{\"name\":\"x\",\"s\":{", colours, "}}")), true);
		UiObject treeTpl(juce::JSON::parse(str("{\"name\":\"x\",\"s\":{", colours, "}}")), true);
		UiObject listTpl(juce::JSON::parse(str("{\"name\":\"x\",\"s\":{", colours, "}}")), true);
		UiObject editorTpl(juce::JSON::parse(str("{\"name\":\"x\",\"s\":{", colours, "}}")), true);
		juce::ScrollBar bar2(false);
		scrollTpl.apply(*skin->editor, bar2);
		treeTpl.apply(*skin->editor, tree);
		listTpl.apply(*skin->editor, list);
		editorTpl.apply(*skin->editor, editor);

		EXPECT_EQ(bar2.findColour(juce::ScrollBar::backgroundColourId), c("445566"));
		// "color" feeds both the thumb and the track, as a scroll bar has no text to colour.
		EXPECT_EQ(bar2.findColour(juce::ScrollBar::thumbColourId), c("112233"));
		EXPECT_EQ(bar2.findColour(juce::ScrollBar::trackColourId), c("112233"));
		EXPECT_EQ(tree.findColour(juce::TreeView::backgroundColourId), c("445566"));
		EXPECT_EQ(tree.findColour(juce::TreeView::linesColourId), c("AABBCC"));
		EXPECT_EQ(tree.findColour(juce::TreeView::selectedItemBackgroundColourId), c("DDEEFF"));
		EXPECT_EQ(list.findColour(juce::ListBox::backgroundColourId), c("445566"));
		EXPECT_EQ(list.findColour(juce::ListBox::outlineColourId), c("778899"));
		EXPECT_EQ(list.findColour(juce::ListBox::textColourId), c("112233"));
		EXPECT_EQ(editor.findColour(juce::TextEditor::backgroundColourId), c("445566"));
		EXPECT_EQ(editor.findColour(juce::TextEditor::outlineColourId), c("778899"));
		EXPECT_EQ(editor.findColour(juce::TextEditor::focusedOutlineColourId), c("778899"));
		EXPECT_EQ(editor.findColour(juce::TextEditor::textColourId), c("112233"));
		EXPECT_EQ(editor.findColour(juce::TextEditor::highlightedTextColourId), c("112233"));
		EXPECT_EQ(editor.getTextToShowWhenEmpty(), "search");

		// A template without size leaves the bounds alone
		juce::Label placed;
		// Bounds unlike any default, so that a template overwriting them would show.
		placed.setBounds(7, 8, 9, 10);
		skin->editor->getTemplate("nosize")->apply(*skin->editor, placed);
		EXPECT_EQ(placed.getBounds(), juce::Rectangle<int>(7, 8, 9, 10));
		EXPECT_EQ(placed.findColour(juce::Label::textColourId), juce::Colours::red);
	}

	TEST_F(Controls, FontRules)
	{
		auto skin = load(str(
			object("Plain", "textbutton", R"("width":"40","height":"20")"), ",",
			object("Styled", "textbutton", R"("width":"40","height":"40")", R"(,"f":{"fontFile":"font","textHeight":"11"})"), ",",
			object("Bold", "textbutton", R"("width":"40","height":"40")", R"(,"f":{"textHeight":"9","bold":"1","italic":"2"})"), ",",
			object("Lbl", "label", R"("width":"40","height":"20")"), ",",
			object("Knob", "rotary", R"("width":"40","height":"20")")));

		auto* plain = skin->editor->findComponentT<juce::TextButton>("Plain");
		auto& plainStyle = dynamic_cast<TextButtonStyle&>(plain->getLookAndFeel());
		// JUCE's rule is 0.6 of the button height, at most 16: a height of 20 gives 12, while 40
		// would give 24 and is held at 16.
		EXPECT_FLOAT_EQ(plainStyle.getTextButtonFont(*plain, 20).getHeight(), 12.0f);
		EXPECT_FLOAT_EQ(plainStyle.getTextButtonFont(*plain, 40).getHeight(), 16.0f);

		auto* styled = skin->editor->findComponentT<juce::TextButton>("Styled");
		auto& styledStyle = dynamic_cast<TextButtonStyle&>(styled->getLookAndFeel());
		const auto font = styledStyle.getTextButtonFont(*styled, 40);
		EXPECT_FLOAT_EQ(font.getHeight(), 11.0f);
		EXPECT_FALSE(font.isBold());
		// The same typeface pointer shows that the style uses the font the editor loaded from the
		// file and did not fall back to a system font of that height.
		EXPECT_EQ(font.getTypefacePtr(), skin->editor->getFont("font").getTypefacePtr());

		auto* bold = skin->editor->findComponentT<juce::TextButton>("Bold");
		const auto boldFont = dynamic_cast<TextButtonStyle&>(bold->getLookAndFeel()).getTextButtonFont(*bold, 40);
		EXPECT_FLOAT_EQ(boldFont.getHeight(), 9.0f);
		EXPECT_TRUE(boldFont.isBold());
		// "italic" is "2" in the skin: a number other than 1 switches the flag on as well.
		EXPECT_TRUE(boldFont.isItalic());

		auto& knobStyle = dynamic_cast<UiObjectStyle&>(skin->editor->findComponent("Knob")->getLookAndFeel());
		// Popup menus opened from a knob use 34, twice JUCE's usual 17, while labels and text
		// editors stay at 17.
		EXPECT_FLOAT_EQ(knobStyle.getPopupMenuFont().getHeight(), 34.0f);
		auto& labelStyle = dynamic_cast<UiObjectStyle&>(skin->editor->findComponent("Lbl")->getLookAndFeel());
		EXPECT_FLOAT_EQ(labelStyle.getPopupMenuFont().getHeight(), 17.0f);
		TextEditorStyle editorStyle(*skin->editor);
		EXPECT_FLOAT_EQ(editorStyle.getPopupMenuFont().getHeight(), 17.0f);

		juce::ComboBox box;
		box.setSize(100, 10);
		juce::Label boxLabel;
		EXPECT_EQ(knobStyle.getOptionsForComboBoxPopupMenu(box, boxLabel).getStandardItemHeight(), 0);
		// A box height of 10 times 0.85 gives 8.5, below the cap of 16 that JUCE puts on this
		// font.
		EXPECT_FLOAT_EQ(knobStyle.getComboBoxFont(box).getHeight(), 8.5f);
	}

	// Uses an editor subclass, so the interface and the editor are set up here and not through
	// load().
	TEST_F(Controls, HooksPutProductControlsInPlace)
	{
		struct PartButton : Button<juce::TextButton> {};
		struct ProductEditor : Editor
		{
			using Editor::Editor;
			// The first argument is unnamed because its type alone selects the overload for text
			// buttons.
			juce::TextButton* createJuceComponent(juce::TextButton*, UiObject& _object) override
			{
				// nullptr means no replacement, and the editor then creates its standard control.
				return _object.getName() == "PartButton" ? new PartButton() : nullptr;
			}
		};

		FakeEditorInterface iface;
		iface.addFile("skin.json", rootWith(str(object("PartButton", "textbutton", R"("width":"10","height":"10","text":"1")"), ",", object("Other", "textbutton", R"("width":"10","height":"10")"))));
		ProductEditor editor(iface);
		ASSERT_EQ(errorOf([&] { editor.create("skin.json"); }), "");
		auto* part = dynamic_cast<PartButton*>(editor.findComponent("PartButton"));
		ASSERT_NE(part, nullptr);
		// The text from the skin has to reach a control made by the hook too, and the control has
		// to end up inside the editor.
		EXPECT_EQ(part->getButtonText(), "1");
		EXPECT_EQ(part->getParentComponent(), &editor);
		EXPECT_EQ(dynamic_cast<PartButton*>(editor.findComponent("Other")), nullptr);
	}
}
