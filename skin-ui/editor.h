#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace genericUI
{
	class EditorInterface;
	class TabGroup;
	class UiObject;

	// The root component of a user interface built from a skin: one JSON document naming PNG
	// images and TTF fonts. create() builds the tree of skin objects and their controls; afterwards
	// the rest of the plug-in finds its controls by the names of their skin objects.
	class Editor : public juce::Component, public juce::DragAndDropContainer
	{
	public:
		explicit Editor(EditorInterface& _interface);
		~Editor() override;

		Editor(const Editor&) = delete;
		Editor& operator=(const Editor&) = delete;

		// What a screen can show, and what an image of the window can hold: a skin's scale and
		// each side of its root times that scale
		static constexpr float MaxScale = 8.0f;
		static constexpr int MaxScaledSide = 16384;

		// Throws std::runtime_error on any failure; the caller throws the editor away then.
		void create(const std::string& _jsonFilename);

		// Writes the document, images and fonts into a subfolder of _folder (which ends with a
		// separator); empty on success, else one line per file that could not be created.
		std::string exportToFolder(const std::string& _folder) const;

		const std::vector<juce::Component*>& findComponents(const std::string& _name) const;
		juce::Component* findComponent(const std::string& _name, bool _mustExist = true) const;
		const std::vector<juce::Component*>& findComponentsByParam(const std::string& _name) const;
		juce::Component* findComponentByParam(const std::string& _name, bool _mustExist = true) const;

		template<typename T> T* findComponentT(const std::string& _name, bool _mustExist = true) const
		{
			return dynamic_cast<T*>(findComponent(_name, _mustExist));
		}

		// every object of that name that is a T, in the skin's order
		template<typename T> std::vector<T*> findComponentsT(const std::string& _name) const
		{
			std::vector<T*> result;
			for (auto* c : findComponents(_name))
			{
				if (auto* t = dynamic_cast<T*>(c))
					result.push_back(t);
			}
			return result;
		}

		juce::Drawable* getImageDrawable(const std::string& _texture) const;
		std::unique_ptr<juce::Drawable> createImageDrawable(const std::string& _texture) const;
		const juce::Font& getFont(const std::string& _fontFile) const;
		std::shared_ptr<UiObject> getTemplate(const std::string& _name) const;

		void registerComponent(const std::string& _name, juce::Component* _component);
		void registerTabGroup(TabGroup* _group);
		void registerTemplate(const std::shared_ptr<UiObject>& _template);

		EditorInterface& getInterface() const { return m_interface; }
		// The document's root object; null before create()
		const UiObject* getRootObject() const { return m_rootObject.get(); }
		bool hasTabGroups() const { return !m_tabGroupsByName.empty(); }
		float getScale() const { return m_scale; }
		const std::string& getJsonFilename() const { return m_jsonFilename; }

		// With the component property "disabledAlpha" a control dims and is disabled; without it
		// a disabled control is hidden.
		static void setEnabled(juce::Component& _component, bool _enable);

		void updateKeyValueConditions(const std::string& _key, const std::string& _value) const;

		size_t getConditionCountRecursive() const;
		size_t getControllerLinkCountRecursive() const;

		virtual void setCurrentPart(uint8_t _part);
		virtual void setPerInstanceConfig(const std::vector<uint8_t>& /*_data*/) {}
		virtual void getPerInstanceConfig(std::vector<uint8_t>& /*_data*/) {}

		// Hooks through which a product editor puts controls of its own classes in place for
		// particular skin objects; nullptr lets the skin system create its default control.
		virtual juce::TextButton* createJuceComponent(juce::TextButton*, UiObject& _object);
		virtual juce::DrawableButton* createJuceComponent(juce::DrawableButton*, UiObject& _object, const std::string& _name, juce::DrawableButton::ButtonStyle _buttonStyle);
		virtual juce::HyperlinkButton* createJuceComponent(juce::HyperlinkButton*, UiObject& _object);
		virtual juce::Label* createJuceComponent(juce::Label*, UiObject& _object);
		virtual juce::ComboBox* createJuceComponent(juce::ComboBox*, UiObject& _object);
		virtual juce::Component* createJuceComponent(juce::Component*, UiObject& _object);
		virtual juce::Slider* createJuceComponent(juce::Slider*, UiObject& _object);

	private:
		using ComponentMap = std::map<std::string, std::vector<juce::Component*>>;

		static juce::Component* findUnique(const ComponentMap& _map, const std::string& _name, bool _mustExist, const char* _what);

		void loadImages(const std::set<std::string>& _textures);
		void loadFonts(const std::set<std::string>& _fontFiles);
		const char* fetch(const std::string& _file, uint32_t& _size) const;

		EditorInterface& m_interface;
		std::string m_jsonFilename;
		std::map<std::string, std::unique_ptr<juce::Drawable>> m_drawables;
		std::map<std::string, juce::Font> m_fonts;
		std::unique_ptr<UiObject> m_rootObject;
		ComponentMap m_componentsByName;
		ComponentMap m_componentsByParameter;
		std::map<std::string, TabGroup*> m_tabGroupsByName;
		std::map<std::string, std::shared_ptr<UiObject>> m_templates;
		juce::TooltipWindow m_tooltipWindow;
		float m_scale = 1.0f;
	};
}
