/*
 * Turns a tree of skin JSON into live JUCE controls. The constructor parses the whole subtree into
 * names, property groups, children, templates, a tab group and controller links, without needing
 * an editor. createJuceObject then builds the control for one object, and createChildObjects does
 * so for everything below it; bounds, condition, style and parameter binding are set on the way.
 * Each object owns its controls, its condition and the style its controls use as look-and-feel.
 * Tab groups, controller links and templates are handed to the editor by separate walks over the
 * children.
 */
#include "uiObject.h"

#include "button.h"
#include "buttonStyle.h"
#include "condition.h"
#include "controllerLink.h"
#include "editor.h"
#include "editorInterface.h"
#include "rotaryStyle.h"
#include "skinInput.h"
#include "slider.h"
#include "textStyles.h"

#include <algorithm>
#include <stdexcept>

namespace genericUI
{
	namespace
	{
		// Numbers and booleans become text too, 1.5 as "1.5" and true as "1". A missing key gives
		// an empty text, which the parse checks below rely on.
		std::string toStdString(const juce::var& _value)
		{
			return _value.toString().toStdString();
		}

		// Splits at commas and semicolons and drops empty pieces, so "1,,2;3" gives 1, 2 and 3.
		// Spaces are kept as part of a piece.
		std::vector<std::string> splitValues(const std::string& _text)
		{
			std::vector<std::string> items;
			size_t start = 0;
			while (start <= _text.size())
			{
				// When no separator is left, find_first_of returns npos and min turns it into the
				// text size. start then becomes size + 1, which ends the loop.
				const size_t end = std::min(_text.find_first_of(",;", start), _text.size());
				if (end > start)
					items.push_back(_text.substr(start, end - start));
				start = end + 1;
			}
			return items;
		}

		juce::Slider::SliderStyle toJuce(const RotaryStyle::Style _style)
		{
			switch (_style)
			{
			case RotaryStyle::Style::LinearVertical: return juce::Slider::LinearVertical;
			case RotaryStyle::Style::LinearHorizontal: return juce::Slider::LinearHorizontal;
			case RotaryStyle::Style::Rotary: break;
			}
			// Placed after the switch so that every path returns a value; Rotary arrives here
			// through its break.
			return juce::Slider::RotaryHorizontalVerticalDrag;
		}
	}

	// The template flag matters later, in applyBounds, where a template may come without a size.
	UiObject::UiObject(const juce::var& _json, const bool _isTemplate) : m_isTemplate(_isTemplate)
	{
		parse(_json);
	}

	UiObject::~UiObject()
	{
		// Controls go before the style that is their look-and-feel
		m_juceObjects.clear();
		m_style.reset();
	}

	void UiObject::parse(const juce::var& _json)
	{
		// JSON that is not an object leaves this one empty. It has no group then, so
		// createJuceObject would throw for it.
		auto* object = _json.getDynamicObject();
		if (!object)
			return;

		for (const auto& property : object->getProperties())
		{
			const auto key = property.name.toString().toStdString();
			const auto& value = property.value;

			if (key == "name")
			{
				m_name = toStdString(value);
			}
			else if (key == "children")
			{
				if (const auto* children = value.getArray())
				{
					// Constructing the child parses its own subtree, so the recursion goes as deep
					// as the JSON is nested.
					for (const auto& child : *children)
						m_children.push_back(std::make_unique<UiObject>(child, false));
				}
			}
			else if (key == "templates")
			{
				if (const auto* templates = value.getArray())
				{
					// Templates are held by shared pointer because registerTemplates passes that
					// pointer on to the editor; children belong to this object alone.
					for (const auto& t : *templates)
						m_templates.push_back(std::make_shared<UiObject>(t, true));
				}
			}
			else if (key == "tabgroup")
			{
				parseTabGroup(value);
			}
			else if (key == "controllerlinks")
			{
				parseControllerLinks(value);
			}
			else if (auto* group = value.getDynamicObject())
			{
				auto& properties = m_components[key];
				for (const auto& entry : group->getProperties())
					properties[entry.name.toString().toStdString()] = toStdString(entry.value);
			}
		}
	}

