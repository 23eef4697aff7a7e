/*
 * Builds and runs one emulated DSP with its memory, peripherals, thread, boot feed and audio
 * exchange. The constructor places the DSP and its memory in one aligned block; boot then loads
 * the program and begins to feed the command stream, and startDSPThread lets the DSP execute it.
 * Changes to a running DSP go through post, which queues them for the DSP's thread or runs them on
 * the caller when there is none. m_postMutex guards that queue and the thread pointer. Subclasses
 * keep all this and replace the audio routing.
 */
#include "device/dspSingle.h"

#include "base/logging.h"
#include "dsp/core/dspThread.h"
#include "dsp/unit/dspUnit.h"

#include <mutex>
#include <system_error>

namespace virusLib
{
	namespace
	{
		// Rounds up to a multiple: alignUp(13, 8) is 20 / 8 * 8 = 16, and 16 stays 16.
		size_t alignUp(const size_t _value, const size_t _alignment)
		{
			return (_value + _alignment - 1) / _alignment * _alignment;
		}

		// Where the three parts of the memory block lie, relative to its aligned base
		struct BlockLayout
		{
			size_t memoryOffset;
			size_t storageOffset;
			size_t storageWords;
			size_t size;
		};

		BlockLayout blockLayout(const uint32_t _memorySize)
		{
			BlockLayout l{};
			// The DSP unit sits at offset 0, followed by the Memory object and its word storage,
			// each start rounded up to what its type needs.
			l.memoryOffset = alignUp(sizeof(dsp56k::DspUnit), alignof(dsp56k::Memory));
			l.storageOffset = alignUp(l.memoryOffset + sizeof(dsp56k::Memory), alignof(dsp56k::TWord));
			l.storageWords = dsp56k::Memory::requiredBufferWords(_memorySize, _memorySize);
			l.size = l.storageOffset + l.storageWords * sizeof(dsp56k::TWord);
			return l;
		}

		std::vector<synthLib::DspMemoryPatches>& memoryPatchRegistry()
		{
			// A local static is created on first use, so patches can be registered even during
			// static initialization of other files.
			static std::vector<synthLib::DspMemoryPatches> s_registry;
			return s_registry;
		}
	}

	DspSingle::DspSingle(const uint32_t _memorySize, const bool _hasEsai1, const char* _name, const bool _use56303)
		: m_name(_name ? _name : "")
		, m_periphX362(_hasEsai1 ? &m_periphY : nullptr)
		, m_use56303(_use56303)
		, m_hasEsai1(_hasEsai1)
	{
		if (_use56303)
		{
			// These pointers spare the other methods the choice of chip.
			m_hdi08 = &m_periphX303.getHDI08();
			m_audio = &m_periphX303.getEssi(0);
			m_esxiClock = &m_periphX303.getEsxiClock();
		}
		else
		{
			m_hdi08 = &m_periphX362.getHDI08();
			m_audio = &m_periphX362.getEsai();
			m_esxiClock = &m_periphX362.getEsxiClock();
		}
		// one stall of the firmware ends the audio thread's waits on every interface
		m_periphY.getEsai().shareStallFlag(m_audio->getStallFlag());

		const auto layout = blockLayout(_memorySize);
		// The vector's start may have any alignment, so rounding the base up can cost up to
		// MemoryAlignment - 1 bytes. The block must not be resized later, as the objects live
		// inside it.
		m_memoryBlock.resize(layout.size + MemoryAlignment);
		const auto raw = reinterpret_cast<uintptr_t>(m_memoryBlock.data());
		auto* base = reinterpret_cast<uint8_t*>(alignUp(raw, MemoryAlignment));
		auto* storage = reinterpret_cast<dsp56k::TWord*>(base + layout.storageOffset);
		m_memory = new (base + layout.memoryOffset) dsp56k::Memory(m_memoryValidator, _memorySize, _memorySize, storage);

		if (_use56303)
		{
			m_esxiClock->setExternalClockFrequency(4000000);
			m_esxiClock->setSamplerate(46875);
			drainESSI1();
		}

		dsp56k::IPeripherals* x = _use56303 ? static_cast<dsp56k::IPeripherals*>(&m_periphX303) : &m_periphX362;
		dsp56k::IPeripherals* y = _hasEsai1 ? static_cast<dsp56k::IPeripherals*>(&m_periphY) : &m_periphNop;
		// Built last, since it refers to the memory and to both peripherals.
		auto* unit = new (base) dsp56k::DspUnit(*m_memory, x, y);
		m_dsp = unit;
		m_jit = &unit->jit();
	}

