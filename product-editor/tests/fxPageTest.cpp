// The FX page over a description set that has "Delay/Reverb Mode"
#include "product-editor/fxPage.h"

#include "plugin/parameter.h"
#include "plugin/tests/support/descriptionFiles.h"
#include "plugin/tests/support/testProcessor.h"
#include "skin-ui/tests/support/fixtures.h"
#include "base/os.h"
#include "synth/tests/support/fakeDevice.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace
{
	using namespace genericUI::test;

	// Tests the FX page against a description file made for the purpose. The fixture writes that
	// file to the module folder and builds a processor that loads it by name; a test then loads a
	// skin and creates the page over the skin's editor and the processor's controller. The order
	// is fixed: the file has to exist before the processor is built, and it is removed after the
	// processor has gone.
	std::string containers()
	{
		return rootWith(R"({"name":"ContainerReverb","component":{"width":"10","height":"10"}},{"name":"ContainerDelay","component":{"width":"10","height":"10"}})");
	}

	class FxPageTest : public GuiTest
	{
	protected:
		// The flag decides whether the one described parameter is the mode or an unrelated one.
		// The value list "n", which the defaults refer to, holds the texts "0" to "127".
		void make(const bool _withMode)
		{
			pluginLib::test::DescriptionFile f;
			f.defaults = R"({"min": 0, "max": 127, "toText": "n", "isPublic": true, "isDiscrete": true, "isBool": false, "isBipolar": false, "page": 112, "index": 0, "class": ""})";
			f.parameters = _withMode ? R"({"name": "Delay/Reverb Mode", "index": 0})" : R"({"name": "Other", "index": 0})";
			std::string list;
			for (int i = 0; i < 128; ++i)
				list += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
			f.valueLists = "\"n\": [" + list + "]";
			// The temporary stream is closed at the end of this statement, so the file is complete
			// before the processor opens it.
			std::ofstream(m_path) << f.text();
			processor = std::make_unique<pluginLib::test::TestProcessor>([] { return new synthLib::test::FakeDevice(); }, true, m_name);
		}

		~FxPageTest() override
		{
			processor.reset();
			std::remove(m_path.c_str());
		}

		// The process id keeps test processes that run side by side from sharing a file. This
		// member has to stay above m_path, which is initialised from it.
		const std::string m_name = "qvFxPageDescriptions_" + std::to_string(getpid()) + ".json";
		const std::string m_path = synthLib::getModulePath(true) + m_name;
		std::unique_ptr<pluginLib::test::TestProcessor> processor;
	};

	TEST_F(FxPageTest, ModeValuesPickReverbOrDelay)
	{
		make(true);
		Skin skin(containers());
		ASSERT_EQ(skin.load(), "");
		auto* reverb = skin.editor->findComponent("ContainerReverb");
		auto* delay = skin.editor->findComponent("ContainerDelay");
		auto* mode = processor->getController().getParameter("Delay/Reverb Mode", 0);
		ASSERT_NE(mode, nullptr);

		genericVirusUI::FxPage page(*skin.editor, processor->getController());
		ASSERT_NE(page.getConditionReverb(), nullptr);
		struct Case { int value; bool reverb; bool delay; };
		// Values 2 to 4 show reverb, 0, 1, 5 and 26 show delay, and 27 shows neither.
		const Case cases[] = {{3, true, false}, {1, false, true}, {5, false, true}, {27, false, false}, {2, true, false}, {4, true, false}, {0, false, true}, {26, false, true}};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.value);
			auto& v = mode->getValueObject();
			v.setValue(c.value);
			// Sends the change synchronously; JUCE would otherwise deliver it later, after the
			// visibility checks.
			v.getValueSource().sendChangeMessage(true);
			EXPECT_EQ(reverb->isVisible(), c.reverb);
			EXPECT_EQ(delay->isVisible(), c.delay);
		}
	}

	TEST_F(FxPageTest, WithoutTheParameterNothingAndNoError)
	{
		make(false);
		Skin skin(rootWith(R"({"name":"X","component":{"width":"10","height":"10"}})"));
		ASSERT_EQ(skin.load(), "");
		genericVirusUI::FxPage page(*skin.editor, processor->getController());
		EXPECT_EQ(page.getConditionReverb(), nullptr);
		EXPECT_EQ(page.getConditionDelay(), nullptr);
	}

	// The delay container is missing here. With the mode parameter present the constructor throws,
	// while the test above needs neither container.
	TEST_F(FxPageTest, MissingContainersFailOnlyWhenTheParameterExists)
	{
		make(true);
		Skin skin(rootWith(R"({"name":"ContainerReverb","component":{"width":"10","height":"10"}})"));
		ASSERT_EQ(skin.load(), "");
		EXPECT_THROW(genericVirusUI::FxPage(*skin.editor, processor->getController()), std::runtime_error);
	}
}
