/*
 * Gives live tests a real controller, parameter binding and skin over a small set of parameters.
 * The description file is written when the descriptions member is constructed, the processor loads
 * it by name, and the binding is made on that processor's controller before the skin is loaded.
 * Teardown runs the other way, and the file is removed last.
 */
#include "editor/tests/support/liveFixture.h"

#include "plugin/tests/support/descriptionFiles.h"

#include "base/os.h"
#include "synth/tests/support/fakeDevice.h"

#include <cstdio>
#include <fstream>

#include <unistd.h>

namespace jucePluginEditorLib::test
{
	// The process id keeps test programs running side by side from sharing a file. m_path is built
	// from m_name, so m_name must stay declared first.
	LiveDescriptions::LiveDescriptions()
		: m_name("qvEditorLiveDescriptions_" + std::to_string(getpid()) + ".json")
		, m_path(synthLib::getModulePath(true) + m_name)
	{
		pluginLib::test::DescriptionFile f;
		f.defaults = R"({"min": 0, "max": 127, "toText": "n", "isPublic": true, "isDiscrete": false, "isBool": false, "isBipolar": false, "page": 112, "index": 0, "class": ""})";
		// "Sel" has a max of 2 because it picks among the three entries of "targets": 0 is no
		// target, 1 is "A" and 2 is "C".
		f.parameters = R"({"name": "A", "displayName": "Alpha", "index": 0}, {"name": "B", "displayName": "Beta", "index": 1}, {"name": "C", "displayName": "Gamma", "index": 2},
			{"name": "K", "displayName": "Knob", "index": 3, "softknobTargetSelect": "Sel", "softknobTargetList": "targets"}, {"name": "Sel", "index": 4, "max": 2, "toText": "l3"},
			{"name": "D", "displayName": "Delta", "index": 5, "max": 2, "toText": "w"})";
		std::string numbers;
		for (int i = 0; i < 128; ++i)
			numbers += (i ? ", \"" : "\"") + std::to_string(i) + "\"";
		f.valueLists = R"("targets": ["", "A", "C"], "w": ["abcde", "abc", "a text of fifty characters, far wider than a skin!"], "n": [)" + numbers + "]";
		f.regions = R"({"id": "r", "name": "R", "parameters": ["A", "B"]})";
		// The temporary stream closes at the end of this statement, so the text is on disk before
		// a processor reads it.
		std::ofstream(m_path) << f.text();
	}

	LiveDescriptions::~LiveDescriptions()
	{
		std::remove(m_path.c_str());
	}

	LiveFixture::LiveFixture(const std::string& _tooltipProperties, const std::string& _rootExtra, const std::string& _moreChildren)
	{
		processor = std::make_unique<pluginLib::test::TestProcessor>([] { return new synthLib::test::FakeDevice(); }, true, descriptions.fileName());
		binding = std::make_unique<pluginLib::ParameterBinding>(controller());
		reloadSkin(_tooltipProperties, _rootExtra, _moreChildren);
	}

	LiveFixture::~LiveFixture()
	{
		// the controls go with the skin: unbind them first
		if (binding)
			binding->clearBindings();
		// The binding was made on the processor's controller, so it goes before the processor.
		skin.reset();
		binding.reset();
		processor.reset();
	}

	std::string LiveFixture::skinJson(const std::string& _tooltipProperties, const std::string& _rootExtra, const std::string& _moreChildren)
	{
		using genericUI::test::str;
		// Starts with a comma because it follows the closed label object. _moreChildren likewise
		// has to bring its own leading comma, as "Box" ends without one.
		const std::string tooltipProps = _tooltipProperties.empty() ? std::string() : str(R"(,"componentProperties":{)", _tooltipProperties, "}");
		return genericUI::test::rootWith(str(
			R"({"name":"FocusedParameterName","label":{"x":"0","y":"0","width":"80","height":"20"}},)",
			R"({"name":"FocusedParameterValue","label":{"x":"0","y":"20","width":"80","height":"20"}},)",
			R"({"name":"FocusedParameterTooltip","label":{"x":"0","y":"260","width":"60","height":"20"})", tooltipProps, "},",
			R"({"name":"Knob","rotary":{"x":"100","y":"50","width":"40","height":"40"}},)",
			R"({"name":"Knob2","rotary":{"x":"200","y":"200","width":"40","height":"40"}},)",
			R"({"name":"Btn","textbutton":{"x":"300","y":"50","width":"40","height":"20"}},)",
			R"({"name":"Box","combobox":{"x":"300","y":"100","width":"60","height":"20"}})",
			_moreChildren), _rootExtra);
	}

	void LiveFixture::reloadSkin(const std::string& _tooltipProperties, const std::string& _rootExtra, const std::string& _moreChildren)
	{
		if (binding)
			binding->clearBindings();
		// The new skin is built before the old one is destroyed, so both exist for a moment.
		skin = std::make_unique<genericUI::test::Skin>(skinJson(_tooltipProperties, _rootExtra, _moreChildren));
		const auto error = skin->load();
		// ASSERT_EQ returns from the enclosing function, which must be void, so it could not stand
		// in the constructor. The caller carries on after a failure.
		ASSERT_EQ("", error);
	}
}