	// Unlike a children or templates entry of the wrong type, a malformed tab group is an error
	// and throws out of the constructor. The member is assigned only after all checks have passed.
	void UiObject::parseTabGroup(const juce::var& _value)
	{
		const auto name = toStdString(_value["name"]);
		const auto& buttons = _value["buttons"];
		const auto& pages = _value["pages"];

		if (name.empty())
			throw std::runtime_error("tab group needs to have a name");
		if (!buttons.isArray())
			throw std::runtime_error("tab group needs to define at least one button but 'buttons' array not found");
		if (!pages.isArray())
			throw std::runtime_error("tab group needs to define at least one page but 'pages' array not found");

		std::vector<std::string> buttonNames;
		for (const auto& b : *buttons.getArray())
		{
			buttonNames.push_back(toStdString(b));
			if (buttonNames.back().empty())
				throw std::runtime_error("tab group button name must not be empty");
		}

		std::vector<std::string> pageNames;
		for (const auto& p : *pages.getArray())
		{
			pageNames.push_back(toStdString(p));
			if (pageNames.back().empty())
				throw std::runtime_error("tab group page name must not be empty");
		}

		// Pages and buttons are given as two separate lists, so two pages with three buttons are
		// refused.
		if (pageNames.size() != buttonNames.size())
			throw std::runtime_error("tab group page count must match tap group button count");

		m_tabGroup = TabGroup(name, std::move(pageNames), std::move(buttonNames));
	}

	void UiObject::parseControllerLinks(const juce::var& _value)
	{
		// A value that is not an array is ignored, but inside an array each entry must name a
		// source, a dest and a condition, or parsing throws.
		const auto* links = _value.getArray();
		if (!links)
			return;

		for (const auto& link : *links)
		{
			auto source = toStdString(link["source"]);
			auto dest = toStdString(link["dest"]);
			auto condition = toStdString(link["condition"]);

			if (source.empty())
				throw std::runtime_error("source for controller link needs to have a name");
			if (dest.empty())
				throw std::runtime_error("destination for controller link needs to have a name");
			if (condition.empty())
				throw std::runtime_error("condition for controller link needs to have a name");
			// A slider linked to itself would move by every delta twice
			if (source == dest)
				throw std::runtime_error("controller link source " + source + " must not be its own destination");

			// Only the names are stored here. createControllerLinks connects them later, when an
			// editor is available.
			m_controllerLinks.push_back(std::make_unique<ControllerLink>(std::move(source), std::move(dest), std::move(condition)));
		}
	}

	// Groups are searched in the order of their names and the first one holding the key wins, so
	// the same key in a later group is hidden. An empty value counts as found and is returned
	// instead of the default.
	std::string UiObject::getProperty(const std::string& _key, const std::string& _default) const
	{
		for (const auto& [group, properties] : m_components)
		{
			if (auto it = properties.find(_key); it != properties.end())
				return it->second;
		}
		return _default;
	}

	// A missing key and an empty value both give the default. Text without a number does not:
	// "abc" is parsed and gives 0.
	int UiObject::getPropertyInt(const std::string& _key, const int _default) const
	{
		const auto text = getProperty(_key);
		return text.empty() ? _default : skinInput::parseInt(text);
	}

	float UiObject::getPropertyFloat(const std::string& _key, const float _default) const
	{
		const auto text = getProperty(_key);
		return text.empty() ? _default : skinInput::parseFloat(text);
	}

	bool UiObject::hasComponent(const std::string& _groupName) const
	{
		return m_components.find(_groupName) != m_components.end();
	}

	// Adds each distinct non-empty value of the key in this object, its children and its
	// templates. Per object only the value getProperty finds is taken, not one from every group.
	void UiObject::collectVariants(std::set<std::string>& _dst, const std::string& _key) const
	{
		if (auto value = getProperty(_key); !value.empty())
			_dst.insert(std::move(value));
		for (const auto& child : m_children)
			child->collectVariants(_dst, _key);
		for (const auto& t : m_templates)
			t->collectVariants(_dst, _key);
	}