	DspSingle::~DspSingle()
	{
		stopDSPThread();
		if (m_boot)
			m_boot->stop.store(true, std::memory_order_release);

		// Objects made by placement new need explicit destructor calls; the vector frees only the
		// bytes. The unit goes first because it refers to the memory.
		static_cast<dsp56k::DspUnit*>(m_dsp)->~DspUnit();
		m_memory->~Memory();
		m_dsp = nullptr;
		m_jit = nullptr;
		m_memory = nullptr;
	}

	void DspSingle::startDSPThread()
	{
		// an earlier thread goes; the boot feed stays
		joinDSPThread();
		// The callback runs on the DSP's thread; the atomic flag spares it the mutex while nothing
		// is queued.
		auto thread = std::make_unique<dsp56k::DSPThread>(*m_dsp, m_name.empty() ? nullptr : m_name.c_str(), nullptr, [this](uint32_t)
		{
			if (m_hasPosted.load(std::memory_order_acquire))
				runPostedTasks();
		});
		std::lock_guard lock(m_postMutex);
		m_dspThread = std::move(thread);
		m_threadRunning.store(true, std::memory_order_release);
	}

	// The order counts: the DSP's thread ends first, then the boot thread is told to stop, and
	// last the tasks still queued run here, as no DSP thread is left to take them.
	void DspSingle::stopDSPThread()
	{
		joinDSPThread();
		if (m_boot)
			m_boot->stop.store(true, std::memory_order_release);
		runPostedTasks();
	}

	void DspSingle::joinDSPThread()
	{
		// any thread may stop it (the device's boot bound does); tasks posted meanwhile wait
		// until it has stopped and then run on the stopping thread
		std::unique_ptr<dsp56k::DSPThread> thread;
		{
			// The pointer is moved out under the lock but destroyed outside it: the ending thread
			// may still take m_postMutex in runPostedTasks, and holding it here would deadlock.
			// m_stopping makes post keep queueing in between.
			std::lock_guard lock(m_postMutex);
			thread = std::move(m_dspThread);
			if (thread)
				++m_stopping;
		}
		if (thread)
		{
			// terminating the DSP releases every waiter on its rings, among them the boot feed
			thread.reset();
			std::lock_guard lock(m_postMutex);
			--m_stopping;
			// A new thread may have been started meanwhile, so the flag follows the pointer
			// instead of simply becoming false.
			m_threadRunning.store(m_dspThread != nullptr, std::memory_order_release);
		}
	}

	// Queues the task while a thread exists or is ending, otherwise runs it on the caller. A
	// caller must therefore not count on it being done on return, and whatever the task captures
	// must live until it runs.
	void DspSingle::post(std::function<void()> _task)
	{
		{
			std::lock_guard lock(m_postMutex);
			if (m_dspThread || m_stopping)
			{
				m_posted.push_back(std::move(_task));
				m_hasPosted.store(true, std::memory_order_release);
				return;
			}
		}
		// The lock is released by now, so a task can call post itself.
		_task();
	}

	void DspSingle::runPostedTasks()
	{
		// Keeps the DSP's thread and a stopping thread from using m_running at the same time.
		std::lock_guard run(m_runMutex);
		{
			std::lock_guard lock(m_postMutex);
			// After the swap the tasks run without m_postMutex, so other threads can go on
			// posting. The flag is cleared under the same lock that post sets it under, so no task
			// is overlooked.
			m_running.swap(m_posted);
			m_hasPosted.store(false, std::memory_order_release);
		}
		for (auto& t : m_running)
			t();
		m_running.clear();
	}

	uint64_t DspSingle::getPostedCoreClock() const
	{
		// Zero means that no new clock has been announced. Otherwise the announced one is
		// returned, even before the DSP's thread has applied the change.
		const uint64_t posted = m_postedCoreClock.load(std::memory_order_acquire);
		return posted ? posted : m_esxiClock->getCoreClock();
	}

