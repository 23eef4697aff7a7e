#include "base/logging.h"

#include "base/threadUtils.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <set>
#include <streambuf>
#include <thread>

#include <pthread.h>

namespace baseLib::logDetail
{
	void makeThreadLines();
}

namespace
{
	std::atomic<LogSink> g_logSink{&logToDebugOutput};
	thread_local bool t_realtime = false;

	void callSink(const std::string& _line)
	{
		g_logSink.load(std::memory_order_acquire)(_line);
	}

	// Bounded queue of fixed-size line slots for any number of producers and one consumer (the
	// logging thread). A slot's sequence number tells who may use it next, so a producer never
	// waits: a full queue answers false at once.
	class LogHandOff
	{
	public:
		static constexpr size_t SlotCount = 256;
		static constexpr size_t SlotText = 504;

		LogHandOff()
		{
			for (size_t i = 0; i < SlotCount; ++i)
				m_slots[i].seq.store(i, std::memory_order_relaxed);
			m_thread = std::thread([this] { threadFunc(); });
		}

		~LogHandOff()
		{
			m_stop.store(true, std::memory_order_release);
			wake();
			m_thread.join();
		}

		bool push(const std::string& _line)
		{
			auto pos = m_enqueue.load(std::memory_order_relaxed);
			Slot* slot;
			while (true)
			{
				slot = &m_slots[pos % SlotCount];
				const auto seq = slot->seq.load(std::memory_order_acquire);
				const auto diff = static_cast<int64_t>(seq - pos);
				if (diff == 0)
				{
					if (m_enqueue.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
						break;
				}
				else if (diff < 0)
				{
					m_dropped.fetch_add(1, std::memory_order_relaxed);
					return false;
				}
				else
				{
					pos = m_enqueue.load(std::memory_order_relaxed);
				}
			}

			// longer lines are cut; the slot's size covers every line of the real-time paths
			slot->length = static_cast<uint32_t>(std::min(_line.size(), SlotText));
			std::memcpy(slot->text.data(), _line.data(), slot->length);
			slot->seq.store(pos + 1, std::memory_order_release);
			wake();
			return true;
		}

		bool flush(const std::chrono::milliseconds _timeout)
		{
			const auto target = m_enqueue.load(std::memory_order_acquire);
			const auto until = std::chrono::steady_clock::now() + _timeout;
			while (m_written.load(std::memory_order_acquire) < target)
			{
				if (std::chrono::steady_clock::now() >= until)
					return false;
				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}
			return true;
		}

		uint64_t dropped() const { return m_droppedTotal.load(std::memory_order_relaxed) + m_dropped.load(std::memory_order_relaxed); }

	private:
		struct Slot
		{
			std::atomic<uint64_t> seq{0};
			uint32_t length = 0;
			std::array<char, SlotText> text{};
		};

		void wake()
		{
			m_signal.fetch_add(1, std::memory_order_release);
			m_signal.notify_one();
		}

		void threadFunc()
		{
			setThreadNameForDebugger("logHandOff");
			std::string line;
			line.reserve(SlotText);
			while (true)
			{
				const auto seen = m_signal.load(std::memory_order_acquire);
				while (popInto(line))
				{
					callSink(line);
					m_written.fetch_add(1, std::memory_order_release);
				}
				if (const auto dropped = m_dropped.exchange(0, std::memory_order_relaxed))
				{
					m_droppedTotal.fetch_add(dropped, std::memory_order_relaxed);
					LOG(dropped << " log lines of real-time threads dropped, the queue was full");
				}
				if (m_stop.load(std::memory_order_acquire) && m_written.load(std::memory_order_relaxed) == m_enqueue.load(std::memory_order_acquire))
					return;
				m_signal.wait(seen, std::memory_order_acquire);
			}
		}

		bool popInto(std::string& _line)
		{
			Slot& slot = m_slots[m_dequeue % SlotCount];
			if (slot.seq.load(std::memory_order_acquire) != m_dequeue + 1)
				return false;
			_line.assign(slot.text.data(), slot.length);
			slot.seq.store(m_dequeue + SlotCount, std::memory_order_release);
			++m_dequeue;
			return true;
		}

		std::array<Slot, SlotCount> m_slots;
		alignas(64) std::atomic<uint64_t> m_enqueue{0};
		alignas(64) uint64_t m_dequeue = 0;
		std::atomic<uint64_t> m_written{0};
		std::atomic<uint64_t> m_dropped{0};
		std::atomic<uint64_t> m_droppedTotal{0};
		std::atomic<uint32_t> m_signal{0};
		std::atomic<bool> m_stop{false};
		std::thread m_thread;
	};

	// Set while the hand-off exists: lines logged during static destruction, after it is gone,
	// go to the sink directly.
	std::atomic<bool> g_handOffAlive{false};

	struct HandOffHolder
	{
		HandOffHolder() { g_handOffAlive.store(true, std::memory_order_release); }
		~HandOffHolder() { g_handOffAlive.store(false, std::memory_order_release); }
		LogHandOff handOff;
	};

