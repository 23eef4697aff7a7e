#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

namespace jucePluginEditorLib::patchManager
{
	// In-place renaming: a temporary editable label over the thing whose name is edited. Return
	// commits a changed text, Escape and losing the focus discard it; the label goes in every case.
	// The label tells its listeners that its editor hides before it takes the typed text, so the
	// commit is seen in labelTextChanged and the label is removed once the label is done.
	class Editable : public juce::Label::Listener, public juce::TextEditor::Listener
	{
	public:
		using FinishedEditingCallback = std::function<void(bool, const std::string&)>;

		Editable() = default;
		Editable(const Editable&) = delete;
		Editable& operator=(const Editable&) = delete;
		~Editable() override;

		bool beginEdit(juce::Component* _parent, const juce::Rectangle<int>& _position, const std::string& _initialText, FinishedEditingCallback&& _callback);
		void destroyEditLabel();
		bool isEditing() const { return m_editLabel != nullptr && !m_hiding; }
		juce::Label* getEditLabel() const { return m_editLabel.get(); }

		// juce::Label::Listener
		void labelTextChanged(juce::Label* _label) override;
		void editorHidden(juce::Label* _label, juce::TextEditor& _editor) override;

		// juce::TextEditor::Listener
		void textEditorTextChanged(juce::TextEditor& _editor) override;

	private:
		FinishedEditingCallback m_finishedCallback;
		std::unique_ptr<juce::Label> m_editLabel;
		std::string m_initialText;
		bool m_hiding = false;
		std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
	};
}