	void DspSingle::postClockPercent(const uint32_t _percent)
	{
		// The percentage is stored at once, while the clock itself changes when the task runs.
		m_postedClockPercent.store(_percent, std::memory_order_release);
		post([this, _percent] { m_esxiClock->setSpeedPercent(_percent); });
	}

	void DspSingle::postModelConfig(const ROMFile& _rom, const float _samplerate)
	{
		// the core clock the change will give: EXTAL through the PLL of the current PCTL
		if (_rom.isTIFamily())
		{
			const uint32_t pctl = m_esxiClock->getPCTL();
			const uint64_t extal = static_cast<uint64_t>(std::min<uint32_t>(static_cast<uint32_t>(_samplerate), 48000)) * 256;
			if (pctl)
			{
				// At 44100 Hz extal is 11289600. A PCTL of 0x101009 gives mf = 10, pd = 2 and df =
				// 2, so the clock is 11289600 * 10 / 4 = 28224000. A PCTL of 0 leaves the posted
				// clock as it was.
				const uint64_t mf = (pctl & 0xfff) + 1;
				const uint64_t pd = ((pctl >> 20) & 0xf) + 1;
				const uint64_t df = 1ull << ((pctl >> 12) & 3);
				m_postedCoreClock.store(extal * mf / (df * pd), std::memory_order_release);
			}
		}
		// The model is copied because the task may run after the caller's ROMFile is gone.
		const DeviceModel model = _rom.getModel();
		post([this, model, _samplerate] { applyModelConfig(model, _samplerate); });
	}

	// Loads the program, queues the start of the command stream and returns a thread that the
	// caller has to join or detach. Memory and program counter are written directly and not
	// through post, so the DSP's thread must not be running.
	std::thread DspSingle::boot(const ROMFile::BootRom& _bootRom, const std::vector<uint32_t>& _commandStream)
	{
		for (size_t i = 0; i < _bootRom.data.size(); ++i)
		{
			const auto address = static_cast<dsp56k::TWord>(_bootRom.offset + i);
			if (address < m_memory->sizeP())
				m_memory->p()[address] = _bootRom.data[i] & 0xffffff;
			// also beyond P memory: no compiled code of old contents may survive
			m_dsp->notifyProgramMemWrite(address);
		}

		// a boot thread of an earlier boot keeps its own feed and ends with it
		if (m_boot)
			m_boot->stop.store(true, std::memory_order_release);
		auto feed = std::make_shared<BootFeed>();
		feed->commandStream = _commandStream;
		m_boot = feed;

		const auto length = static_cast<uint32_t>(feed->commandStream.size());
		uint32_t index = 0;
		while (index < length && m_hdi08->rxRing().size() < PrefillWords)
			m_hdi08->hostWriteRx(feed->commandStream[index++] & 0xffffff);
		// Set before the callback is installed, so that feedNextWord goes on with the first word
		// not yet handed over.
		feed->readIndex.store(index, std::memory_order_release);

		// The firmware's reads pull the rest in, one word per word taken; once the stream is out
		// the callback does nothing
		m_hdi08->setReadRxCallback([this] { feedNextWord(); });

		// This thread feeds nothing: it ends once the stream is out or stop is set, so joining it
		// waits for that. It shares ownership of the feed and does not touch this object, so a
		// later boot can replace m_boot meanwhile.
		std::thread t([feed, length]
		{
			while (feed->readIndex.load(std::memory_order_acquire) < length && !feed->stop.load(std::memory_order_acquire))
				std::this_thread::yield();
		});

		m_dsp->regs.pc = _bootRom.offset;
		return t;
	}

	void DspSingle::feedNextWord()
	{
		auto& feed = *m_boot;
		// Once the callback is installed, only this method advances the index, so a relaxed load
		// is enough here. The release store below pairs with the acquire loads of the boot thread
		// and getCommandStreamReadIndex.
		const uint32_t index = feed.readIndex.load(std::memory_order_relaxed);
		if (index >= feed.commandStream.size())
			return;
		m_hdi08->hostWriteRx(feed.commandStream[index] & 0xffffff);
		feed.readIndex.store(index + 1, std::memory_order_release);
	}

	// Counts the words handed to the HDI08, including the prefilled ones, and not those the
	// firmware has read. It is 0 before the first boot.
	uint32_t DspSingle::getCommandStreamReadIndex() const
	{
		return m_boot ? m_boot->readIndex.load(std::memory_order_acquire) : 0;
	}

