#pragma once

#include "dsp/core/memoryBuffer.h"
#include "dsp/core/types.h"

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace dsp56k
{
	class IMemoryValidator
	{
	public:
		virtual ~IMemoryValidator() = default;
		virtual bool memValidateAccess(EMemArea _area, TWord _address, bool _write) const = 0;
	};

	class DefaultMemoryValidator final : public IMemoryValidator
	{
	public:
		bool memValidateAccess(EMemArea, TWord, bool) const override { return true; }
	};

	// The X, Y and P word spaces of one DSP. From externalMemAddress on the three areas share one
	// external memory. Backed by a mapping with one view per area when the system allows it, else by
	// a plain buffer in which external addresses are redirected to P.
	class Memory
	{
	public:
		static constexpr TWord ExternalMemAddress = 0x20000;

		// Words a caller-supplied buffer needs for the given sizes (one guard word included).
		static size_t requiredBufferWords(TWord _pSize, TWord _xySize);

		// _allowMapping false forces the plain-buffer layout (tests use it to cover both layouts).
		Memory(const IMemoryValidator& _validator, TWord _pSize, TWord _xySize, TWord* _buffer = nullptr, bool _allowMapping = true);
		// All three areas _size words, no external memory, never mapped.
		Memory(const IMemoryValidator& _validator, TWord _size, TWord* _buffer);

		Memory(const Memory&) = delete;
		Memory& operator=(const Memory&) = delete;
		~Memory();

		void translateAddress(EMemArea& _area, const TWord _address) const
		{
			if (!m_mapped && _address >= m_externalMemAddress)
				_area = MemArea_P;
		}

		TWord get(EMemArea _area, TWord _address) const;
		bool set(EMemArea _area, TWord _address, TWord _value);

		// The P words at _address and _address + 1; words outside P read as 0.
		std::pair<TWord, TWord> getOpcode(const TWord _address) const
		{
			const TWord size = m_size[MemArea_P];
			const TWord* p = m_p;
			return {_address < size ? p[_address] : 0, _address + 1 < size ? p[_address + 1] : 0};
		}

		TWord size(const EMemArea _area) const { return m_size[_area]; }
		TWord sizeP() const { return m_size[MemArea_P]; }
		TWord sizeXY() const { return m_size[MemArea_X]; }
		TWord* getMemAreaPtr(const EMemArea _area) const { return m_areas[_area]; }
		TWord* x() const { return m_x; }
		TWord* y() const { return m_y; }
		TWord* p() const { return m_p; }
		TWord getExternalMemAddress() const { return m_externalMemAddress; }
		bool isMapped() const { return m_mapped; }
		const MemoryBuffer* getBuffer() const { return m_buffer.get(); }

		void setDSP(DSP* _dsp) { m_dsp = _dsp; }
		DSP* getDSP() const { return m_dsp; }

		const IMemoryValidator& getValidator() const { return m_validator; }

		using SymbolMap = std::map<char, std::map<TWord, std::set<std::string>>>;

		void setSymbol(char _area, TWord _address, const std::string& _name);
		const std::string& getSymbol(EMemArea _area, TWord _address) const;
		const SymbolMap& getSymbols() const { return m_symbols; }

		bool loadLOD(const std::string& _filename);

		bool save(const std::string& _filename, EMemArea _area) const;
		bool saveAssembly(const std::string& _filename, TWord _start, TWord _count, bool _skipNops, IPeripherals* _peripheralsX, IPeripherals* _peripheralsY) const;
		bool saveAsText(const std::string& _filename, EMemArea _area, TWord _start, TWord _count) const;
		void fillWithInitPattern();

	private:
		void placeFallback(TWord* _buffer);

		const IMemoryValidator& m_validator;
		std::array<TWord, MemArea_COUNT> m_size{};
		std::vector<TWord> m_fallbackBuffer;
		std::array<TWord*, MemArea_COUNT> m_areas{};
		TWord* m_x = nullptr;
		TWord* m_y = nullptr;
		TWord* m_p = nullptr;
		TWord m_externalMemAddress = ExternalMemAddress;
		DSP* m_dsp = nullptr;
		SymbolMap m_symbols;
		std::unique_ptr<MemoryBuffer> m_buffer;
		bool m_mapped = false;
	};
}
