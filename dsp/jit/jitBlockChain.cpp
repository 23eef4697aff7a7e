#include "dsp/jit/jitBlockChain.h"

#include "base/logging.h"
#include "dsp/core/dsp.h"
#include "dsp/jit/jitBlock.h"
#include "dsp/jit/jitBlockRuntimeData.h"
#include "dsp/jit/jitErrorHandler.h"
#include "dsp/jit/jitLogger.h"
#include "dsp/jit/jitProfiling.h"

#include <asmjit/core.h>

#include <set>
#include <sstream>


namespace dsp56k
{
	JitBlockChain::JitBlockChain(Jit& _jit, const TWord _key, const TWord _addressToCover)
		: m_jit(_jit)
		, m_key(_key)
		, m_logger(std::make_unique<AsmJitLogger>())
		, m_errorHandler(std::make_unique<AsmJitErrorHandler>())
		, m_listingFromEnvironment(AsmJitLogger::requestedByEnvironment())
	{
		if (_addressToCover)
			ensureFuncSize(_addressToCover);
	}

	JitBlockChain::~JitBlockChain()
	{
		for (TWord i = 0; i < m_entries.size(); ++i)
		{
			if (auto* b = m_entries[i].block)
				release(b);
		}
		destroySingleOpCaches();
		m_errorHandler.reset();
		m_logger.reset();
	}

	void JitBlockChain::setErrorRecord(JitBlockRuntimeData* _record)
	{
		m_errorHandler->setBlock(_record);
	}

	void JitBlockChain::destroySingleOpCaches()
	{
		for (auto& e : m_entries)
		{
			if (!e.singleOpCache)
				continue;
			for (auto& [key, record] : *e.singleOpCache)
				destroy(record);
			e.singleOpCache.reset();
		}
	}

	JitEntry JitBlockChain::fillEntry(const TWord _address) const
	{
		// Slots beyond P memory never compile: they lead to the DSP's out-of-range handler
		if (_address >= m_jit.getPSize())
			return m_jit.getOutOfRangeEntry();
		return &entryCompile;
	}

	bool JitBlockChain::ensureCacheSize(const TWord _n)
	{
		if (_n < m_entries.size())
			return false;
		m_entries.resize(newTableSize(_n));
		return true;
	}

	bool JitBlockChain::ensureFuncSize(const TWord _n)
	{
		if (_n < m_funcs.size())
			return false;
		const auto oldSize = static_cast<TWord>(m_funcs.size());
		const auto newSize = newTableSize(_n);
		m_funcs.resize(newSize);
		for (TWord i = oldSize; i < newSize; ++i)
			m_funcs[i] = fillEntry(i);
		if (m_jit.getCurrentChain() == this)
			m_jit.publishEntries(*this);
		return true;
	}

	bool JitBlockChain::ensureSize(const TWord _n)
	{
		if (_n < m_entries.size() && _n < m_funcs.size())
			return false;
		const bool a = ensureCacheSize(_n);
		const bool b = ensureFuncSize(_n);
		return a || b;
	}

	void JitBlockChain::exec(const TWord _address, const bool _run)
	{
		if (_address + 1 >= m_entries.size())
			ensureCacheSize(_address + 1);

		auto& entry = m_entries[_address];
		JitBlockRuntimeData* reuse = nullptr;

		if (entry.singleOpCache)
		{
			const TWord w0 = m_jit.readP(_address);
			const TWord w1 = m_jit.readP(_address + 1);
			auto& cache = *entry.singleOpCache;

			auto it = cache.find(JitBlockRuntimeData::makeSingleOpKey(w0, w1, true));
			if (it != cache.end())
			{
				if (!getBlock(_address + 1))
					reuse = it->second;
			}
			else
			{
				it = cache.find(JitBlockRuntimeData::makeSingleOpKey(w0, w1, false));
				if (it != cache.end())
					reuse = it->second;
			}

			if (reuse)
				cache.erase(it);
		}

		if (reuse)
		{
			entry.block = reuse;
			occupy(reuse);
		}
		else
		{
			emit(_address);
		}

		if (!_run)
			return;

		// A block that failed to compile leaves the compile entry in place; calling it again here
		// would recurse, so the step returns and the next step tries again
		const auto func = _address < m_funcs.size() ? m_funcs[_address] : nullptr;
		if (func && func != &entryCompile)
		{
			func(&m_jit, _address);
			return;
		}

		// Meanwhile time goes on, as while the DSP waits, so that peripherals and the audio that
		// waits for them keep running
		auto& regs = m_jit.dsp().regs;
		regs.instructions += IdleInstructionsOnFailure;
		regs.cycles += IdleInstructionsOnFailure;
		m_jit.dsp().addIdleInstructions(IdleInstructionsOnFailure);
	}

