#pragma once

#include <cstdint>
#include <functional>

namespace dsp56k
{
	// A general-purpose I/O port: direction, control and data words with change callbacks.
	class Gpio
	{
	public:
		using Callback = std::function<void()>;

		Gpio();
		virtual ~Gpio();

		virtual void setDirection(uint32_t _direction);
		virtual uint32_t* getControlPtr();
		virtual void setControl(uint32_t _control);

		void setData(uint32_t _data);
		uint32_t readData() const;

		uint32_t getDirection() const { return m_direction; }
		uint32_t getControl() const { return m_control; }
		uint32_t getData() const { return m_data; }
		uint32_t* getDirectionPtr() { return &m_direction; }

		void setDataCallback(const Callback& _callback);
		void setControlCallback(const Callback& _callback);

	protected:
		uint32_t m_direction = 0;
		uint32_t m_control = 0;
		uint32_t m_data = 0;
		uint32_t m_pins = 0;
		Callback m_dataCallback;
		Callback m_controlCallback;
	};

	// Port C of the ESAI: its control word is PCRC exclusive-or PRRC.
	class EsaiPortC : public Gpio
	{
	public:
		void setDirection(uint32_t _prrc) override;
		uint32_t* getControlPtr() override { return &m_pcrc; }
		void setControl(uint32_t _pcrc) override;

		uint32_t getPCRC() const { return m_pcrc; }

	private:
		void updateControl();

		uint32_t m_pcrc = 0;
	};
}
