/*
 * Shows the skin's root component in the plug-in window and keeps its scale, the window size and
 * the stored percent in step. The editor state owns the component and reaches the window through
 * two callbacks, set in the constructor and replaced in the destructor. A chosen percent goes
 * through setGuiScale, which sizes the window; a changed window size goes through resized, which
 * works the scale out from it. Both store the result, and setEditor reads it back for the next
 * skin.
 */
#include "editor/editorWindow.h"

#include "editor/patchManager.h"
#include "editor/pluginEditorState.h"
#include "editor/settings.h"

#include "base/logging.h"

#include <algorithm>
#include <cmath>

namespace jucePluginEditorLib
{
	namespace
	{
		// Fractions are cut off and a side is at least 1: 333.7 gives 333, 0.4 gives 1.
		int toSide(const float _value)
		{
			return static_cast<int>(std::clamp(std::trunc(_value), 1.0f, static_cast<float>(EditorWindow::MaxSide)));
		}

		template<typename T> bool hasAncestor(const juce::Component* _c)
		{
			// The search starts at the parent, so the component itself does not count.
			for (auto* p = _c ? _c->getParentComponent() : nullptr; p; p = p->getParentComponent())
			{
				if (dynamic_cast<const T*>(p))
					return true;
			}
			return false;
		}
	}

	EditorWindow::EditorWindow(juce::AudioProcessor& _processor, PluginEditorState& _state, juce::PropertiesFile& _config)
		: juce::AudioProcessorEditor(_processor)
		, m_state(_state)
		, m_config(_config)
	{
		addMouseListener(this, true);

		m_state.evSkinLoaded = [this](juce::Component* _component) { setEditor(_component); };
		m_state.evSetGuiScale = [this](const int _percent)
		{
			if (getNumChildComponents() > 0)
				setGuiScale(getChildComponent(0), static_cast<float>(_percent));
		};

		m_state.enableBindings();
		setEditor(m_state.getUiRoot());
	}

	EditorWindow::~EditorWindow()
	{
		// The state lives on and may still call these; empty functions replace the ones that
		// captured this window.
		m_state.evSetGuiScale = [](int) {};
		m_state.evSkinLoaded = [](juce::Component*) {};
		m_state.disableBindings();
		// the editor belongs to the editor state and outlives this window
		removeAllChildren();
	}

	bool EditorWindow::hasUsableEditor() const
	{
		return m_state.getUiRoot() && m_state.getWidth() > 0 && m_state.getHeight() > 0;
	}

	float EditorWindow::readScalePercent() const
	{
		const auto percent = m_config.getDoubleValue(settings::g_scale, 100.0);
		// Tested as a float too, since a double such as 1e300 is finite but too large for one.
		if (std::isfinite(percent) && percent > 0.0 && std::isfinite(static_cast<float>(percent)))
			return static_cast<float>(percent);
		LOG("Stored GUI scale " << percent << " is not a positive number, using 100");
		return 100.0f;
	}

	void EditorWindow::storeScale(const double _percent)
	{
		m_config.setValue(settings::g_scale, _percent);
		settings::saveNow(m_config);
	}

	void EditorWindow::setEditor(juce::Component* _component)
	{
		removeAllChildren();
		if (!_component || !hasUsableEditor())
			return;

		// Read first, because setGuiScale and resized overwrite the stored value.
		const auto percent = readScalePercent();
		addAndMakeVisible(_component);
		setGuiScale(_component, percent);

		const int w = m_state.getWidth();
		const int h = m_state.getHeight();
		const int minW = w / 10;
		const int minH = h / 10;
		m_sizeConstrainer.setMinimumSize(minW, minH);
		// Up to four times the skin size; limiting before multiplying avoids overflow, and the
		// outer max keeps the maximum from falling below the minimum.
		m_sizeConstrainer.setMaximumSize(std::max(std::min(w, MaxSide / 4) * 4, minW), std::max(std::min(h, MaxSide / 4) * 4, minH));
		m_sizeConstrainer.setFixedAspectRatio(static_cast<double>(w) / static_cast<double>(h));

		setResizable(true, true);
		// JUCE ignores a constrainer it already has, so null goes first to make it take the new
		// limits.
		setConstrainer(nullptr);
		setConstrainer(&m_sizeConstrainer);
	}

	void EditorWindow::setGuiScale(juce::Component* _component, const float _percent)
	{
		if (!_component || !hasUsableEditor())
			return;

		const float s = _percent * 0.01f * m_state.getRootScale();
		if (!std::isfinite(s) || s <= 0.0f)
			return;

		_component->setTransform(juce::AffineTransform::scale(s));
		setBounds(getX(), getY(), toSide(static_cast<float>(m_state.getWidth()) * s), toSide(static_cast<float>(m_state.getHeight()) * s));
		// Stored last: setBounds may have run resized, which stored a percent computed from whole
		// pixels.
		storeScale(static_cast<double>(_percent));
	}

	void EditorWindow::resized()
	{
		juce::AudioProcessorEditor::resized();

		auto* child = getNumChildComponents() > 0 ? getChildComponent(0) : nullptr;
		if (!child || !hasUsableEditor())
			return;

		const auto w = static_cast<float>(m_state.getWidth());
		const auto h = static_cast<float>(m_state.getHeight());
		const auto W = static_cast<float>(getWidth());
		const auto H = static_cast<float>(getHeight());
		const float s = std::min(H / h, W / w);
		if (!std::isfinite(s) || s <= 0.0f)
			return;

		// The smaller ratio fits and the rest is split evenly: a 1200x800 skin in 900x700 gets
		// scale 0.75 and moves down by 50.
		child->setTransform(juce::AffineTransform::scale(s).translated((W - w * s) * 0.5f, (H - h * s) * 0.5f));
		storeScale(static_cast<double>(s * 100.0f / m_state.getRootScale()));
	}

	bool EditorWindow::opensMenu(const juce::Component* _clicked)
	{
		// Clicks land on children inside the browser, patch manager and tree, so their ancestors
		// are searched.
		return !hasAncestor<juce::FileBrowserComponent>(_clicked)
			&& !hasAncestor<patchManager::PatchManager>(_clicked)
			&& !dynamic_cast<const juce::TextEditor*>(_clicked)
			&& !dynamic_cast<const juce::Button*>(_clicked)
			&& !hasAncestor<juce::TreeView>(_clicked);
	}

	void EditorWindow::mouseDown(const juce::MouseEvent& _event)
	{
		if (!_event.mods.isPopupMenu())
			return;
		if (opensMenu(_event.eventComponent))
			m_state.openMenu(&_event);
	}
}
