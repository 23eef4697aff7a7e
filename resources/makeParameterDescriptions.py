#!/usr/bin/env python3
"""Writes parameterDescriptions_TI.json, the built-in parameter descriptions of the TI family.

The parameter list, the value lists, the regions and the packets are tables here; the single-dump
packets follow from the page layout. Run it from anywhere: it writes next to itself.
"""
import json
import os
import re

# ---------------------------------------------------------------------------------------------
# Value lists

def pct(v, lo, hi, digits=1):
    return f"{lo + (hi - lo) * v / 127:.{digits}f}%"

def signed_texts():
    return [str(v - 64) if v <= 64 else f"+{v - 64}" for v in range(128)]

NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]

def note(n, base_octave=-1):
    return f"{NOTE_NAMES[n % 12]}{n // 12 + base_octave}"

ASCII_CONTROL = ["NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF", "VT", "FF", "CR",
                 "SO", "SI", "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC",
                 "FS", "GS", "RS", "US"]

def freq(v, lo, hi):
    f = lo * (hi / lo) ** (v / 127)
    return f"{f / 1000:.2f} kHz" if f >= 1000 else f"{f:.0f} Hz"

def waves(first, count):
    return [f"Wave {i}" for i in range(first, first + count)]

LFO_SHAPES = ["Sine", "Triangle", "Sawtooth", "Square", "S&H", "S&G"]

MOD_SOURCES = ["Off", "Pitch Bend", "Chan Pressure", "Mod Wheel", "Breath", "Contr 3", "Foot Pedal", "Data Entry",
               "Balance", "Contr 9", "Expression", "Contr 12", "Contr 13", "Contr 14", "Contr 15", "Contr 16",
               "Hold Pedal", "Porta Switch", "Sostenuto", "Amp Env", "Filter Env", "LFO 1 Bipolar", "LFO 2 Bipolar",
               "LFO 3 Bipolar", "Velocity On", "Velocity Off", "Key Follow", "Random", "Arp Input", "LFO 1 Unipolar",
               "LFO 2 Unipolar", "LFO 3 Unipolar", "1% Constant", "10% Constant", "Analog Key 1 Fine",
               "Analog Key 2 Fine", "Analog Key 1 Coarse", "Analog Key 2 Coarse", "Envelope 3", "Envelope 4"]

# Modulation destinations by number; 88, 107, 112 and 119 lead nowhere
MOD_DEST = {
    0: "Off", 1: "Patch Volume", 2: "Panorama", 3: "Transpose", 4: "Portamento", 5: "Osc 1 Shape",
    6: "Osc 1 Pulsewidth", 7: "Osc 1 Wave Select", 8: "Osc 1 Pitch", 9: "Osc 1 Keyfollow", 10: "Osc 2 Shape",
    11: "Osc 2 Pulsewidth", 12: "Osc 2 Wave Select", 13: "Osc 2 Pitch", 14: "Osc 2 Detune", 15: "Osc 2 FM Amount",
    16: "Osc 2 Filter Env Amount", 17: "FM Filter Env Amount", 18: "Osc 2 Keyfollow", 19: "Osc Balance",
    20: "Sub Osc Volume", 21: "Osc Volume", 22: "Noise Volume", 23: "Filter 1 Cutoff", 24: "Filter 2 Cutoff",
    25: "Filter 1 Resonance", 26: "Filter 2 Resonance", 27: "Filter 1 Env Amount", 28: "Filter 2 Env Amount",
    29: "Filter 1 Keyfollow", 30: "Filter 2 Keyfollow", 31: "Filter Balance", 32: "Saturation Curve",
    33: "Filter Env Attack", 34: "Filter Env Decay", 35: "Filter Env Sustain", 36: "Filter Env Slope",
    37: "Filter Env Release", 38: "Amp Env Attack", 39: "Amp Env Decay", 40: "Amp Env Sustain",
    41: "Amp Env Slope", 42: "Amp Env Release", 43: "LFO 1 Rate", 44: "LFO 1 Contour", 45: "LFO 1 > Osc 1",
    46: "LFO 1 > Osc 2", 47: "LFO 1 > Pulsewidth", 48: "LFO 1 > Resonance", 49: "LFO 1 > Filter Gain",
    50: "LFO 2 Rate", 51: "LFO 2 Contour", 52: "LFO 2 > Shape", 53: "LFO 2 > FM Amount", 54: "LFO 2 > Cutoff 1",
    55: "LFO 2 > Cutoff 2", 56: "LFO 2 > Panorama", 57: "LFO 3 Rate", 58: "LFO 3 > Osc", 59: "Ring Modulator",
    60: "Osc 3 Volume", 61: "Osc 3 Detune", 62: "Unison Detune", 63: "Unison Pan Spread", 64: "Chorus Mix",
    65: "Chorus Delay", 66: "Chorus Rate", 67: "Chorus Depth", 68: "Chorus Feedback", 69: "Delay Send",
    70: "Delay Time", 71: "Delay Feedback", 72: "Delay Rate", 73: "Delay Depth", 74: "Delay Color",
    75: "Reverb Send", 76: "Reverb Time", 77: "Reverb Damping", 78: "Reverb Color", 79: "Phaser Mix",
    80: "Phaser Rate", 81: "Phaser Depth", 82: "Phaser Frequency", 83: "Phaser Feedback", 84: "Phaser Spread",
    85: "Distortion Intensity", 86: "Low EQ Gain", 87: "Mid EQ Gain", 89: "Mid EQ Frequency", 90: "Mid EQ Q-Factor",
    91: "High EQ Gain", 92: "Bass Intensity", 93: "Bass Tune", 94: "Input Ring Modulator", 95: "Punch Intensity",
    96: "Slot 1 Amount", 97: "Slot 2 Amount 1", 98: "Slot 2 Amount 2", 99: "Slot 3 Amount 1", 100: "Slot 3 Amount 2",
    101: "Slot 3 Amount 3", 102: "Slot 4 Amount", 103: "Slot 5 Amount", 104: "Slot 6 Amount",
    105: "Osc 1 Formant Shift", 106: "Osc 2 Formant Shift", 108: "Osc 1 Interpolation", 109: "Osc 2 Interpolation",
    110: "Filter Bank Frequency", 111: "Filter Bank Resonance", 113: "Filter Bank Mix", 114: "Arp Note Length",
    115: "Arp Swing Factor", 116: "Arp Pattern", 117: "Envelope 3 Attack", 118: "Envelope 3 Decay",
    120: "Envelope 4 Attack", 121: "Envelope 4 Decay", 122: "Patch Distortion Mix", 123: "Tape Delay Time",
    124: "Tape Delay Feedback", 125: "Tape Delay Modulation", 126: "Atomizer", 127: "Unison LFO Phase",
}

def mod_dest_order():
    # "Off" first; the rest alphabetical, the envelope stages in their natural order
    order = [0, 38, 39, 40, 41, 42, 114, 116, 115, 65]
    rest = sorted((k for k in MOD_DEST if k not in order), key=lambda k: MOD_DEST[k])
    return order + rest

SOFTKNOB_NAMES = ["Off", "Ambience", "Attack", "Bass", "Bite", "Bright", "Chorus", "Color", "Crush", "Cutoff",
                  "Damping", "Decay", "Delay", "Density", "Depth", "Detune", "Dirt", "Distort", "Drive", "Dry/Wet",
                  "Dynamics", "Edge", "EnvAmt", "Fade", "Fat", "Feedback", "Filter", "Fine", "Flanger", "FM",
                  "Formant", "Gain", "Glide", "Harmonics", "Hold", "Index", "Intensity", "Keyfollow", "Level",
                  "LFO", "LFO Rate", "Mix", "Mod", "Morph", "Noise", "Octave", "Offset", "Osc", "Osc Mix", "Pan",
                  "Phaser", "Pitch", "Punch", "PW", "Q", "Rate", "Release", "Reso", "Reverb", "Ring Mod", "Sat",
                  "Scale", "Shape", "Sharp", "Size", "Slope", "Smooth", "Space", "Speed", "Spread", "Sub Osc",
                  "Sustain", "Sweep", "Sync", "Tempo", "Time", "Tone", "Vibrato", "Volume", "Wah", "Warmth",
                  "Wave", "Width", "X-Mod", "Amount", "Balance", "Character", "Voices"]