	JitBlockRuntimeData* JitBlockChain::emit(const TWord _address)
	{
		// A nested compile (a child to link to) shares the error handler: its errors and record
		// are its own, the outer compile's come back afterwards
		struct OuterErrorState
		{
			AsmJitErrorHandler& handler;
			JitBlockRuntimeData* const block = handler.getBlock();
			const uint32_t errors = handler.errorCount();
			const bool quiet = handler.isQuiet();
			~OuterErrorState()
			{
				handler.setBlock(block);
				handler.setErrorCount(errors);
				handler.setQuiet(quiet);
			}
		} outer{*m_errorHandler};
		m_errorHandler->resetErrorCount();

		// An address that failed before fails the same way until its words or the mode change:
		// it is logged once, not on every step that tries again
		const bool failedBefore = m_failedAddresses.count(_address) != 0;
		m_errorHandler->setQuiet(failedBefore);

		auto* unit = m_jit.acquireCompileUnit(_address);
		unit->block->setQuietFailures(failedBefore);

		if (m_jit.getConfig().asmjitValidation)
			unit->emitter->addDiagnosticOptions(asmjit::DiagnosticOptions::kValidateIntermediate | asmjit::DiagnosticOptions::kValidateAssembler);

		auto& code = unit->code;
		code.setErrorHandler(m_errorHandler.get());
		// the listing comes out when the emitter serialises the block (finalize)
		const bool listing = m_jit.getConfig().listBlocks || m_listingFromEnvironment;
		code.setLogger(listing ? m_logger.get() : nullptr);
		if (!code.isInitialized())
			code.init(m_jit.getRuntime().environment());
		code.attach(unit->emitter.get());

		auto* record = m_jit.acquireRuntimeData();
		setErrorRecord(record);

		// not while a compile is under way: its analysis reads the registry
		if (m_emitting.empty())
			m_jit.forgetEndedLoops();
		m_emitting.emplace(_address, record);

		const bool ok = unit->block->emit(*record, this, _address, m_entries, m_jit.getVolatilePAddresses(), m_jit.getLoopEnds(), m_jit.getLoopEndSet(), m_jit.getProfiler() != nullptr);

		auto giveBack = [&]()
		{
			// A nested compile may have taken the start address while other addresses still
			// name this record: none may keep it once it is back in the pool
			unoccupy(record);
			m_staleEmits.erase(record);
			setErrorRecord(nullptr);
			m_jit.releaseRuntimeData(record);
			m_jit.releaseCompileUnit(unit);
		};

		// Code asmjit complained about may lack an instruction: never install it
		if (!ok || m_errorHandler->errorCount())
		{
			if (!failedBefore)
				LOG("FATAL: code generation failed for PC " << jitHex6(_address));
			m_failedAddresses.insert(_address);
			m_emitting.erase(_address);
			giveBack();
			return nullptr;
		}

		JitEntry func = nullptr;
		if (listing)
			LOG("JIT listing of the block at PC " << jitHex6(_address));
		asmjit::Error err = unit->emitter->finalize();
		if (err == asmjit::kErrorOk)
			err = m_jit.getRuntime().add(&func, &unit->code);

		if (err != asmjit::kErrorOk)
		{
			if (!failedBefore)
				LOG(formatRuntimeError(err, _address));
			m_failedAddresses.insert(_address);
			m_emitting.erase(_address);
			giveBack();
			return nullptr;
		}
		m_failedAddresses.erase(_address);

		record->finalize(func, unit->code);
		m_codeBytes += record->codeSize;
		setErrorRecord(nullptr);
		m_jit.releaseCompileUnit(unit);

		// Still counted as being emitted while it is installed: releasing the blocks in its way
		// must not release the record itself
		occupy(record);
		m_emitting.erase(_address);

		// A block it jumps into went away while it was compiled: its code is never run
		if (m_staleEmits.erase(record))
		{
			unoccupy(record);
			destroy(record);
			return nullptr;
		}

		if (auto* profiler = m_jit.getProfiler())
			profiler->addJitBlock(*record);

		return record;
	}