	void DspSingle::disableESSI1()
	{
		// on the DSP's thread, between two of its rounds: a lock of its mutex from here could wait
		// for ever on a thread blocked in a peripheral
		post([this]
		{
			// Clears bits 14 to 17 of CRB and keeps the others.
			auto& essi = m_periphX303.getEssi(1);
			essi.writeCRB(essi.readCRB() & ~0x3c000u);
		});
	}

	// Host audio of this chip runs over ESSI 0, so ESSI 1 is set up here with a full ring of empty
	// input frames and an empty output ring.
	void DspSingle::drainESSI1()
	{
		auto& essi = m_periphX303.getEssi(1);
		auto& rx = essi.getAudioInputs();
		while (rx.size() < dsp56k::Audio::RingSize)
			rx.push_back(dsp56k::Audio::RxFrame());
		auto& tx = essi.getAudioOutputs();
		while (!tx.empty())
			tx.pop_front();
	}

	void DspSingle::applyModelConfig(const ROMFile& _rom, const float _samplerate)
	{
		applyModelConfig(_rom.getModel(), _samplerate);
	}

	// Works on the clock and the JIT directly; while the DSP's thread runs, use postModelConfig,
	// which brings the call onto that thread.
	void DspSingle::applyModelConfig(const DeviceModel model, const float _samplerate)
	{
		// A copy is edited and handed back at the end, so options not named here keep their
		// values.
		auto config = m_jit->getConfig();
		if (isTIFamily(model))
		{
			const auto rate = static_cast<uint32_t>(_samplerate);
			m_esxiClock->setExternalClockFrequency(std::min<uint32_t>(rate, 48000) * 256);
			// Ruro skips this step and gets only the external clock, the counter source and the
			// JIT options.
			if (model == DeviceModel::TI || model == DeviceModel::VI2)
			{
				m_esxiClock->setSamplerate(rate * 3);
				m_esxiClock->setEsxiDivider(&m_periphY.getEsai(), 0);
				m_esxiClock->setEsxiDivider(&m_periphX362.getEsai(), 2);
			}
			m_esxiClock->setCounterSource(*m_dsp, 1);
			config.aguBitReverse = true;
			config.maxDoIterations = 32;
		}
		else
		{
			// maxDoIterations stays as it was for the older family.
			config.aguBitReverse = false;
		}
		m_jit->setConfig(config);
	}

	void DspSingle::registerMemoryPatches(const synthLib::DspMemoryPatches& _patches)
	{
		memoryPatchRegistry().push_back(_patches);
	}

	bool DspSingle::applyMemoryPatches(const synthLib::DspMemoryPatches::Identity& _identity) const
	{
		bool applied = false;
		// The |= evaluates apply for every registered set, even after one has matched; the result
		// tells whether at least one did.
		for (const auto& p : memoryPatchRegistry())
			applied |= p.apply(*m_dsp, _identity);
		return applied;
	}

	void DspSingle::shareStallFlag(std::atomic<bool>& _flag)
	{
		m_audio->shareStallFlag(_flag);
		m_periphY.getEsai().shareStallFlag(_flag);
	}

	dsp56k::Timers& DspSingle::getTimers()
	{
		return m_use56303 ? m_periphX303.getTimers() : m_periphX362.getTimers();
	}

	// Both buffers only grow. The input one is filled with zeros and afterwards only read, which
	// is why it can serve as silence.
	template<typename T> void DspSingle::growScratch(std::vector<T>& _in, std::vector<T>& _out, const uint32_t _samples)
	{
		const size_t n = static_cast<size_t>(_samples) * 2;
		if (_in.size() < n)
			_in.resize(n, T(0));
		if (_out.size() < n)
			_out.resize(n, T(0));
	}

	// These map a sample type to its own buffers, so that templated code such as processAudioSnow
	// can fetch them by type.
	template<> std::vector<float>& DspSingle::scratchIn<float>() { return m_scratchInFloat; }
	template<> std::vector<float>& DspSingle::scratchOut<float>() { return m_scratchOutFloat; }
	template<> std::vector<int32_t>& DspSingle::scratchIn<int32_t>() { return m_scratchInInt; }
	template<> std::vector<int32_t>& DspSingle::scratchOut<int32_t>() { return m_scratchOutInt; }