def value_lists(softknob_targets, softknob_dest):
    L = {}
    L["unsignedZero"] = [str(v) for v in range(128)]
    L["unsignedOne"] = [str(v + 1) for v in range(128)]
    L["nagativ"] = ["0"] + [f"-{v}" for v in range(1, 128)]
    L["unsignedOff"] = ["Off"] + [str(v) for v in range(1, 128)]
    L["signed"] = signed_texts()
    L["signedMidOff"] = [("Off" if v == 64 else t) for v, t in enumerate(signed_texts())]
    L["pan"] = [f"L{64 - v}" if v < 64 else ("C" if v == 64 else f"R{v - 64}") for v in range(128)]
    L["panPercent"] = [f"{round((v - 64) * 100 / 64):+d}%" if v <= 64 else f"+{round((v - 64) * 100 / 63)}%" for v in range(128)]
    L["panPercent"][64] = "0%"
    L["version"] = ["A", "A", "A", "A", "A", "B", "C", "TI", "TI", "TI", "TI", "TI", "VI2"]
    L["bank"] = ["Edit", "RAM A", "RAM B", "ROM C", "ROM D", "ROM E", "ROM F", "ROM G", "ROM H"]
    L["oscShape"] = [f"Wave {64 - v}" if v < 64 else ("Saw" if v == 64 else f"Pulse {v - 64}") for v in range(128)]
    L["oscShape"][0] = "Wave"
    L["oscShape"][127] = "Pulse"
    L["suboscShape"] = ["Square", "Triangle"]
    L["oscWave"] = ["Sine", "Triangle"] + waves(3, 126)
    L["satCurve"] = ["Off", "Light", "Soft", "Middle", "Hard", "Digital", "Shaper", "Rectifier", "Bit Reducer",
                     "Rate Reducer", "Rate+Follow", "Low Pass", "Low+Follow", "High Pass", "High+Follow"]
    L["filter1Mode"] = ["Lowpass", "Hipass", "Bandpass", "Bandstop", "Analog 1 Pole", "Analog 2 Pole",
                        "Analog 3 Pole", "Analog 4 Pole"]
    L["filter2Mode"] = ["Lowpass", "Hipass", "Bandpass", "Bandstop"]
    L["filterRouting"] = ["Serial 4", "Serial 6", "Parallel 4", "Split"]
    L["envSustainTime"] = [f"Fall {64 - v}" if v < 64 else ("Infinite" if v == 64 else f"Rise {v - 64}") for v in range(128)]
    L["lfoShape"] = LFO_SHAPES + waves(3, 62)
    L["osc3Mode"] = ["Off", "Osc 2 Slave", "Saw", "Pulse", "Sine", "Triangle"] + waves(3, 62)
    L["lfoMode"] = ["Poly", "Mono"]
    L["keyMode"] = ["Poly", "Mono 1", "Mono 2", "Mono 3", "Mono 4", "Hold"]
    L["inputMode"] = ["Off", "Dynamic", "Static", "To Effects"]
    L["inputSelect"] = ["Input L", "Input L+R", "Input R", "Aux 1 L", "Aux 1 L+R", "Aux 1 R", "Aux 2 L",
                        "Aux 2 L+R", "Aux 2 R"]
    L["outputSelect"] = ["Off", "Out 1 L", "Out 1 L+R", "Out 1 R", "Out 2 L", "Out 2 L+R", "Out 2 R", "Out 3 L",
                         "Out 3 L+R", "Out 3 R", "Aux 1 L", "Aux 1 L+R", "Aux 1 R", "Aux 2 L", "Aux 2 L+R"]
    L["delayMode"] = ["Off", "Delay", "Reverb", "Reverb + Feedback 1", "Reverb + Feedback 2", "Delay 2:1",
                      "Delay 4:3", "Delay 4:1", "Delay 8:7", "Pattern 1+1", "Pattern 2+1", "Pattern 3+1",
                      "Pattern 4+1", "Pattern 5+1", "Pattern 2+3", "Pattern 2+5", "Pattern 3+2", "Pattern 3+3",
                      "Pattern 3+4", "Pattern 3+5", "Pattern 4+3", "Pattern 4+5", "Pattern 5+2"]
    L["send"] = ["Dry"] + [f"{round(v * 100 / 127)}%" for v in range(1, 127)] + ["Wet"]
    L["delayTime"] = [f"{v * 693 / 127:.1f} ms" for v in range(128)]
    L["delayLfoShape"] = list(LFO_SHAPES)
    L["lfoDest"] = ["Osc 1", "Osc 1+2", "Osc 2", "Pulsewidth", "Resonance", "Filter Gain", "Cutoff"]
    L["bpm"] = [str(v + 63) for v in range(128)]
    L["arpSwing"] = [pct(v, 50, 75) for v in range(128)]
    L["controlSmoothMode"] = ["Off", "On", "Auto", "Note"] + [f"Mode {v}" for v in range(5, 22)]
    L["negPos"] = ["Negative", "Positive"]
    L["linExp"] = ["Linear", "Exponential"]
    L["modmatrixSource"] = {str(k): t for k, t in enumerate(MOD_SOURCES)}
    L["modmatrixDest"] = {str(k): MOD_DEST[k] for k in mod_dest_order()}
    L["softknobDest"] = softknob_dest
    L["softknobTargets"] = softknob_targets
    L["softknobName"] = SOFTKNOB_NAMES
    L["unisonMode"] = ["Off", "Twin"] + [f"{v} Voices" for v in range(3, 17)]
    L["filterKeytrackBase"] = [note(v) for v in range(128)]
    L["oscFMMode"] = ["Pos Tri", "Tri", "Wave", "Noise", "In L", "In L+R", "In R"]
    L["oscFMModeWaveTable"] = ["Freq Mod", "Phase Mod"]
    L["vocoderMode"] = ["Off", "Oscillator", "Osc Hold", "Noise", "In L", "In L+R", "In R"]
    L["inputFollowerMode"] = ["Off", "In L", "In L+R", "In R", "Aux L", "Aux R"]
    L["numArpClockdividers"] = ["1/128", "1/64", "1/32", "1/16", "1/8", "1/4", "3/128", "3/64", "3/32", "3/16",
                                "1/48", "1/24", "1/12", "1/6", "1/3", "3/8", "1/2", "1/1"]
    L["numLFOClockdividers"] = ["Off", "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "3/64", "3/32", "3/16", "3/8",
                                "1/24", "1/12", "1/6", "1/3", "2/3", "3/4", "1/1", "2/1", "4/1", "8/1", "16/1"]
    L["numDelayClockdividers"] = ["Off", "1/64", "1/32", "1/16", "1/8", "1/4", "1/2", "3/64", "3/32", "3/16",
                                  "3/8", "1/24", "1/12", "1/6", "1/3", "2/3", "3/4"]
    L["phaserMode"] = ["1 Stage"] + [f"{v} Stages" for v in range(2, 7)]
    L["filterSelect"] = ["Filter 1", "Filter 2", "Filter 1+2"]
    L["category"] = ["Off", "Lead", "Bass", "Pad", "Decay", "Pluck", "Acid", "Classic", "Arpeggiator", "Effects",
                     "Drums", "Percussion", "Input", "Vocoder", "Favourite 1", "Favourite 2", "Favourite 3",
                     "Organ", "Piano", "String", "FM", "Digital", "Atomizer"]
    L["reverbRoomSize"] = ["Ambience", "Small Room", "Large Room", "Hall"]
    L["hyperSawDensity"] = [f"{1 + v * 8 / 127:.1f}" for v in range(128)]
    L["wavetablesNames"] = [f"Wavetable {v}" for v in range(1, 101)]
    L["unipolarPercent"] = [pct(v, 0, 100) for v in range(128)]
    L["biPolarPercent"] = [f"{(v - 64) * 100 / 64:+.1f}%" if v <= 64 else f"+{(v - 64) * 100 / 63:.1f}%" for v in range(128)]
    L["biPolarPercent"][64] = "0.0%"
    L["unipolarPercentOff"] = ["Off"] + [pct(v, 0, 100) for v in range(1, 128)]
    L["signedNorm"] = [f"{(v - 64) / 64:+.2f}" for v in range(128)]
    L["signedNorm"][64] = "0.00"
    L["0-16OnOff"] = ["Off"] + [str(v) for v in range(1, 16)] + ["On"]
    L["MIDIChannels"] = [f"A{v}" for v in range(1, 17)] + [f"B{v}" for v in range(1, 17)]
    L["chorusType"] = ["Off", "Classic", "Vintage", "Hyper Chorus", "Air Chorus", "Vibrato", "Rotary Speaker"]
    L["slowFast"] = ["Slow"] + [str(v) for v in range(1, 127)] + ["Fast"]
    L["chorusDistance"] = [f"{v * 100 / 127:.0f} cm" for v in range(128)]
    L["chorusAmount"] = [pct(v, 0, 100) for v in range(128)]
    L["-180Degree+180Degree"] = [f"{round((v - 64) * 180 / 64):+d} deg" if v != 64 else "0 deg" for v in range(128)]
    L["unipolarPercentFeedback"] = [pct(v, 0, 100) for v in range(128)]
    L["User1-64"] = [f"User {v}" for v in range(1, 65)]
    L["arpModes"] = ["Off", "Up", "Down", "Up&Down", "As Played", "Random", "Chord", "Arp>Matrix"]
    L["numEQLowFrequency"] = [freq(v, 32, 458) for v in range(128)]
    L["numEQMidFrequency"] = [freq(v, 19, 24000) for v in range(128)]
    L["numEQHighFrequency"] = [freq(v, 1831, 22000) for v in range(128)]
    L["NumEqInDB"] = [f"{(v - 64) * 16 / 64:+.1f} dB" if v != 64 else "0.0 dB" for v in range(128)]
    L["NumEQQ-factor"] = [f"{0.28 * (15 / 0.28) ** (v / 127):.2f}" for v in range(128)]
    L["NameDistortionModes"] = ["Off", "Light", "Soft", "Medium", "Hard", "Digital", "Wave Shaper", "Rectifier",
                                "Bit Reducer", "Rate Reducer", "Low Pass", "High Pass", "Overdrive 1",
                                "Overdrive 2", "Overdrive 3", "Overdrive 4", "Overdrive 5", "Overdrive 6", "Tube",
                                "Fuzz", "Foldback", "Clipper", "Saturator", "Crusher", "Decimator", "Vintage"]
    L["reverbMode"] = ["Off", "Reverb", "Feedback 1", "Feedback 2"]
    L["reverbType"] = ["Ambience", "Small Room", "Large Room", "Hall"]
    L["numDelay500"] = [f"{v * 500 / 92:.1f} ms" for v in range(93)]
    L["delayType"] = ["Classic", "Tape Clocked", "Tape Free", "Tape Doppler"]
    L["delayRatio"] = ["1/4", "2/4", "3/4", "4/4", "4/3", "4/2", "4/1"]
    L["tapeDelayClock"] = ["1/32", "1/16", "2/16", "3/16", "4/16", "6/16", "8/16", "12/16", "16/16"]
    L["filterBankType"] = ["Off", "Ring Modulator", "Frequency Shifter", "Vowel Filter", "Comb Filter",
                           "Pole XFade", "Vari Slopes", "Dual Ring Modulator", "Dual Frequency Shifter",
                           "Formant Filter", "Dual Comb Filter", "Resonator"]
    L["nameCombFilter"] = [note(v, 0) for v in range(97)]
    L["filterBankFilterType"] = [f"LP {round((64 - v) * 100 / 64)}%" if v < 64 else ("LP/HP" if v == 64 else f"HP {round((v - 64) * 100 / 63)}%") for v in range(128)]
    L["filterBankPoles"] = [f"{1 + v * 5 / 127:.1f} Poles" for v in range(128)]
    L["characters"] = ["Off", "Analog Boost", "Vintage 1", "Vintage 2", "Vintage 3", "Pad Opener",
                       "Lead Enhancer", "Bass Enhancer", "Stereo Widener"]
    L["nameOscillator12Mode"] = ["Classic", "HyperSaw", "Wavetable", "Wave PWM", "Grain Simple", "Grain Complex",
                                 "Formant Simple", "Formant Complex"]
    L["nameInputMode"] = ["Off", "Dynamic", "Static"]
    L["nameInputSelectLeftRight"] = ["Left", "Left+Right", "Right"]
    L["locationRAM/ROM"] = [f"RAM {c}" for c in "ABCD"] + [f"ROM {chr(ord('A') + i)}" for i in range(26)]
    L["nameOutputSelectWithoutOff"] = [f"{o} {s}" for o in ["Out 1", "Out 2", "Out 3", "USB 1", "USB 2", "USB 3"] for s in ["L", "L+R", "R"]]
    L["disabledEnabled"] = ["Disabled", "Enabled"]
    L["nameVoiceStealMode"] = ["Normal", "High"]
    L["namesInputSource"] = ["Analog", "S/PDIF"]
    L["nameUSBOutputConfiguration"] = ["1 x Stereo", "2 x Stereo", "3 x Stereo"]
    L["nameClockFrequency"] = ["44.1 kHz", "48 kHz"]
    L["nameClockSource"] = ["Internal", "S/PDIF"]
    L["namePhonoMode"] = ["Line", "Phono"]
    L["namesInputGain"] = ["0 dB", "+6 dB", "+12 dB", "+18 dB"]
    L["nameParameterKeyMode"] = ["Global", "Per Part"]
    L["OnOff"] = ["Off", "On"]
    L["namesInputSelect"] = ["Analog", "USB"]
    L["ascii"] = ASCII_CONTROL + [chr(c) for c in range(32, 127)] + ["DEL"]
    return L

