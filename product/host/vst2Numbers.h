#pragma once

// The numbers of the VST 2.4 binary interface this host speaks, written out as literals. The
// plug-ins it runs are built from fst-dev's declarations through the project's shim: taking these
// from the same header would let a wrong number on both sides pass every test, so the host keeps
// a table of its own and the tests see the plug-in as any other 2.4 host sees it.
namespace hostLib
{
	constexpr int kEffectMagic = 0x56737450;	// 'VstP'
	constexpr int kVstVersion = 2400;

	// host opcodes (plug-in -> host)
	constexpr int audioMasterAutomate = 0;
	constexpr int audioMasterVersion = 1;
	constexpr int audioMasterCurrentId = 2;
	constexpr int audioMasterIdle = 3;
	constexpr int audioMasterWantMidi = 6;
	constexpr int audioMasterGetTime = 7;
	constexpr int audioMasterProcessEvents = 8;
	constexpr int audioMasterIOChanged = 13;
	constexpr int audioMasterSizeWindow = 15;
	constexpr int audioMasterGetSampleRate = 16;
	constexpr int audioMasterGetBlockSize = 17;
	constexpr int audioMasterGetInputLatency = 18;
	constexpr int audioMasterGetOutputLatency = 19;
	constexpr int audioMasterGetCurrentProcessLevel = 23;
	constexpr int audioMasterGetAutomationState = 24;
	constexpr int audioMasterGetVendorString = 32;
	constexpr int audioMasterGetProductString = 33;
	constexpr int audioMasterGetVendorVersion = 34;
	constexpr int audioMasterVendorSpecific = 35;
	constexpr int audioMasterCanDo = 37;
	constexpr int audioMasterGetLanguage = 38;
	constexpr int audioMasterUpdateDisplay = 42;
	constexpr int audioMasterBeginEdit = 43;
	constexpr int audioMasterEndEdit = 44;

	// effect opcodes (host -> plug-in)
	constexpr int effOpen = 0;
	constexpr int effClose = 1;
	constexpr int effSetProgram = 2;
	constexpr int effGetProgram = 3;
	constexpr int effGetParamName = 8;
	constexpr int effSetSampleRate = 10;
	constexpr int effSetBlockSize = 11;
	constexpr int effMainsChanged = 12;
	constexpr int effEditGetRect = 13;
	constexpr int effEditOpen = 14;
	constexpr int effEditClose = 15;
	constexpr int effEditIdle = 19;
	constexpr int effGetChunk = 23;
	constexpr int effSetChunk = 24;
	constexpr int effProcessEvents = 25;
	constexpr int effGetInputProperties = 33;
	constexpr int effGetOutputProperties = 34;
	constexpr int effGetPlugCategory = 35;
	constexpr int effSetBypass = 44;
	constexpr int effGetEffectName = 45;
	constexpr int effGetVendorString = 47;
	constexpr int effGetProductString = 48;
	constexpr int effGetVendorVersion = 49;
	constexpr int effCanDo = 51;
	constexpr int effGetTailSize = 52;
	constexpr int effKeysRequired = 57;
	constexpr int effGetVstVersion = 58;
	constexpr int effGetNumMidiInputChannels = 78;
	constexpr int effGetNumMidiOutputChannels = 79;

	// AEffect::flags
	constexpr int effFlagsHasEditor = 1 << 0;
	constexpr int effFlagsCanReplacing = 1 << 4;
	constexpr int effFlagsProgramChunks = 1 << 5;
	constexpr int effFlagsIsSynth = 1 << 8;

	// VstEvent::type
	constexpr int kVstMidiType = 1;
	constexpr int kVstSysExType = 6;

	// VstTimeInfo::flags
	constexpr int kVstTransportChanged = 1 << 0;
	constexpr int kVstTransportPlaying = 1 << 1;
	constexpr int kVstPpqPosValid = 1 << 9;
	constexpr int kVstTempoValid = 1 << 10;
	constexpr int kVstBarsValid = 1 << 11;
	constexpr int kVstTimeSigValid = 1 << 13;

	// audioMasterGetCurrentProcessLevel
	constexpr int kVstProcessLevelRealtime = 2;
	constexpr int kVstProcessLevelOffline = 4;

	// VstPinProperties::flags and arrangementType
	constexpr int kVstPinIsActive = 1 << 0;
	constexpr int kVstPinIsStereo = 1 << 1;
	constexpr int kVstPinUseSpeaker = 1 << 2;
	constexpr int kSpeakerArrStereo = 1;

	// string sizes the interface gives the buffers of audioMasterGetVendorString/ProductString
	constexpr int kVstMaxVendorStrLen = 64;
	constexpr int kVstMaxProductStrLen = 64;
}
