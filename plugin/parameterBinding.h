/*
 * Links components and parameters through records kept in a list, with two maps that give the
 * lookup in either direction. The records, the maps and the slider listeners describe the same
 * bindings, so a change to one binding has to be carried through all of them. Parameters and
 * components are held as raw pointers and are not owned here; the slider mouse listeners are
 * owned, through unique_ptr. The bind and unbind lists hand a whole record to their subscribers.
 */
#pragma once

#include "plugin/listenerList.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace pluginLib
{
	class Controller;
	class Parameter;

	// Connects the editor's sliders, combo boxes and buttons to parameters. Part 255 binds to the
	// part that is current when binding, so one control serves every part. Message thread only.
	class ParameterBinding
	{
	public:
		static constexpr uint8_t CurrentPart = 0xff;

		struct BoundParameter
		{
			// Both pointers are borrowed: a record does not keep its parameter or component alive.
			Parameter* param = nullptr;
			juce::Component* component = nullptr;
			uint32_t paramIndex = 0;
			uint8_t part = CurrentPart;
			uint64_t onChangeListenerId = ListenerList<Parameter*>::InvalidListenerId;
			uint64_t softknobListenerId = ListenerList<Parameter*>::InvalidListenerId;
		};

		ListenerList<BoundParameter> onBind;
		ListenerList<BoundParameter> onUnbind;

		explicit ParameterBinding(Controller& _controller) : m_controller(_controller) {}
		~ParameterBinding();

		ParameterBinding(const ParameterBinding&) = delete;
		ParameterBinding& operator=(const ParameterBinding&) = delete;

		void bind(juce::Slider& _slider, uint32_t _paramIndex, uint8_t _part = CurrentPart);
		void bind(juce::ComboBox& _combo, uint32_t _paramIndex, uint8_t _part = CurrentPart);
		void bind(juce::Button& _button, uint32_t _paramIndex, uint8_t _part = CurrentPart);
		// by the component's type; false for a type that cannot be bound
		bool bind(juce::Component& _component, uint32_t _paramIndex, uint8_t _part = CurrentPart);

		void addBindings(const std::vector<BoundParameter>& _bindings);
		void unbind(BoundParameter& _binding);
		bool unbind(const juce::Component* _component);
		void clearBindings();
		void clear();
		void setPart(uint8_t _part);
		void disableBindings();
		void enableBindings();

		juce::Component* getBoundComponent(const Parameter* _parameter) const;
		Parameter* getBoundParameter(const juce::Component* _component) const;
		// Hands out the live vector, so adding or removing bindings while looping over it can
		// invalidate the iterators; loop over a copy in that case.
		const std::vector<BoundParameter>& getBindings() const { return m_bindings; }

	private:
		class MouseListener : public juce::MouseListener
		{
		public:
			// The slider arrives as a reference but is kept as a pointer, so it has to outlive
			// this listener.
			MouseListener(Parameter* _param, juce::Slider& _slider) : m_param(_param), m_slider(&_slider) {}
			~MouseListener() override = default;
			void mouseDown(const juce::MouseEvent&) override;
			void mouseDrag(const juce::MouseEvent&) override;
			void mouseUp(const juce::MouseEvent&) override;
			void mouseDoubleClick(const juce::MouseEvent&) override;
			void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
		private:
			Parameter* const m_param;
			juce::Slider* const m_slider;
		};

		Parameter* findParameter(uint32_t _paramIndex, uint8_t _part) const;
		void addBinding(const BoundParameter& _binding);
		void removeMouseListener(juce::Slider& _slider);

		Controller& m_controller;
		std::vector<BoundParameter> m_bindings;
		std::vector<BoundParameter> m_disabledBindings;
		// Keys are unique, so a parameter leads to at most one component here, and a component to
		// at most one parameter below.
		std::map<const Parameter*, juce::Component*> m_boundComponents;
		std::map<const juce::Component*, Parameter*> m_boundParameters;
		std::map<juce::Slider*, std::unique_ptr<MouseListener>> m_sliderMouseListeners;
	};
}
