/*
 * Moves audio frames between the host's audio thread and the DSP thread through two rings. The
 * first wait of the audio thread to exceed the stall bound sets a flag, after which pushes return
 * at once.
 */
#include "dsp/peripherals/audio.h"

#include "base/logging.h"

namespace dsp56k
{
	Audio::Audio()
		: m_callback([](Audio*) {})
	{
	}

	Audio::~Audio() = default;

	void Audio::setCallback(const Callback& _callback, int)
	{
		// Calling an empty std::function throws, so a no-op takes its place and writeTXFrame needs
		// no check.
		m_callback = _callback ? _callback : Callback([](Audio*) {});
	}

	void Audio::readRXFrame(RxFrame& _frame)
	{
		if (!m_audioInputs.popUnlessCancelled(_frame))
			_frame.count = 0;
	}

	void Audio::writeTXFrame(const TxFrame& _frame)
	{
		// The result is ignored: the callback runs even if the frame was dropped.
		m_audioOutputs.pushUnlessCancelled(_frame);
		m_callback(this);
	}

	namespace
	{
		std::atomic<int64_t> g_stallBoundMs{Audio::StallBound.count()};
	}

	void Audio::setStallBound(const std::chrono::milliseconds _bound) { g_stallBoundMs.store(_bound.count(), std::memory_order_relaxed); }
	std::chrono::milliseconds Audio::getStallBound() { return std::chrono::milliseconds(g_stallBoundMs.load(std::memory_order_relaxed)); }

	bool Audio::pushInputFrame(const RxFrame& _frame)
	{
		if (isStalled())
			return false;
		const auto r = m_audioInputs.pushUnlessCancelledFor(_frame, getStallBound());
		if (r == WaitResult::Stalled)
			markStalled("receive");
		return r == WaitResult::Taken;
	}

	size_t Audio::pushInputFrames(const RxFrame* _frames, const size_t _count)
	{
		if (isStalled())
			return 0;
		// With room for 60 of 64 frames, 60 go in together and the other four each get their own
		// stall bound; the first failure ends the loop.
		size_t pushed = m_audioInputs.pushAvailable(_frames, _count);
		while (pushed < _count && pushInputFrame(_frames[pushed]))
			++pushed;
		return pushed;
	}

	void Audio::markStalled(const char* _what)
	{
		// exchange lets only the first caller log, even when interfaces share the flag.
		if (!m_stalled->exchange(true, std::memory_order_acq_rel))
			LOG("No audio frame moved through the " << _what << " ring for " << getStallBound().count() << " ms: the firmware has stalled, the audio thread waits no longer");
	}

	void Audio::terminate()
	{
		// Cancelled before locking, because a waiting audio thread holds m_hostSideMutex and would
		// otherwise keep terminate blocked.
		m_audioInputs.cancelWaits();
		m_audioOutputs.cancelWaits();

		std::lock_guard lock(m_hostSideMutex);
		TxFrame dropped;
		while (!m_audioOutputs.empty() && m_audioOutputs.popUnlessCancelled(dropped))
		{
		}
		RxFrame empty;
		while (m_audioInputs.size() < RingSize && m_audioInputs.pushUnlessCancelled(empty))
		{
		}
	}
}