	std::string JitBlockChain::formatRuntimeError(const uint32_t _error, const TWord _pc)
	{
		std::stringstream ss;
		ss << "JIT failed: " << _error << " - " << asmjit::DebugUtils::errorAsString(_error) << "PC " << jitHex6(_pc);
		return ss.str();
	}

	JitEntry JitBlockChain::startEntry(const JitBlockRuntimeData& _record) const
	{
		const bool mode = _record.mayChangeMode();
		if (_record.endsWithPWrite())
			return mode ? &entryRunCheckPWriteAndMode : &entryRunCheckPWrite;
		if (mode)
			return &entryRunCheckMode;
		// Null while the block is still being compiled: installed early only so that the analysis
		// of its children stops at its addresses; nothing may jump to it yet
		return _record.func;
	}

	void JitBlockChain::occupy(JitBlockRuntimeData* _record)
	{
		const TWord s = _record->getStart();
		const TWord n = _record->getSizeWords();
		if (!n)
			return;

		ensureSize(s + n - 1);

		// Never leave two blocks claiming one address: the blocks in the way are released before
		// anything is installed, each read afresh as a release may take several at once. Only a
		// block still being compiled stays (it installs itself again when done); a finished one
		// that a compile in progress links into goes too, else no table would name it any more:
		// the release marks that compile stale
		for (TWord i = s; i < s + n; ++i)
		{
			auto* other = m_entries[i].block;
			if (other && other != _record && !isEmitting(other))
				release(other);
		}

		for (TWord i = s; i < s + n; ++i)
		{
			m_entries[i].block = _record;
			m_funcs[i] = i == s ? startEntry(*_record) : &entryInsideBlock;
		}

		if (_record->info.hasLoop())
			m_jit.registerLoop(_record->info);
	}

	void JitBlockChain::unoccupy(JitBlockRuntimeData* _record)
	{
		const TWord s = _record->getStart();
		const TWord n = _record->getSizeWords();
		if (n)
		{
			ensureSize(s + n - 1);
			for (TWord i = s; i < s + n; ++i)
			{
				if (m_entries[i].block != _record)
					continue;
				m_entries[i].block = nullptr;
				m_funcs[i] = fillEntry(i);
			}
		}
		if (_record->info.loopStart != Jit::InvalidAddress)
			m_jit.unregisterLoop(_record->info.loopStart);
	}

	void JitBlockChain::release(JitBlockRuntimeData* _record)
	{
		// Blocks that jump straight into a released block go too, and so on up; a work list
		// instead of recursion keeps long chains of linked blocks off the stack
		std::vector<JitBlockRuntimeData*> todo{_record};
		std::set<JitBlockRuntimeData*> seen{_record};

		while (!todo.empty())
		{
			auto* r = todo.back();
			todo.pop_back();

			const TWord start = r->getStart();
			const auto parents = std::move(r->parents);
			r->parents.clear();

			for (const TWord p : parents)
			{
				if (p >= m_entries.size())
					continue;

				// A parent address outlives its block: a later block there is released only
				// if it jumps into this one as well
				auto* parent = m_entries[p].block;
				if (parent && jumpsInto(*parent, p, start))
				{
					if (isEmitting(parent))
						m_staleEmits.insert(parent);
					else if (seen.insert(parent).second)
						todo.push_back(parent);
				}

				destroyCachedChildrenOf(p, start);
			}

			// A parent goes because it jumps into a block that goes: cached, it would keep that jump
			releaseOne(r, r == _record);
		}
	}

