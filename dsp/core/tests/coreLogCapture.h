/*
 * Records log lines by installing a static sink that appends to one mutex-guarded store, which the
 * query methods read. The store is shared by all instances, so constructing a second capture
 * empties what the first had collected.
 */
#pragma once

#include "base/logging.h"

#include <mutex>
#include <string>
#include <vector>

namespace dsp56k::test
{
	// Collects log lines while it exists; the previous sink is restored afterwards.
	class LogCapture
	{
	public:
		LogCapture() : m_previous(getLogSink())
		{
			std::lock_guard lock(mutex());
			store().clear();
			setLogSink(&LogCapture::sink);
		}

		~LogCapture() { setLogSink(m_previous); }

		std::vector<std::string> lines() const
		{
			std::lock_guard lock(mutex());
			return store();
		}

		bool contains(const std::string& _text) const
		{
			// lines() takes the mutex itself, so it must not be held here.
			for (const auto& l : lines())
			{
				if (l.find(_text) != std::string::npos)
					return true;
			}
			return false;
		}

		size_t count(const std::string& _text) const
		{
			// Counts lines, not occurrences: a line holding the text twice adds 1.
			size_t n = 0;
			for (const auto& l : lines())
				n += l.find(_text) != std::string::npos ? 1 : 0;
			return n;
		}

		void clear()
		{
			std::lock_guard lock(mutex());
			store().clear();
		}

	private:
		static void sink(const std::string& _line)
		{
			std::lock_guard lock(mutex());
			store().push_back(_line);
		}

		static std::mutex& mutex()
		{
			static std::mutex m;
			return m;
		}

		static std::vector<std::string>& store()
		{
			static std::vector<std::string> l;
			return l;
		}

		LogSink m_previous;
	};
}