# ---------------------------------------------------------------------------------------------
# Parameters, page by page in file order: (index, name, kind[, default][, {overrides}])
#
# kinds: "u" 0..127 plain value, "u:list" the same shown through a list, "s" / "s:list" a centred
# value (bipolar, default 64), "m:list" a mode with one value per text of its list, "m:list:lo:hi"
# a mode with a range of its own, "b:list" a switch, "x" a slot without a function.
# A default of None means the parameter gives none.

P112 = [
    (0, "Version", "m:version:0:12", 0, {"displayName": "Version", "isPublic": False}),
    (1, "Modulation Wheel", "u", None), (2, "Breath Controller", "u", None), (3, "Contr 3", "u", None),
    (4, "Foot Controller", "u", None), (5, "Portamento Time", "u:unipolarPercentOff", 0), (6, "Data Slider", "u", 0),
    (7, "Channel Volume", "u", 100), (8, "Balance", "s:pan"), (9, "Contr 9", "u", None),
    (10, "Panorama", "s:panPercent", 64, {"displayName": "Panorama"}), (11, "Expression", "u", 127),
    (12, "Contr 12", "u", None), (13, "Contr 13", "u", None), (14, "Contr 14", "u", None), (15, "Contr 15", "u", None),
    (16, "Contr 16", "u", None),
    (17, "Osc1 HyperSaw/Density", "u:hyperSawDensity", 0, {"displayName": "Oscillator 1 Density", "isBipolar": False}),
    (17, "Osc1 Shape", "s:oscShape", 64, {"displayName": "Oscillator 1 Waveform Shape"}),
    (17, "Osc1 Wavetable/WaveTableIndex", "u::0:63", 0, {"displayName": "Oscillator 1 Wavetable Index"}),
    (18, "Osc1 HyperSaw/DetuneSpread", "u:unipolarPercent", 40, {"displayName": "Oscillator 1 Detune Spread"}),
    (18, "Osc1 Pulsewidth", "u:unipolarPercent", 0, {"displayName": "Oscillator 1 Pulse Width"}),
    (19, "Osc1 Wave Select", "m:oscWave", 0, {"displayName": "Oscillator 1 Wave"}),
    (19, "Osc1 Wavetable/WaveTableSelect", "m:wavetablesNames", 0, {"displayName": "Oscillator 1 Wavetable"}),
    (20, "Osc1 Semitone", "s:signed:16:112", 64),
    (21, "Osc1 Keyfollow", "s", 96),
    (22, "Osc2 HyperSaw/Density", "u:hyperSawDensity", 0, {"displayName": "Oscillator 2 Density", "isBipolar": False}),
    (22, "Osc2 Shape", "s:oscShape", 64, {"displayName": "Oscillator 2 Waveform Shape"}),
    (22, "Osc2 Wavetable/WaveTableIndex", "u::0:63", 0, {"displayName": "Oscillator 2 Wavetable Index"}),
    (23, "Osc2 HyperSaw/DetuneSpread", "u:unipolarPercent", 40, {"displayName": "Oscillator 2 Detune Spread"}),
    (23, "Osc2 Pulsewidth", "u:unipolarPercent", 0, {"displayName": "Oscillator 2 Pulse Width"}),
    (24, "Osc2 Wave Select", "m:oscWave", 0, {"displayName": "Oscillator 2 Wave"}),
    (24, "Osc2 Wavetable/WaveTableSelect", "m:wavetablesNames", 0, {"displayName": "Oscillator 2 Wavetable"}),
    (25, "Osc2 Semitone", "s:signed:16:112", 64),
    (26, "Osc2 Detune", "u", 0),
    (27, "Osc2 HyperSaw/CrossOscSyncFreq", "u", 0, {"displayName": "Oscillator 2 Sync Frequency"}),
    (27, "Osc2 FM Amount", "u", 0, {"displayName": "Oscillator 2 FM Amount"}),
    (27, "Osc2 Wavetable/FM Amount", "u", 0, {"displayName": "Oscillator 2 Wavetable FM Amount"}),
    (28, "Osc2 Sync", "b:OnOff", 0),
    (29, "Osc2 Filt Env Amt", "s", 64, {"displayName": "Oscillator 2 Filter Env > Pitch"}),
    (29, "Osc2 HyperSaw/FilterEnv > Pitch", "s", 64),
    (29, "Osc2 Wavetable/FilterEnv > Pitch", "s", 64),
    (30, "FM Filt Env Amt", "s", 64, {"displayName": "Filter Env > FM Amount"}),
    (30, "Osc2 Wavetable/FilterEnv > FM", "s", 64),
    (30, "Osc2 HyperSaw/FilterEnv > SyncFrequency", "s", 64),
    (31, "Osc2 Keyfollow", "s", 96),
    (32, "Bank Select", "m:bank:0:8", None, {"isPublic": False, "displayName": None}),
    (33, "Osc Balance", "s:biPolarPercent"), (34, "Suboscillator Volume", "u", 0), (35, "Suboscillator Shape", "m:suboscShape"),
    (36, "Osc Mainvolume", "s"), (37, "Noise Volume", "u:unipolarPercentOff", 0), (39, "Noise Color", "s"),
    (40, "Cutoff", "u", 127, {"displayName": "Filter 1 Cutoff"}), (40, "Vocoder/Carrier Center Frequency", "u", 64),
    (41, "Cutoff2", "s", 64, {"displayName": "Filter 2 Cutoff"}), (41, "Vocoder/Modulator Center Frequency", "u", 64),
    (41, "Vocoder/Modulator Frequency Offset", "s"), (41, "Offset for FilterLink", "s"),
    (42, "Filter1 Resonance", "u", 0), (42, "Vocoder/Carrier Q Factor", "u", 0),
    (43, "Filter2 Resonance", "u", 0), (43, "Vocoder/Modulator Q Factor", "u", 0),
    (44, "Filter1 Env Amt", "u", 0), (45, "Filter2 Env Amt", "u", 0),
    (46, "Carrier Frequency Spread", "s", 64, {"displayName": "Vocoder/Carrier Frequency Spread"}), (46, "Filter1 Keyfollow", "u", 0),
    (47, "Filter2 Keyfollow", "u", 0), (47, "Vocoder/Modulator Frequency Spread", "s"),
    (48, "Filter Balance", "s:biPolarPercent"), (48, "Vocoder/Balance", "s:biPolarPercent"),
    (49, "Saturation Curve", "m:satCurve"), (50, "Ringmodulator Volume", "u:unipolarPercentOff", 0),
    (51, "Filter1 Mode", "m:filter1Mode"), (52, "Filter2 Mode", "m:filter2Mode"), (53, "Filter Routing", "m:filterRouting"),
    (54, "Filter Env Attack", "u", 0), (54, "Vocoder/Attack", "u", 0), (54, "Input Follower/Attack", "u", 0),
    (55, "Filter Env Decay", "u", 64), (55, "Vocoder/Release", "u", 0),
    (56, "Filter Env Sustain", "u", 64), (56, "Input Follower/Level", "u", 64),
    (57, "Vocoder/Spectral Balance", "s"), (57, "Filter Env Sustain Time", "s:envSustainTime"),
    (58, "Filter Env Release", "u", 32), (58, "Vocoder/Bands", "u:unsignedOne:0:31", 31), (58, "Input Follower/Release", "u", 32),
    (59, "Amp Env Attack", "u", 0), (60, "Amp Env Decay", "u", 64), (61, "Amp Env Sustain", "u", 100),
    (62, "Amp Env Sustain Time", "s:envSustainTime"), (63, "Amp Env Release", "u", 32),
    (64, "Hold Pedal", "u", None), (65, "Portamento Pedal", "u", None), (66, "Sostenuto Pedal", "u", None),
    (67, "Lfo1 Rate", "u", 64), (68, "Lfo1 Shape", "m:lfoShape"), (69, "Lfo1 Env Mode", "b:OnOff", 0),
    (70, "Lfo1 Mode", "m:lfoMode"), (71, "Lfo1 Symmetry", "s"), (72, "Lfo1 Keyfollow", "u", 0),
    (73, "Lfo1 Keytrigger", "u:unsignedOff", 0), (74, "Osc1 Lfo1 Amount", "s"), (75, "Osc2 Lfo1 Amount", "s"),
    (76, "PW Lfo1 Amount", "s"), (77, "Reso Lfo1 Amount", "s"), (78, "FiltGain Lfo1 Amount", "s"),
    (79, "Lfo2 Rate", "u", 64), (80, "Lfo2 Shape", "m:lfoShape"), (81, "Lfo2 Env Mode", "b:OnOff", 0),
    (82, "Lfo2 Mode", "m:lfoMode"), (83, "Lfo2 Symmetry", "s"), (84, "Lfo2 Keyfollow", "u", 0),
    (85, "Lfo2 Keytrigger", "u:unsignedOff", 0), (86, "Shape Lfo2 Amount", "s"), (87, "FM Lfo2 Amount", "s"),
    (88, "Cutoff1 Lfo2 Amount", "s"), (89, "Cutoff2 Lfo2 Amount", "s"), (90, "Pan Lfo2 Amount", "s"),
    (91, "Patch Volume", "u:unsignedZero", 100), (92, "A_Undefined92", "x"), (93, "Transpose", "s", 64),
    (94, "Key Mode", "m:keyMode"),
] + [(i, f"A_Undefined{i}", "x") for i in range(95, 103)] + [
    (103, "Chorus/Type", "m:chorusType:0:6", 0, {"displayName": "Chorus/Type", "class": "MultiOrSingle|NonPartSensitive"}),
    (104, "Chorus/Mix2", "u:unipolarPercent", 0, {"displayName": "Chorus Dry/Wet"}), (105, "Chorus Mix", "u:send", 0),
    (106, "Chorus Rate", "u", 64), (106, "Chorus/Speed", "u:slowFast", 64),
    (107, "Chorus/Distance", "u:chorusDistance", 64), (107, "Chorus Depth", "u", 64),
    (108, "Chorus/Amount", "u:unipolarPercent", 64), (108, "Chorus Delay", "u", 64), (108, "Chorus/Mic Angle", "s:-180Degree+180Degree"),
    (109, "Chorus Feedback", "s:biPolarPercent"), (109, "Chorus/LowHigh Bal", "s"),
    (110, "Chorus Lfo Shape", "m:delayLfoShape"), (111, "Chorus/X Over", "u", 64),
    (112, "Delay Mode", "m:delayMode"), (113, "Delay Send", "u:send", 0),
    (114, "Delay/Tape Delay Time", "u:numDelay500:0:92", 46), (114, "Delay Time", "u:delayTime", 64),
    (115, "Delay Feedback", "u:unipolarPercentFeedback", 32), (115, "Delay/Tape Delay Feedback", "u:unipolarPercentFeedback", 32),
    (116, "Dly Rate / Rev Decay", "u", 64), (117, "Dly Depth ", "u", 0), (117, "Delay/Tape Delay Modulation", "u:unipolarPercent", 0),
    (118, "Delay Lfo Shape", "m:delayLfoShape"), (119, "Delay Color", "s"), (119, "Delay/Tape Delay Center Frequency", "u", 64),
    (120, "A_Undefined120", "x"), (121, "A_Undefined121", "x"),
    (123, "All Notes Off", "u", None, {"isPublic": False, "displayName": None}),
] + [(i, f"A_Undefined{i}", "x") for i in range(124, 128)]