	bool JitBlockChain::jumpsInto(const JitBlockRuntimeData& _parent, const TWord _parentAddress, const TWord _childStart)
	{
		return _parent.getStart() == _parentAddress && (_parent.child == _childStart || _parent.nonBranchChild == _childStart);
	}

	bool JitBlockChain::isEmitting(const JitBlockRuntimeData* _record) const
	{
		for (const auto& [addr, rec] : m_emitting)
		{
			if (rec == _record)
				return true;
		}
		return false;
	}

	bool JitBlockChain::overlapsEmitting(const JitBlockRuntimeData& _record) const
	{
		const TWord s = _record.getStart();
		const TWord e = s + _record.getSizeWords();
		for (const auto& [addr, rec] : m_emitting)
		{
			const TWord rs = rec->getStart();
			const TWord re = rs + rec->getSizeWords();
			if (rec != &_record && s < re && rs < e)
				return true;
		}
		return false;
	}

	void JitBlockChain::destroyCachedChildrenOf(const TWord _parentAddress, const TWord _childStart)
	{
		auto& cache = m_entries[_parentAddress].singleOpCache;
		if (!cache)
			return;
		for (auto it = cache->begin(); it != cache->end();)
		{
			auto* cached = it->second;
			if (cached->child == _childStart || cached->nonBranchChild == _childStart)
			{
				destroy(cached);
				it = cache->erase(it);
			}
			else
			{
				++it;
			}
		}
	}

	void JitBlockChain::releaseOne(JitBlockRuntimeData* _record, const bool _mayCache)
	{
		const TWord start = _record->getStart();

		unoccupy(_record);

		const bool cacheable = _mayCache && m_jit.getConfig().cacheSingleOpBlocks && _record->getSizeWords() <= 2 && _record->instructionCount <= 1 && _record->func;

		if (!cacheable)
		{
			destroy(_record);
			return;
		}

		if (start >= m_entries.size())
			ensureCacheSize(start);

		auto& cache = m_entries[start].singleOpCache;
		if (!cache)
			cache = std::make_unique<std::map<uint64_t, JitBlockRuntimeData*>>();

		const auto key = _record->getSingleOpKey();
		if (cache->count(key))
			destroy(_record);
		else
			cache->emplace(key, _record);
	}

	void JitBlockChain::destroy(JitBlockRuntimeData* _record)
	{
		m_codeBytes -= _record->codeSize;
		if (_record->func)
			m_jit.getRuntime().release(_record->func);
		m_jit.releaseRuntimeData(_record);
	}

	const JitBlockRuntimeData* JitBlockChain::getRecordStartingAt(const TWord _address) const
	{
		const auto it = m_emitting.find(_address);
		if (it != m_emitting.end())
			return it->second;
		const auto* r = getBlock(_address);
		return r && r->getStart() == _address ? r : nullptr;
	}

	JitBlockRuntimeData* JitBlockChain::getChildBlock(JitBlockRuntimeData* _parent, const TWord _address, const bool _allowCreate)
	{
		if (!m_jit.getConfig().linkBlocks)
			return nullptr;

		if (_parent)
			occupy(_parent);

		if (m_jit.getVolatilePAddresses().count(_address))
			return nullptr;
		if (!_allowCreate && _address >= m_entries.size())
			return nullptr;
		if (_address >= m_jit.getPSize())
			return nullptr;

		ensureSize(_address);

		auto* r = m_entries[_address].block;

		// A child that shares words with a block still being compiled is reached through the
		// dispatcher: installing that block releases the child, which must not leave a jump into
		// freed code behind
		if (r && r->getStart() == _address)
		{
			if (m_funcs[_address] && isCurrentEntry(_address) && !overlapsEmitting(*r))
				return r;
			return nullptr;
		}

		if (!_allowCreate || (r && isBeingEmitted(r)))
			return nullptr;

		// Each nested compile costs stack; deeper successors are compiled when they are reached
		if (m_emitting.size() >= MaxNestedCompiles)
			return nullptr;

		if (r)
			release(r);

		exec(_address, false);

		if (!isCurrentEntry(_address))
			return nullptr;

		auto* c = m_entries[_address].block;
		if (overlapsEmitting(*c))
			return nullptr;
		const auto& volatileP = m_jit.getVolatilePAddresses();
		for (TWord i = c->getStart(); i < c->getStart() + c->getSizeWords(); ++i)
		{
			if (volatileP.count(i))
				return nullptr;
		}
		return c;
	}