	// Builds the control for this object alone and returns a pointer that m_juceObjects keeps
	// owning. The group names are tested in a fixed order, so an object with both rotary and image
	// becomes a slider. The null pointers passed to the editor only select the overload by type; a
	// null result means the default control is created.
	juce::Component* UiObject::createJuceObject(Editor& _editor)
	{
		// Controls from an earlier call have to go before createStyle replaces the style they
		// still use as look-and-feel.
		m_juceObjects.clear();

		if (hasComponent("rotary"))
			return setUpControl(_editor, _editor.createJuceComponent(static_cast<juce::Slider*>(nullptr), *this), [] { return std::make_unique<Slider>(); });

		if (hasComponent("image"))
		{
			auto* container = setUpControl(_editor, _editor.createJuceComponent(static_cast<juce::Component*>(nullptr), *this), [] { return std::make_unique<juce::Component>(); });
			// Without a drawable the container stays empty but is still returned.
			if (auto image = _editor.createImageDrawable(getProperty("texture")))
			{
				container->addAndMakeVisible(image.get());
				// addAndMakeVisible does not take ownership, so the image has to be kept here
				// beside its container.
				m_juceObjects.push_back(std::move(image));
			}
			return container;
		}

		if (hasComponent("combobox"))
			return setUpControl(_editor, _editor.createJuceComponent(static_cast<juce::ComboBox*>(nullptr), *this), [] { return std::make_unique<juce::ComboBox>(); });

		if (hasComponent("button"))
		{
			auto* hooked = _editor.createJuceComponent(static_cast<juce::DrawableButton*>(nullptr), *this, m_name, juce::DrawableButton::ImageRaw);
			return setUpControl(_editor, hooked, [this] { return std::make_unique<Button<juce::DrawableButton>>(juce::String::fromUTF8(m_name.c_str()), juce::DrawableButton::ImageRaw); });
		}

		if (hasComponent("hyperlinkbutton"))
			return setUpControl(_editor, _editor.createJuceComponent(static_cast<juce::HyperlinkButton*>(nullptr), *this), [] { return std::make_unique<Button<juce::HyperlinkButton>>(); });

		if (hasComponent("textbutton"))
			return setUpControl(_editor, _editor.createJuceComponent(static_cast<juce::TextButton*>(nullptr), *this), [] { return std::make_unique<Button<juce::TextButton>>(); });

		if (hasComponent("label"))
			return setUpControl(_editor, _editor.createJuceComponent(static_cast<juce::Label*>(nullptr), *this), [] { return std::make_unique<juce::Label>(); });

		if (hasComponent("root") || hasComponent("component"))
			return setUpControl(_editor, _editor.createJuceComponent(static_cast<juce::Component*>(nullptr), *this), [] { return std::make_unique<juce::Component>(); });

		// Reached when none of the groups above is present, for example when the JSON only has a
		// name and children.
		throw std::runtime_error("Failed to determine object type for object named " + m_name);
	}

	// Takes over the editor's control or makes the default one, configures it and stores it. A
	// control returned by the editor is owned from here on, so nobody else may delete it. If
	// configuring throws, the unique pointer destroys the control before it is registered
	// anywhere.
	template<typename T, typename TFactory> T* UiObject::setUpControl(Editor& _editor, T* _hooked, TFactory _createDefault)
	{
		std::unique_ptr<T> control;
		if (_hooked)
			control.reset(_hooked);
		else
			control = _createDefault();

		// The static type T selects the matching apply overload. A plain component has neither
		// style nor parameter, so it gets just bounds and condition.
		if constexpr (std::is_same_v<T, juce::Component>)
			applyBounds(_editor, *control);
		else
			apply(_editor, *control);

		// Fetched before the move, which leaves control null.
		T* result = control.get();
		finishControl(_editor, std::move(control));
		return result;
	}