def assign(label, source, slots):
    # one modulation slot: source, then destination and amount pairs
    rows = [(source[0], f"{label} Source", "m:modmatrixSource")]
    for idx_dest, name_dest, idx_amount, name_amount in slots:
        rows.append((idx_dest, name_dest, "m:modmatrixDest:0:127"))
        rows.append((idx_amount, name_amount, "s:biPolarPercent"))
    return rows

P113 = [
    (0, "B_Undefined0", "x"), (1, "B_Undefined1", "x"),
    (2, "Arp Pattern Selct", "m:unsignedOne:0:63", 0, {"displayName": "Arpeggiator Pattern"}),
    (3, "Arp Octave Range", "m:unsignedOne:0:3", 0, {"displayName": "Arpeggiator Octave Range"}),
    (4, "Arp Hold Enable", "b:OnOff", 0, {"displayName": "Arpeggiator Hold"}),
    (5, "Arp Note Length", "s", 64, {"displayName": "Arpeggiator Note Length"}),
    (6, "Arp Swing", "u:arpSwing", 0, {"displayName": "Arpeggiator Swing"}),
    (7, "Lfo3 Rate", "u", 64), (8, "Lfo3 Shape", "m:lfoShape"), (9, "Lfo3 Mode", "m:lfoMode"),
    (10, "Lfo3 Keyfollow", "u", 0), (11, "Lfo3 Destination", "m:lfoDest"), (12, "Osc Lfo3 Amount", "u", 0),
    (13, "Lfo3 Fade-In Time", "u", 0), (14, "B_Undefined14", "x"),
    (15, "Arp Mode", "m:arpModes", 0, {"displayName": "Arpeggiator Mode"}),
    (16, "Clock Tempo", "u:bpm", 57, {"displayName": "Tempo (Disabled in Plug-In)"}),
    (17, "Arp Clock", "m:numArpClockdividers", 3, {"displayName": "Arpeggiator Clock"}),
    (18, "Lfo1 Clock", "m:numLFOClockdividers"), (19, "Lfo2 Clock", "m:numLFOClockdividers"),
    (20, "Delay Clock", "m:numDelayClockdividers"), (21, "Lfo3 Clock", "m:numLFOClockdividers"),
    (22, "B_Undefined22", "x"), (23, "B_Undefined23", "x"), (24, "B_Undefined24", "x"),
    (25, "Control Smooth Mode", "m:controlSmoothMode"), (26, "Bender Range Up", "u:unsignedZero:0:48", 2, {"isDiscrete": True}),
    (27, "Bender Range Down", "u:unsignedZero:0:48", 2, {"isDiscrete": True}), (28, "Bender Scale", "m:linExp"),
    (29, "B_Undefined29", "x"), (30, "Filter1 Env Polarity", "b:negPos", 1), (31, "Filter2 Env Polarity", "b:negPos", 1),
    (32, "Filter2 Cutoff Link", "b:OnOff", 0), (32, "Vocoder Link", "b:OnOff", 0),
    (33, "Filter Keytrack Base", "m:filterKeytrackBase:0:127", 60),
    (34, "Osc FM Mode", "m:oscFMMode", 0, {"displayName": "Oscillator FM Mode"}),
    (34, "Osc2 Wavetable/FM Mode WaveTable", "m:oscFMModeWaveTable"),
    (35, "Osc Init Phase", "u:unsignedOff", 0, {"displayName": "Oscillator Initial Phase"}),
    (36, "Punch Intensity", "u:unipolarPercent", 0), (37, "B_Undefined37", "x"),
    (38, "Input Follower Mode", "m:inputFollowerMode"), (39, "Vocoder Mode", "m:vocoderMode"), (40, "B_Undefined40", "x"),
    (41, "Osc3 Mode", "m:osc3Mode"), (42, "Osc3 Volume", "u", 64), (43, "Osc3 Semitone", "s:signed:16:112", 64),
    (44, "Osc3 Detune", "u", 0), (45, "LowEQ Frequency", "u:numEQLowFrequency", 64), (46, "HighEQ Frequency", "u:numEQHighFrequency", 64),
    (47, "Osc1 Shape Velocity", "s"), (48, "Osc2 Shape Velocity", "s"), (49, "PulseWidth Velocity", "s"), (50, "Fm Amount Velocity", "s"),
    (51, "Soft Knob1 ShortName", "m:softknobName"), (52, "Soft Knob2 ShortName", "m:softknobName"), (53, "Soft Knob3 ShortName", "m:softknobName"),
    (51, "Soft Knob1 ShortName Main", "m:softknobName"), (52, "Soft Knob2 ShortName Main", "m:softknobName"), (53, "Soft Knob3 ShortName Main", "m:softknobName"),
    (54, "Flt1 EnvAmt Velocity", "s"), (55, "Flt2 EnvAmt Velocity", "s"), (56, "Resonance1 Velocity", "s"), (57, "Resonance2 Velocity", "s"),
    (58, "Second Output Balance", "s"), (59, "B_Undefined59", "x"), (60, "Amp Velocity", "s"), (61, "Panorama Velocity", "s"),
    (62, "Soft Knob-1 Single", "m:softknobDest:0:127", 0, {"displayName": "Soft Knob 1 Destination"}),
    (63, "Soft Knob-2 Single", "m:softknobDest:0:127", 0, {"displayName": "Soft Knob 2 Destination"}),
] + assign("Assign1", (64,), [(65, "Assign1 Destination", 66, "Assign1 Amount")]) \
  + assign("Assign2", (67,), [(68, "Assign2 Destination1", 69, "Assign2 Amount1"), (70, "Assign2 Destination2", 71, "Assign2 Amount2")]) \
  + assign("Assign3", (72,), [(73, "Assign3 Destination1", 74, "Assign3 Amount1"), (75, "Assign3 Destination2", 76, "Assign3 Amount2"),
                              (77, "Assign3 Destination3", 78, "Assign3 Amount3")]) + [
    (79, "LFO1 Assign Dest", "m:modmatrixDest:0:127"), (80, "LFO1 Assign Amount", "s:biPolarPercent"),
    (81, "LFO2 Assign Dest", "m:modmatrixDest:0:127"), (82, "LFO2 Assign Amount", "s:biPolarPercent"),
    (83, "B_Undefined83", "x"), (84, "Phaser Mode", "m:phaserMode"), (85, "Phaser Mix", "u:send", 0),
    (86, "Phaser Rate", "u", 64), (87, "Phaser Depth", "u", 64), (88, "Phaser Frequency", "u", 64),
    (89, "Phaser Feedback", "s:biPolarPercent"), (90, "Phaser Spread", "u", 64), (91, "B_Undefined91", "x"),
    (92, "MidEQ Gain", "s:NumEqInDB"), (93, "MidEQ Frequency", "u:numEQMidFrequency", 64), (94, "MidEQ Q-Factor", "u:NumEQQ-factor", 64),
    (95, "LowEQ Gain", "s:NumEqInDB"), (96, "HighEQ Gain", "s:NumEqInDB"),
    (97, "Bass Intensity", "u", 0), (98, "Bass Tune", "u", 64), (99, "Input Ringmodulator", "u", 0),
    (100, "Distortion Curve", "m:NameDistortionModes"), (101, "Distortion Intensity", "u", 0), (102, "B_Undefined102", "x"),
] + assign("Assign 4", (103,), [(104, "Assign 4 Destination", 105, "Assign 4 Amount")]) \
  + assign("Assign 5", (106,), [(107, "Assign 5 Destination", 108, "Assign 5 Amount")]) \
  + assign("Assign 6", (109,), [(110, "Assign 6 Destination", 111, "Assign 6 Amount")]) \
  + [(112 + i, f"SingleName{i}", "m:ascii:32:127", 32, {"displayName": f"Single Name Character {i + 1}"}) for i in range(10)] + [
    (122, "Filter Select", "m:filterSelect"), (123, "Category1", "m:category", 0, {"displayName": "Category 1"}),
    (124, "Category2", "m:category", 0, {"displayName": "Category 2"}),
    (125, "B_Undefined125", "x"), (126, "B_Undefined126", "x"),
    (127, "Oscillators/Select", "m:unsignedOne:0:2", None),
]