	LogHandOff* handOff()
	{
		// The thread lines are made first so that they are destroyed after the logging thread
		// has been joined: that thread keeps its own line until it ends.
		baseLib::logDetail::makeThreadLines();
		static HandOffHolder s_holder;
		return g_handOffAlive.load(std::memory_order_acquire) ? &s_holder.handOff : nullptr;
	}
}

void writeLogLine(const std::string& _line)
{
	if (t_realtime)
	{
		if (auto* h = handOff())
		{
			h->push(_line);
			return;
		}
	}
	callSink(_line);
}

void setLogSink(const LogSink _sink)
{
	g_logSink.store(_sink ? _sink : &logToDebugOutput, std::memory_order_release);
}

LogSink getLogSink()
{
	return g_logSink.load(std::memory_order_acquire);
}

void setLogRealtimeThread(const bool _realtime)
{
	if (_realtime)
		handOff();	// the logging thread starts here, not on the real-time path
	t_realtime = _realtime;
}

bool isLogRealtimeThread()
{
	return t_realtime;
}

bool flushLogHandOff(const std::chrono::milliseconds _timeout)
{
	auto* h = handOff();
	return !h || h->flush(_timeout);
}

uint64_t getDroppedLogLineCount()
{
	auto* h = handOff();
	return h ? h->dropped() : 0;
}

namespace baseLib
{
	bool LogRateLimiter::pass(uint64_t& _heldBack)
	{
		const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
		auto next = m_nextNs.load(std::memory_order_relaxed);
		if (now >= next && m_nextNs.compare_exchange_strong(next, now + m_intervalNs, std::memory_order_relaxed))
		{
			_heldBack = m_heldBack.exchange(0, std::memory_order_relaxed);
			return true;
		}
		m_heldBack.fetch_add(1, std::memory_order_relaxed);
		return false;
	}

	namespace logDetail
	{
		// Appends to a string that keeps its capacity from line to line.
		class LineBuffer : public std::streambuf
		{
		public:
			std::string text;

		protected:
			int_type overflow(const int_type _c) override
			{
				if (!traits_type::eq_int_type(_c, traits_type::eof()))
					text.push_back(traits_type::to_char_type(_c));
				return traits_type::not_eof(_c);
			}

			std::streamsize xsputn(const char* _s, const std::streamsize _n) override
			{
				text.append(_s, static_cast<size_t>(_n));
				return _n;
			}
		};

		struct ThreadLine
		{
			LineBuffer buffer;
			std::ostream stream{&buffer};
			bool busy = false;

			void begin()
			{
				busy = true;
				buffer.text.clear();
				// the state a new stream has, whatever the last line left behind
				stream.clear();
				stream.flags(std::ios_base::skipws | std::ios_base::dec);
				stream.precision(6);
				stream.width(0);
				stream.fill(' ');
			}
		};

		namespace
		{
			// Each thread's line lives behind a POSIX thread key, not in a thread_local object: a
			// thread_local with a destructor keeps a shared object (the plug-in) loaded after
			// dlclose for as long as any thread that logged lives. The key's destructor frees a
			// line when its thread ends; the lines left are freed, and the key deleted, when the
			// library is unloaded or the process ends.
			class ThreadLines
			{
			public:
				ThreadLines() { m_valid = pthread_key_create(&m_key, &ThreadLines::onThreadExit) == 0; }

				~ThreadLines()
				{
					if (m_valid)
						pthread_key_delete(m_key);
					const std::lock_guard lock(m_lock);
					for (auto* line : m_lines)
						delete line;
					m_lines.clear();
				}

				// null when no line can be kept for the thread: the caller builds a line of its own
				ThreadLine* get()
				{
					if (!m_valid)
						return nullptr;
					if (auto* line = static_cast<ThreadLine*>(pthread_getspecific(m_key)))
						return line;
					auto* line = new ThreadLine();
					if (pthread_setspecific(m_key, line) != 0)
					{
						delete line;
						return nullptr;
					}
					const std::lock_guard lock(m_lock);
					m_lines.insert(line);
					return line;
				}

			private:
				static void onThreadExit(void* _line);

				pthread_key_t m_key{};
				bool m_valid = false;
				std::mutex m_lock;
				std::set<ThreadLine*> m_lines;
			};

			std::atomic<bool> g_threadLinesAlive{false};

			struct ThreadLinesHolder
			{
				ThreadLinesHolder() { g_threadLinesAlive.store(true, std::memory_order_release); }
				~ThreadLinesHolder() { g_threadLinesAlive.store(false, std::memory_order_release); }
				ThreadLines lines;
			};

			ThreadLinesHolder& threadLinesHolder()
			{
				static ThreadLinesHolder s_holder;
				return s_holder;
			}

			void ThreadLines::onThreadExit(void* _line)
			{
				auto* line = static_cast<ThreadLine*>(_line);
				if (g_threadLinesAlive.load(std::memory_order_acquire))
				{
					auto& self = threadLinesHolder().lines;
					const std::lock_guard lock(self.m_lock);
					self.m_lines.erase(line);
				}
				delete line;
			}

			ThreadLine* threadLine()
			{
				auto& holder = threadLinesHolder();
				return g_threadLinesAlive.load(std::memory_order_acquire) ? holder.lines.get() : nullptr;
			}
		}

		void makeThreadLines()
		{
			threadLinesHolder();
		}

		LineBuilder::LineBuilder() : m_line(threadLine())
		{
			if (!m_line || m_line->busy)
			{
				m_nested = std::make_unique<ThreadLine>();
				m_line = m_nested.get();
			}
			m_line->begin();
		}

		LineBuilder::~LineBuilder()
		{
			m_line->busy = false;
		}

		std::ostream& LineBuilder::stream()
		{
			return m_line->stream;
		}

		void LineBuilder::commit()
		{
			writeLogLine(m_line->buffer.text);
		}
	}
}