	// Routes two inputs and six outputs through the main audio interface. Null host pointers are
	// allowed: such inputs read silence, and such outputs share one discard buffer with the unused
	// channels, whose content means nothing.
	template<typename T>
	void DspSingle::processAudioT(const T* const* _inputs, T* const* _outputs, const uint32_t _samples, const uint32_t _latency, std::vector<T>& _scratchIn, std::vector<T>& _scratchOut)
	{
		growScratch(_scratchIn, _scratchOut, _samples);
		const T* silence = _scratchIn.data();
		T* discard = _scratchOut.data();

		std::array<const T*, dsp56k::Audio::InputChannels> in;
		in.fill(silence);
		for (size_t c = 0; c < 2; ++c)
			in[c] = _inputs[c] ? _inputs[c] : silence;

		std::array<T*, dsp56k::Audio::OutputChannels> out;
		out.fill(discard);
		for (size_t c = 0; c < 6; ++c)
			out[c] = _outputs[c] ? _outputs[c] : discard;

		// The block's input is queued before its output is collected.
		m_audio->processAudioInput<T>(in.data(), _samples, _latency);
		m_audio->processAudioOutput<T>(_samples, out.data());
	}

	void DspSingle::processAudio(TInInt _inputs, TOutInt _outputs, const uint32_t _samples, const uint32_t _latency)
	{
		processAudioT<int32_t>(_inputs, _outputs, _samples, _latency, m_scratchInInt, m_scratchOutInt);
	}

	void DspSingle::processAudio(TIn _inputs, TOut _outputs, const uint32_t _samples, const uint32_t _latency)
	{
		processAudioT<float>(_inputs, _outputs, _samples, _latency, m_scratchInFloat, m_scratchOutFloat);
	}

	// Without a name m_name stays empty, and startDSPThread then passes a null name to the thread.
	DspSingleSnow::DspSingleSnow() : DspSingle(0x100000, true, nullptr, false)
	{
	}

	// Sends the same two inputs to both interfaces and collects eight outputs: 0 and 1 from the
	// main ESAI, the other six from ESAI_1.
	template<typename T>
	void DspSingleSnow::processAudioSnow(const T* const* _inputs, T* const* _outputs, const uint32_t _samples, const uint32_t _latency)
	{
		auto& sIn = scratchIn<T>();
		auto& sOut = scratchOut<T>();
		growScratch(sIn, sOut, _samples);
		const T* silence = sIn.data();
		T* discard = sOut.data();

		std::array<const T*, dsp56k::Audio::InputChannels> in;
		in.fill(silence);
		// a missing input reads as silence here too
		in[0] = _inputs[0] ? _inputs[0] : silence;
		in[1] = _inputs[1] ? _inputs[1] : silence;

		auto& esai = getPeriphX().getEsai();
		auto& esai1 = getPeriphY().getEsai();
		esai.processAudioInput<T>(in.data(), _samples, _latency);
		esai1.processAudioInput<T>(in.data(), _samples, _latency);

		std::array<T*, dsp56k::Audio::OutputChannels> out;
		out.fill(discard);
		out[0] = _outputs[0] ? _outputs[0] : discard;
		out[1] = _outputs[1] ? _outputs[1] : discard;
		esai.processAudioOutput<T>(_samples, out.data());

		// Resets all channels first, or ESAI_1 would write its channels 0 and 1 over the main
		// outputs.
		out.fill(discard);
		// ESAI_1 channels 4 to 9 become outputs 2 to 7, so channel 4 goes to _outputs[2].
		for (size_t c = 4; c < 10; ++c)
			out[c] = _outputs[c - 2] ? _outputs[c - 2] : discard;
		esai1.processAudioOutput<T>(_samples, out.data());
	}

	void DspSingleSnow::processAudio(TInInt _inputs, TOutInt _outputs, const uint32_t _samples, const uint32_t _latency)
	{
		processAudioSnow<int32_t>(_inputs, _outputs, _samples, _latency);
	}

	void DspSingleSnow::processAudio(TIn _inputs, TOut _outputs, const uint32_t _samples, const uint32_t _latency)
	{
		processAudioSnow<float>(_inputs, _outputs, _samples, _latency);
	}
}
