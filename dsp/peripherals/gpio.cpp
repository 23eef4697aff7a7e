/*
 * Keeps the words of an I/O port and runs a callback when a setter really changes one. Empty
 * callbacks are replaced by ones that do nothing, so the setters can call them unchecked.
 */
#include "dsp/peripherals/gpio.h"

namespace dsp56k
{
	Gpio::Gpio() : m_dataCallback([] {}), m_controlCallback([] {})
	{
	}

	Gpio::~Gpio() = default;

	void Gpio::setDirection(const uint32_t _direction)
	{
		if (_direction == m_direction)
			return;
		m_direction = _direction;
		m_controlCallback();
	}

	uint32_t* Gpio::getControlPtr()
	{
		return &m_control;
	}

	void Gpio::setControl(const uint32_t _control)
	{
		if (_control == m_control)
			return;
		m_control = _control;
		m_controlCallback();
	}

	void Gpio::setData(const uint32_t _data)
	{
		if (_data == m_data)
			return;
		m_data = _data;
		m_dataCallback();
	}

	uint32_t Gpio::readData() const
	{
		// Only bits with direction 0 and control 1 show their pin: direction 0x3, control 0x6 and
		// pins 0xf read as 0x4.
		return ~m_direction & m_pins & m_control;
	}

	void Gpio::setDataCallback(const Callback& _callback)
	{
		m_dataCallback = _callback ? _callback : Callback([] {});
	}

	void Gpio::setControlCallback(const Callback& _callback)
	{
		m_controlCallback = _callback ? _callback : Callback([] {});
	}

	void EsaiPortC::setDirection(const uint32_t _prrc)
	{
		m_direction = _prrc;
		updateControl();
	}

	void EsaiPortC::setControl(const uint32_t _pcrc)
	{
		m_pcrc = _pcrc;
		updateControl();
	}

	void EsaiPortC::updateControl()
	{
		// Either register can change the result, so both setters come here: PCRC 0xf with
		// direction 0x3 gives 0xc.
		const uint32_t control = m_pcrc ^ m_direction;
		if (control == m_control)
			return;
		m_control = control;
		m_controlCallback();
	}
}
