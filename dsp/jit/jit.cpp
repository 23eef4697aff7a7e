#include "dsp/jit/jit.h"

#include "base/logging.h"
#include "base/profilerApi.h"
#include "dsp/core/dsp.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitBlockChain.h"
#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/jitPerfMap.h"
#include "dsp/jit/jitProfiling.h"

#include <asmjit/core.h>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace dsp56k
{
	std::string jitHex6(const TWord _value)
	{
		char buf[16];
		snprintf(buf, sizeof(buf), "%06x", _value);
		return buf;
	}

	uint32_t JitDspMode::addressingModeOf(const TWord _m)
	{
		const TWord m = _m & 0xFFFF;
		if (m == 0xFFFF)
			return 0;
		if (m == 0)
			return 3;
		if (m >= 0x8000)
			return 2;
		return 1;
	}

	JitDspMode JitDspMode::calc(const TWord* _m, const TWord _sr)
	{
		TWord key = 0;
		for (uint32_t i = 0; i < 8; ++i)
			key |= addressingModeOf(_m[i]) << (i << 1);
		key |= (_sr & SrKeyMask) << 8;
		return JitDspMode(key);
	}

	JitDspMode JitDspMode::calc(const DSP& _dsp)
	{
		return calc(_dsp.regs.m, _dsp.regs.sr);
	}

	Jit::Jit(DSP& _dsp) : m_dsp(_dsp), m_runtime(std::make_unique<asmjit::JitRuntime>())
	{
		m_compileUnitPool.reserve(16);
		m_runtimeDataPool.reserve(65536);

		// Compiled code reaches the register block at this distance from the manager
		m_regBlockOffset = static_cast<int32_t>(reinterpret_cast<const uint8_t*>(&_dsp.regs) - reinterpret_cast<const uint8_t*>(this));

		// Detected here, in the constructor, so that its lines carry the constructor's name
		const bool collector = iJIT_IsProfilingActive() == iJIT_SAMPLING_ON;
		const std::string perfMap = JitPerfMap::requestedPath();
		if (!collector && perfMap.empty())
		{
			LOG("No profiler detected");
			return;
		}

		if (collector)
			LOG("Detected profiler, generating additional data for it");
		if (!perfMap.empty())
			LOG("Naming compiled blocks in the perf map " << perfMap);
		try
		{
			m_profiler = std::make_unique<JitProfiling>(m_dsp, JitProfiling::Options{collector, perfMap});
		}
		catch (const std::exception& e)
		{
			LOG("Failed to create profiler: " << e.what());
			m_profiler.reset();
		}
	}

	Jit::~Jit()
	{
		m_currentChain = nullptr;
		m_chains.clear();
		m_recentKeys.clear();

		for (auto* unit : m_compileUnitPool)
			delete unit;
		m_compileUnitPool.clear();

		for (auto* record : m_runtimeDataPool)
			delete record;
		m_runtimeDataPool.clear();

		m_runtime.reset();
		m_config.getBlockConfig = nullptr;
		m_profiler.reset();
	}

	void Jit::checkModeChange()
	{
		const auto key = JitDspMode::calc(m_dsp).key();

		if (m_currentChain && m_currentChain->getKey() == key)
			return;

		auto it = m_chains.find(key);
		if (it != m_chains.end())
		{
			m_currentChain = it->second.get();
			m_currentChain->ensureFuncSize(tableCover(m_highestWrittenPAddress));
		}
		else
		{
			auto chain = std::make_unique<JitBlockChain>(*this, key, tableCover(m_highestWrittenPAddress));
			m_currentChain = chain.get();
			m_chains.emplace(key, std::move(chain));
		}
		noteRecentKey(key);

		publishEntries(*m_currentChain);
	}

	void Jit::noteRecentKey(const TWord _key)
	{
		const auto it = std::find(m_recentKeys.begin(), m_recentKeys.end(), _key);
		if (it != m_recentKeys.end())
			m_recentKeys.erase(it);
		m_recentKeys.push_back(_key);

		// The oldest goes: never the current chain nor the one just left, whose code may still be
		// on the stack when compiled code changed the mode through a host call
		static_assert(MaxChains >= 2);
		while (m_recentKeys.size() > MaxChains)
		{
			releaseChain(m_recentKeys.front());
			m_recentKeys.erase(m_recentKeys.begin());
		}
	}

	void Jit::releaseChain(const TWord _key)
	{
		const auto it = m_chains.find(_key);
		if (it == m_chains.end())
			return;

		// The loops are known by their DO address, not per chain: the chain's release forgets those
		// of its blocks, and the other chains' blocks of the same loops make them known again
		std::set<TWord> loops;
		for (const auto& e : it->second->getEntries())
		{
			if (e.block && e.block->info.hasLoop())
				loops.insert(e.block->info.loopStart);
		}
		m_chains.erase(it);

		for (const auto& [key, chain] : m_chains)
		{
			for (const TWord doAddress : loops)
			{
				const auto* b = chain->getBlock(doAddress);
				if (b && b->info.loopStart == doAddress)
					registerLoop(b->info);
			}
		}
	}

	void Jit::publishEntries(JitBlockChain& _chain)
	{
		if (&_chain != m_currentChain)
			return;
		// an empty table while releases wait: the next dispatch applies them first
		m_dsp.setJitEntries(_chain.getFuncsPtr(), m_deferredReleases.empty() ? _chain.getFuncsSize() : 0);
	}

	void Jit::notifySharedDataWrite(const TWord _address)
	{
		// only words that compiled code was made of matter; most such writes are plain data
		const bool compiled = std::any_of(m_chains.begin(), m_chains.end(), [&](const auto& _c) { return _c.second->getBlock(_address) != nullptr; });
		if (!compiled)
			return;

		// The code that made the write may be running: releasing its block, or a block it jumps
		// into, now would pull the code from under it
		m_deferredReleases.insert(_address);
		m_sharedPCode.releasePending = 1;
		m_dsp.setJitEntries(m_dsp.getJitEntries(), 0);
	}

	bool Jit::applyDeferredReleases()
	{
		if (m_deferredReleases.empty())
			return false;
		const auto written = std::move(m_deferredReleases);
		m_deferredReleases.clear();
		m_sharedPCode.releasePending = 0;
		for (const TWord a : written)
			handlePWrite(a);
		if (m_currentChain)
			publishEntries(*m_currentChain);
		return true;
	}

	const JitPeriphReadSite* Jit::getPeriphReadSite(IPeripherals* const* _set, const TWord _address, const TWord _instruction)
	{
		auto& site = m_periphReadSites[{_set, _address, _instruction}];
		site = {_set, _address, _instruction};
		return &site;
	}

	void Jit::noteCompiledWords(const TWord _start, const TWord _count)
	{
		const TWord ext = m_dsp.memory().getExternalMemAddress();
		if (!_count || _start + _count <= ext)
			return;
		m_sharedPCode.lowest = std::min(m_sharedPCode.lowest, std::max(_start, ext));
		m_sharedPCode.highest = std::max(m_sharedPCode.highest, _start + _count - 1);
	}

	void Jit::notifyProgramMemWrite(const TWord _address)
	{
		for (auto& [key, chain] : m_chains)
		{
			chain->releaseAt(_address);
			if (chain.get() == m_currentChain)
				chain->ensureFuncSize(tableCover(_address));
		}
		m_highestWrittenPAddress = std::max<uint64_t>(m_highestWrittenPAddress, _address);
	}

	void Jit::runWithProgramWriteCheck(const TWord _address)
	{
		m_pendingPWrite[0] = InvalidAddress;

		const auto* block = m_currentChain->getBlock(_address);
		if (!block || !block->func)
			return;

		const bool repeatedWrite = block->info.hasFlag(JitBlockInfo::RepeatedPWrite);

		block->func(this, _address);

		if (m_pendingPWrite[0] == InvalidAddress)
			return;

		std::set<TWord> written{m_pendingPWrite[0]};

		// A repeated write stores only its last address: find every compiled word it changed
		if (repeatedWrite)
			collectChangedCompiledWords(written);

		// Volatile first, while the blocks that cover the words still exist
		for (const TWord a : written)
			markVolatileIfCompiled(a);
		for (const TWord a : written)
			handlePWrite(a);
	}

	void Jit::checkPendingPWrite(const TWord _address)
	{
		markVolatileIfCompiled(_address);
		handlePWrite(_address);
	}

	void Jit::markVolatileIfCompiled(const TWord _address)
	{
		for (auto& [key, chain] : m_chains)
		{
			if (chain->getBlock(_address))
			{
				m_volatilePAddresses.insert(_address);
				break;
			}
		}
	}

	void Jit::handlePWrite(const TWord _address)
	{
		notifyProgramMemWrite(_address);
		m_dsp.resetCacheEntry(_address);
	}

	void Jit::collectChangedCompiledWords(std::set<TWord>& _changed) const
	{
		for (const auto& [key, chain] : m_chains)
		{
			const auto& entries = chain->getEntries();
			for (TWord i = 0; i < entries.size(); ++i)
			{
				const auto* b = entries[i].block;
				if (!b || b->getStart() != i)
					continue;
				for (TWord j = 0; j < b->words.size(); ++j)
				{
					if (readP(i + j) != b->words[j])
						_changed.insert(i + j);
				}
			}
		}
	}

	void Jit::reset()
	{
		m_currentChain = nullptr;
		m_chains.clear();
		m_recentKeys.clear();
		checkModeChange();
	}

	JitConfig Jit::getConfig(const TWord _address) const
	{
		if (m_config.getBlockConfig)
		{
			if (auto c = m_config.getBlockConfig(_address))
				return *c;
		}
		return m_config;
	}

	JitCompileUnit* Jit::acquireCompileUnit(const TWord _address)
	{
		const auto config = getConfig(_address);

		if (m_compileUnitPool.empty())
			return new JitCompileUnit(*this, m_pendingPWrite, config);

		auto* unit = m_compileUnitPool.back();
		m_compileUnitPool.pop_back();
		unit->reset(config);
		return unit;
	}

	void Jit::releaseCompileUnit(JitCompileUnit* _unit)
	{
		m_compileUnitPool.push_back(_unit);
	}

	JitBlockRuntimeData* Jit::acquireRuntimeData()
	{
		++m_liveRuntimeData;
		if (m_runtimeDataPool.empty())
			return new JitBlockRuntimeData();
		auto* r = m_runtimeDataPool.back();
		m_runtimeDataPool.pop_back();
		r->reset();
		return r;
	}

	void Jit::releaseRuntimeData(JitBlockRuntimeData* _record)
	{
		// compiled code that looks the record up at run time must not take it for code that
		// now lies where its code was
		_record->func = nullptr;
		_record->frameSaves = 0;
		--m_liveRuntimeData;
		m_runtimeDataPool.push_back(_record);
	}

	void Jit::registerLoop(const TWord _doAddress, const TWord _loopEndPlusOne)
	{
		// a block owns the loop again: what the DSP's state kept gives way to what the code says
		if (m_runningLoops.erase(_doAddress))
			eraseLoop(_doAddress);
		if (m_loopEnds.count(_doAddress))
			return;
		m_loopEnds.emplace(_doAddress, _loopEndPlusOne);
		m_loopEndSet.insert(_loopEndPlusOne);
	}

	void Jit::unregisterLoop(const TWord _doAddress)
	{
		// The DSP may be inside the loop while its blocks go (a release on the way out of it):
		// a block compiled later inside must still end at the loop's end, so the loop stays
		// known for as long as it runs
		const auto it = m_loopEnds.find(_doAddress);
		if (it != m_loopEnds.end() && loopRunning(_doAddress, it->second))
		{
			m_runningLoops.insert(_doAddress);
			return;
		}
		m_runningLoops.erase(_doAddress);
		eraseLoop(_doAddress);
	}

	void Jit::forgetEndedLoops()
	{
		for (auto it = m_runningLoops.begin(); it != m_runningLoops.end();)
		{
			const auto end = m_loopEnds.find(*it);
			if (end != m_loopEnds.end() && loopRunning(*it, end->second))
			{
				++it;
				continue;
			}
			eraseLoop(*it);
			it = m_runningLoops.erase(it);
		}
	}

	bool Jit::loopRunning(const TWord _doAddress, const TWord _loopEndPlusOne) const
	{
		// the innermost loop by LA; an outer one by its entry on the stack (SSH the body's start,
		// every DO form being two words) with its LA saved just above it by the DO nested in it
		const auto& r = m_dsp.regs;
		if ((r.sr & SR_LF) && r.la == _loopEndPlusOne - 1)
			return true;
		const TWord top = r.sp & 0xf;
		for (TWord k = 1; k < top; ++k)
		{
			if (DSP::hi24(r.ss[k]) == _doAddress + 2 && DSP::hi24(r.ss[k + 1]) == _loopEndPlusOne - 1)
				return true;
		}
		return false;
	}

	void Jit::eraseLoop(const TWord _doAddress)
	{
		const auto it = m_loopEnds.find(_doAddress);
		if (it == m_loopEnds.end())
			return;
		m_loopEndSet.erase(it->second);
		m_loopEnds.erase(it);
	}

	void Jit::registerLoop(const JitBlockInfo& _info)
	{
		if (_info.loopStart == InvalidAddress || _info.loopEndPlusOne == InvalidAddress)
			return;
		registerLoop(_info.loopStart, _info.loopEndPlusOne);
	}

	void Jit::unregisterLoop(const JitBlockInfo& _info)
	{
		if (_info.loopStart == InvalidAddress)
			return;
		unregisterLoop(_info.loopStart);
	}

	void Jit::enumerateBlocks(const std::function<void(TWord, const JitBlockRuntimeData&)>& _func) const
	{
		const TWord pSize = getPSize();
		for (const auto& [key, chain] : m_chains)
		{
			const JitBlockRuntimeData* last = nullptr;
			for (TWord i = 0; i < pSize; ++i)
			{
				const auto* b = chain->getBlock(i);
				if (b && b != last)
					_func(key, *b);
				last = b;
			}
		}
	}

	JitBlockChain* Jit::getChain(const TWord _key) const
	{
		const auto it = m_chains.find(_key);
		return it != m_chains.end() ? it->second.get() : nullptr;
	}

	TWord Jit::getPSize() const
	{
		return m_dsp.memory().sizeP();
	}

	TWord Jit::readP(const TWord _address) const
	{
		const auto& mem = m_dsp.memory();
		return _address < mem.sizeP() ? mem.p()[_address] : 0;
	}

	TWord Jit::tableCover(const uint64_t _address) const
	{
		// Words beyond P never get table slots of their own: a write there must not grow every
		// chain's table towards 16M entries
		const TWord pSize = getPSize();
		const uint64_t last = pSize ? pSize - 1 : 0;
		return static_cast<TWord>(std::min<uint64_t>(_address, last));
	}

	void DSP56K_JIT_CALL Jit::execPcOutOfRange(Jit* _jit, const TWord _pc) noexcept
	{
		_jit->dsp().runPcOutOfRange(_pc);
	}

	void Jit::reportCompiledBlocks(IDspDebugger& _debugger) const
	{
		enumerateBlocks([&_debugger](const TWord _key, const JitBlockRuntimeData& _block)
		{
			_debugger.onCompiledBlock(JitDspMode(_key), _block);
		});
	}

	JitEntry Jit::getOutOfRangeEntry()
	{
		return &execPcOutOfRange;
	}

	void Jit::reportUndecodableWord(const TWord _address, const TWord _word)
	{
		if (m_reportedUndecodable.insert(_address).second)
			LOG("Word $" << jitHex6(_word) << " at P:$" << jitHex6(_address) << " decodes to no instruction, it is not compiled");
	}
}

namespace dsp56k
{
	void Jit::reportUncompiledInstruction(const TWord _address, const char* _name)
	{
		if (m_reportedUncompiled.insert(_address).second)
			LOG("Instruction " << _name << " at P:$" << jitHex6(_address) << " is not compiled, it does nothing");
	}
}