	void UiObject::finishControl(Editor& _editor, std::unique_ptr<juce::Component> _control)
	{
		auto* control = _control.get();
		m_juceObjects.push_back(std::move(_control));

		// Unnamed objects are not registered, so the editor cannot find them by name.
		if (!m_name.empty())
			_editor.registerComponent(m_name, control);

		// Not every JUCE component can carry a tooltip, so the cast decides; for the others the
		// tooltip property has no effect.
		if (auto* tooltipClient = dynamic_cast<juce::SettableTooltipClient*>(control))
		{
			const auto tooltip = getProperty("tooltip");
			if (!tooltip.empty())
				tooltipClient->setTooltip(juce::String::fromUTF8(tooltip.c_str()));
		}

		// Copies this group as it stands into the control's own property set, with all values as
		// text.
		if (const auto it = m_components.find("componentProperties"); it != m_components.end())
		{
			for (const auto& [key, value] : it->second)
				control->getProperties().set(juce::Identifier(juce::String::fromUTF8(key.c_str())), juce::String::fromUTF8(value.c_str()));
		}
	}

	// Works from the top down: each child control is attached to its parent before its own
	// children are created. The parent does not own it; the child object does.
	void UiObject::createChildObjects(Editor& _editor, juce::Component& _parent)
	{
		for (const auto& child : m_children)
		{
			auto* control = child->createJuceObject(_editor);
			if (!control)
				continue;

			_parent.addAndMakeVisible(control);

			// The condition was created with the control's bounds, before the control had a
			// parent. Refreshing it here applies its state after addAndMakeVisible has made the
			// control visible.
			if (child->m_condition)
				child->m_condition->refresh();

			child->createChildObjects(_editor, *control);
		}
	}

	// Sets position and size, then creates the condition, so every apply overload gets both from
	// one call. Missing values read as 0: an object with height 40 and no width throws with size
	// 0x40, while a template leaves the target's bounds as they are.
	void UiObject::applyBounds(Editor& _editor, juce::Component& _target)
	{
		const int x = getPropertyInt("x");
		const int y = getPropertyInt("y");
		const int w = getPropertyInt("width");
		const int h = getPropertyInt("height");

		if (w > 0 && h > 0)
			_target.setBounds(skinInput::clampGeometry(x), skinInput::clampGeometry(y), skinInput::clampGeometry(w), skinInput::clampGeometry(h));
		else if (!m_isTemplate)
			throw std::runtime_error("Size " + std::to_string(w) + "x" + std::to_string(h) + " for object named " + m_name + " is invalid, each side must be > 0");

		createCondition(_editor, _target);
	}

	// Builds the condition that depends either on a parameter or on a key. If the skin names both,
	// the parameter is used and the key is ignored.
	void UiObject::createCondition(Editor& _editor, juce::Component& _target)
	{
		if (!hasComponent("condition"))
			return;

		// A value such as "1;3" lists two accepted values. A list made only of separators counts
		// as empty and throws.
		const auto items = splitValues(getProperty("enableOnValues"));
		if (items.empty())
			throw std::runtime_error("Condition does not specify any values");

		const auto parameter = getProperty("enableOnParameter");
		if (!parameter.empty())
		{
			auto& iface = _editor.getInterface();
			const int index = iface.getParameterIndexByName(parameter);
			// An unknown name and a parameter without a value object end in the same error below.
			auto* value = index >= 0 ? iface.getParameterValue(static_cast<uint32_t>(index), 0) : nullptr;
			if (!value)
				throw std::runtime_error("Parameter named " + parameter + " not found");

			std::set<uint8_t> values;
			for (const auto& p : items)
				values.insert(static_cast<uint8_t>(skinInput::parseInt(p)));

			m_condition = std::make_unique<ConditionByParameterValues>(_target, value, index, std::move(values));
			return;
		}

		const auto key = getProperty("enableOnKey");
		if (!key.empty())
		{
			// Key values are compared as text, so they are not parsed, and duplicates collapse in
			// the set.
			m_condition = std::make_unique<ConditionByKeyValue>(_target, key, std::set<std::string>(items.begin(), items.end()));
			return;
		}

		throw std::runtime_error("Unknown condition type, neither 'enableOnParameter' nor 'enableOnKey' specified");
	}

