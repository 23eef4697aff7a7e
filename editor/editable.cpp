#include "editor/editable.h"

namespace jucePluginEditorLib::patchManager
{
	Editable::~Editable()
	{
		destroyEditLabel();
	}

	bool Editable::beginEdit(juce::Component* _parent, const juce::Rectangle<int>& _position, const std::string& _initialText, FinishedEditingCallback&& _callback)
	{
		if (m_editLabel || !_parent)
			return false;

		m_initialText = _initialText;

		m_editLabel = std::make_unique<juce::Label>(juce::String(), juce::String::fromUTF8(_initialText.c_str()));
		m_editLabel->setBounds(_position);
		m_editLabel->setEditable(true, true, true);
		m_editLabel->setColour(juce::Label::backgroundColourId, juce::Colour(0xff333333));
		m_editLabel->addListener(this);
		_parent->addAndMakeVisible(m_editLabel.get());
		m_editLabel->showEditor();
		if (auto* editor = m_editLabel->getCurrentTextEditor())
			editor->addListener(this);

		m_finishedCallback = std::move(_callback);
		return true;
	}

	void Editable::destroyEditLabel()
	{
		if (!m_editLabel)
			return;
		// the label may be inside its own notification: take it out of the way first, delete it later
		auto label = std::move(m_editLabel);
		label->removeListener(this);
		if (auto* parent = label->getParentComponent())
			parent->removeChildComponent(label.get());
		m_finishedCallback = {};
		juce::MessageManager::callAsync([l = label.release()] { delete l; });
	}

	void Editable::labelTextChanged(juce::Label*)
	{
		if (m_editLabel)
			m_editLabel->repaint();
	}

	void Editable::editorHidden(juce::Label*, juce::TextEditor&)
	{
		if (!m_editLabel)
			return;

		const auto text = m_editLabel->getText().toStdString();
		auto callback = m_finishedCallback;
		destroyEditLabel();
		if (text != m_initialText && callback)
			callback(true, text);
	}

	void Editable::textEditorTextChanged(juce::TextEditor& _editor)
	{
		if (m_editLabel)
			m_editLabel->repaint();
		_editor.repaint();
	}
}
