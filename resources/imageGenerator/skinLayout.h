// Written by resources/makeSkin.py from its layout tables: where the built-in skin puts its
// sections, so that the panel images the build draws match the controls. Do not edit.
#pragma once

namespace imageGenerator::skinLayout
{
	struct Box { int x, y, w, h; };

	constexpr int Width = 1280, Height = 800;
	constexpr Box Page{256, 112, 1024, 688};
	constexpr Box Strip{0, 72, 252, 728};
	constexpr int RowY0 = 40, RowHeight = 42;
	constexpr int KnobBig = 48, KnobMid = 36, KnobSmall = 28, KnobFrames = 128;
	constexpr int ToggleW = 36, ToggleH = 20;

	struct Panel { const char* name; int w, h; const Box* boxes; int boxCount; const Box* slots; int slotCount; };
	constexpr Box p1_easy_editBoxes[] = { {4, 4, 408, 98}, {416, 4, 496, 138}, {4, 146, 496, 97}, {504, 146, 496, 153}, {4, 303, 1008, 160}, {4, 467, 1008, 122} };
	constexpr Box p1_easy_editSlots[] = { {0, 0, 0, 0} };
	constexpr Box p2_browserBoxes[] = { {0, 0, 0, 0} };
	constexpr Box p2_browserSlots[] = { {0, 0, 0, 0} };
	constexpr Box p3_oscBoxes[] = { {4, 4, 496, 471}, {504, 4, 496, 464}, {4, 479, 1008, 174} };
	constexpr Box p3_oscSlots[] = { {8, 280, 488, 191}, {508, 273, 488, 191}, {8, 501, 1000, 148} };
	constexpr Box p4_filterBoxes[] = { {4, 4, 608, 181}, {616, 4, 230, 166}, {4, 189, 808, 182}, {4, 375, 496, 97}, {504, 375, 496, 101}, {4, 480, 496, 101}, {504, 480, 496, 101} };
	constexpr Box p4_filterSlots[] = { {0, 0, 0, 0} };
	constexpr Box p5_lfoBoxes[] = { {4, 4, 1008, 193}, {4, 201, 1008, 169}, {4, 374, 1008, 165} };
	constexpr Box p5_lfoSlots[] = { {0, 0, 0, 0} };
	constexpr Box p6_matrixBoxes[] = { {4, 4, 496, 142}, {504, 4, 496, 142}, {4, 150, 496, 142}, {504, 150, 496, 142}, {4, 296, 496, 142}, {504, 296, 496, 142}, {4, 442, 1008, 154} };
	constexpr Box p6_matrixSlots[] = { {0, 0, 0, 0} };
	constexpr Box p7_arpBoxes[] = { {4, 4, 1008, 142} };
	constexpr Box p7_arpSlots[] = { {0, 0, 0, 0} };
	constexpr Box p8_fx1Boxes[] = { {4, 4, 408, 207}, {416, 4, 308, 256}, {728, 4, 230, 146}, {4, 264, 496, 158}, {504, 264, 496, 158}, {4, 426, 708, 165}, {716, 426, 230, 146} };
	constexpr Box p8_fx1Slots[] = { {8, 63, 400, 144}, {420, 90, 300, 166}, {732, 74, 222, 72}, {720, 485, 222, 83} };
	constexpr Box p9_fx2Boxes[] = { {4, 4, 1008, 166}, {4, 174, 1008, 90}, {4, 268, 1008, 231}, {4, 503, 308, 127}, {316, 503, 608, 157} };
	constexpr Box p9_fx2Slots[] = { {8, 79, 1000, 87}, {8, 351, 1000, 144}, {320, 584, 600, 72} };
	constexpr Box p10_commonBoxes[] = { {4, 4, 1008, 186}, {4, 194, 1008, 465} };
	constexpr Box p10_commonSlots[] = { {0, 0, 0, 0} };
	constexpr Panel Panels[] = {
		{"panel_1_easy_edit.png", 1024, 688, p1_easy_editBoxes, 6, p1_easy_editSlots, 0},
		{"panel_2_browser.png", 1024, 688, p2_browserBoxes, 0, p2_browserSlots, 0},
		{"panel_3_osc.png", 1024, 688, p3_oscBoxes, 3, p3_oscSlots, 3},
		{"panel_4_filter.png", 1024, 688, p4_filterBoxes, 7, p4_filterSlots, 0},
		{"panel_5_lfo.png", 1024, 688, p5_lfoBoxes, 3, p5_lfoSlots, 0},
		{"panel_6_matrix.png", 1024, 688, p6_matrixBoxes, 7, p6_matrixSlots, 0},
		{"panel_7_arp.png", 1024, 688, p7_arpBoxes, 1, p7_arpSlots, 0},
		{"panel_8_fx1.png", 1024, 688, p8_fx1Boxes, 7, p8_fx1Slots, 4},
		{"panel_9_fx2.png", 1024, 688, p9_fx2Boxes, 5, p9_fx2Slots, 3},
		{"panel_10_common.png", 1024, 688, p10_commonBoxes, 2, p10_commonSlots, 0},
	};