	size_t JitBlockChain::countRecords() const
	{
		std::set<const JitBlockRuntimeData*> records(m_staleEmits.begin(), m_staleEmits.end());
		for (const auto& [addr, rec] : m_emitting)
			records.insert(rec);
		for (const auto& e : m_entries)
		{
			if (e.block)
				records.insert(e.block);
			if (e.singleOpCache)
			{
				for (const auto& [key, rec] : *e.singleOpCache)
					records.insert(rec);
			}
		}
		return records.size();
	}

	bool JitBlockChain::isCurrentEntry(const TWord _address) const
	{
		if (_address >= m_entries.size() || _address >= m_funcs.size())
			return false;
		const auto* b = m_entries[_address].block;
		if (!b || b->getStart() != _address)
			return false;
		const auto f = m_funcs[_address];
		if (!b->func || !f)
			return false;
		return f == b->func || f == &entryRunViaRecord;
	}

	bool JitBlockChain::isBeingEmitted(const JitBlockRuntimeData* _record) const
	{
		// Walks the parents without recursion: parent addresses may outlive their blocks, so the
		// graph they form can have cycles
		std::vector<const JitBlockRuntimeData*> todo{_record};
		std::set<const JitBlockRuntimeData*> seen{_record};
		while (!todo.empty())
		{
			const auto* r = todo.back();
			todo.pop_back();
			for (const auto& [addr, rec] : m_emitting)
			{
				if (rec == r)
					return true;
			}
			for (const TWord p : r->parents)
			{
				const auto* parent = getBlock(p);
				if (parent && seen.insert(parent).second)
					todo.push_back(parent);
			}
		}
		return false;
	}

	void JitBlockChain::releaseAt(const TWord _address)
	{
		m_failedAddresses.erase(_address);
		if (auto* b = getBlock(_address))
			release(b);
	}

	void JitBlockChain::releaseAtIfNotStart(const TWord _address)
	{
		auto* b = getBlock(_address);
		if (b && b->getStart() != _address)
			release(b);
	}

	// Entry functions

	void JitBlockChain::entryCompile(Jit* _jit, const TWord _pc) noexcept
	{
		_jit->getCurrentChain()->exec(_pc, true);
	}

	void JitBlockChain::entryInsideBlock(Jit* _jit, const TWord _pc) noexcept
	{
		for (auto& [key, chain] : _jit->getChains())
			chain->releaseAtIfNotStart(_pc);
		_jit->getCurrentChain()->exec(_pc, true);
	}

	void JitBlockChain::entryRunCheckMode(Jit* _jit, const TWord _pc) noexcept
	{
		entryRunViaRecord(_jit, _pc);
		_jit->checkModeChange();
	}

	void JitBlockChain::entryRunCheckPWrite(Jit* _jit, const TWord _pc) noexcept
	{
		_jit->runWithProgramWriteCheck(_pc);
	}

	void JitBlockChain::entryRunCheckPWriteAndMode(Jit* _jit, const TWord _pc) noexcept
	{
		_jit->runWithProgramWriteCheck(_pc);
		_jit->checkModeChange();
	}

	void JitBlockChain::entryRunViaRecord(Jit* _jit, const TWord _pc) noexcept
	{
		const auto* b = _jit->getCurrentChain()->getBlock(_pc);
		if (b && b->func)
			b->func(_jit, _pc);
	}
}
