// The plug-in wrapper's VST2 declarations come from Debian's fst-dev, written independently of
// any SDK. JUCE includes this file inside its own namespace.
//
// fst gives the names it has no number for a placeholder (100000 + its line) and the pin and
// automation flags 0: a plug-in built with those sends and answers numbers no host knows. fst's
// declarations go into a namespace of their own, taken in with a using-directive; the names
// below, declared with the numbers of the VST 2.4 binary interface, come first for every
// qualified use (Vst2::effSetBypass), as qualified lookup follows the directive only for names
// the enclosing namespace does not declare itself.
#pragma once

namespace fst
{
#include <pluginterfaces/fst/aeffect.h>
}
using namespace fst;

// plug-in -> host
constexpr t_fstHostOpcode audioMasterIdle = t_fstHostOpcode(3);
// The cast is needed because C++ does not convert an int to an enum by itself; the constant then
// has the same type as fst's own opcodes. Use these names qualified: inside the enclosing
// namespace, an unqualified use also finds fst's name of the same spelling through the
// using-directive and is ambiguous.
constexpr t_fstHostOpcode audioMasterPinConnected = t_fstHostOpcode(4);
// The numbers belong to the binary interface, so each is written out and none is derived from the
// line before: 4 is followed by 9, and 9 by 11. A skipped number only means that this list
// declares no name for it.
constexpr t_fstHostOpcode audioMasterSetTime = t_fstHostOpcode(9);
constexpr t_fstHostOpcode audioMasterGetNumAutomatableParameters = t_fstHostOpcode(11);
constexpr t_fstHostOpcode audioMasterGetParameterQuantization = t_fstHostOpcode(12);
constexpr t_fstHostOpcode audioMasterIOChanged = t_fstHostOpcode(13);
constexpr t_fstHostOpcode audioMasterNeedIdle = t_fstHostOpcode(14);
constexpr t_fstHostOpcode audioMasterGetInputLatency = t_fstHostOpcode(18);
constexpr t_fstHostOpcode audioMasterGetOutputLatency = t_fstHostOpcode(19);
constexpr t_fstHostOpcode audioMasterGetPreviousPlug = t_fstHostOpcode(20);
constexpr t_fstHostOpcode audioMasterGetNextPlug = t_fstHostOpcode(21);
constexpr t_fstHostOpcode audioMasterWillReplaceOrAccumulate = t_fstHostOpcode(22);
constexpr t_fstHostOpcode audioMasterGetAutomationState = t_fstHostOpcode(24);
constexpr t_fstHostOpcode audioMasterOfflineStart = t_fstHostOpcode(25);
constexpr t_fstHostOpcode audioMasterOfflineRead = t_fstHostOpcode(26);
constexpr t_fstHostOpcode audioMasterOfflineWrite = t_fstHostOpcode(27);
constexpr t_fstHostOpcode audioMasterOfflineGetCurrentPass = t_fstHostOpcode(28);
constexpr t_fstHostOpcode audioMasterOfflineGetCurrentMetaPass = t_fstHostOpcode(29);
constexpr t_fstHostOpcode audioMasterSetOutputSampleRate = t_fstHostOpcode(30);
// The output side is 31 but the input side is 49, at the end of this list. Unlike the two
// latencies at 18 and 19, neither number follows from the other.
constexpr t_fstHostOpcode audioMasterGetOutputSpeakerArrangement = t_fstHostOpcode(31);
constexpr t_fstHostOpcode audioMasterVendorSpecific = t_fstHostOpcode(35);
constexpr t_fstHostOpcode audioMasterSetIcon = t_fstHostOpcode(36);
constexpr t_fstHostOpcode audioMasterGetLanguage = t_fstHostOpcode(38);
constexpr t_fstHostOpcode audioMasterOpenWindow = t_fstHostOpcode(39);
constexpr t_fstHostOpcode audioMasterCloseWindow = t_fstHostOpcode(40);
constexpr t_fstHostOpcode audioMasterGetDirectory = t_fstHostOpcode(41);
constexpr t_fstHostOpcode audioMasterUpdateDisplay = t_fstHostOpcode(42);
constexpr t_fstHostOpcode audioMasterOpenFileSelector = t_fstHostOpcode(45);
constexpr t_fstHostOpcode audioMasterCloseFileSelector = t_fstHostOpcode(46);
constexpr t_fstHostOpcode audioMasterEditFile = t_fstHostOpcode(47);
constexpr t_fstHostOpcode audioMasterGetChunkFile = t_fstHostOpcode(48);
constexpr t_fstHostOpcode audioMasterGetInputSpeakerArrangement = t_fstHostOpcode(49);