	// Loads a style from this object's properties and makes it the target's look-and-feel. With
	// _always a new style replaces the old one; otherwise an existing style of fitting type is
	// reused, so one template can serve several targets. m_style owns the result, so a target must
	// not go on using it after this object is gone.
	template<typename TStyle> TStyle& UiObject::createStyle(Editor& _editor, juce::Component& _target, const bool _always)
	{
		auto* style = _always ? nullptr : dynamic_cast<TStyle*>(m_style.get());
		if (!style)
		{
			auto created = std::make_unique<TStyle>(_editor);
			style = created.get();
			m_style = std::move(created);
		}

		// Runs for a reused style as well, so its values are loaded before the caller passes it on
		// with applyTo.
		style->apply(_editor, *this);

		// getLookAndFeel also reports one inherited from a parent, so a target already using this
		// style is left alone.
		if (&_target.getLookAndFeel() != style)
			_target.setLookAndFeel(style);

		return *style;
	}

	// Does nothing without a "parameter" property, but a name the interface does not know is an
	// error.
	void UiObject::bindParameter(Editor& _editor, juce::Component& _target) const
	{
		const auto parameter = getProperty("parameter");
		if (parameter.empty())
			return;

		auto& iface = _editor.getInterface();
		const int index = iface.getParameterIndexByName(parameter);
		if (index < 0)
			throw std::runtime_error("Parameter named " + parameter + " not found");

		auto& properties = _target.getProperties();
		// The index and name are stored on the component itself, and are in place before the
		// interface binds it.
		properties.set("parameter", index);
		properties.set("parametername", juce::String::fromUTF8(parameter.c_str()));

		if (auto* button = dynamic_cast<juce::DrawableButton*>(&_target))
		{
			// -1 stands for "not given", so a skin cannot pass -1 itself as the value; the same
			// holds for valueOff.
			if (const int v = getPropertyInt("value", -1); v != -1)
				properties.set("parametervalue", v);
			if (const int v = getPropertyInt("valueOff", -1); v != -1)
				properties.set("parametervalueoff", v);
			// The cast selects the overload for buttons in general.
			iface.bindParameter(static_cast<juce::Button&>(*button), index);
		}
		else if (auto* slider = dynamic_cast<juce::Slider*>(&_target))
		{
			iface.bindParameter(*slider, index);
		}
		else if (auto* box = dynamic_cast<juce::ComboBox*>(&_target))
		{
			iface.bindParameter(*box, index);
		}
	}

	// The slider style can only be set after createStyle, since it is read from the loaded
	// RotaryStyle. The built-in text box is turned off.
	void UiObject::apply(Editor& _editor, juce::Slider& _target)
	{
		_target.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
		applyBounds(_editor, _target);
		const auto& style = createStyle<RotaryStyle>(_editor, _target, true);
		_target.setSliderStyle(toJuce(style.getStyle()));
		bindParameter(_editor, _target);
	}

	void UiObject::apply(Editor& _editor, juce::ComboBox& _target)
	{
		applyBounds(_editor, _target);
		const auto& style = createStyle<ComboboxStyle>(_editor, _target, true);
		bindParameter(_editor, _target);
		style.applyTo(_target);
	}

	// Sliders, combo boxes and drawable buttons ask for a new style each time and are the kinds
	// bound to a parameter.
	void UiObject::apply(Editor& _editor, juce::DrawableButton& _target)
	{
		applyBounds(_editor, _target);
		const auto& style = createStyle<ButtonStyle>(_editor, _target, true);
		style.applyTo(_target);
		bindParameter(_editor, _target);
	}

	// Text buttons are not bound, so a "parameter" property has no effect on them. The same goes
	// for the overloads below, which also reuse a fitting style.
	void UiObject::apply(Editor& _editor, juce::TextButton& _target)
	{
		applyBounds(_editor, _target);
		createStyle<TextButtonStyle>(_editor, _target, false).applyTo(_target);
	}