def undefined110(indices):
    return [(i, f"6E_Undefined{i}", "x") for i in indices]

P110 = undefined110([0]) + [
    (1, "Reverb Mode", "m:reverbMode"), (2, "Reverb Send", "u:send", 0), (3, "Reverb Type", "m:reverbType"),
    (4, "Reverb Time", "u", 64), (5, "Reverb Damping", "u", 0), (6, "Reverb Color", "s"),
    (7, "Reverb Predelay", "u:delayTime", 0), (8, "Reverb Clock", "m:numDelayClockdividers"),
    (9, "Reverb Feedback", "u:unipolarPercentFeedback", 0), (10, "Delay Type", "m:delayType"),
] + undefined110([11]) + [
    (12, "Delay Tape Delay Ratio", "m:delayRatio", 3), (13, "Delay Tape Delay Left Clock", "m:tapeDelayClock", 4),
    (14, "Delay Tape Delay Right Clock", "m:tapeDelayClock", 4),
] + undefined110([15, 16]) + [(17, "Delay Tape Delay Bandwidth", "s")] + undefined110([18]) + [
    (19, "Filter Bank/Type", "m:filterBankType"), (20, "Filter Bank/Mix", "u:unipolarPercent", 64),
    (21, "Filter Bank/Comb Frequency", "m:nameCombFilter:0:96", 48), (21, "Filter Bank/Filter Frequency", "u", 64),
    (21, "Filter Bank/Frequency", "s"), (21, "Filter Bank/Vowel Frequency", "u", 64),
    (22, "Filter Bank/Stereo Phase", "s:-180Degree+180Degree"),
    (23, "Filter Bank/Filter Type", "s:filterBankFilterType"), (23, "Filter Bank/Poles", "u:filterBankPoles", 64),
    (23, "Filter Bank/Shape L", "u", 64), (24, "Filter Bank/Shape R", "u", 64), (24, "Filter Bank/Slope", "s"),
    (25, "Filter Bank/Resonance", "u", 0), (26, "Character Type", "m:characters"),
] + undefined110([27]) + [(28, "Soft Knobs/Destination 3", "m:softknobDest:0:127", 0, {"displayName": "Soft Knob 3 Destination"})] \
  + undefined110([29]) + [(30, "Osc1 Mode", "m:nameOscillator12Mode", 0, {"displayName": "Oscillator 1 Model"})] \
  + undefined110(range(31, 35)) + [(35, "Osc2 Mode", "m:nameOscillator12Mode", 0, {"displayName": "Oscillator 2 Model"})] \
  + undefined110([36]) + [(37, "Osc1 Wavetable/Sync", "u", 0)] + undefined110(range(38, 42)) + [
    (42, "Osc1 Wavetable/FormantShift", "s"), (43, "Osc1 Wavetable/Internal Detune", "u", 0),
    (44, "Osc1 Wavetable/Interpolation", "u:unipolarPercent", 0),
] + undefined110(range(45, 57)) + [(57, "Osc2 Wavetable/Sync", "u", 0)] + undefined110(range(58, 62)) + [
    (62, "Osc2 Wavetable/FormantShift", "s"), (63, "Osc2 Wavetable/Internal Detune", "u", 0),
    (64, "Osc2 Wavetable/Interpolation", "u:unipolarPercent", 0),
] + undefined110(range(65, 70)) + [
    (70, "Patch Distortion/Treble Booster", "u", 0), (71, "Patch Distortion/High Cut", "u", 127),
    (72, "Patch Distortion/Mix", "u:unipolarPercent", 0), (73, "Patch Distortion/Quality", "u", 64),
    (74, "Patch Distortion/Tone127", "u", 64), (74, "Patch Distortion/Tone64", "s"),
] + undefined110(range(75, 80)) + [
    (80, "Envelope 3/Attack", "u", 0), (81, "Envelope 3/Decay", "u", 64), (82, "Envelope 3/Sustain", "u", 64),
    (83, "Envelope 3/Sustain Time", "s:envSustainTime"), (84, "Envelope 3/Release", "u", 32),
    (85, "Envelope 4/Attack", "u", 0), (86, "Envelope 4/Decay", "u", 64), (87, "Envelope 4/Sustain", "u", 64),
    (88, "Envelope 4/Sustain Time", "s:envSustainTime"), (89, "Envelope 4/Release", "u", 32),
    (90, "Assign 1 Destination 2", "m:modmatrixDest:0:127"), (91, "Assign 1 Amount 2", "s:biPolarPercent"),
    (92, "Assign 1 Destination 3", "m:modmatrixDest:0:127"), (93, "Assign 1 Amount 3", "s:biPolarPercent"),
    (94, "Assign 2 Destination 3", "m:modmatrixDest:0:127"), (95, "Assign 2 Amount 3", "s:biPolarPercent"),
    (96, "Assign 4 Destination 2", "m:modmatrixDest:0:127"), (97, "Assign 4 Amount 2", "s:biPolarPercent"),
    (98, "Assign 4 Destination 3", "m:modmatrixDest:0:127"), (99, "Assign 4 Amount 3", "s:biPolarPercent"),
    (100, "Assign 5 Destination 2", "m:modmatrixDest:0:127"), (101, "Assign 5 Amount 2", "s:biPolarPercent"),
    (102, "Assign 5 Destination 3", "m:modmatrixDest:0:127"), (103, "Assign 5 Amount 3", "s:biPolarPercent"),
    (104, "Assign 6 Destination 2", "m:modmatrixDest:0:127"), (105, "Assign 6 Amount 2", "s:biPolarPercent"),
    (106, "Assign 6 Destination 3", "m:modmatrixDest:0:127"), (107, "Assign 6 Amount 3", "s:biPolarPercent"),
] + undefined110([108, 109]) + [
    (110, "LFO 1/BackupShape", "m:lfoShape"), (111, "LFO 2/BackupShape", "m:lfoShape"), (112, "LFO 3/BackupShape", "m:lfoShape"),
] + undefined110([113, 114]) + [
    (115, "Assigns/Slot Select", "m:unsignedOne:0:5", None), (116, "LFOs/Select", "m:unsignedOne:0:2", None),
    (117, "FX Upper/Select", "m:unsignedOne:0:3", None), (118, "FX Lower/Select", "m:unsignedOne:0:3", None),
] + undefined110([119, 120, 121]) + [
    (122, "Oscillators/BackupKeyMode", "m:keyMode:1:4", 1), (123, "Arpeggiator/BackupMode", "m:arpModes:1:7", 1),
    (124, "Osc 3/BackupMode", "m:osc3Mode:1:66", 2),
] + undefined110([125, 126]) + [(127, "Arpeggiator/UserPatternLength", "m:unsignedOne:0:31", 15)]

P111 = []
for step in range(32):
    P111 += [(step * 3, f"Step {step + 1} Length", "u:unipolarPercent", 64, {"isPublic": False, "displayName": None}),
             (step * 3 + 1, f"Step {step + 1} Velocity", "u:unsignedZero", 100, {"isPublic": False, "displayName": None}),
             (step * 3 + 2, f"Step {step + 1} Bitfield", "m:unsignedZero:0:127", 1, {"isPublic": False, "displayName": None})]
P111 += [(i, f"6F_Undefined{i}", "x") for i in range(96, 120)] + [
    (120, "Unison Mode", "m:unisonMode"), (121, "Unison Detune", "u", 0), (122, "Unison Pan Spread", "u", 0),
    (123, "Unison Lfo Phase", "s:-180Degree+180Degree"), (124, "Input Mode", "m:inputMode"),
    (125, "Input Select", "m:inputSelect"), (126, "Atomizer", "b:OnOff", 0), (127, "6F_Undefined127", "x"),
]

def part_switch(index, name, list_name="OnOff", default=0):
    return (index, name, f"b:{list_name}", default, {"isPublic": False})

P114 = [(5 + i, f"MultiName{i}", "m:unsignedZero:32:127", 32, {"toText": None, "displayName": f"Multi Name Character {i + 1}"}) for i in range(10)] + [
    (15, "Parameters/Clock Tempo", "u:bpm", 57), (29, "Parameters/Panel Part", "m:unsignedOne:0:15", None),
    (32, "Part Bank Select", "m:locationRAM/ROM"), (33, "Part Program Change", "m:unsignedOne:0:127"),
    (34, "Part Midi Channel", "m:MIDIChannels"), (35, "Part Low Key", "m:filterKeytrackBase:0:127", 0),
    (36, "Part High Key", "m:filterKeytrackBase:0:127", 127), (37, "Part Transpose", "s:signed:16:112", 64),
    (38, "Part Detune", "s"), (39, "Part Volume", "s"), (40, "Part Midi Volume Init", "u", 127),
    (41, "Part Output Select", "m:outputSelect", 1), (41, "Part Output Select Control 2", "m:nameOutputSelectWithoutOff"),
    (43, "Part Parameter/Panorama", "s:pan"),
    (72, "Part Enable", "b:disabledEnabled", 1, {"isPublic": False, "displayName": None}),
    part_switch(73, "Part Midi Volume Enable", default=1), part_switch(74, "Part Hold Pedal Enable", default=1),
    part_switch(75, "Keyb To Midi"), part_switch(77, "Note Steal Priority", "nameVoiceStealMode"),
    part_switch(78, "Part Prog Change Enable", default=1),
]