// host -> plug-in
constexpr t_fstPluginOpcode effEditDraw = t_fstPluginOpcode(16);
// This direction has numbers of its own: 20 is effEditTop here but audioMasterGetPreviousPlug
// above, and 31 is effConnectInput here but audioMasterGetOutputSpeakerArrangement above. The two
// enum types keep them apart at compile time, as neither converts to the other without a cast.
constexpr t_fstPluginOpcode effEditMouse = t_fstPluginOpcode(17);
constexpr t_fstPluginOpcode effEditTop = t_fstPluginOpcode(20);
constexpr t_fstPluginOpcode effEditSleep = t_fstPluginOpcode(21);
constexpr t_fstPluginOpcode effConnectInput = t_fstPluginOpcode(31);
constexpr t_fstPluginOpcode effConnectOutput = t_fstPluginOpcode(32);
// A host sends 44. A case label holding a placeholder above 100000 would never match it, and the
// call would pass as an unknown opcode.
constexpr t_fstPluginOpcode effSetBypass = t_fstPluginOpcode(44);
constexpr t_fstPluginOpcode effGetTailSize = t_fstPluginOpcode(52);
constexpr t_fstPluginOpcode effIdle = t_fstPluginOpcode(53);
constexpr t_fstPluginOpcode effKeysRequired = t_fstPluginOpcode(57);
constexpr t_fstPluginOpcode effBeginSetProgram = t_fstPluginOpcode(67);
constexpr t_fstPluginOpcode effEndSetProgram = t_fstPluginOpcode(68);
constexpr t_fstPluginOpcode effGetNumMidiInputChannels = t_fstPluginOpcode(78);
constexpr t_fstPluginOpcode effGetNumMidiOutputChannels = t_fstPluginOpcode(79);

// audioMasterGetCurrentProcessLevel, audioMasterGetLanguage
constexpr int kVstProcessLevelUser = 1;
// Prefetch is 3, not the number right after User. The value 1 is both kVstProcessLevelUser and
// kVstLangEnglish, so an answer has a meaning only together with the opcode that asked for it.
constexpr int kVstProcessLevelPrefetch = 3;
constexpr int kVstLangEnglish = 1;

// VstTimeInfo::smpteFrameRate
constexpr t_fstSmpteFrameRates kVstSmpte24fps = t_fstSmpteFrameRates(0);
// The value is a code and not a rate: 25 fps is 1 and 30 fps is 3. Code that needs the rate has to
// map each name to it.
constexpr t_fstSmpteFrameRates kVstSmpte25fps = t_fstSmpteFrameRates(1);
constexpr t_fstSmpteFrameRates kVstSmpte2997fps = t_fstSmpteFrameRates(2);
constexpr t_fstSmpteFrameRates kVstSmpte30fps = t_fstSmpteFrameRates(3);
constexpr t_fstSmpteFrameRates kVstSmpte2997dfps = t_fstSmpteFrameRates(4);
constexpr t_fstSmpteFrameRates kVstSmpte30dfps = t_fstSmpteFrameRates(5);
constexpr t_fstSmpteFrameRates kVstSmpteFilm16mm = t_fstSmpteFrameRates(6);
constexpr t_fstSmpteFrameRates kVstSmpteFilm35mm = t_fstSmpteFrameRates(7);
// The codes jump from 7 to 10. Closing the gap would make the last four each two too low.
constexpr t_fstSmpteFrameRates kVstSmpte239fps = t_fstSmpteFrameRates(10);
constexpr t_fstSmpteFrameRates kVstSmpte249fps = t_fstSmpteFrameRates(11);
constexpr t_fstSmpteFrameRates kVstSmpte599fps = t_fstSmpteFrameRates(12);
constexpr t_fstSmpteFrameRates kVstSmpte60fps = t_fstSmpteFrameRates(13);

