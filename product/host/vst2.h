/*
 * Defines the records that the host and a plug-in binary hand each other by pointer. Field order,
 * width and padding are the contract, so the checks after most records stop the build when a
 * layout drifts. Control runs both ways: the host calls the function pointers in the effect
 * record, and the plug-in calls back through the host's callback, with the other records passed
 * along as pointers. None of them frees what it points to.
 */
#pragma once

// The records of the VST 2.4 binary interface as this host lays them out (x86-64), with the
// numbers of vst2Numbers.h: nothing here comes from the header the plug-ins are built from.
#include "product/host/vst2Numbers.h"

// the plug-ins' header must not reach the host, or both sides could share a wrong number again
#ifdef FST_fst_h_
#error "fst-dev's header reached the host: the host uses only its own records and numbers"
#endif

#include <cstddef>
#include <cstdint>

namespace hostLib
{
	struct AEffect;
	using VstIntPtr = intptr_t;

	using AudioMasterCallback = VstIntPtr (*)(AEffect*, int32_t _opcode, int32_t _index, VstIntPtr _value, void* _ptr, float _opt);

	struct AEffect
	{
		// Four bytes of padding follow, since the pointer after it must start at offset 8.
		int32_t magic;
		VstIntPtr (*dispatcher)(AEffect*, int32_t _opcode, int32_t _index, VstIntPtr _value, void* _ptr, float _opt);
		void (*process)(AEffect*, float** _inputs, float** _outputs, int32_t _frames);
		void (*setParameter)(AEffect*, int32_t _index, float _value);
		float (*getParameter)(AEffect*, int32_t _index);
		int32_t numPrograms;
		int32_t numParams;
		int32_t numInputs;
		int32_t numOutputs;
		VstIntPtr flags;
		VstIntPtr resvd1;
		VstIntPtr resvd2;
		int32_t initialDelay;
		int32_t realQualities;
		int32_t offQualities;
		float ioRatio;
		void* object;
		void* user;
		int32_t uniqueID;
		int32_t version;
		void (*processReplacing)(AEffect*, float** _inputs, float** _outputs, int32_t _frames);
		void (*processDoubleReplacing)(AEffect*, double** _inputs, double** _outputs, int32_t _frames);
		// Fills the record from offset 136 to its full 192 bytes.
		char future[56];
	};
	static_assert(offsetof(AEffect, flags) == 56 && offsetof(AEffect, initialDelay) == 80 && offsetof(AEffect, uniqueID) == 112
		&& offsetof(AEffect, processReplacing) == 120 && sizeof(AEffect) == 192);

	// The general form of an event. The MIDI and SysEx records below begin with the same four
	// fields, so a receiver can read type through this one and then cast to the matching record.
	struct VstEvent
	{
		int32_t type;
		int32_t byteSize;
		int32_t deltaFrames;
		int32_t flags;
		char data[16];
	};

	struct VstMidiEvent
	{
		int32_t type;
		int32_t byteSize;
		int32_t deltaFrames;
		int32_t flags;
		int32_t noteLength;
		int32_t noteOffset;
		uint8_t midiData[4];
		char detune;
		char noteOffVelocity;
		char reserved1;
		char reserved2;
	};
	static_assert(offsetof(VstMidiEvent, midiData) == 24 && sizeof(VstMidiEvent) == 32);

	struct VstMidiSysexEvent
	{
		int32_t type;
		int32_t byteSize;
		int32_t deltaFrames;
		int32_t flags;
		// Ends at offset 20, so padding brings the next field to 24 and the dump pointer to 32.
		int32_t dumpBytes;
		VstIntPtr resvd1;
		// The bytes lie outside the record and must stay alive until the receiver is done with
		// them.
		char* sysexDump;
		VstIntPtr resvd2;
	};
	static_assert(offsetof(VstMidiSysexEvent, sysexDump) == 32 && sizeof(VstMidiSysexEvent) == 48);

	// numEvents pointers follow the header
	struct VstEvents
	{
		int32_t numEvents;
		VstIntPtr reserved;
		// This array adds nothing to sizeof, which is 16. Whoever builds a list has to allocate
		// the pointers too: three events need 16 + 3 * 8 = 40 bytes.
		VstEvent* events[];
	};
	static_assert(offsetof(VstEvents, events) == 16);

	struct VstTimeInfo
	{
		double samplePos;
		double sampleRate;
		double nanoSeconds;
		double ppqPos;
		double tempo;
		double barStartPos;
		double cycleStartPos;
		double cycleEndPos;
		int32_t timeSigNumerator;
		int32_t timeSigDenominator;
		int32_t smpteOffset;
		int32_t smpteFrameRate;
		int32_t samplesToNextClock;
		// The valid bits here tell the reader which of the fields above were filled in. Eight
		// doubles and six 32-bit numbers make 88 bytes without padding.
		int32_t flags;
	};
	static_assert(offsetof(VstTimeInfo, flags) == 84 && sizeof(VstTimeInfo) == 88);

	struct VstPinProperties
	{
		char label[64];
		int32_t flags;
		int32_t arrangementType;
		char shortLabel[8];
		char future[48];
	};
	static_assert(offsetof(VstPinProperties, flags) == 64 && sizeof(VstPinProperties) == 128);

	// Vertical comes before horizontal in each pair: the width is right minus left, the height
	// bottom minus top.
	struct ERect
	{
		int16_t top;
		int16_t left;
		int16_t bottom;
		int16_t right;
	};
}
