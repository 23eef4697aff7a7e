#pragma once

#include <X11/Xlib.h>

#include <initializer_list>

namespace jucePluginEditorLib::test
{
	// The connection that keeps the atoms alive; a variable with external linkage, so that the store
	// to it stays and the leak checker sees the connection reachable
	inline Display* g_keptOpenDisplay = nullptr;

	// A bare Xvfb has no window manager, so atoms that JUCE only looks up (and then uses) do not
	// exist yet; intern them as a window manager would, before any JUCE initialisation.
	inline bool internWindowManagerAtoms()
	{
		Display* display = XOpenDisplay(nullptr);
		if (!display)
			return false;
		for (const char* name : {"_NET_WM_PID", "_XEMBED_INFO", "XdndAware", "XdndTypeList", "XdndActionList", "XdndActionDescription",
			"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
			"_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_NET_WM_ICON", "_NET_ACTIVE_WINDOW", "_NET_SUPPORTED",
			"WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_WM_NAME", "UTF8_STRING",
			"_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE",
			"_NET_WM_ACTION_FULLSCREEN", "_NET_WM_USER_TIME", "_NET_WM_WINDOW_TYPE_DND", "XdndSelection", "XdndEnter", "XdndLeave", "XdndPosition", "XdndStatus",
			"XdndDrop", "XdndFinished", "XdndProxy", "XdndActionCopy", "XdndActionPrivate", "text/uri-list", "text/plain"})
			XInternAtom(display, name, False);
		XSync(display, False);
		// kept open: atoms live as long as some client of the server does
		g_keptOpenDisplay = display;
		return true;
	}
}