// VstSpeakerArrangement::type (Empty, Mono, Stereo, 102 and UserDefined fst numbers itself)
constexpr t_fstSpeakerArrangementType kSpeakerArrStereoSurround = t_fstSpeakerArrangementType(2);
// The arrangements run without a gap from 2 to 27. The number is no channel count: kSpeakerArr51
// is 15.
constexpr t_fstSpeakerArrangementType kSpeakerArrStereoCenter = t_fstSpeakerArrangementType(3);
constexpr t_fstSpeakerArrangementType kSpeakerArrStereoSide = t_fstSpeakerArrangementType(4);
constexpr t_fstSpeakerArrangementType kSpeakerArrStereoCLfe = t_fstSpeakerArrangementType(5);
// Where a layout has a Cine and a Music form, Cine takes the even number and Music the odd one
// after it: 6 and 7 for 30, 26 and 27 for 81. The layouts 50 and 51 have one form each, at 14 and
// 15, which keeps the pattern intact for those after them.
constexpr t_fstSpeakerArrangementType kSpeakerArr30Cine = t_fstSpeakerArrangementType(6);
constexpr t_fstSpeakerArrangementType kSpeakerArr30Music = t_fstSpeakerArrangementType(7);
constexpr t_fstSpeakerArrangementType kSpeakerArr31Cine = t_fstSpeakerArrangementType(8);
constexpr t_fstSpeakerArrangementType kSpeakerArr31Music = t_fstSpeakerArrangementType(9);
constexpr t_fstSpeakerArrangementType kSpeakerArr40Cine = t_fstSpeakerArrangementType(10);
constexpr t_fstSpeakerArrangementType kSpeakerArr40Music = t_fstSpeakerArrangementType(11);
constexpr t_fstSpeakerArrangementType kSpeakerArr41Cine = t_fstSpeakerArrangementType(12);
constexpr t_fstSpeakerArrangementType kSpeakerArr41Music = t_fstSpeakerArrangementType(13);
constexpr t_fstSpeakerArrangementType kSpeakerArr50 = t_fstSpeakerArrangementType(14);
constexpr t_fstSpeakerArrangementType kSpeakerArr51 = t_fstSpeakerArrangementType(15);
constexpr t_fstSpeakerArrangementType kSpeakerArr60Cine = t_fstSpeakerArrangementType(16);
constexpr t_fstSpeakerArrangementType kSpeakerArr60Music = t_fstSpeakerArrangementType(17);
constexpr t_fstSpeakerArrangementType kSpeakerArr61Cine = t_fstSpeakerArrangementType(18);
constexpr t_fstSpeakerArrangementType kSpeakerArr61Music = t_fstSpeakerArrangementType(19);
constexpr t_fstSpeakerArrangementType kSpeakerArr70Cine = t_fstSpeakerArrangementType(20);
constexpr t_fstSpeakerArrangementType kSpeakerArr70Music = t_fstSpeakerArrangementType(21);
constexpr t_fstSpeakerArrangementType kSpeakerArr71Cine = t_fstSpeakerArrangementType(22);
constexpr t_fstSpeakerArrangementType kSpeakerArr71Music = t_fstSpeakerArrangementType(23);
constexpr t_fstSpeakerArrangementType kSpeakerArr80Cine = t_fstSpeakerArrangementType(24);
constexpr t_fstSpeakerArrangementType kSpeakerArr80Music = t_fstSpeakerArrangementType(25);
constexpr t_fstSpeakerArrangementType kSpeakerArr81Cine = t_fstSpeakerArrangementType(26);
constexpr t_fstSpeakerArrangementType kSpeakerArr81Music = t_fstSpeakerArrangementType(27);