def softknob_value(index, i, select):
    return (index, f"Soft Knob Configuration/Value Softknob{i}", "u", 0,
            {"displayName": None, "class": None, "softknobTargetSelect": select, "softknobTargetList": "softknobTargets"})

P115 = [
    (8, "Analog Input/Input Source", "m:namesInputSource"), (9, "USB/Virus Control USB IO Configuration", "m:nameUSBOutputConfiguration"),
    softknob_value(10, 0, "Soft Knob-1 Single"), softknob_value(11, 1, "Soft Knob-2 Single"), softknob_value(12, 2, "Soft Knobs/Destination 3"),
    (15, "System Clock/Standalone Frequency", "m:nameClockFrequency"), (16, "System Clock/Frequency", "m:nameClockFrequency"),
    (17, "System Clock/Mode", "m:nameClockSource"), (20, "Settings/ValueKeys Repeat Delay", "u::0:99", 50),
    (21, "Settings/ValueKeys Repeat Rate", "u::0:99", 50), (22, "Settings/ValueKeys Default Counter", "u::0:99", 0),
    (25, "Intern Value Keys", "b:OnOff", 0), (25, "Switches/EQ Enable", "b:OnOff", 1), (26, "Switches/Arpeggiator Enable", "b:OnOff", 1),
    (27, "Switches/Delay Enable", "b:OnOff", 1), (28, "Switches/Reverb Enable", "b:OnOff", 1), (29, "Analog Input/Phono Mode", "b:namePhonoMode", 0),
    (31, "Analog Input/Gain", "m:namesInputGain"), (40, "Settings/ParameterKeyMode", "m:nameParameterKeyMode"),
    (41, "Settings/ValueKeyMode", "m:nameInputMode"), (43, "SPDIF/Input Routing", "m:namesInputSelect"),
    (44, "SPDIF/Output Routing", "m:nameOutputSelectWithoutOff"), (45, "SPDIF/Output Routing 2", "m:nameOutputSelectWithoutOff"),
    (63, "Keyb Transpose Buttons", "m:nameParameterKeyMode"), (64, "Keyb Local", "b:OnOff", 1), (65, "Keyb Mode", "m:nameInputSelectLeftRight"),
    (66, "Keyb Transpose", "s:signed:40:88", 64), (67, "Keyb ModWheel Contr", "u::0:119", 1), (68, "Keyb Pedal 1 Contr", "u::0:119", 4),
    (69, "Keyb Pedal 2 Contr", "u::0:119", 64), (70, "Keyb Pressure Sens", "u", 64),
    (85, "Glob Prog Change Enable", "b:OnOff", 1), (86, "MultiProg Change Enable", "b:OnOff", 1), (87, "Glob Midi Volume Enable", "b:OnOff", 1),
    (90, "Input Thru Level", "u", 0), (91, "Input Boost", "u::0:64", 0), (92, "Master Tune", "s"),
    (93, "Device ID", "m:0-16OnOff", 16), (94, "Midi Control Low Page", "m:nameInputMode", 1), (95, "Midi Control High Page", "m:nameInputMode", 1),
    (96, "Midi Arpeggiator Send", "b:OnOff", 0), (97, "Knob Display", "m:nameInputMode", 1), (98, "Midi Dump Tx", "m:nameInputSelectLeftRight"),
    (99, "Midi Dump Rx", "m:nameInputSelectLeftRight"), (106, "Midi Clock Rx", "m:nameInputMode", 1),
    (110, "Soft Knob-1 Mode", "m:nameInputMode"), (111, "Soft Knob-2 Mode", "m:nameInputMode"),
    (112, "Soft Knob-1 Dest", "m:softknobDest:0:127"), (113, "Soft Knob-2 Dest", "m:softknobDest:0:127"),
    (114, "Soft Knob-3 Mode", "m:nameInputMode"), (115, "Soft Knob-3 Dest", "m:softknobDest:0:127"),
    (116, "Edit Mode", "m:nameParameterKeyMode"), (117, "Knob Mode", "m:nameInputMode"), (118, "Memory Protect", "b:OnOff", 0),
    (120, "Soft Thru", "b:OnOff", 0), (121, "Panel Destination", "m:nameInputMode", 1),
    (122, "Play Mode", "m:unsignedZero:0:2", 0, {"isPublic": False, "displayName": None, "toText": None}),
    (123, "Remote Channel", "m:MIDIChannels"), (124, "Midi Channel", "m:MIDIChannels"), (125, "Led Mode", "m:nameInputMode"),
    (126, "LCD Contrast", "u::0:63", 32), (127, "Master Volume", "u", 127),
]

PAGES = [(112, P112), (113, P113), (110, P110), (111, P111), (114, P114), (115, P115)]

# Words of the short names spelled out for the display name
EXPANSIONS = [("Osc1", "Oscillator 1"), ("Osc2", "Oscillator 2"), ("Osc3", "Oscillator 3"), ("Osc", "Oscillator"),
              ("Lfo1", "LFO 1"), ("Lfo2", "LFO 2"), ("Lfo3", "LFO 3"), ("LFO1", "LFO 1"), ("LFO2", "LFO 2"), ("Lfo", "LFO"),
              ("Flt1", "Filter 1"), ("Flt2", "Filter 2"), ("Filter1", "Filter 1"), ("Filter2", "Filter 2"),
              ("Cutoff1", "Cutoff 1"), ("Cutoff2", "Cutoff 2"), ("Resonance1", "Resonance 1"), ("Resonance2", "Resonance 2"),
              ("Assign1", "Assign 1"), ("Assign2", "Assign 2"), ("Assign3", "Assign 3"),
              ("Destination1", "Destination 1"), ("Destination2", "Destination 2"), ("Destination3", "Destination 3"),
              ("Amount1", "Amount 1"), ("Amount2", "Amount 2"), ("Amount3", "Amount 3"),
              ("Env Amt", "Env Amount"), ("EnvAmt", "Env Amount"), ("Filt", "Filter"), ("Reso", "Resonance"),
              ("FiltGain", "Filter Gain"), ("PW", "Pulse Width"), ("Dly", "Delay"), ("Glob", "Global"),
              ("Keyb", "Keyboard"), ("Contr", "Controller"), ("Prog", "Program"), ("Midi", "MIDI"), ("LowEQ", "Low EQ"),
              ("MidEQ", "Mid EQ"), ("HighEQ", "High EQ"), ("Mainvolume", "Volume"), ("Suboscillator", "Sub Oscillator"),
              ("Ringmodulator", "Ring Modulator"), ("Fm", "FM"), ("Selct", "Select"), ("Sens", "Sensitivity")]

def display_name(name):
    if "/" in name:
        return name.strip()
    text = name
    for short, full in EXPANSIONS:
        text = re.sub(r"(?<![\w])" + re.escape(short) + r"(?![\w])", full, text)
    return text.strip()

def parameter(page, row):
    index, name, kind = row[0], row[1], row[2]
    default = row[3] if len(row) > 3 else "derived"
    over = row[4] if len(row) > 4 else {}

    d = {"page": page, "index": index, "name": name}
    if kind == "x":
        d.update({"min": 0, "max": 127, "isPublic": False, "isDiscrete": True, "isBool": False})
        return d

    parts = kind.split(":")
    what = parts[0]
    list_name = parts[1] if len(parts) > 1 and parts[1] else None
    if what == "m" and len(parts) == 4:
        lo, hi = int(parts[2]), int(parts[3])
    elif what == "s" and len(parts) == 4:
        lo, hi = int(parts[2]), int(parts[3])
    elif what == "u" and len(parts) == 4:
        lo, hi = int(parts[2]), int(parts[3])
    elif what == "m":
        lo, hi = 0, len(LISTS[list_name]) - 1
    elif what == "b":
        lo, hi = 0, 1
    else:
        lo, hi = 0, 127

    d["displayName"] = display_name(name)
    d["min"], d["max"] = lo, hi
    if what == "s":
        d["default"] = 64 if default == "derived" else default
    elif default == "derived":
        d["default"] = lo
    elif default is not None:
        d["default"] = default
    if what == "b":
        list_name = list_name or "OnOff"
    if what == "s" and not list_name:
        list_name = "signed"
    if list_name:
        d["toText"] = list_name
    d["isPublic"] = True
    d["isDiscrete"] = what == "m"
    d["isBool"] = what == "b"
    if what == "s":
        d["isBipolar"] = True

    for key, value in over.items():
        if value is None:
            d.pop(key, None)
        else:
            d[key] = value
    if page == 115 and "class" not in over:
        d["class"] = "Global"
    return d

# ---------------------------------------------------------------------------------------------
# Regions: (id, name, own parameters, regions)

def steps():
    return [f"Step {s} {what}" for s in range(1, 33) for what in ("Length", "Velocity", "Bitfield")]

def lfo(n, amounts, extra):
    return [f"Lfo{n} Rate", f"Lfo{n} Shape"] + extra + amounts + [f"Lfo{n} Clock"]

