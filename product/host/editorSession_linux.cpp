/*
 * Shows a plug-in's editor in a plain X11 window and works it by text commands from a file
 * descriptor. runEditorSession cuts the input into lines and hands them to a Session, whose run
 * picks the method that does the work and sends the answer. Commands wait by calling idleFor,
 * which drains X events, idles the plug-in and follows its size requests, so the editor stays
 * alive meanwhile. The commands share one display connection, one window and its current size, and
 * those that use the window need open first.
 */
#include "product/host/editorSession.h"

#include "product/host/hostedPlugin.h"
#include "product/host/vst2.h"

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace hostLib
{
	namespace
	{
		using Clock = std::chrono::steady_clock;
		constexpr int g_paintTimeoutSeconds = 60;

		// Without a window manager, a plug-in may set properties of atoms nobody created; Xlib's
		// own handler would end the process for that, this one only reports it
		int reportXError(Display* _display, XErrorEvent* _event)
		{
			char text[256] = {};
			XGetErrorText(_display, _event->error_code, text, sizeof(text));
			std::cerr << "X error (ignored): " << text << ", request " << static_cast<int>(_event->request_code) << "\n";
			// Xlib ignores this value; what counts is that the handler returns, as Xlib's own
			// would exit.
			return 0;
		}

		// Holds the state between commands. A nonzero m_window means that the editor is open. The
		// display is connected by the first command that needs it and then kept until the session
		// ends, also across close and another open.
		class Session
		{
		public:
			Session(HostedPlugin& _plugin, std::ostream& _out, AudioProbe* _probe) : m_plugin(_plugin), m_out(_out), m_probe(_probe) {}

			~Session()
			{
				// close still talks to the X server, so it has to run before the display goes.
				close();
				if (m_display)
					XCloseDisplay(m_display);
			}

			// Returns false for quit alone; errors are answered and the session goes on. An empty
			// line gets no answer, so whoever sends one must not wait for it.
			bool run(const std::string& _line)
			{
				std::istringstream in(_line);
				std::string cmd;
				in >> cmd;
				if (cmd.empty())
					return true;
				if (cmd == "quit")
				{
					answer("ok quit");
					return false;
				}
				if (cmd == "open")
					open();
				else if (cmd == "wait-painted")
					waitPainted(in);
				else if (cmd == "shot")
					shot(in);
				else if (cmd == "click")
					click(in);
				else if (cmd == "drag")
					drag(in);
				else if (cmd == "park")
					park();
				else if (cmd == "key")
					key(in);
				else if (cmd == "size")
					size();
				else if (cmd == "titles")
					titles(false);
				else if (cmd == "toplevels")
					titles(true);
				else if (cmd == "param")
					param(in);
				else if (cmd == "find-param")
					findParam(in);
				else if (cmd == "automation")
					automation(in);
				else if (cmd == "input")
					input(in);
				else if (cmd == "level")
					level();
				else if (cmd == "threads")
					answer("ok threads " + std::to_string(threadCount()));
				else if (cmd == "close")
				{
					close();
					answer("ok close");
				}
				else
					answer("error unknown command " + cmd);
				return true;
			}

			// The body runs before the time is checked, so a duration of 0 still gives one full
			// pass, with its 10 ms sleep. Size requests come after the idle call so that one made
			// during it is followed in the same pass.
			void idleFor(const std::chrono::milliseconds _duration)
			{
				const auto end = Clock::now() + _duration;
				do
				{
					pumpX();
					m_plugin.idleEditor();
					followSizeRequests();
					std::this_thread::sleep_for(std::chrono::milliseconds(10));
				}
				while (Clock::now() < end);
			}

		private:
			void answer(const std::string& _text)
			{
				// std::endl flushes, which the other side needs: it may hold back its next command
				// until it has read this line.
				m_out << _text << std::endl;
			}

			void open()
			{
				if (m_window)
					return answer("error already open");
				if (!m_display)
					m_display = XOpenDisplay(nullptr);
				if (!m_display)
					return answer("error no X display");
				const int screen = DefaultScreen(m_display);
				// 64 by 64 is a placeholder, since the editor is asked for its size after it has
				// opened.
				m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, 64, 64, 0, 0, BlackPixel(m_display, screen));
				// SubstructureNotifyMask makes the server report the mapping of child windows,
				// which is how pumpX learns that the plug-in's own window has appeared.
				XSelectInput(m_display, m_window, SubstructureNotifyMask | StructureNotifyMask);
				XMapWindow(m_display, m_window);
				// The window has to exist on the server before its id is handed over, as the
				// plug-in may use it through a connection of its own.
				XSync(m_display, False);
				m_childMapped = false;
				if (!m_plugin.openEditor(reinterpret_cast<void*>(m_window)))
					return answer("error the plug-in has no editor");
				ERect* rect = nullptr;
				m_plugin.dispatch(effEditGetRect, 0, 0, &rect);
				if (!rect || rect->right <= rect->left || rect->bottom <= rect->top)
					return answer("error no editor size");
				m_width = rect->right - rect->left;
				m_height = rect->bottom - rect->top;
				XResizeWindow(m_display, m_window, static_cast<unsigned>(m_width), static_cast<unsigned>(m_height));
				XSync(m_display, False);
				// the size just read stands for every request made while opening
				m_sizeRecordsSeen = m_plugin.getRecords().size();
				answer("ok open " + std::to_string(m_width) + " " + std::to_string(m_height));
			}

			void pumpX()
			{
				if (!m_display)
					return;
				while (XPending(m_display))
				{
					XEvent ev;
					XNextEvent(m_display, &ev);
					// The parent reports its own mapping too, through StructureNotifyMask, and
					// that must not pass for the editor's.
					if (ev.type == MapNotify && ev.xmap.window != m_window)
						m_childMapped = true;
				}
			}

			juce::Image grab()
			{
				// Created cleared, so a failed XGetImage yields a black picture of the right size
				// rather than an invalid one.
				juce::Image image(juce::Image::RGB, m_width, m_height, true, juce::SoftwareImageType());
				XImage* x = XGetImage(m_display, m_window, 0, 0, static_cast<unsigned>(m_width), static_cast<unsigned>(m_height), AllPlanes, ZPixmap);
				if (!x)
					return image;
				for (int y = 0; y < m_height; ++y)
				{
					for (int xx = 0; xx < m_width; ++xx)
					{
						// Reads the pixel as 8 bits each of red, green and blue from the top down:
						// 0x336699 becomes red 0x33, green 0x66, blue 0x99. The screen needs a
						// visual of that layout.
						const auto p = XGetPixel(x, xx, y);
						image.setPixelAt(xx, y, juce::Colour(static_cast<uint8_t>((p >> 16) & 0xff), static_cast<uint8_t>((p >> 8) & 0xff), static_cast<uint8_t>(p & 0xff)));
					}
				}
				XDestroyImage(x);
				return image;
			}

			static bool save(const juce::Image& _image, const std::string& _file)
			{
				const juce::File f(juce::String::fromUTF8(_file.c_str()));
				// A FileOutputStream appends to a file that exists, so an older picture has to be
				// removed first.
				f.deleteFile();
				juce::FileOutputStream out(f);
				return out.openedOk() && juce::PNGImageFormat().writeImageToStream(_image, out);
			}

			static bool sameOutside(const juce::Image& _a, const juce::Image& _b, const std::vector<juce::Rectangle<int>>& _masks)
			{
				for (int y = 0; y < _a.getHeight(); ++y)
				{
					for (int x = 0; x < _a.getWidth(); ++x)
					{
						bool masked = false;
						// A mask includes its left and top edges but not its right and bottom
						// ones: 10 20 30 40 hides x from 10 to 39 and y from 20 to 59.
						for (const auto& m : _masks)
							masked = masked || m.contains(x, y);
						if (!masked && _a.getPixelAt(x, y) != _b.getPixelAt(x, y))
							return false;
					}
				}
				return true;
			}

			void waitPainted(std::istringstream& _in)
			{
				if (!m_window)
					return answer("error not open");
				std::string file;
				_in >> file;
				std::vector<juce::Rectangle<int>> masks;
				// Reads areas in groups of four numbers; an incomplete group at the end is
				// dropped.
				for (int x, y, w, h; _in >> x >> y >> w >> h;)
					masks.emplace_back(x, y, w, h);

				const auto start = Clock::now();
				// generous: on a loaded machine the first paint of a large skin can take long
				const auto deadline = start + std::chrono::seconds(g_paintTimeoutSeconds);
				// The deadline is shared with the loop below. If it passes here, no grab is made
				// and no file written.
				while (!m_childMapped && Clock::now() < deadline)
					idleFor(std::chrono::milliseconds(10));
				juce::Image last;
				int agreeing = 0;
				while (agreeing < 3 && Clock::now() < deadline)
				{
					idleFor(std::chrono::milliseconds(50));
					auto image = grab();
					// The first grab counts as 1, so three agreeing means two matches in a row,
					// and a difference starts again at 1. With 50 ms before each grab, the
					// quickest success takes at least 150 ms.
					agreeing = last.isValid() && sameOutside(image, last, masks) ? agreeing + 1 : 1;
					last = image;
				}
				// Also saved when the picture never settled, so that a failure can be looked at.
				if (last.isValid() && !file.empty())
					save(last, file);
				const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
				if (!m_childMapped)
					return answer("error the editor's window was never mapped");
				answer(agreeing >= 3 ? "ok painted " + std::to_string(ms) : "error not settled after " + std::to_string(g_paintTimeoutSeconds) + " s");
			}

			void shot(std::istringstream& _in)
			{
				std::string file;
				_in >> file;
				if (!m_window)
					return answer("error not open");
				answer(save(grab(), file) ? "ok shot" : "error cannot write " + file);
			}

			void moveTo(const int _x, const int _y)
			{
				// The coordinates are the screen's. They serve as window coordinates because open
				// puts the window at 0, 0 without a border; a window manager that moved it would
				// shift the pointer's target. The display must already be open.
				XTestFakeMotionEvent(m_display, DefaultScreen(m_display), _x, _y, CurrentTime);
				XSync(m_display, False);
				idleFor(std::chrono::milliseconds(20));
			}

			// The plug-in asks for another size of its window (audioMasterSizeWindow, which the
			// callback answers with success): the window follows, and so do shots
			void followSizeRequests()
			{
				if (!m_window)
					return;
				const auto records = m_plugin.getRecords();
				// A shorter list than last time means that the records were cleared, so reading
				// starts again from the beginning.
				if (records.size() < m_sizeRecordsSeen)
					m_sizeRecordsSeen = 0;
				int w = 0, h = 0;
				for (size_t i = m_sizeRecordsSeen; i < records.size(); ++i)
				{
					if (records[i].type == RecordType::SizeWindow && records[i].index > 0 && records[i].ivalue > 0)
					{
						// Later requests overwrite earlier ones: 800 by 500 followed by 1200 by
						// 750 leads to a single resize, to 1200 by 750. For this record type index
						// carries the width and ivalue the height.
						w = records[i].index;
						h = static_cast<int>(records[i].ivalue);
					}
				}
				m_sizeRecordsSeen = records.size();
				if (w <= 0 || (w == m_width && h == m_height))
					return;
				m_width = w;
				m_height = h;
				XResizeWindow(m_display, m_window, static_cast<unsigned>(w), static_cast<unsigned>(h));
				XSync(m_display, False);
			}

			// the window's size as the X server has it, and the size the host follows
			void size()
			{
				if (!m_window)
					return answer("error not open");
				Window root = 0;
				int x = 0, y = 0;
				unsigned w = 0, h = 0, border = 0, depth = 0;
				XGetGeometry(m_display, m_window, &root, &x, &y, &w, &h, &border, &depth);
				answer("ok size " + std::to_string(w) + " " + std::to_string(h));
			}

			// the titles of the mapped top-level windows (the plug-in's boxes among them), "|" between;
			// or only how many there are, named or not (a popup menu has no name)
			void titles(const bool _countOnly)
			{
				if (!m_display)
					m_display = XOpenDisplay(nullptr);
				if (!m_display)
					return answer("error no X display");
				Window root = 0, parent = 0;
				Window* children = nullptr;
				unsigned count = 0;
				std::string list;
				int mapped = 0;
				if (XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
				{
					for (unsigned i = 0; i < count; ++i)
					{
						XWindowAttributes attributes{};
						// A window may vanish between the query and this call. It then fails and
						// the window is skipped, while reportXError keeps the process running.
						if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
							continue;
						// Counted before the name is looked at, so unnamed windows are included,
						// the session's own among them while it is open.
						++mapped;
						XTextProperty name{};
						if (!XGetWMName(m_display, children[i], &name) || !name.value)
							continue;
						list += (list.empty() ? "" : "|") + std::string(reinterpret_cast<const char*>(name.value), name.nitems);
						XFree(name.value);
					}
					if (children)
						XFree(children);
				}
				answer(_countOnly ? "ok toplevels " + std::to_string(mapped) : "ok titles " + list);
			}

			// keys by their X names (Down, Right, Return, a, ...), each pressed and released
			void key(std::istringstream& _in)
			{
				if (!m_window)
					return answer("error not open");
				// The names are all resolved before the first key goes down, so an unknown one in
				// the list leaves nothing half typed.
				std::vector<KeyCode> codes;
				for (std::string name; _in >> name;)
				{
					const auto sym = XStringToKeysym(name.c_str());
					const auto code = sym == NoSymbol ? 0 : XKeysymToKeycode(m_display, sym);
					if (!code)
						return answer("error unknown key " + name);
					codes.push_back(code);
				}
				for (const auto code : codes)
				{
					for (const bool down : {true, false})
					{
						XTestFakeKeyEvent(m_display, code, down ? True : False, CurrentTime);
						XSync(m_display, False);
						idleFor(std::chrono::milliseconds(40));
					}
				}
				answer("ok key");
			}

			void button(const bool _down, const unsigned _button = 1)
			{
				XTestFakeButtonEvent(m_display, _button, _down ? True : False, CurrentTime);
				XSync(m_display, False);
				idleFor(std::chrono::milliseconds(20));
			}

			void click(std::istringstream& _in)
			{
				int x = 0, y = 0;
				if (!(_in >> x >> y) || !m_window)
					return answer("error click needs an open editor and x y");
				unsigned which = 1;
				// A missing, unreadable or out of range button falls back to the left one, so 4
				// clicks button 1.
				if (!(_in >> which) || which < 1 || which > 3)
					which = 1;
				moveTo(x, y);
				button(true, which);
				button(false, which);
				answer("ok click");
			}

			void drag(std::istringstream& _in)
			{
				int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
				if (!(_in >> x1 >> y1 >> x2 >> y2) || !m_window)
					return answer("error drag needs an open editor and x1 y1 x2 y2");
				moveTo(x1, y1);
				button(true);
				constexpr int Steps = 10;
				// Multiplying before dividing makes the last step land exactly on the target. From
				// 100 to 205, step 3 goes to 131 and step 10 to 205. With the waits in moveTo and
				// button, a drag takes at least 260 ms.
				for (int i = 1; i <= Steps; ++i)
					moveTo(x1 + (x2 - x1) * i / Steps, y1 + (y2 - y1) * i / Steps);
				button(false);
				answer("ok drag");
			}

			void park()
			{
				if (!m_display)
					m_display = XOpenDisplay(nullptr);
				if (!m_display)
					return answer("error no X display");
				const int screen = DefaultScreen(m_display);
				// The last pixel at the bottom right, so that the pointer does not leave a control
				// highlighted in a shot, unless the window reaches that far.
				moveTo(DisplayWidth(m_display, screen) - 1, DisplayHeight(m_display, screen) - 1);
				answer("ok park");
			}

			void param(std::istringstream& _in)
			{
				int index = -1;
				if (!(_in >> index) || index < 0 || index >= m_plugin.getNumParameters())
					return answer("error no such parameter");
				answer("ok param " + std::to_string(m_plugin.getParameter(index)));
			}

			void findParam(std::istringstream& _in)
			{
				std::string name;
				// Takes the rest of the line, since parameter names may contain spaces. Trailing
				// spaces count as part of the name, and the first of several equal names wins.
				std::getline(_in >> std::ws, name);
				for (int i = 0; i < m_plugin.getNumParameters(); ++i)
				{
					if (m_plugin.getParameterName(i) == name)
						return answer("ok find-param " + std::to_string(i));
				}
				answer("error no parameter " + name);
			}

			void automation(std::istringstream& _in)
			{
				int index = -1;
				if (!(_in >> index))
					return answer("error automation needs an index");
				int count = 0;
				float last = 0.0f;
				// Goes through the whole record list, not just what came since the last command.
				// Without a match the answer is a count of 0 and a value of 0.
				for (const auto& r : m_plugin.getRecords())
				{
					if (r.type == RecordType::Automate && r.index == index)
					{
						++count;
						last = r.value;
					}
				}
				answer("ok automation " + std::to_string(count) + " " + std::to_string(last));
			}

			void input(std::istringstream& _in)
			{
				float value = 0.0f;
				if (!m_probe || !(_in >> value))
					return answer("error input needs a value and an audio thread");
				m_probe->input = value;
				answer("ok input");
			}

			void level()
			{
				if (!m_probe)
					return answer("error no audio thread");
				const auto from = m_probe->blocks.load();
				const auto deadline = Clock::now() + std::chrono::seconds(10);
				// Waiting for 40 further blocks lets an input or parameter set just before reach
				// the output. If 100 blocks have passed, the level is read at 140 or later.
				while (m_probe->blocks.load() < from + 40 && Clock::now() < deadline)
					idleFor(std::chrono::milliseconds(10));
				// Tested again because the loop also ends at the deadline.
				if (m_probe->blocks.load() < from + 40)
					return answer("error the audio thread stands still");
				answer("ok level " + std::to_string(m_probe->output.load()));
			}

			void close()
			{
				if (!m_window)
					return;
				// The plug-in has to let go of its window before the parent is destroyed, as that
				// takes the child windows with it. The early return above lets the command and the
				// destructor both call this.
				m_plugin.closeEditor();
				XDestroyWindow(m_display, m_window);
				XSync(m_display, False);
				m_window = 0;
			}

			HostedPlugin& m_plugin;
			std::ostream& m_out;
			AudioProbe* const m_probe;
			Display* m_display = nullptr;
			Window m_window = 0;
			bool m_childMapped = false;
			int m_width = 0;
			int m_height = 0;
			size_t m_sizeRecordsSeen = 0;
		};
	}

	int threadCount()
	{
		int n = 0;
		// Linux keeps one directory entry here for each thread of the process.
		for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
			++n;
		return n;
	}

	int runEditorSession(HostedPlugin& _plugin, const int _inputFd, std::ostream& _out, AudioProbe* _probe)
	{
		// Has to come before any other Xlib call in the process to take effect. The error handler
		// set next is process-wide too, so it also covers a plug-in using the same Xlib.
		XInitThreads();
		XSetErrorHandler(&reportXError);
		Session session(_plugin, _out, _probe);
		_out << "ok ready" << std::endl;
		// the plug-in is idled while the next command is awaited
		std::string pending;
		for (;;)
		{
			pollfd p{_inputFd, POLLIN, 0};
			if (poll(&p, 1, 10) > 0)
			{
				char buf[256];
				const auto n = read(_inputFd, buf, sizeof(buf));
				// End of input or a read error ends the session like quit, but without an answer,
				// and an unfinished last line is dropped. The Session's destructor closes the
				// editor on both ways out.
				if (n <= 0)
					break;
				pending.append(buf, static_cast<size_t>(n));
				// A read may bring several lines or part of one. From "size" with its line end and
				// then "sho", size runs now and "sho" waits in pending for the rest.
				for (size_t eol; (eol = pending.find('\n')) != std::string::npos;)
				{
					const auto line = pending.substr(0, eol);
					pending.erase(0, eol + 1);
					if (!session.run(line))
						return 0;
				}
			}
			session.idleFor(std::chrono::milliseconds(0));
		}
		return 0;
	}
}