	void UiObject::apply(Editor& _editor, juce::HyperlinkButton& _target)
	{
		applyBounds(_editor, _target);
		createStyle<HyperlinkButtonStyle>(_editor, _target, false).applyTo(_target);
	}

	void UiObject::apply(Editor& _editor, juce::Label& _target)
	{
		applyBounds(_editor, _target);
		createStyle<LabelStyle>(_editor, _target, false).applyTo(_target);
	}

	// createJuceObject never makes a scroll bar, tree view, list box or text editor. These
	// overloads style controls that a caller already has, and with a template the size may be left
	// out.
	void UiObject::apply(Editor& _editor, juce::ScrollBar& _target)
	{
		applyBounds(_editor, _target);
		createStyle<ScrollBarStyle>(_editor, _target, false).applyTo(_target);
	}

	void UiObject::apply(Editor& _editor, juce::TreeView& _target)
	{
		applyBounds(_editor, _target);
		createStyle<TreeViewStyle>(_editor, _target, false).applyTo(_target);
	}

	void UiObject::apply(Editor& _editor, juce::ListBox& _target)
	{
		applyBounds(_editor, _target);
		createStyle<ListBoxStyle>(_editor, _target, false).applyTo(_target);
	}

	void UiObject::apply(Editor& _editor, juce::TextEditor& _target)
	{
		applyBounds(_editor, _target);
		createStyle<TextEditorStyle>(_editor, _target, false).applyTo(_target);
	}

	// The editor receives a pointer to the member, so this object has to stay alive as long as the
	// editor uses the group. Objects without a tab group are skipped, but their children are still
	// visited.
	void UiObject::createTabGroups(Editor& _editor)
	{
		if (m_tabGroup.isValid())
		{
			m_tabGroup.create(_editor);
			_editor.registerTabGroup(&m_tabGroup);
		}
		for (const auto& child : m_children)
			child->createTabGroups(_editor);
	}

	// Connects the links of this object first and then those of its children. Links inside
	// templates are not reached.
	void UiObject::createControllerLinks(Editor& _editor) const
	{
		for (const auto& link : m_controllerLinks)
			link->create(_editor);
		for (const auto& child : m_children)
			child->createControllerLinks(_editor);
	}

	// Registers the templates of this object and its children. The walk does not enter the
	// templates themselves, so one nested inside another is not registered here.
	void UiObject::registerTemplates(Editor& _editor) const
	{
		for (const auto& t : m_templates)
			_editor.registerTemplate(t);
		for (const auto& child : m_children)
			child->registerTemplates(_editor);
	}

	// Passes the part to each condition in the subtree; objects without one just pass it on.
	void UiObject::setCurrentPart(Editor& _editor, const uint8_t _part) const
	{
		if (m_condition)
			m_condition->setCurrentPart(_editor, _part);
		for (const auto& child : m_children)
			child->setCurrentPart(_editor, _part);
	}

	void UiObject::updateKeyValueConditions(const std::string& _key, const std::string& _value) const
	{
		// The cast gives null both when there is no condition and when it depends on a parameter,
		// so only key conditions with this very key receive the value.
		if (auto* condition = dynamic_cast<ConditionByKeyValue*>(m_condition.get()); condition && condition->getKey() == _key)
			condition->setValue(_value);
		for (const auto& child : m_children)
			child->updateKeyValueConditions(_key, _value);
	}

	// Conditions exist only once applyBounds has run, so a tree that was merely parsed counts 0.
	size_t UiObject::getConditionCountRecursive() const
	{
		size_t count = m_condition ? 1 : 0;
		for (const auto& child : m_children)
			count += child->getConditionCountRecursive();
		return count;
	}

	// Counts links as parsed, whether or not createControllerLinks has run, and leaves out those
	// in templates.
	size_t UiObject::getControllerLinkCountRecursive() const
	{
		size_t count = m_controllerLinks.size();
		for (const auto& child : m_children)
			count += child->getControllerLinkCountRecursive();
		return count;
	}
}
