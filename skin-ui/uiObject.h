/*
 * Models a skin document as a tree: a UiObject is built from a JSON value and owns its children,
 * the JUCE controls made for it, their style, an optional condition and its controller links. The
 * Editor is passed into the calls that need it and is not a member here. Controls are kept in
 * m_juceObjects, while style and condition sit behind pointers that start out null. Property
 * look-ups are const, whereas making controls or tab groups may change the object.
 */
#pragma once

#include "tabGroup.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace genericUI
{
	class Condition;
	class ControllerLink;
	class Editor;
	class UiObjectStyle;

	// One JSON object of a skin document: its name, property groups (named sets of key and text),
	// children, templates, and optionally a tab group, controller links and a condition. It
	// decides its control type from its groups, creates and keeps the control and its style.
	class UiObject
	{
	public:
		UiObject(const juce::var& _json, bool _isTemplate = false);
		// Has no inline body because the unique_ptr members point to types that are only
		// forward-declared above, and deleting them needs the complete types.
		~UiObject();

		// Deleting the copy operations also suppresses the implicit moves, so an object stays at
		// the address where it was built and containers have to hold it through pointers.
		UiObject(const UiObject&) = delete;
		UiObject& operator=(const UiObject&) = delete;

		juce::Component* createJuceObject(Editor& _editor);
		void createChildObjects(Editor& _editor, juce::Component& _parent);
		void applyBounds(Editor& _editor, juce::Component& _target);

		void createTabGroups(Editor& _editor);
		void createControllerLinks(Editor& _editor) const;
		void registerTemplates(Editor& _editor) const;

		std::string getProperty(const std::string& _key, const std::string& _default = {}) const;
		int getPropertyInt(const std::string& _key, int _default = 0) const;
		float getPropertyFloat(const std::string& _key, float _default = 0.0f) const;

		bool hasComponent(const std::string& _groupName) const;

		void collectVariants(std::set<std::string>& _dst, const std::string& _key) const;

		void setCurrentPart(Editor& _editor, uint8_t _part) const;
		void updateKeyValueConditions(const std::string& _key, const std::string& _value) const;

		size_t getConditionCountRecursive() const;
		size_t getControllerLinkCountRecursive() const;

		// Styling of controls of other views from a template, and the set-up of the skin's own
		// controls of these classes
		void apply(Editor& _editor, juce::Slider& _target);
		// The overload is picked at compile time from the static type of the argument, so a plain
		// juce::Component reference matches none of them.
		void apply(Editor& _editor, juce::ComboBox& _target);
		void apply(Editor& _editor, juce::DrawableButton& _target);
		void apply(Editor& _editor, juce::TextButton& _target);
		void apply(Editor& _editor, juce::HyperlinkButton& _target);
		void apply(Editor& _editor, juce::Label& _target);
		void apply(Editor& _editor, juce::ScrollBar& _target);
		void apply(Editor& _editor, juce::TreeView& _target);
		void apply(Editor& _editor, juce::ListBox& _target);
		void apply(Editor& _editor, juce::TextEditor& _target);

		const std::string& getName() const { return m_name; }
		bool isTemplate() const { return m_isTemplate; }
		const TabGroup& getTabGroup() const { return m_tabGroup; }
		// Null until a style has been created. The object keeps ownership, so callers must not
		// delete the pointer or use it after the object is gone.
		UiObjectStyle* getStyle() const { return m_style.get(); }
		Condition* getCondition() const { return m_condition.get(); }
		const std::vector<std::unique_ptr<UiObject>>& getChildren() const { return m_children; }
		const std::vector<std::shared_ptr<UiObject>>& getTemplates() const { return m_templates; }
		const std::vector<std::unique_ptr<juce::Component>>& getJuceObjects() const { return m_juceObjects; }

	private:
		void parse(const juce::var& _json);
		void parseTabGroup(const juce::var& _value);
		void parseControllerLinks(const juce::var& _value);
		void createCondition(Editor& _editor, juce::Component& _target);

		template<typename TStyle> TStyle& createStyle(Editor& _editor, juce::Component& _target, bool _always);
		template<typename T, typename TFactory> T* setUpControl(Editor& _editor, T* _hooked, TFactory _createDefault);
		void finishControl(Editor& _editor, std::unique_ptr<juce::Component> _control);
		void bindParameter(Editor& _editor, juce::Component& _target) const;

		bool m_isTemplate;
		std::string m_name;
		std::map<std::string, std::map<std::string, std::string>> m_components;
		std::vector<std::unique_ptr<UiObject>> m_children;
		// Shared, unlike the children, so that another holder can keep a template alive beyond
		// this object.
		std::vector<std::shared_ptr<UiObject>> m_templates;
		std::vector<std::unique_ptr<juce::Component>> m_juceObjects;
		// Members are destroyed in reverse order, so links, condition and style go before the
		// controls unless the destructor releases the controls itself.
		std::unique_ptr<UiObjectStyle> m_style;
		std::unique_ptr<Condition> m_condition;
		TabGroup m_tabGroup;
		std::vector<std::unique_ptr<ControllerLink>> m_controllerLinks;
	};
}
