/*
 * Builds a user interface from a JSON skin and keeps the tables through which its controls,
 * images, fonts and templates are found by name. create checks the document, loads the files it
 * names and then lets the UiObject tree make the controls; the register functions fill the tables
 * that the find and get functions read. exportToFolder gathers the file names from the same tree
 * again, so it needs the root and the document name that create left behind. Part changes, key
 * values and the recursive counts are passed on to the tree and have no effect, or give zero,
 * while there is no root.
 */
#include "editor.h"

#include "editorInterface.h"
#include "fontDecoder.h"
#include "imageDecoder.h"
#include "skinInput.h"
#include "tabGroup.h"
#include "uiObject.h"

#include "base/os.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace genericUI
{
	namespace
	{
		// Lets the list lookups return a reference on a miss too, without adding an empty entry to
		// the map.
		const std::vector<juce::Component*> g_noComponents;

		void checkFileName(const std::string& _name)
		{
			if (!skinInput::isPlainFileName(_name))
				throw std::runtime_error("Invalid file name " + _name);
		}

		// Drops the extension and everything up to the first underscore: "a_b_c.json" gives "b_c",
		// and "skin.json" gives "skin".
		std::string exportSubfolderName(const std::string& _jsonFilename)
		{
			auto stem = _jsonFilename.substr(0, _jsonFilename.find_last_of('.'));
			if (const auto pos = stem.find('_'); pos != std::string::npos)
				stem = stem.substr(pos + 1);
			return stem;
		}

		// Stream formatting keeps messages short: 8.0 prints as "8", where std::to_string would
		// print "8.000000".
		std::string toText(const double _v)
		{
			std::ostringstream ss;
			ss << _v;
			return ss.str();
		}

		// A scale that is not a positive number is taken as 1.0 by whoever reads it; one beyond
		// the bound, or a root that would be larger than a screen once scaled, is refused
		void checkScreenSize(const UiObject& _root)
		{
			const auto w = _root.getPropertyInt("width");
			const auto h = _root.getPropertyInt("height");
			const auto scale = _root.getPropertyFloat("scale", 1.0f);
			if (scale > Editor::MaxScale)
				throw std::runtime_error("Scale " + toText(scale) + " for object named " + _root.getName() + " is too large, it must not exceed " + toText(Editor::MaxScale));
			// NaN gets past the comparison above because it compares false, and counts as 1.0
			// here; positive infinity has already been refused.
			const double s = std::isfinite(scale) && scale > 0.0f ? scale : 1.0;
			// The product is formed in double, so a huge width cannot overflow an int. A side of
			// 2000 at scale 8 gives 16000 and passes; 2100 gives 16800 and is refused.
			if (static_cast<double>(std::max(w, h)) * s > Editor::MaxScaledSide)
				throw std::runtime_error("Size " + std::to_string(w) + "x" + std::to_string(h) + " at scale " + toText(s) + " for object named " + _root.getName() + " is too large, each side times the scale must not exceed " + std::to_string(Editor::MaxScaledSide));
		}
	}

	Editor::Editor(EditorInterface& _interface) : m_interface(_interface)
	{
	}

	// Defined here because the header only forward-declares UiObject, and destroying the
	// unique_ptr to it needs the complete type.
	Editor::~Editor() = default;

	const char* Editor::fetch(const std::string& _file, uint32_t& _size) const
	{
		// Cleared first, so the caller reads zero if the interface leaves the size untouched.
		_size = 0;
		return m_interface.getResourceByFilename(_file, _size);
	}

	// Runs in a fixed order: check and parse the document, load images and fonts, create the
	// objects, then connect what refers to them. Members are filled along the way, so an exception
	// leaves the editor partly built.
	void Editor::create(const std::string& _jsonFilename)
	{
		checkFileName(_jsonFilename);

		uint32_t size = 0;
		const char* data = fetch(_jsonFilename, size);
		if (!data)
			throw std::runtime_error("Failed to find file named " + _jsonFilename);

		// The reader and the tree recurse once per level: a deep document would end the stack
		if (size > static_cast<uint32_t>(std::numeric_limits<int>::max()) || skinInput::jsonNestingDepth(data, size) > skinInput::g_maxJsonDepth)
			throw std::runtime_error("Failed to load json");

		juce::var json;
		// The cast to int keeps the value, since larger sizes were refused above.
		if (juce::JSON::parse(juce::String::fromUTF8(data, static_cast<int>(size)), json).failed())
			throw std::runtime_error("Failed to load json");

		m_jsonFilename = _jsonFilename;
		m_rootObject = std::make_unique<UiObject>(json, false);

		// Sets remove duplicates, so a texture or font used by many objects is loaded once.
		std::set<std::string> textures, fontFiles;
		m_rootObject->collectVariants(textures, "texture");
		m_rootObject->collectVariants(fontFiles, "fontFile");

		// Names become file paths: check all of them before the first file is fetched
		for (const auto& name : textures)
			checkFileName(name);
		for (const auto& name : fontFiles)
			checkFileName(name);

		loadImages(textures);
		loadFonts(fontFiles);

		// The root's size is checked before any child object is created, so an oversized skin
		// fails before its controls are built.
		m_rootObject->applyBounds(*this, *this);
		checkScreenSize(*m_rootObject);
		m_rootObject->createChildObjects(*this, *this);

		// These steps follow the creation of the children because a controller link looks up its
		// sliders by name, and that lookup throws when one is missing.
		m_rootObject->createTabGroups(*this);
		m_rootObject->createControllerLinks(*this);
		m_rootObject->registerTemplates(*this);

		m_scale = m_rootObject->getPropertyFloat("scale", 1.0f);
	}

	void Editor::loadImages(const std::set<std::string>& _textures)
	{
		for (const auto& name : _textures)
		{
			const auto file = name + ".png";
			uint32_t size = 0;
			const char* data = fetch(file, size);
			if (!data)
				throw std::runtime_error("Failed to find image named " + file);

			auto drawable = decodeImage(data, size);
			if (!drawable)
				throw std::runtime_error("Failed to decode image named " + file);

			// The key is the bare name without ".png", as the skin writes it and as
			// getImageDrawable looks it up. The editor owns the drawable from here on.
			m_drawables[name] = std::move(drawable);
		}
	}

	void Editor::loadFonts(const std::set<std::string>& _fontFiles)
	{
		for (const auto& name : _fontFiles)
		{
			const auto file = name + ".ttf";
			uint32_t size = 0;
			const char* data = fetch(file, size);
			if (!data)
				throw std::runtime_error("Failed to find font named " + file);

			const auto typeface = decodeFont(data, size);
			if (!typeface)
				throw std::runtime_error("Failed to decode font named " + file);

			m_fonts.insert_or_assign(name, juce::Font(typeface));
		}
	}

	// Problems are reported in two ways. A file that cannot be fetched, or a bad subfolder name,
	// throws and ends the export, leaving the files already written; a file that cannot be written
	// adds a line to the result and the loop goes on.
	std::string Editor::exportToFolder(const std::string& _folder) const
	{
		if (!m_rootObject)
			return "Nothing to export";

		synthLib::createDirectory(_folder);

		const auto subfolderName = exportSubfolderName(m_jsonFilename);
		// ".." would write beside the chosen folder; "" and "." stay inside it
		if (subfolderName == "..")
			throw std::runtime_error("Invalid file name " + subfolderName);

		const auto subfolder = _folder + subfolderName + "/";
		synthLib::createDirectory(subfolder);

		std::set<std::string> textures, fontFiles;
		m_rootObject->collectVariants(textures, "texture");
		m_rootObject->collectVariants(fontFiles, "fontFile");

		// The document goes first, followed by the images and fonts with the same extensions that
		// loadImages and loadFonts add.
		std::vector<std::string> files{m_jsonFilename};
		for (const auto& t : textures)
			files.push_back(t + ".png");
		for (const auto& f : fontFiles)
			files.push_back(f + ".ttf");

		std::string result;

		for (const auto& file : files)
		{
			uint32_t size = 0;
			const char* data = fetch(file, size);
			if (!data)
				throw std::runtime_error("Failed to find file named " + file);

			if (!synthLib::writeBinaryFile(subfolder + file, reinterpret_cast<const uint8_t*>(data), size))
				result += "Failed to create file " + subfolder + file + "\n";
		}

		return result;
	}

	// A duplicate throws even when _mustExist is false, because that flag only covers the case of
	// nothing found. _what is part of the message and also chooses its last word, so "named " must
	// match the text passed by findComponent exactly.
	juce::Component* Editor::findUnique(const ComponentMap& _map, const std::string& _name, const bool _mustExist, const char* _what)
	{
		const auto it = _map.find(_name);
		const std::string what(_what);

		if (it != _map.end() && it->second.size() > 1)
			throw std::runtime_error("Failed to find unique component " + what + _name + ", found more than one object with that " + (what == "named " ? "name" : "parameter"));

		if (it == _map.end() || it->second.empty())
		{
			if (_mustExist)
				throw std::runtime_error("Failed to find component " + what + _name);
			return nullptr;
		}
		return it->second.front();
	}

	// Accepts any number of matches, including none, unlike findComponent, which throws on
	// duplicates.
	const std::vector<juce::Component*>& Editor::findComponents(const std::string& _name) const
	{
		const auto it = m_componentsByName.find(_name);
		return it == m_componentsByName.end() ? g_noComponents : it->second;
	}

	juce::Component* Editor::findComponent(const std::string& _name, const bool _mustExist) const
	{
		return findUnique(m_componentsByName, _name, _mustExist, "named ");
	}

	const std::vector<juce::Component*>& Editor::findComponentsByParam(const std::string& _name) const
	{
		const auto it = m_componentsByParameter.find(_name);
		return it == m_componentsByParameter.end() ? g_noComponents : it->second;
	}

	juce::Component* Editor::findComponentByParam(const std::string& _name, const bool _mustExist) const
	{
		return findUnique(m_componentsByParameter, _name, _mustExist, "with parameter ");
	}

	// The result still belongs to the editor and must not be deleted; callers that need a drawable
	// of their own use createImageDrawable.
	juce::Drawable* Editor::getImageDrawable(const std::string& _texture) const
	{
		const auto it = m_drawables.find(_texture);
		return it == m_drawables.end() ? nullptr : it->second.get();
	}

	std::unique_ptr<juce::Drawable> Editor::createImageDrawable(const std::string& _texture) const
	{
		const auto* drawable = getImageDrawable(_texture);
		return drawable ? drawable->createCopy() : nullptr;
	}

	// Throws for an unknown name because it returns a reference and has no null to give back,
	// unlike getImageDrawable.
	const juce::Font& Editor::getFont(const std::string& _fontFile) const
	{
		const auto it = m_fonts.find(_fontFile);
		if (it == m_fonts.end())
			throw std::runtime_error("Unable to find font named " + _fontFile);
		return it->second;
	}

	std::shared_ptr<UiObject> Editor::getTemplate(const std::string& _name) const
	{
		const auto it = m_templates.find(_name);
		return it == m_templates.end() ? nullptr : it->second;
	}

	void Editor::registerComponent(const std::string& _name, juce::Component* _component)
	{
		// Names may repeat: components are kept in the order of registration, and a duplicate
		// matters only once a unique lookup asks for that name.
		m_componentsByName[_name].push_back(_component);

		// The property is read once, here, so it has to be set before the component is registered;
		// a later change does not move it in the parameter table.
		const auto parameterName = _component->getProperties()["parametername"].toString().toStdString();
		if (!parameterName.empty())
			m_componentsByParameter[parameterName].push_back(_component);
	}

	void Editor::registerTabGroup(TabGroup* _group)
	{
		const auto& name = _group->getName();
		// emplace leaves an existing entry alone, so the first group stays registered when a
		// second one of that name throws. Only the pointer is stored, and the editor does not own
		// the group.
		if (!m_tabGroupsByName.emplace(name, _group).second)
			throw std::runtime_error("tab group " + name + " is already defined");
	}

	void Editor::registerTemplate(const std::shared_ptr<UiObject>& _template)
	{
		const auto& name = _template->getName();
		if (name.empty())
			throw std::runtime_error("Every template needs to have a name");
		// The table shares ownership, so a template stays alive as long as the editor lists it.
		if (!m_templates.emplace(name, _template).second)
			throw std::runtime_error("Template with name '" + name + "' exists more than once");
	}

	void Editor::setEnabled(juce::Component& _component, const bool _enable)
	{
		const auto& properties = _component.getProperties();
		if (properties.contains("disabledAlpha"))
		{
			// Enabling sets the opacity to 1.0, not to what the component had before. With a
			// disabledAlpha of 0.3, the control switches between 0.3 and 1.0.
			const float alpha = _enable ? 1.0f : static_cast<float>(static_cast<double>(properties["disabledAlpha"]));
			_component.setAlpha(alpha);
			_component.setEnabled(_enable);
		}
		else
		{
			// Only the visibility changes on this path; the component's own enabled flag is left
			// as it was.
			_component.setVisible(_enable);
		}
	}

	void Editor::setCurrentPart(const uint8_t _part)
	{
		if (m_rootObject)
			m_rootObject->setCurrentPart(*this, _part);
	}

	void Editor::updateKeyValueConditions(const std::string& _key, const std::string& _value) const
	{
		if (m_rootObject)
			m_rootObject->updateKeyValueConditions(_key, _value);
	}

	size_t Editor::getConditionCountRecursive() const
	{
		return m_rootObject ? m_rootObject->getConditionCountRecursive() : 0;
	}

	size_t Editor::getControllerLinkCountRecursive() const
	{
		return m_rootObject ? m_rootObject->getControllerLinkCountRecursive() : 0;
	}

	// The unnamed first pointer is never read; its type alone selects the overload, so callers may
	// pass a null pointer of the wanted class.
	juce::TextButton* Editor::createJuceComponent(juce::TextButton*, UiObject&) { return nullptr; }
	juce::DrawableButton* Editor::createJuceComponent(juce::DrawableButton*, UiObject&, const std::string&, juce::DrawableButton::ButtonStyle) { return nullptr; }
	juce::HyperlinkButton* Editor::createJuceComponent(juce::HyperlinkButton*, UiObject&) { return nullptr; }
	juce::Label* Editor::createJuceComponent(juce::Label*, UiObject&) { return nullptr; }
	juce::ComboBox* Editor::createJuceComponent(juce::ComboBox*, UiObject&) { return nullptr; }
	juce::Component* Editor::createJuceComponent(juce::Component*, UiObject&) { return nullptr; }
	juce::Slider* Editor::createJuceComponent(juce::Slider*, UiObject&) { return nullptr; }
}
