/*
 * Shows a lock icon and a link icon at the top-left corner of a control, driven by the state of
 * the parameter set on it. setParameter moves two listeners from the old parameter to the new one;
 * both call refresh, which reads the state afresh and has updateOverlay show or hide each icon. An
 * icon is created when first needed, as a sibling of the control, and later hidden rather than
 * deleted. Scale, colour and offset come from the skin's root object unless the control has
 * properties of its own.
 */
#include "editor/parameterOverlay.h"

#include "editor/imagePool.h"
#include "editor/parameterOverlays.h"

#include "plugin/parameter.h"

#include "skin-ui/skinInput.h"
#include "skin-ui/uiObject.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace jucePluginEditorLib
{
	namespace
	{
		// trunc(float) -> int, saturated at the int range (and 0 for NaN), as skin integers are
		int truncSaturated(const float _v)
		{
			// NaN fails both comparisons below and would reach the cast, which is undefined for
			// it.
			if (std::isnan(_v))
				return 0;
			// The int maximum rounds up to 2147483648 as a float, so the test must be >= to keep
			// that value away from the cast.
			if (_v >= static_cast<float>(std::numeric_limits<int>::max()))
				return std::numeric_limits<int>::max();
			if (_v <= static_cast<float>(std::numeric_limits<int>::min()))
				return std::numeric_limits<int>::min();
			return static_cast<int>(_v);
		}

		// "rrggbbaa" or "rrggbb" as ARGB; any other text keeps the default
		uint32_t parseColor(const std::string& _text, const uint32_t _default)
		{
			unsigned r = 0, g = 0, b = 0, a = 255;
			if (_text.size() == 8)
			{
				if (std::sscanf(_text.c_str(), "%02x%02x%02x%02x", &r, &g, &b, &a) != 4)
					return _default;
			}
			else if (_text.size() == 6)
			{
				if (std::sscanf(_text.c_str(), "%02x%02x%02x", &r, &g, &b) != 3)
					return _default;
			}
			else
			{
				return _default;
			}
			// "ff000080" gives r 255, g 0, b 0, a 128 and so 0x80ff0000; six digits leave a at
			// 255, opaque.
			return (a << 24) | (r << 16) | (g << 8) | b;
		}

		// JUCE's drawables put themselves back at their parent's origin whenever their parent
		// hierarchy changes (the editor seated in a window again): an icon keeps the place its
		// overlay gives it
		class OverlayIcon : public juce::DrawableImage
		{
		public:
			using juce::DrawableImage::DrawableImage;
			void parentHierarchyChanged() override {}
		};

		// the root object's value (a leading decimal number), then the control's own if present
		float readNumber(const genericUI::UiObject* _root, const juce::Component& _component, const char* _key, const float _default)
		{
			float v = _default;
			if (_root)
			{
				const auto text = _root->getProperty(_key);
				if (!text.empty())
					v = genericUI::skinInput::parseFloat(text);
			}
			const auto& props = _component.getProperties();
			if (props.contains(_key))
				v = static_cast<float>(static_cast<double>(props[_key]));
			return v;
		}
	}

	ParameterOverlay::ParameterOverlay(ParameterOverlays& _overlays, juce::Component* _component) : m_overlays(_overlays), m_component(_component)
	{
	}

	ParameterOverlay::~ParameterOverlay()
	{
		// Takes the listeners off, as their callbacks hold this. If a parameter is still set this
		// also runs refresh, so the control must still exist at that point.
		setParameter(nullptr);
		// their destructors take them off the control's parent
		for (auto& image : m_images)
			image.reset();
	}

	void ParameterOverlay::removeListeners()
	{
		if (!m_parameter)
			return;
		if (m_lockListenerId != ~0ull)
			m_parameter->onLockedChanged.removeListener(m_lockListenerId);
		if (m_linkListenerId != ~0ull)
			m_parameter->onLinkStateChanged.removeListener(m_linkListenerId);
		// Back to the "not registered" mark, so that a second call does not remove the same ids
		// again.
		m_lockListenerId = ~0ull;
		m_linkListenerId = ~0ull;
	}

	void ParameterOverlay::setParameter(pluginLib::Parameter* _parameter)
	{
		if (_parameter == m_parameter)
			return;

		// Must come before m_parameter changes, since the ids belong to the old parameter.
		removeListeners();
		m_parameter = _parameter;

		if (m_parameter)
		{
			m_lockListenerId = m_parameter->onLockedChanged.addListener([this](pluginLib::Parameter* const&, const bool&) { refresh(); });
			m_linkListenerId = m_parameter->onLinkStateChanged.addListener([this](pluginLib::Parameter* const&, const pluginLib::ParameterLinkType&) { refresh(); });
		}

		refresh();
	}

	void ParameterOverlay::refresh()
	{
		// Icons live in the control's parent; without one they stay as they are until a later
		// refresh.
		if (!m_component->getParentComponent())
			return;

		const bool locked = m_parameter && m_parameter->isLocked();
		updateOverlay(Lock, locked, 1.0f);

		const uint32_t linkState = m_parameter ? m_parameter->getLinkState() : 0;
		// Source is tested first, so a parameter that is both source and target gets the
		// full-strength icon.
		if (linkState & static_cast<uint32_t>(pluginLib::ParameterLinkType::Source))
			updateOverlay(Link, true, 1.0f);
		else if (linkState & static_cast<uint32_t>(pluginLib::ParameterLinkType::Target))
			updateOverlay(Link, true, 0.5f);
		else
			updateOverlay(Link, false, 0.0f);

		const auto isShown = [](const std::unique_ptr<juce::DrawableImage>& _i) { return _i && _i->isVisible(); };
		if (!isShown(m_images[Lock]) || !isShown(m_images[Link]))
			return;

		// side by side, the pair about centred where a single icon is
		const int total = m_images[Lock]->getWidth() + m_images[Link]->getWidth();
		// updateOverlay has just put both icons back at their single position, so repeated
		// refreshes do not add up. With two icons 20 wide and the lock at 90, total is 40 and x is
		// 10 + 90 - 20 = 80: the pair covers 80 to 120, centred on 100 like a single icon.
		int x = total / 2 / 2 + m_images[Lock]->getX() - (total >> 1);
		for (const auto& image : m_images)
		{
			image->setTopLeftPosition(x, image->getY());
			x += image->getWidth();
		}
	}

	void ParameterOverlay::updateOverlay(const int _index, const bool _visible, const float _opacity)
	{
		auto& icon = m_images[static_cast<size_t>(_index)];

		if (!_visible)
		{
			if (icon)
				icon->setVisible(false);
			return;
		}

		const auto config = getOverlayConfig();

		if (icon)
		{
			icon->setVisible(true);
		}
		else
		{
			auto* parent = m_component->getParentComponent();
			// Image, scale and colour are fixed when the icon is created; later calls renew only
			// opacity and bounds. Without an image no icon is made, and the next refresh that
			// wants it tries again.
			const auto* image = m_overlays.getImagePool().getImage(_index, config.scale, config.color);
			if (!image || !parent)
				return;
			icon = std::make_unique<OverlayIcon>(*image);
			icon->setInterceptsMouseClicks(false, false);
			icon->setAlwaysOnTop(true);
			icon->setVisible(true);
			// The parent does not take ownership, m_images keeps it. Sharing the control's parent
			// lets the control's own x and y serve as the icon's coordinates below.
			parent->addChildComponent(icon.get());
		}

		icon->setAlpha(_opacity);

		// centred on the control's top-left corner moved by the configured offset
		const int w = icon->getImage().getWidth();
		const int h = icon->getImage().getHeight();
		const auto place = [](const int _pos, const float _offset, const int _size)
		{
			// Summed as long long because a saturated offset could overflow an int. Position 100,
			// offset 3.7 and size 21 give 100 + 3 - 10 = 93.
			const long long v = static_cast<long long>(_pos) + truncSaturated(_offset) - (_size >> 1);
			return genericUI::skinInput::clampGeometry(static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
		};
		icon->setBounds(place(m_component->getX(), config.posX, w), place(m_component->getY(), config.posY, h), w, h);
	}

	ParameterOverlay::OverlayConfig ParameterOverlay::getOverlayConfig() const
	{
		OverlayConfig config;
		const auto* root = m_overlays.getRootObject();
		const auto& props = m_component->getProperties();

		config.scale = ImagePool::sanitizeScale(readNumber(root, *m_component, "overlayScale", config.scale));

		std::string color = root ? root->getProperty("overlayColor", "ffffffff") : std::string("ffffffff");
		if (props.contains("overlayColor"))
			color = props["overlayColor"].toString().toStdString();
		// The control's text has already replaced the root's, so if it cannot be parsed the result
		// is the default white, not the root's colour.
		config.color = parseColor(color, config.color);

		config.posX = readNumber(root, *m_component, "overlayPosX", config.posX);
		config.posY = readNumber(root, *m_component, "overlayPosY", config.posY);
		return config;
	}
}