REGIONS = [
    ("oscA", "Oscillator 1", ["Osc1 HyperSaw/Density", "Osc1 Shape", "Osc1 Wavetable/WaveTableIndex", "Osc1 HyperSaw/DetuneSpread",
                              "Osc1 Pulsewidth", "Osc1 Wave Select", "Osc1 Wavetable/WaveTableSelect", "Osc1 Semitone",
                              "Osc1 Keyfollow", "Osc1 Shape Velocity", "Osc1 Mode", "Osc1 Wavetable/Sync",
                              "Osc1 Wavetable/FormantShift", "Osc1 Wavetable/Internal Detune", "Osc1 Wavetable/Interpolation"], []),
    ("oscB", "Oscillator 2", ["Osc2 HyperSaw/Density", "Osc2 Shape", "Osc2 Wavetable/WaveTableIndex", "Osc2 HyperSaw/DetuneSpread",
                              "Osc2 Pulsewidth", "Osc2 Wave Select", "Osc2 Wavetable/WaveTableSelect", "Osc2 Semitone", "Osc2 Detune",
                              "Osc2 HyperSaw/CrossOscSyncFreq", "Osc2 FM Amount", "Osc2 Wavetable/FM Amount", "Osc2 Sync",
                              "Osc2 Filt Env Amt", "Osc2 HyperSaw/FilterEnv > Pitch", "Osc2 Wavetable/FilterEnv > Pitch",
                              "FM Filt Env Amt", "Osc2 Wavetable/FilterEnv > FM", "Osc2 HyperSaw/FilterEnv > SyncFrequency",
                              "Osc2 Keyfollow", "Osc2 Shape Velocity", "Fm Amount Velocity", "Osc FM Mode",
                              "Osc2 Wavetable/FM Mode WaveTable", "Osc2 Mode", "Osc2 Wavetable/Sync", "Osc2 Wavetable/FormantShift",
                              "Osc2 Wavetable/Internal Detune", "Osc2 Wavetable/Interpolation"], []),
    ("oscC", "Oscillator 3", ["Osc3 Mode", "Osc3 Volume", "Osc3 Semitone", "Osc3 Detune", "Osc 3/BackupMode"], []),
    ("oscCommon", "Osc Common", ["Osc Balance", "Suboscillator Volume", "Suboscillator Shape", "Osc Mainvolume", "Ringmodulator Volume",
                                 "Osc Init Phase", "PulseWidth Velocity", "Oscillators/Select", "Oscillators/BackupKeyMode"], []),
    ("noise", "Noise", ["Noise Volume", "Noise Color"], []),
    ("filterA", "Filter 1", ["Cutoff", "Filter1 Resonance", "Filter1 Env Amt", "Filter1 Keyfollow", "Filter1 Mode",
                             "Filter1 Env Polarity", "Flt1 EnvAmt Velocity", "Resonance1 Velocity"], []),
    ("filterB", "Filter 2", ["Cutoff2", "Filter2 Resonance", "Filter2 Env Amt", "Filter2 Keyfollow", "Filter2 Mode",
                             "Filter2 Env Polarity", "Flt2 EnvAmt Velocity", "Resonance2 Velocity", "Filter2 Cutoff Link",
                             "Offset for FilterLink"], []),
    ("filterCommon", "Filters Common", ["Filter Balance", "Saturation Curve", "Filter Routing", "Filter Keytrack Base"], []),
    ("envFilter", "Filter Env", ["Filter Env Attack", "Filter Env Decay", "Filter Env Sustain", "Filter Env Sustain Time", "Filter Env Release"], []),
    ("envAmp", "Amp Env", ["Amp Env Attack", "Amp Env Decay", "Amp Env Sustain", "Amp Env Sustain Time", "Amp Env Release"], []),
    ("env3", "Envelope 3", [f"Envelope 3/{s}" for s in ("Attack", "Decay", "Sustain", "Sustain Time", "Release")], []),
    ("env4", "Envelope 4", [f"Envelope 4/{s}" for s in ("Attack", "Decay", "Sustain", "Sustain Time", "Release")], []),
    ("lfoA", "LFO 1", lfo(1, ["Osc1 Lfo1 Amount", "Osc2 Lfo1 Amount", "PW Lfo1 Amount", "Reso Lfo1 Amount", "FiltGain Lfo1 Amount"],
                          ["Lfo1 Env Mode", "Lfo1 Mode", "Lfo1 Symmetry", "Lfo1 Keyfollow", "Lfo1 Keytrigger"])
                       + ["LFO1 Assign Dest", "LFO1 Assign Amount", "LFO 1/BackupShape"], []),
    ("lfoB", "LFO 2", lfo(2, ["Shape Lfo2 Amount", "FM Lfo2 Amount", "Cutoff1 Lfo2 Amount", "Cutoff2 Lfo2 Amount", "Pan Lfo2 Amount"],
                          ["Lfo2 Env Mode", "Lfo2 Mode", "Lfo2 Symmetry", "Lfo2 Keyfollow", "Lfo2 Keytrigger"])
                       + ["LFO2 Assign Dest", "LFO2 Assign Amount", "LFO 2/BackupShape"], []),
    ("lfoC", "LFO 3", lfo(3, ["Lfo3 Destination", "Osc Lfo3 Amount"], ["Lfo3 Mode", "Lfo3 Keyfollow", "Lfo3 Fade-In Time"])
                       + ["LFO 3/BackupShape"], []),
    ("amp", "Amp", ["Patch Volume", "Panorama", "Amp Velocity", "Panorama Velocity"], []),
    ("common", "Common", ["Transpose", "Key Mode", "Portamento Time", "Bender Range Up", "Bender Range Down", "Bender Scale"], []),
    ("unison", "Unison", ["Unison Mode", "Unison Detune", "Unison Pan Spread", "Unison Lfo Phase"], []),
    ("chorus", "Chorus", ["Chorus/Type", "Chorus/Mix2", "Chorus Mix", "Chorus Rate", "Chorus/Speed", "Chorus/Distance", "Chorus Depth",
                          "Chorus/Amount", "Chorus Delay", "Chorus/Mic Angle", "Chorus Feedback", "Chorus/LowHigh Bal",
                          "Chorus Lfo Shape", "Chorus/X Over"], []),
    ("delay", "Delay", ["Delay Mode", "Delay Send", "Delay/Tape Delay Time", "Delay Time", "Delay Feedback", "Delay/Tape Delay Feedback",
                        "Dly Rate / Rev Decay", "Dly Depth ", "Delay/Tape Delay Modulation", "Delay Lfo Shape", "Delay Color",
                        "Delay/Tape Delay Center Frequency", "Delay Clock", "Delay Type", "Delay Tape Delay Ratio",
                        "Delay Tape Delay Left Clock", "Delay Tape Delay Right Clock", "Delay Tape Delay Bandwidth"], []),
    ("reverb", "Reverb", [f"Reverb {s}" for s in ("Mode", "Send", "Type", "Time", "Damping", "Color", "Predelay", "Clock", "Feedback")], []),
    ("arp", "Arpeggiator", ["Arp Pattern Selct", "Arp Octave Range", "Arp Hold Enable", "Arp Note Length", "Arp Swing", "Arp Mode",
                            "Arp Clock", "Arpeggiator/BackupMode", "Arpeggiator/UserPatternLength"] + steps(), []),
    ("punch", "Punch Intensity", ["Punch Intensity"], []),
    ("input", "Input", ["Input Mode", "Input Ringmodulator", "Input Thru Level"], []),
    ("assignA", "Assign 1", ["Assign1 Source", "Assign1 Destination", "Assign1 Amount", "Assign 1 Destination 2", "Assign 1 Amount 2",
                             "Assign 1 Destination 3", "Assign 1 Amount 3"], []),
    ("assignB", "Assign 2", ["Assign2 Source", "Assign2 Destination1", "Assign2 Amount1", "Assign2 Destination2", "Assign2 Amount2",
                             "Assign 2 Destination 3", "Assign 2 Amount 3"], []),
    ("assignC", "Assign 3", ["Assign3 Source", "Assign3 Destination1", "Assign3 Amount1", "Assign3 Destination2", "Assign3 Amount2",
                             "Assign3 Destination3", "Assign3 Amount3"], []),
] + [(f"assign{'DEF'[i]}", f"Assign {i + 4}", [f"Assign {i + 4} Source", f"Assign {i + 4} Destination", f"Assign {i + 4} Amount",
                                               f"Assign {i + 4} Destination 2", f"Assign {i + 4} Amount 2",
                                               f"Assign {i + 4} Destination 3", f"Assign {i + 4} Amount 3"], []) for i in range(3)] + [
    ("phaser", "Phaser", [f"Phaser {s}" for s in ("Mode", "Mix", "Rate", "Depth", "Frequency", "Feedback", "Spread")], []),
    ("eq", "Equalizer", ["LowEQ Frequency", "HighEQ Frequency", "MidEQ Gain", "MidEQ Frequency", "MidEQ Q-Factor", "LowEQ Gain", "HighEQ Gain"], []),
    ("bassBoost", "Analog Boost", ["Bass Intensity", "Bass Tune"], []),
    ("distortion", "Distortion", ["Distortion Curve", "Distortion Intensity"] + [f"Patch Distortion/{s}" for s in ("Treble Booster", "High Cut", "Mix", "Quality", "Tone127", "Tone64")], []),
    ("vocoder", "Vocoder", ["Vocoder/Carrier Center Frequency", "Vocoder/Modulator Center Frequency", "Vocoder/Modulator Frequency Offset",
                            "Vocoder/Carrier Q Factor", "Vocoder/Modulator Q Factor", "Carrier Frequency Spread",
                            "Vocoder/Modulator Frequency Spread", "Vocoder/Balance", "Vocoder/Attack", "Vocoder/Release",
                            "Vocoder/Spectral Balance", "Vocoder/Bands", "Vocoder Mode", "Vocoder Link", "Input Select"], []),
    ("inputFollower", "Input Follower", ["Input Follower/Attack", "Input Follower/Level", "Input Follower/Release", "Input Follower Mode"], []),
    ("filterBank", "Filter Bank", [f"Filter Bank/{s}" for s in ("Type", "Mix", "Comb Frequency", "Filter Frequency", "Frequency",
                                                                 "Vowel Frequency", "Stereo Phase", "Filter Type", "Poles", "Shape L",
                                                                 "Shape R", "Slope", "Resonance")] + ["Character Type"], []),
    ("atomizer", "Atomizer", ["Atomizer"], []),
    ("oscs", "Oscillators", [], ["oscA", "oscB", "oscC", "oscCommon", "noise"]),
    ("filters", "Filters", [], ["filterA", "filterB", "filterCommon", "envFilter"]),
    ("lfos", "LFOs", ["LFOs/Select"], ["lfoA", "lfoB", "lfoC"]),
    ("fx", "Effects", ["FX Upper/Select", "FX Lower/Select"], ["delay", "reverb", "chorus", "phaser", "bassBoost", "distortion", "eq", "punch", "filterBank"]),
    ("modmatrix", "Modulation Slots", ["Assigns/Slot Select"], ["assignA", "assignB", "assignC", "assignD", "assignE", "assignF"]),
]

# ---------------------------------------------------------------------------------------------
# MIDI packets

