/*
 * Lets a component's text be edited in place through a temporary label and reports a changed text
 * at most once per edit. When the text editor closes, editorHidden only marks the label and queues
 * its removal, because JUCE calls labelTextChanged after it, and that is where the callback runs.
 */
#include "editor/editable.h"

namespace jucePluginEditorLib::patchManager
{
	Editable::~Editable()
	{
		destroyEditLabel();
	}

	bool Editable::beginEdit(juce::Component* _parent, const juce::Rectangle<int>& _position, const std::string& _initialText, FinishedEditingCallback&& _callback)
	{
		// A label whose editor has closed is only waiting for removal, so it does not block a new
		// edit.
		if (m_editLabel && m_hiding)
			destroyEditLabel();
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
		m_hiding = false;
		juce::MessageManager::callAsync([l = label.release()] { delete l; });
	}

	void Editable::labelTextChanged(juce::Label* _label)
	{
		if (!m_editLabel || _label != m_editLabel.get())
			return;
		m_editLabel->repaint();

		const auto text = m_editLabel->getText().toStdString();
		if (m_hiding && text != m_initialText && m_finishedCallback)
		{
			// Moved out before the call, so the callback may start another edit without destroying
			// itself while it runs.
			auto callback = std::move(m_finishedCallback);
			m_finishedCallback = {};
			callback(true, text);
		}
	}

	void Editable::editorHidden(juce::Label*, juce::TextEditor&)
	{
		if (!m_editLabel || m_hiding)
			return;
		m_hiding = true;
		// The object may be gone when the message arrives; the expired pointer then keeps the
		// lambda from touching this.
		std::weak_ptr<bool> alive = m_alive;
		juce::MessageManager::callAsync([this, alive]
		{
			if (!alive.expired() && m_hiding)
				destroyEditLabel();
		});
	}

	void Editable::textEditorTextChanged(juce::TextEditor& _editor)
	{
		if (m_editLabel)
			m_editLabel->repaint();
		_editor.repaint();
	}
}