// VstSpeakerProperties::type (M, L and R fst numbers itself); Undefined lies outside fst's enum
constexpr t_fstSpeakerArrangementType kSpeakerC = t_fstSpeakerArrangementType(3);
// Single speakers share the enum type and the numbers of the arrangements: 4 is kSpeakerLfe here
// and kSpeakerArrStereoSide above. The compiler accepts one in place of the other, so compare
// these only with VstSpeakerProperties::type; a switch that mixed both lists could fail on
// duplicate case labels.
constexpr t_fstSpeakerArrangementType kSpeakerLfe = t_fstSpeakerArrangementType(4);
constexpr t_fstSpeakerArrangementType kSpeakerLs = t_fstSpeakerArrangementType(5);
constexpr t_fstSpeakerArrangementType kSpeakerRs = t_fstSpeakerArrangementType(6);
constexpr t_fstSpeakerArrangementType kSpeakerLc = t_fstSpeakerArrangementType(7);
constexpr t_fstSpeakerArrangementType kSpeakerRc = t_fstSpeakerArrangementType(8);
constexpr t_fstSpeakerArrangementType kSpeakerS = t_fstSpeakerArrangementType(9);
constexpr t_fstSpeakerArrangementType kSpeakerSl = t_fstSpeakerArrangementType(10);
constexpr t_fstSpeakerArrangementType kSpeakerSr = t_fstSpeakerArrangementType(11);
constexpr t_fstSpeakerArrangementType kSpeakerTm = t_fstSpeakerArrangementType(12);
constexpr t_fstSpeakerArrangementType kSpeakerTfl = t_fstSpeakerArrangementType(13);
constexpr t_fstSpeakerArrangementType kSpeakerTfc = t_fstSpeakerArrangementType(14);
constexpr t_fstSpeakerArrangementType kSpeakerTfr = t_fstSpeakerArrangementType(15);
constexpr t_fstSpeakerArrangementType kSpeakerTrl = t_fstSpeakerArrangementType(16);
constexpr t_fstSpeakerArrangementType kSpeakerTrc = t_fstSpeakerArrangementType(17);
constexpr t_fstSpeakerArrangementType kSpeakerTrr = t_fstSpeakerArrangementType(18);
constexpr t_fstSpeakerArrangementType kSpeakerLfe2 = t_fstSpeakerArrangementType(19);
// A plain int, because a constant expression may not cast a value to an enum whose range does not
// hold it. It still compares directly with values of the enum type, but assigning it to a variable
// of that type takes a cast.
constexpr int kSpeakerUndefined = 0x7fffffff;

// flags fst sets to 0: VstPinProperties::flags, VstTimeInfo::flags (kVstAutomationUnsupported,
// an answer to audioMasterGetAutomationState, is 0 in the interface as well)
constexpr int kVstPinIsActive = 1 << 0;
// Each flag is a single bit, to be set with | and tested with &: active and stereo together give 1
// | 2 = 3. With a flag of 0, the | would add nothing and the & would be false for any input.
constexpr int kVstPinIsStereo = 1 << 1;
constexpr int kVstPinUseSpeaker = 1 << 2;
// These two belong to another field than the pin flags above and must not be mixed with them. They
// are 64 and 128, and 192 when both are set.
constexpr int kVstAutomationWriting = 1 << 6;
constexpr int kVstAutomationReading = 1 << 7;
