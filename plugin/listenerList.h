#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

namespace pluginLib
{
	// Callbacks called in the order they were added, each removable by the id it was given.
	template<typename... TArgs>
	class ListenerList
	{
	public:
		using ListenerId = uint64_t;
		using Callback = std::function<void(const TArgs&...)>;
		static constexpr ListenerId InvalidListenerId = ~0ull;

		ListenerId addListener(Callback _callback)
		{
			const ListenerId id = m_listeners.empty() ? 0 : m_listeners.rbegin()->first + 1;
			const auto& cb = m_listeners.emplace(id, std::move(_callback)).first->second;
			if (m_retained)
				std::apply(cb, *m_retained);
			return id;
		}

		void removeListener(const ListenerId _id) { m_listeners.erase(_id); }

		void invoke(const TArgs&... _args) const
		{
			// a callback may remove itself: walk by id, not by iterator
			for (auto it = m_listeners.begin(); it != m_listeners.end();)
			{
				const auto id = it->first;
				it->second(_args...);
				it = m_listeners.upper_bound(id);
			}
		}

		void operator()(const TArgs&... _args) const { invoke(_args...); }

		// New listeners are called with these arguments at once until the retained set is cleared.
		void retain(const TArgs&... _args) { m_retained.emplace(_args...); invoke(_args...); }
		void clearRetained() { m_retained.reset(); }

		bool empty() const { return m_listeners.empty(); }
		size_t size() const { return m_listeners.size(); }

	private:
		std::map<ListenerId, Callback> m_listeners;
		std::optional<std::tuple<TArgs...>> m_retained;
	};

	// One registration in a ListenerList; removes it when destroyed or reset.
	template<typename... TArgs>
	class ParameterListener
	{
	public:
		using List = ListenerList<TArgs...>;
		using ListenerId = typename List::ListenerId;

		ParameterListener() = default;
		ParameterListener(List& _list, typename List::Callback _callback) { set(_list, std::move(_callback)); }
		~ParameterListener() { reset(); }

		ParameterListener(const ParameterListener&) = delete;
		ParameterListener& operator=(const ParameterListener&) = delete;

		void set(List& _list, typename List::Callback _callback)
		{
			reset();
			m_list = &_list;
			m_id = _list.addListener(std::move(_callback));
		}

		void reset()
		{
			if (m_list && m_id != List::InvalidListenerId)
				m_list->removeListener(m_id);
			m_list = nullptr;
			m_id = List::InvalidListenerId;
		}

		ListenerId getId() const { return m_id; }

	private:
		List* m_list = nullptr;
		ListenerId m_id = List::InvalidListenerId;
	};
}