# The parameter that the dumps carry where a slot holds alternatives
DUMP_SLOT = {
    (112, 17): "Osc1 Shape", (112, 18): "Osc1 Pulsewidth", (112, 19): "Osc1 Wave Select", (112, 22): "Osc2 Shape",
    (112, 23): "Osc2 Pulsewidth", (112, 24): "Osc2 Wave Select", (112, 27): "Osc2 FM Amount", (112, 29): "Osc2 Filt Env Amt",
    (112, 30): "FM Filt Env Amt", (112, 40): "Cutoff", (112, 41): "Cutoff2", (112, 42): "Filter1 Resonance",
    (112, 43): "Filter2 Resonance", (112, 46): "Filter1 Keyfollow", (112, 47): "Filter2 Keyfollow", (112, 48): "Filter Balance",
    (112, 54): "Filter Env Attack", (112, 55): "Filter Env Decay", (112, 56): "Filter Env Sustain",
    (112, 57): "Filter Env Sustain Time", (112, 58): "Filter Env Release", (112, 106): "Chorus Rate", (112, 107): "Chorus Depth",
    (112, 108): "Chorus Delay", (112, 109): "Chorus Feedback", (112, 114): "Delay Time", (112, 115): "Delay Feedback",
    (112, 117): "Dly Depth ", (112, 119): "Delay Color", (113, 32): "Filter2 Cutoff Link", (113, 34): "Osc FM Mode",
    (113, 51): "Soft Knob1 ShortName", (113, 52): "Soft Knob2 ShortName", (113, 53): "Soft Knob3 ShortName",
    (110, 21): "Filter Bank/Comb Frequency", (110, 23): "Filter Bank/Shape L", (110, 24): "Filter Bank/Shape R",
    (110, 74): "Patch Distortion/Tone127", (114, 41): "Part Output Select", (115, 25): None,
}

def byte(value):
    return {"type": "byte", "value": value}

def item(kind):
    return {"type": kind}

def param(name, **extra):
    d = {"type": "param", "name": name}
    d.update(extra)
    return d

def header(command):
    return [byte("f0"), byte("00"), byte("20"), byte("33"), byte("01"), item("deviceid"), byte(command)]

def checksum(first, last):
    return {"type": "checksum", "first": first, "last": last, "init": 0}

def slot_parameter(slots, page, index):
    names = slots.get((page, index), [])
    if (page, index) in DUMP_SLOT:
        return DUMP_SLOT[(page, index)]
    assert len(names) <= 1, (page, index, names)
    return names[0] if names else None

def dump_bytes(slots, first_byte, first_page, exceptions):
    # byte first_byte + k carries page first_page + k / 128, index k mod 128, unless an exception names it
    items = []
    for k in range(256):
        b = first_byte + k
        page, index = first_page + k // 128, k % 128
        name = exceptions[b] if b in exceptions else slot_parameter(slots, page, index)
        it = item("null") if name is None else param(name)
        items.append((it, f"{index}"))
    return items

def packets(slots):
    plain = lambda items: [(i, None) for i in items]
    P = {}
    for name, command, extra in [("requestsingle", "30", ["bank", "program"]), ("requestmulti", "31", ["bank", "program"]),
                                 ("requestsinglebank", "32", ["bank"]), ("requestmultibank", "33", ["bank"]),
                                 ("requestarrangement", "34", []), ("requestglobal", "35", []), ("requesttotal", "36", []),
                                 ("requestcontrollerdump", "37", [])]:
        P[name] = plain(header(command) + [item(e) for e in extra] + [byte("f7")])
    P["parameterchange"] = plain(header("")[:6] + [item("page"), item("part"), item("paramindex"), item("paramvalue"), byte("f7")])

    single = plain(header("10") + [item("bank"), item("program")])
    single += dump_bytes(slots, 9, 112, {47: None, 127: "Reverb Damping", 131: "Keyb Local"})
    single += plain([checksum(5, 264)])
    single += dump_bytes(slots, 266, 110, {385: "Oscillators/BackupKeyMode"})
    single += plain([checksum(5, 521), byte("f7")])
    P["singledump"] = single

    multi = plain(header("11") + [item("bank"), item("program")] + [item("null")] * 4)
    multi += [(param(f"MultiName{i}"), f"{5 + i}") for i in range(10)]
    multi += plain([item("null")]) + [(param("Clock Tempo"), "16")] + plain([item("null")] * 16)
    for name, index in [("Part Bank Select", 32), ("Part Program Change", 33), ("Part Midi Channel", 34), ("Part Low Key", 35),
                        ("Part High Key", 36), ("Part Transpose", 37), ("Part Detune", 38), ("Part Volume", 39),
                        ("Part Midi Volume Init", 40), ("Part Output Select", 41)]:
        multi += [(param(name, part=p), f"{index}") for p in range(16)]
    multi += plain([item("null")] * 16) + [(param("Part Parameter/Panorama", part=p), "43") for p in range(16)]
    multi += plain([item("null")] * 16)
    for p in range(16):
        for name, shift, index in [("Part Enable", 0, 72), ("Part Midi Volume Enable", 1, 73), ("Part Hold Pedal Enable", 2, 74),
                                   ("Keyb To Midi", 3, 75), ("Note Steal Priority", 5, 77), ("Part Prog Change Enable", 6, 78)]:
            multi.append((param(name, mask="01", shift=str(shift), part=p), f"{index}"))
    multi += plain([checksum(5, 264), byte("f7")])
    P["multidump"] = multi

    c = {47: "Ringmodulator Volume", 59: None, 106: "Unison Mode", 107: "Unison Detune", 108: "Unison Pan Spread",
         109: "Unison Lfo Phase", 110: "Input Mode", 111: "Input Select", 112: None, 113: None, 120: None,
         121: "Reverb Mode", 122: "Reverb Send", 127: "Reverb Damping", 131: "Keyb Local", 138: "Arp Mode",
         152: None, 190: None, 264: None}
    singleC = plain(header("10") + [item("bank"), item("program")]) + dump_bytes(slots, 9, 112, c)
    singleC += plain([checksum(5, 264), byte("f7")])
    P["singledump_C"] = singleC
    return P

# ---------------------------------------------------------------------------------------------
# Writing

KEY_ORDER = ["page", "index", "name", "displayName", "min", "max", "default", "toText", "isPublic", "isDiscrete", "isBool",
             "isBipolar", "class", "softknobTargetSelect", "softknobTargetList"]

def dumps(value):
    return json.dumps(value, ensure_ascii=True)

def object_line(d, order=None):
    keys = order or list(d.keys())
    return "{" + ", ".join(f"{dumps(k)}: {dumps(d[k])}" for k in keys if k in d) + "}"

def value_list_text(name, texts):
    if isinstance(texts, dict):
        return "{" + ", ".join(f"{dumps(k)}: {dumps(v)}" for k, v in texts.items()) + "}"
    # the double quote reads better in single quotes than escaped
    return "[" + ", ".join("'\"'" if t == '"' else dumps(t) for t in texts) + "]"

def build():
    global LISTS
    LISTS = value_lists([], [])   # the mode lists size the modes; the soft-knob lists follow from the parameters

    params = []
    for page, rows in PAGES:
        params += [parameter(page, row) for row in rows]

    by_name = {p["name"]: p for p in params}
    # the soft knobs reach the public parameters of the first page, then the filter bank's mix
    candidates = [p["name"] for p in params if p["page"] == 112 and p["isPublic"] and p["index"] > 0]
    targets = [""] + candidates[:126] + ["Filter Bank/Mix"]
    dest = ["Off"] + [by_name[t]["displayName"] for t in targets[1:]]
    LISTS = value_lists(targets, dest)

    slots = {}
    for p in params:
        slots.setdefault((p["page"], p["index"]), []).append(p["name"])

    defaults = {"isPublic": True, "isBipolar": False, "toText": "unsignedZero", "min": 0, "max": 127, "name": "", "class": ""}

    out = ["{",
           f'\t"parameterdescriptiondefaults": {object_line(defaults)},',
           '\t"parameterdescriptions": [']
    out += [f"\t\t{object_line(p, KEY_ORDER)}," for p in params]
    out.append("\t],")

    out.append('\t"regions": [')
    for rid, rname, own, regions in REGIONS:
        r = {"id": rid, "name": rname}
        if own:
            r["parameters"] = own
        if regions:
            r["regions"] = regions
        out.append(f"\t\t{object_line(r)},")
    out.append("\t],")

    out.append('\t"valuelists": {')
    out += [f"\t\t{dumps(name)}: {value_list_text(name, texts)}," for name, texts in LISTS.items()]
    out.append("\t},")

    out.append('\t"midipackets": {')
    for name, items in packets(slots).items():
        out.append(f"\t\t{dumps(name)}: [")
        for it, comment in items:
            out.append(f"\t\t\t{object_line(it)}," + (f" // {comment}" if comment is not None else ""))
        out.append("\t\t],")
    out.append("\t},")
    out.append("}")
    return params, "\n".join(out) + "\n"

def report(params):
    real = [p for p in params if "_Undefined" not in p["name"]]
    counts = {
        "parameters": len(params),
        "placeholders": len(params) - len(real),
        "displayName": sum("displayName" in p for p in params),
        "range 0..127": sum(p["min"] == 0 and p["max"] == 127 for p in params),
        "default": sum("default" in p for p in params),
        "toText": sum("toText" in p for p in params),
        "lists used": len({p["toText"] for p in params if "toText" in p}),
        "isPublic false": sum(not p["isPublic"] for p in params),
        "isDiscrete": sum(p["isDiscrete"] for p in params),
        "isBool": sum(p["isBool"] for p in params),
        "isBipolar": sum(p.get("isBipolar", False) for p in params),
        "Global": sum(p.get("class") == "Global" for p in params),
        "value lists": len(LISTS),
    }
    for k, v in counts.items():
        print(f"{k}: {v}")
    used = {p["toText"] for p in params if "toText" in p}
    print("unused lists:", [n for n in LISTS if n not in used])

if __name__ == "__main__":
    params, text = build()
    report(params)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "parameterDescriptions_TI.json"), "w", newline="\n") as f:
        f.write(text)
