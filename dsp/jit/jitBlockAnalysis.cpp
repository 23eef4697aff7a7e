#include "dsp/jit/jitBlockAnalysis.h"

#include "dsp/core/opcodeFields.h"
#include "dsp/core/opcodeTypes.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace dsp56k
{
	namespace
	{
		constexpr bool isRep(const uint32_t _props)
		{
			return (_props & (PropRepImmediate | PropRepDynamic)) != 0;
		}

		constexpr bool isDo(const int32_t _i)
		{
			return _i >= Do_ea && _i <= Do_forever;
		}

		constexpr bool isDor(const int32_t _i)
		{
			return _i >= Dor_ea && _i <= Dor_forever;
		}

		// The walk's state; copied to look ahead from a REP to the word it repeats and to step back
		// before it. The words taken stay out of it (in the analyzer), so a copy costs the same
		// however long the block grows
		struct Walk
		{
			JitBlockInfo info;		// without its words while the walk goes on
			uint64_t writtenM = 0;
			uint64_t readAfterWrite = 0;
			bool stopAfterThis = false;
			bool afterRep = false;		// the instruction taken before is a REP
		};

		class Analyzer
		{
		public:
			Analyzer(const TWord _start, const JitAnalysisInput& _in) : m_start(_start), m_in(_in)
			{
				m_limit = _start > 255 ? _in.pSize : _start + 2;
			}

			JitBlockInfo run()
			{
				Walk w;
				w.info.start = m_start;

				if (m_in.loopEnds && m_start >= 2 && m_in.loopEnds->count(m_start - 2))
					w.info.flags |= JitBlockInfo::LoopBodyStart;

				walkOn(w);
				if (pollsAtLoopStart(w))
					joinLoopBody(w);
				else if (isWholeLoopBody(w))
					joinLoopTail(w);
				else if (const TWord count = fixedDoCount(w))
					joinDoBody(w, count);

				w.info.words = std::move(m_words);
				return w.info;
			}

		private:
			// Takes words until one ends the block
			void walkOn(Walk& _w)
			{
				while (true)
				{
					const TWord next = m_start + _w.info.sizeWords;
					if (next >= m_limit)
					{
						_w.info.endReason = JitBlockEndReason::MemoryLimit;
						break;
					}

					JitDecodedWord dw;
					if (const auto stopBefore = checkBefore(_w, next, dw))
					{
						_w.info.endReason = *stopBefore;
						break;
					}

					if (!dw.valid())
					{
						// An undecodable first word becomes a one-word block of its own, so the
						// analysis always advances
						takeInvalid(_w, dw);
						break;
					}

					const Walk beforeTake = _w;
					const size_t wordsBeforeTake = m_words.size();
					take(_w, next, dw);

					if (isRep(dw.props))
					{
						if (const auto blocked = repeatedWordBlocked(_w))
						{
							if (beforeTake.info.analysedInstructions > 0)
							{
								// Never separate a REP from the word it repeats: the block ends before the REP
								_w = beforeTake;
								m_words.resize(wordsBeforeTake);
								_w.info.endReason = *blocked;
								break;
							}

							// The REP starts the block: its repeated word joins it whatever follows
							const TWord repeated = m_start + _w.info.sizeWords;
							const auto rdw = decode(repeated);
							if (rdw.valid())
							{
								noteModeWrites(_w, rdw);
								take(_w, repeated, rdw);
							}
							else
								takeInvalidWord(_w, rdw);
							_w.afterRep = true;
							if (const auto reason = checkAfter(_w, repeated, rdw))
								_w.info.endReason = *reason;
							else
								_w.info.endReason = *blocked;
							break;
						}
					}

					if (const auto reason = checkAfter(_w, next, dw))
					{
						_w.info.endReason = *reason;
						break;
					}
					_w.afterRep = isRep(dw.props);
				}
			}

			static constexpr bool isPeripheralBitPoll(const int32_t _i)
			{
				return _i == Jclr_pp || _i == Jclr_qq || _i == Jset_pp || _i == Jset_qq ||
					_i == Brclr_pp || _i == Brclr_qq || _i == Brset_pp || _i == Brset_qq;
			}

			// Every access to a peripheral register calls out of compiled code: carried across such
			// a call, the loop's registers would have to be saved around it
			static bool accessesPeripheral(const JitDecodedWord& _w)
			{
				switch (_w.i1)
				{
				case Bchg_pp: case Bchg_qq: case Bclr_pp: case Bclr_qq: case Bset_pp: case Bset_qq: case Btst_pp: case Btst_qq:
				case Brclr_pp: case Brclr_qq: case Brset_pp: case Brset_qq: case Bsclr_pp: case Bsclr_qq: case Bsset_pp: case Bsset_qq:
				case Jclr_pp: case Jclr_qq: case Jset_pp: case Jset_qq: case Jsclr_pp: case Jsclr_qq: case Jsset_pp: case Jsset_qq:
				case Movep_ppea: case Movep_Xqqea: case Movep_Yqqea: case Movep_Ppp: case Movep_Pqq: case Movep_Spp: case Movep_SXqq: case Movep_SYqq:
					return true;
				default:
					return false;
				}
			}

			// A DO loop's body that starts with a branch to itself testing a peripheral bit, the
			// loop's end not right after it
			bool pollsAtLoopStart(const Walk& _w) const
			{
				const auto& info = _w.info;
				if (!m_in.joinPollWithLoopBody || !info.hasFlag(JitBlockInfo::LoopBodyStart) || info.hasFlag(JitBlockInfo::ModeMayChange))
					return false;
				if (info.endReason != JitBlockEndReason::Branch || !info.branchConditional || info.branchTarget != m_start)
					return false;
				if (info.analysedInstructions != 1 || m_words.size() != 1 || !isPeripheralBitPoll(m_words.front().i1))
					return false;
				return !_w.stopAfterThis && m_in.loopEndSet && !m_in.loopEndSet->count(m_start + info.sizeWords);
			}

			// The rest of the body joins the poll's block when it is one straight run of words up
			// to this loop's end that neither writes P nor may change the mode
			void joinLoopBody(Walk& _w)
			{
				Walk joined = _w;
				const size_t wordsAtPoll = m_words.size();
				joined.info.endReason = JitBlockEndReason::None;
				joined.info.branchTarget = Jit::InvalidAddress;
				joined.info.branchConditional = false;
				walkOn(joined);

				const auto& info = joined.info;
				const bool straight = info.endReason == JitBlockEndReason::LoopEnd && !info.hasLoop() &&
					!info.hasFlag(JitBlockInfo::WritesP | JitBlockInfo::ModeMayChange);
				const auto end = m_in.loopEnds->find(m_start - 2);
				if (!straight || end == m_in.loopEnds->end() || end->second != m_start + info.sizeWords)
				{
					m_words.resize(wordsAtPoll);
					return;
				}
				joined.info.flags |= JitBlockInfo::PollsAtStart;
				_w = joined;
			}

			// The walk took exactly the body of the DO loop before the start, which neither writes
			// P nor may change the mode
			bool isWholeLoopBody(const Walk& _w) const
			{
				const auto& info = _w.info;
				if (!m_in.joinTailWithLoopBody || m_start < 256 || !info.hasFlag(JitBlockInfo::LoopBodyStart) || info.endReason != JitBlockEndReason::LoopEnd)
					return false;
				if (info.hasFlag(JitBlockInfo::WritesP | JitBlockInfo::ModeMayChange) || info.hasLoop() || _w.afterRep || _w.stopAfterThis)
					return false;
				const auto end = m_in.loopEnds->find(m_start - 2);
				return end != m_in.loopEnds->end() && end->second == m_start + info.sizeWords;
			}

			// The words after the loop's end join the block up to where a block starting there
			// would end, unless they write P, may change the mode, start a DO, branch back to the
			// body's start or access a peripheral: those keep their blocks of their own
			void joinLoopTail(Walk& _w)
			{
				Walk joined = _w;
				const size_t wordsAtEnd = m_words.size();
				joined.info.endReason = JitBlockEndReason::None;
				walkOn(joined);

				const auto& info = joined.info;
				const bool joins = info.analysedInstructions > _w.info.analysedInstructions && !info.hasLoop() &&
					info.endReason != JitBlockEndReason::LoopStart && !info.hasFlag(JitBlockInfo::WritesP | JitBlockInfo::ModeMayChange) &&
					!(info.endReason == JitBlockEndReason::Branch && info.branchTarget == m_start) &&
					std::none_of(m_words.begin() + static_cast<std::ptrdiff_t>(wordsAtEnd), m_words.end(), accessesPeripheral);
				if (!joins)
				{
					m_words.resize(wordsAtEnd);
					return;
				}
				const auto& body = _w.info;
				joined.info.loopBody = {body.sizeWords, static_cast<uint32_t>(wordsAtEnd), body.analysedCycles, body.readRegisters, body.writtenRegisters, body.flags};
				_w = joined;
			}

			// The count of the DO of an immediate count that the block ends with when it neither
			// skips the body nor meets the DO limit (the body runs to its end once entered), else 0
			TWord fixedDoCount(const Walk& _w) const
			{
				const auto& info = _w.info;
				if (!m_in.joinTailWithLoopBody || m_start < 256 || info.endReason != JitBlockEndReason::LoopStart || m_words.empty() || !info.hasLoop())
					return 0;
				if (info.hasFlag(JitBlockInfo::WritesP | JitBlockInfo::ModeMayChange) || _w.stopAfterThis)
					return 0;
				const auto& doWord = m_words.back();
				if (doWord.i1 != Do_xxx || doWord.pc + 2 != m_start + info.sizeWords || info.loopStart != doWord.pc)
					return 0;
				const TWord count = getFieldValue<Do_xxx, Field_iiiiiiii>(doWord.word) | (getFieldValue<Do_xxx, Field_hhhh>(doWord.word) << 8);
				return !m_in.maxDoIterations || count <= m_in.maxDoIterations ? count : 0;
			}

			// The body of the DO joins its block when, analysed as the block that starts it, it is
			// a whole body that goes on after the loop's end: the DO's block then runs the loop
			// and what follows it as that block would
			void joinDoBody(Walk& _w, const TWord _count)
			{
				auto& info = _w.info;
				const TWord body = m_start + info.sizeWords;
				if (info.loopEndPlusOne <= body + 1)
					return;
				std::map<TWord, TWord> loopEnds = *m_in.loopEnds;
				std::set<TWord> loopEndSet = *m_in.loopEndSet;
				loopEnds[info.loopStart] = info.loopEndPlusOne;
				loopEndSet.insert(info.loopEndPlusOne);
				JitAnalysisInput in = m_in;
				in.loopEnds = &loopEnds;
				in.loopEndSet = &loopEndSet;
				const JitBlockInfo b = analyzeBlock(body, in);
				if (!b.goesOnAfterLoopBody() || b.hasFlag(JitBlockInfo::PollsAtStart) || b.loopBody.sizeWords != info.loopEndPlusOne - body)
					return;
				if (m_in.maxInstructionsPerBlock && info.analysedInstructions + b.analysedInstructions > m_in.maxInstructionsPerBlock)
					return;

				info.doPrefix = {info.sizeWords, static_cast<uint32_t>(m_words.size()), info.analysedCycles, info.readRegisters, info.writtenRegisters, info.flags};
				info.doCount = _count;
				info.loopBody = b.loopBody;
				info.sizeWords += b.sizeWords;
				info.analysedInstructions += b.analysedInstructions;
				info.analysedCycles += b.analysedCycles;
				info.readRegisters |= b.readRegisters;
				info.writtenRegisters |= b.writtenRegisters;
				info.flags |= b.flags & ~(JitBlockInfo::LoopBodyStart | JitBlockInfo::SrWrittenFirst);
				info.endReason = b.endReason;
				info.branchTarget = b.branchTarget;
				info.branchConditional = b.branchConditional;
				m_words.insert(m_words.end(), b.words.begin(), b.words.end());
			}

			JitDecodedWord decode(const TWord _address) const
			{
				return m_in.decoder->decode(m_in.readP(_address), m_in.readP(_address + 1), _address);
			}

			bool isBlockAt(const TWord _address) const
			{
				return m_in.isBlockAt && m_in.isBlockAt(_address);
			}

			bool isVolatile(const TWord _address) const
			{
				return m_in.volatilePAddresses && m_in.volatilePAddresses->count(_address);
			}

			// Steps that may stop the walk before the instruction at _next is taken
			std::optional<JitBlockEndReason> checkBefore(Walk& _w, const TWord _next, JitDecodedWord& _dw) const
			{
				const bool anyTaken = _w.info.analysedInstructions > 0;

				if (isBlockAt(_next))
					return JitBlockEndReason::ExistingBlock;

				_dw = decode(_next);

				if (!_dw.valid())
				{
					if (anyTaken)
						return JitBlockEndReason::InvalidInstruction;
					return {};
				}

				// A vector that pushes onto the system stack becomes a long interrupt: the mode may change
				if (m_start < 256 && (_dw.written & jitAnalysisBits::SSL))
					_dw.written |= jitAnalysisBits::MR;

				noteModeWrites(_w, _dw);

				_w.readAfterWrite |= _dw.read & jitAnalysisBits::M0toM7 & _w.writtenM;
				if (_w.readAfterWrite && anyTaken)
					return JitBlockEndReason::ModeChange;

				if (isVolatile(_next) || (_dw.wordCount > 1 && isVolatile(_next + 1)))
				{
					_w.info.endReason = JitBlockEndReason::VolatileP;
					if (anyTaken)
						return JitBlockEndReason::VolatileP;
					_w.stopAfterThis = true;
				}
				return {};
			}

			static void noteModeWrites(Walk& _w, const JitDecodedWord& _dw)
			{
				if (_dw.written & (jitAnalysisBits::EMR | jitAnalysisBits::MR))
					_w.info.flags |= JitBlockInfo::ModeMayChange;
				if (const auto m = _dw.written & jitAnalysisBits::M0toM7)
				{
					_w.info.flags |= JitBlockInfo::ModeMayChange;
					_w.writtenM |= m;
				}
			}

			void take(Walk& _w, const TWord _next, const JitDecodedWord& _dw)
			{
				auto& info = _w.info;
				info.writtenRegisters |= _dw.written;
				info.readRegisters |= _dw.read;
				if ((info.writtenRegisters & jitAnalysisBits::SR) && !(info.readRegisters & jitAnalysisBits::SR))
					info.flags |= JitBlockInfo::SrWrittenFirst;

				m_words.push_back(_dw);
				info.sizeWords += _dw.wordCount;
				info.analysedInstructions += 1;
				info.analysedCycles += static_cast<int32_t>(_dw.cycles);

				const TWord w1 = m_in.readP(_next + 1);
				if (isDo(_dw.i1))
				{
					info.loopStart = _next;
					info.loopEndPlusOne = w1 + 1;
				}
				else if (isDor(_dw.i1))
				{
					info.loopStart = _next;
					info.loopEndPlusOne = _next + w1 + 1;
				}
			}

			void takeInvalidWord(Walk& _w, const JitDecodedWord& _dw)
			{
				m_words.push_back(_dw);
				_w.info.sizeWords += 1;
				_w.info.analysedInstructions += 1;
				_w.info.analysedCycles += 1;
			}

			void takeInvalid(Walk& _w, const JitDecodedWord& _dw)
			{
				takeInvalidWord(_w, _dw);
				_w.info.endReason = JitBlockEndReason::InvalidInstruction;
			}

			// Steps that stop the walk after the instruction at _next was taken
			std::optional<JitBlockEndReason> checkAfter(Walk& _w, const TWord _next, const JitDecodedWord& _dw) const
			{
				auto& info = _w.info;
				const bool rep = isRep(_dw.props);

				if (!_dw.valid())
					return JitBlockEndReason::InvalidInstruction;

				if (!rep)
				{
					if (_dw.props & PropBranch)
					{
						info.branchTarget = _dw.branchTarget;
						info.branchConditional = _dw.branchConditional;
						return JitBlockEndReason::Branch;
					}
					if (_dw.props & PropReturn)
						return JitBlockEndReason::Return;
					// DO and DOR write LA and LC too: they report the loop start
					if (_dw.props & PropLoop)
						return JitBlockEndReason::LoopStart;
					if (_dw.written & (jitAnalysisBits::LA | jitAnalysisBits::LC))
						return JitBlockEndReason::LoopRegisterWrite;
					if (_dw.i1 == Wait)
						return JitBlockEndReason::Wait;
				}

				if (_dw.writesP)
				{
					info.flags |= JitBlockInfo::WritesP;
					if (_w.afterRep)
						info.flags |= JitBlockInfo::RepeatedPWrite;
				}

				if (m_in.loopEndSet && m_in.loopEndSet->count(m_start + info.sizeWords))
				{
					// The loop body may run many times inside one call, each run writing P
					if (info.hasFlag(JitBlockInfo::WritesP))
						info.flags |= JitBlockInfo::RepeatedPWrite;
					return JitBlockEndReason::LoopEnd;
				}
				if (_dw.writesP)
					return JitBlockEndReason::ProgramMemoryWrite;
				if (_dw.written & (jitAnalysisBits::EMR | jitAnalysisBits::MR))
					return JitBlockEndReason::ModeChange;
				if (!rep && m_start > 255 && m_in.maxInstructionsPerBlock && info.analysedInstructions >= m_in.maxInstructionsPerBlock)
					return JitBlockEndReason::InstructionLimit;
				if (_w.stopAfterThis)
					return JitBlockEndReason::VolatileP;
				(void)_next;
				return {};
			}

			// Why the word a REP repeats could not join the REP's block, if it could not
			std::optional<JitBlockEndReason> repeatedWordBlocked(const Walk& _afterRep) const
			{
				Walk w = _afterRep;
				if (w.stopAfterThis)
					return JitBlockEndReason::VolatileP;
				if (m_in.loopEndSet && m_in.loopEndSet->count(m_start + w.info.sizeWords))
					return JitBlockEndReason::LoopEnd;
				const TWord repeated = m_start + w.info.sizeWords;
				if (repeated >= m_limit)
					return JitBlockEndReason::MemoryLimit;
				JitDecodedWord dw;
				if (const auto r = checkBefore(w, repeated, dw))
					return r;
				if (w.stopAfterThis)
					return JitBlockEndReason::VolatileP;
				return {};
			}

			const TWord m_start;
			const JitAnalysisInput& m_in;
			TWord m_limit = 0;
			std::vector<JitDecodedWord> m_words;		// the words taken so far, in order
		};
	}

	JitBlockInfo analyzeBlock(const TWord _start, const JitAnalysisInput& _in)
	{
		return Analyzer(_start, _in).run();
	}
}