	struct SubPanel { const char* name; int w, h; };
	constexpr SubPanel SubPanels[] = {
		{"panel_3_osc_classic.png", 488, 191},
		{"panel_3_osc_common.png", 1000, 148},
		{"panel_3_osc_common_hs.png", 1000, 148},
		{"panel_3_osc_grain_complex.png", 488, 191},
		{"panel_3_osc_grain_simple.png", 488, 191},
		{"panel_3_osc_hypersaw.png", 488, 191},
		{"panel_3_osc_wave_pwm.png", 488, 191},
		{"panel_3_osc_wavetable.png", 488, 191},
		{"panel_4_filter_env_3.png", 496, 101},
		{"panel_4_filter_env_4.png", 496, 101},
		{"panel_4_filter_env_filter.png", 496, 97},
		{"panel_8_fx1_0.png", 300, 166},
		{"panel_8_fx1_1.png", 300, 166},
		{"panel_8_fx1_2.png", 300, 166},
		{"panel_8_fx1_3.png", 300, 166},
		{"panel_8_fx1_4.png", 300, 166},
		{"panel_8_fx1_5.png", 300, 166},
		{"panel_8_fx1_6.png", 708, 165},
		{"panel_8_fx1_Equalizer.png", 496, 158},
		{"panel_8_fx1_Input.png", 222, 83},
		{"panel_8_fx1_Input_Off.png", 222, 83},
		{"panel_8_fx1_Phaser.png", 496, 158},
		{"panel_8_fx1_characters.png", 222, 72},
		{"panel_8_fx1_characters_off.png", 222, 72},
		{"panel_8_fx1_chorus_air_chorus.png", 400, 144},
		{"panel_8_fx1_chorus_classic.png", 400, 144},
		{"panel_8_fx1_chorus_hyper_chorus.png", 400, 144},
		{"panel_8_fx1_chorus_off.png", 400, 144},
		{"panel_8_fx1_chorus_rotary_speaker.png", 400, 144},
		{"panel_8_fx1_chorus_vibrato.png", 400, 144},
		{"panel_8_fx1_chorus_vintage.png", 400, 144},
		{"panel_8_fx1_env_follower.png", 600, 72},
		{"panel_8_fx1_env_follower_off.png", 600, 72},
		{"panel_8_fx1_filterbank_frequency_shift.png", 300, 166},
		{"panel_8_fx1_filterbank_off.png", 300, 166},
		{"panel_8_fx1_filterbank_pole_xfade.png", 300, 166},
		{"panel_8_fx1_filterbank_ringmodulator.png", 300, 166},
		{"panel_8_fx1_filterbank_vari_slopes.png", 300, 166},
		{"panel_8_fx1_filterbank_vowel_filter.png", 300, 166},
		{"panel_9_fx2_delay_classic.png", 1000, 87},
		{"panel_9_fx2_delay_tape.png", 1000, 87},
		{"panel_9_fx2_delay_tape_clocked.png", 1000, 87},
		{"panel_9_fx2_reverb.png", 1008, 90},
		{"panel_9_fx2_vocoder.png", 1000, 144},
		{"panel_9_fx2_vocoder_off.png", 1000, 144},
	};
}
