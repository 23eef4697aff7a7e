#!/usr/bin/env python3
"""Writes the built-in skin "TI Vosmir": VirusTI_Vosmir.json and imageGenerator/skinLayout.h.

The skin follows from the parameter descriptions (parameterDescriptions_TI.json: names, display
names, kinds, regions) and the layout tables below, so every public parameter gets a control of its
kind, and the panel images the build draws (imageGenerator) have their sections exactly where the
skin puts the controls. Run it from anywhere after changing the descriptions or the tables: it
writes next to itself.

Which page a parameter goes to:
- a parameter of a region goes to the page of its region (PAGE_SECTIONS);
- a public parameter of no region goes by its page in the synthesizer: the controllers of page 112
  to the modulation page, the other single parameters (pages 113 and 110), the three soft-knob
  values and the multi parameters (114) to the easy-edit page, the global ones (115) to the common
  page.
Placeholders (names ending in "Undefined<n>") and other non-public parameters get no control, except
the 96 step parameters of the arpeggiator's user pattern, which the arp page shows in 32 columns.
"""
import json
import os
import re
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FONT_PATH = "/usr/share/fonts/truetype/dseg/DSEG14Classic-Regular.ttf"

WIDTH, HEIGHT = 1280, 800
PAGE_X, PAGE_Y, PAGE_W, PAGE_H = 256, 112, 1024, 688
STRIP_X, STRIP_Y, STRIP_W, STRIP_H = 0, 72, 252, 728

CAPTION_HEIGHT = 11          # text height of every caption at 100 %
LABEL_BORDER_X, LABEL_BORDER_Y = 5, 1   # juce::Label's default border
CAPTION_COLOR = "D2D6DCFF"
TITLE_COLOR = "8CC4FFFF"
DISPLAY_COLOR = "7FF0E0FF"
FIELD_COLOR = "0E1013FF"
FONT = "Digital"

KNOBS = {"knob_big": 48, "knob_mid": 36, "knob_small": 28}
FRAMES = 128
TOGGLE = ("button_1", 36, 20)
COMBO_W, COMBO_H = 96, 20
CELL_W, GAP = 84, 4
SECTION_PAD, TITLE_H = 4, 14

BIG_KNOBS = {"Cutoff", "Cutoff2", "Filter1 Resonance", "Filter2 Resonance", "Patch Volume", "Osc Balance"}

# ---------------------------------------------------------------------------------------------
# Inputs

def load_relaxed_json(path):
    """The descriptions use line comments, one single-quoted text and commas before brackets."""
    text = open(path, encoding="latin-1").read()
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1] if c == '"' else json.dumps(text[i + 1:j]))
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        else:
            out.append(c)
            i += 1
    return json.loads(re.sub(r",(\s*[\]}])", r"\1", "".join(out)))


def font_advances(path):
    """Advance widths per character (in em) of the skin font, read from its cmap and hmtx tables."""
    d = open(path, "rb").read()
    tables = {}
    for i in range(struct.unpack(">H", d[4:6])[0]):
        tag, _, off, ln = struct.unpack(">4sIII", d[12 + 16 * i:28 + 16 * i])
        tables[tag.decode()] = off
    upm = struct.unpack(">H", d[tables["head"] + 18:tables["head"] + 20])[0]
    hhea = tables["hhea"]
    ascender, descender = struct.unpack(">hh", d[hhea + 4:hhea + 8])
    metrics = struct.unpack(">H", d[hhea + 34:hhea + 36])[0]
    hmtx = tables["hmtx"]
    adv = [struct.unpack(">H", d[hmtx + 4 * i:hmtx + 4 * i + 2])[0] for i in range(metrics)]
    cmap = tables["cmap"]
    glyphs = {}
    for i in range(struct.unpack(">H", d[cmap + 2:cmap + 4])[0]):
        pid, eid, off = struct.unpack(">HHI", d[cmap + 4 + 8 * i:cmap + 12 + 8 * i])
        sub = cmap + off
        if struct.unpack(">H", d[sub:sub + 2])[0] != 4 or (pid, eid) not in ((3, 1), (0, 3), (0, 4)):
            continue
        segs = struct.unpack(">H", d[sub + 6:sub + 8])[0] // 2
        ends = struct.unpack(f">{segs}H", d[sub + 14:sub + 14 + 2 * segs])
        starts = struct.unpack(f">{segs}H", d[sub + 16 + 2 * segs:sub + 16 + 4 * segs])
        deltas = struct.unpack(f">{segs}h", d[sub + 16 + 4 * segs:sub + 16 + 6 * segs])
        ro_base = sub + 16 + 6 * segs
        for s in range(segs):
            ro = struct.unpack(">H", d[ro_base + 2 * s:ro_base + 2 * s + 2])[0]
            for ch in range(starts[s], min(ends[s], 0x7f) + 1):
                if ro == 0:
                    g = (ch + deltas[s]) & 0xffff
                else:
                    p = ro_base + 2 * s + ro + 2 * (ch - starts[s])
                    g = struct.unpack(">H", d[p:p + 2])[0]
                    g = (g + deltas[s]) & 0xffff if g else 0
                if g:
                    glyphs[chr(ch)] = g
        break
    em = float(ascender - descender)
    return {ch: adv[min(g, metrics - 1)] / em for ch, g in glyphs.items()}, adv[0] / em


ADVANCES, MISSING_ADVANCE = font_advances(FONT_PATH)


def text_width(text, height=CAPTION_HEIGHT):
    return sum(ADVANCES.get(c, MISSING_ADVANCE) for c in text) * height


def wrap(text, width, height=CAPTION_HEIGHT):
    """Greedy word wrap as the skin tests check it; None when a word alone is too wide."""
    lines = []
    for word in text.split():
        if text_width(word, height) > width:
            return None
        if lines and text_width(lines[-1] + " " + word, height) <= width:
            lines[-1] += " " + word
        else:
            lines.append(word)
    return lines


def caption_size(text, min_width, max_lines=3):
    """The narrowest label width (from min_width up, in steps of 8) that shows text in max_lines."""
    w = min_width
    while True:
        lines = wrap(text, w - 2 * LABEL_BORDER_X)
        if lines is not None and len(lines) <= max_lines:
            return w, len(lines)
        w += 8


DESC = load_relaxed_json(os.path.join(HERE, "parameterDescriptions_TI.json"))
DEFAULTS = DESC["parameterdescriptiondefaults"]
PARAMS = [dict(DEFAULTS, **p) for p in DESC["parameterdescriptions"]]
BY_NAME = {p["name"]: p for p in PARAMS}
REGIONS = {r["id"]: r for r in DESC["regions"]}
REGION_OF = {}
for r in DESC["regions"]:
    for n in r.get("parameters", []):
        REGION_OF.setdefault(n, r["id"])
SLOT_MATES = {}
for p in PARAMS:
    SLOT_MATES.setdefault((p["page"], p["index"]), []).append(p["name"])


def is_placeholder(p):
    return re.search(r"Undefined\d+$", p["name"]) is not None


def caption_of(name):
    return BY_NAME[name].get("displayName") or name


def kind_of(name):
    p = BY_NAME[name]
    if p.get("isBool"):
        return "toggle"
    if p.get("isDiscrete"):
        return "combo"
    return "knob"

# ---------------------------------------------------------------------------------------------
# Skin objects

def s(v):
    return str(int(v)) if isinstance(v, (int, float)) and not isinstance(v, bool) else str(v)


def bounds(x, y, w, h):
    return {"x": s(x), "y": s(y), "width": s(w), "height": s(h)}


def obj(name, group, x, y, w, h, props=None, children=None, **groups):
    o = {}
    if name:
        o["name"] = name
    o[group] = dict(bounds(x, y, w, h), **(props or {}))
    for k, v in groups.items():
        o[k] = v
    if children:
        o["children"] = children
    return o


def image(name, texture, x, y, w, h, children=None, **groups):
    return obj(name, "image", x, y, w, h, {"texture": texture}, children, **groups)


def label(name, text, x, y, w, h, height=CAPTION_HEIGHT, color=CAPTION_COLOR, align="C", valign="T", **groups):
    props = {"text": text, "fontFile": FONT, "textHeight": s(height), "color": color, "alignH": align, "alignV": valign}
    return obj(name, "label", x, y, w, h, props, **groups)


def tiles(texture, w, h, toggle=True, radio=0):
    p = {"texture": texture, "tileSizeX": s(w), "tileSizeY": s(h), "isToggle": "1" if toggle else "0",
         "normalImage": "0", "overImage": "0", "downImage": "1", "normalImageOn": "1", "overImageOn": "1", "downImageOn": "0"}
    if radio:
        p["radioGroupId"] = s(radio)
    return p


def button(name, texture, x, y, w, h, toggle=True, radio=0, parameter=None, value=None, value_off=None, **groups):
    o = obj(name, "button", x, y, w, h, {}, **groups)
    o["spritesheet"] = tiles(texture, w, h, toggle, radio)
    if parameter:
        pa = {"parameter": parameter}
        if value is not None:
            pa["value"] = s(value)
        if value_off is not None:
            pa["valueOff"] = s(value_off)
        o["parameterAttachment"] = pa
    return o


def knob(name, texture, x, y, parameter=None, **groups):
    size = KNOBS[texture]
    o = obj(name, "rotary", x, y, size, size, {}, **groups)
    o["spritesheet"] = {"texture": texture, "tileSizeX": s(size), "tileSizeY": s(size)}
    if parameter:
        o["parameterAttachment"] = {"parameter": parameter}
    return o


def combo(name, x, y, w, h, parameter=None, **groups):
    """A combo box draws no background of its own: it sits in a dark field (a label) of its size."""
    o = obj(name, "combobox", 0, 0, w, h, {"fontFile": FONT, "textHeight": "12", "color": CAPTION_COLOR,
                                         "offsetL": "4", "offsetR": "-8"}, **groups)
    if parameter:
        o["parameterAttachment"] = {"parameter": parameter}
    return obj(None, "label", x, y, w, h, {"backgroundColor": FIELD_COLOR, "text": ""}, [o])


def condition_on_parameter(parameter, values):
    return {"enableOnParameter": parameter, "enableOnValues": ",".join(str(v) for v in values)}


def condition_on_key(key, values):
    return {"enableOnKey": key, "enableOnValues": ",".join(values)}

# ---------------------------------------------------------------------------------------------
# Cells: one control with its caption below

class Cell:
    def __init__(self, parameter, knob_texture=None, caption=None):
        self.parameter = parameter
        self.kind = kind_of(parameter)
        self.caption = caption or caption_of(parameter)
        self.knob_texture = "knob_big" if parameter in BIG_KNOBS else (knob_texture or "knob_mid")
        control_w, control_h = self.control_size()
        # the caption takes one to three lines, whichever makes the smallest cell
        best = None
        for max_lines in (1, 2, 3):
            w, lines = caption_size(self.caption, max(CELL_W, control_w), max_lines)
            h = control_h + 2 + lines * CAPTION_HEIGHT + 2 * LABEL_BORDER_Y + 2
            if best is None or (w + GAP) * (h + GAP) < best[0]:
                best = ((w + GAP) * (h + GAP), w, lines, h)
        _, self.width, lines, self.height = best
        self.caption_h = lines * CAPTION_HEIGHT + 2 * LABEL_BORDER_Y + 2

    def control_size(self):
        if self.kind == "toggle":
            return TOGGLE[1], TOGGLE[2]
        if self.kind == "combo":
            return COMBO_W, COMBO_H
        size = KNOBS[self.knob_texture]
        return size, size

    def bipolar(self):
        return self.kind == "knob" and bool(BY_NAME[self.parameter].get("isBipolar"))

    def objects(self, x, y, width):
        cw, ch = self.control_size()
        cx = x + (width - cw) // 2
        name = self.parameter
        out = []
        if self.bipolar():
            # the centre mark: a short tick above the knob's top
            out.append(obj(None, "label", cx + cw // 2 - 1, y, 2, 3, {"backgroundColor": TITLE_COLOR, "text": ""}))
            y += 4
        if self.kind == "toggle":
            out.append(button(name, TOGGLE[0], cx, y, cw, ch, parameter=name))
        elif self.kind == "combo":
            out.append(combo(name, cx, y, cw, ch, parameter=name))
        else:
            out.append(knob(name, self.knob_texture, cx, y, parameter=name))
        out.append(label(None, self.caption, x, y + ch + 2, width, self.caption_h))
        return out

    def full_height(self):
        return self.height + (4 if self.bipolar() else 0)


def flow(cells, width):
    """Places cells in rows inside width, the shorter kinds first; returns [(cell, x, y, w)] and the
    height used."""
    placed, x, y, row_h = [], 0, 0, 0
    for c in sorted(cells, key=lambda c: c.full_height()):
        w = c.width
        if x > 0 and x + w > width:
            x, y, row_h = 0, y + row_h + GAP, 0
        placed.append((c, x, y, w))
        x += w + GAP
        row_h = max(row_h, c.full_height())
    return placed, (y + row_h if placed else 0)


def cells_objects(placed, ox, oy):
    out = []
    for c, x, y, w in placed:
        out += c.objects(ox + x, oy + y, w)
    return out

# ---------------------------------------------------------------------------------------------
# Sections and pages

class Alternative:
    """One sub-panel of a slot: a texture shown for some values of the mode parameter."""
    def __init__(self, texture, values, parameters):
        self.texture, self.values = texture, values
        self.cells = [Cell(p) for p in parameters]


class Section:
    def __init__(self, title, parameters, columns=4, mode=None, alternatives=None, background=None, extra=None, slot=None,
                 knob=None):
        self.title = title
        self.slot = slot or mode
        self.cells = [c if isinstance(c, Cell) else Cell(c, knob) for c in parameters]
        for alt in alternatives or []:
            alt.cells = [Cell(c.parameter, knob) for c in alt.cells]
        self.columns = columns
        self.mode = mode
        self.alternatives = alternatives or []
        self.background = background
        self.extra = extra or []      # (name, texture, w, h) toggle buttons of controller links

    def inner_width(self):
        # a width below 20 counts columns of the smallest cell, a larger one is in pixels
        return self.columns * (CELL_W + GAP) - GAP if self.columns < 20 else self.columns


def layout_page(page_name, texture, sections, slot_sizes):
    """Packs the sections into shelves; returns the page object and the panel's drawing table."""
    children, boxes, slots = [], [], []
    x, y, shelf_h = GAP, GAP, 0
    for sec in sections:
        inner = sec.inner_width()
        placed, used_h = flow(sec.cells, inner)
        ex = sec.extra
        slot_w = slot_h = 0
        if sec.alternatives:
            slot_w, slot_h = slot_sizes[sec.slot]
        total_w = max(inner, slot_w) + 2 * SECTION_PAD
        total_h = TITLE_H + used_h + (GAP + slot_h if sec.alternatives else 0) + (24 if ex else 0) + 2 * SECTION_PAD
        if x > GAP and x + total_w > PAGE_W - GAP:
            x, y, shelf_h = GAP, y + shelf_h + GAP, 0
        assert y + total_h <= PAGE_H - GAP, f"{page_name}: section {sec.title} does not fit ({y + total_h} > {PAGE_H - GAP})"
        boxes.append((x, y, total_w, total_h))
        ox, oy = x + SECTION_PAD, y + SECTION_PAD
        children.append(label(None, sec.title.upper(), ox, oy - 2, total_w - 2 * SECTION_PAD, TITLE_H, color=TITLE_COLOR, align="L"))
        oy += TITLE_H
        section_children = cells_objects(placed, ox, oy)
        oy += used_h
        for i, (n, t, w, h) in enumerate(ex):
            section_children.append(button(n, t, ox + i * (w + 70), oy + 4, w, h))
            section_children.append(label(None, "LINK", ox + i * (w + 70) + w + 2, oy + 4, 60, 16, align="L"))
        if ex:
            oy += 24
        if sec.alternatives:
            oy += GAP
            slots.append((ox, oy, slot_w, slot_h))
            for alt in sec.alternatives:
                placed_alt, _ = flow(alt.cells, slot_w - 2 * SECTION_PAD)
                kids = cells_objects(placed_alt, SECTION_PAD, SECTION_PAD)
                children.append(image(f"{page_name}/{alt.texture}", alt.texture, ox, oy, slot_w, slot_h, kids,
                                      condition=condition_on_parameter(sec.mode, alt.values)))
        children += section_children
        x += total_w + GAP
        shelf_h = max(shelf_h, total_h)
    return children, boxes, slots


def slot_size(alternatives, width):
    w = width
    h = 0
    for alt in alternatives:
        _, used = flow(alt.cells, w - 2 * SECTION_PAD)
        h = max(h, used + 2 * SECTION_PAD)
    return w, h


def region(rid):
    return [n for n in REGIONS[rid]["parameters"] if BY_NAME[n].get("isPublic", True)]


def osc_groups(rid):
    """Splits an oscillator region into its fixed parameters and its per-model alternatives."""
    fixed, classic, hypersaw, wavetable = [], [], [], []
    for n in region(rid):
        # only the parameters of a shared slot switch with the model; the others always show
        shared = len(SLOT_MATES[(BY_NAME[n]["page"], BY_NAME[n]["index"])]) > 1
        if not shared:
            fixed.append(n)
        elif "HyperSaw/" in n:
            hypersaw.append(n)
        elif "Wavetable/" in n:
            wavetable.append(n)
        else:
            classic.append(n)
    return fixed, classic, hypersaw, wavetable


def osc_alternatives(rid):
    fixed, classic, hypersaw, wavetable = osc_groups(rid)
    return fixed, [Alternative("panel_3_osc_classic", [0], classic),
                   Alternative("panel_3_osc_hypersaw", [1], hypersaw),
                   Alternative("panel_3_osc_wavetable", [2], wavetable),
                   Alternative("panel_3_osc_wave_pwm", [3], wavetable),
                   Alternative("panel_3_osc_grain_simple", [4, 6], wavetable),
                   Alternative("panel_3_osc_grain_complex", [5, 7], wavetable)]


def no_region(pages):
    return [p["name"] for p in PARAMS if p.get("isPublic", True) and not is_placeholder(p)
            and p["name"] not in REGION_OF and p["page"] in pages]


SOFT_KNOB_VALUES = [f"Soft Knob Configuration/Value Softknob{i}" for i in range(3)]
CONTROLLERS = no_region({112})
SINGLE_REST = no_region({113, 110})
MULTI = no_region({114})
GLOBAL = [n for n in no_region({115}) if n not in SOFT_KNOB_VALUES]

LINK_BUTTON = ("button_plus", 24, 16)


def pages():
    osc1_fixed, osc1_alts = osc_alternatives("oscA")
    osc2_fixed, osc2_alts = osc_alternatives("oscB")
    common_cells = region("oscCommon") + region("noise") + region("oscC")
    chorus = {0: ("panel_8_fx1_chorus_off", []),
              1: ("panel_8_fx1_chorus_classic", ["Chorus Mix", "Chorus Rate", "Chorus Depth", "Chorus Delay", "Chorus Feedback", "Chorus Lfo Shape"]),
              2: ("panel_8_fx1_chorus_vintage", ["Chorus/Mix2", "Chorus Rate", "Chorus Depth", "Chorus Feedback", "Chorus/X Over"]),
              3: ("panel_8_fx1_chorus_hyper_chorus", ["Chorus/Mix2", "Chorus Rate", "Chorus Depth", "Chorus/Amount", "Chorus Feedback", "Chorus/X Over"]),
              4: ("panel_8_fx1_chorus_air_chorus", ["Chorus/Mix2", "Chorus Rate", "Chorus Depth", "Chorus/Amount", "Chorus/X Over"]),
              5: ("panel_8_fx1_chorus_vibrato", ["Chorus/Mix2", "Chorus Rate", "Chorus Depth", "Chorus Lfo Shape", "Chorus/X Over"]),
              6: ("panel_8_fx1_chorus_rotary_speaker", ["Chorus/Mix2", "Chorus/Speed", "Chorus/Distance", "Chorus/Mic Angle", "Chorus/LowHigh Bal", "Chorus/X Over"])}
    fb = "Filter Bank/"
    filter_bank = [("panel_8_fx1_filterbank_off", [0], []),
                   ("panel_8_fx1_filterbank_ringmodulator", [1], [fb + "Frequency", fb + "Stereo Phase"]),
                   ("panel_8_fx1_filterbank_frequency_shift", [2], [fb + "Frequency", fb + "Stereo Phase"]),
                   ("panel_8_fx1_filterbank_vowel_filter", [3], [fb + "Vowel Frequency", fb + "Resonance"]),
                   ("panel_8_fx1_0", [4], [fb + "Comb Frequency", fb + "Resonance"]),
                   ("panel_8_fx1_filterbank_pole_xfade", [5], [fb + "Filter Frequency", fb + "Filter Type", fb + "Poles", fb + "Resonance"]),
                   ("panel_8_fx1_filterbank_vari_slopes", [6], [fb + "Filter Frequency", fb + "Shape L", fb + "Shape R", fb + "Slope"]),
                   ("panel_8_fx1_1", [7], [fb + "Frequency", fb + "Stereo Phase"]),
                   ("panel_8_fx1_2", [8], [fb + "Frequency", fb + "Stereo Phase"]),
                   ("panel_8_fx1_3", [9], [fb + "Vowel Frequency", fb + "Resonance"]),
                   ("panel_8_fx1_4", [10], [fb + "Comb Frequency", fb + "Resonance"]),
                   ("panel_8_fx1_5", [11], [fb + "Filter Frequency", fb + "Resonance", fb + "Stereo Phase"])]
    delay_fixed = ["Delay Mode", "Delay Send", "Delay Type"]
    delay_classic = ["Delay Time", "Delay Feedback", "Dly Rate / Rev Decay", "Dly Depth ", "Delay Lfo Shape", "Delay Color", "Delay Clock"]
    tape = ["Delay/Tape Delay Feedback", "Delay/Tape Delay Modulation", "Delay/Tape Delay Center Frequency", "Delay Tape Delay Ratio", "Delay Tape Delay Bandwidth"]
    vocoder_fixed = ["Vocoder Mode", "Input Select"]
    vocoder = [n for n in region("vocoder") if n not in vocoder_fixed]
    arp = region("arp")

    P = [
        ("page_1_easy_edit", "panel_1_easy_edit", "mainbutton_main", [
            Section("Amp", region("amp"), 400),
            Section("Common", region("common"), 488),
            Section("Unison", region("unison") + region("atomizer"), 488),
            Section("Patch", [n for n in SINGLE_REST if "Soft Knob" not in n and not n.startswith("SingleName")], 488),
            Section("Soft Knobs", SOFT_KNOB_VALUES + [n for n in SINGLE_REST if "Soft Knob" in n], 1000),
            Section("Patch Name", [n for n in SINGLE_REST if n.startswith("SingleName")], 1000),
        ]),
        ("page_2_browser", "panel_2_browser", "mainbutton_browser", []),
        ("page_3_osc", "panel_3_osc", "mainbutton_osc", [
            Section("Oscillator 1", osc1_fixed, 488, mode="Osc1 Mode", alternatives=osc1_alts, knob="knob_small"),
            Section("Oscillator 2", osc2_fixed, 488, mode="Osc2 Mode", alternatives=osc2_alts, knob="knob_small"),
            Section("Osc Common / Noise / Osc 3", [], 1000, mode="Osc1 Mode", slot="oscCommon", knob="knob_small", alternatives=[
                Alternative("panel_3_osc_common", [0, 2, 3, 4, 5, 6, 7], common_cells),
                Alternative("panel_3_osc_common_hs", [1], common_cells)]),
        ]),
        ("page_4_filter", "panel_4_filter", "mainbutton_filter", [
            Section("Filter 1", region("filterA"), 600),
            Section("Filters Common", region("filterCommon"), 222, extra=[("LinkEnv",) + LINK_BUTTON]),
            Section("Filter 2", region("filterB"), 800),
            Section("Filter Env", region("envFilter"), 488, background="panel_4_filter_env_filter"),
            Section("Amp Env", region("envAmp"), 488),
            Section("Envelope 3", region("env3"), 488, background="panel_4_filter_env_3"),
            Section("Envelope 4", region("env4"), 488, background="panel_4_filter_env_4"),
        ]),
        ("page_5_lfo", "panel_5_lfo", "mainbutton_lfo", [
            Section("LFO 1", region("lfoA"), 1000, extra=[("Lfo1Link",) + LINK_BUTTON]),
            Section("LFO 2", region("lfoB"), 1000),
            Section("LFO 3", region("lfoC") + region("lfos"), 1000),
        ]),
        ("page_6_matrix", "panel_6_matrix", "mainbutton_matrix",
            [Section(REGIONS[r]["name"], region(r), 488) for r in ("assignA", "assignB", "assignC", "assignD", "assignE", "assignF")]
            + [Section("Slots / Controllers", region("modmatrix") + CONTROLLERS, 1000)]),
        ("page_7_arp", "panel_7_arp", "mainbutton_arp", [Section("Arpeggiator", arp, 1000)]),
        ("page_8_fx1", "panel_8_fx1", "mainbutton_fx1", [
            Section("Chorus", ["Chorus/Type"], 400, mode="Chorus/Type",
                    alternatives=[Alternative(t, [v], ps) for v, (t, ps) in chorus.items()]),
            Section("Filter Bank", [fb + "Type", fb + "Mix"], 300, mode=fb + "Type",
                    alternatives=[Alternative(t, v, ps) for t, v, ps in filter_bank]),
            Section("Character", ["Character Type"], 222, mode="Character Type", alternatives=[
                Alternative("panel_8_fx1_characters_off", [0], []),
                Alternative("panel_8_fx1_characters", list(range(1, 9)), region("bassBoost"))]),
            Section("Phaser", region("phaser"), 488, background="panel_8_fx1_Phaser"),
            Section("Equalizer", region("eq"), 488, background="panel_8_fx1_Equalizer"),
            Section("Distortion", region("distortion"), 700, background="panel_8_fx1_6"),
            Section("Input", ["Input Mode"], 222, mode="Input Mode", alternatives=[
                Alternative("panel_8_fx1_Input_Off", [0], []),
                Alternative("panel_8_fx1_Input", [1, 2, 3], [n for n in region("input") if n != "Input Mode"])]),
        ]),
        ("page_9_fx2", "panel_9_fx2", "mainbutton_fx2", [
            Section("Delay", delay_fixed, 1000, mode="Delay Type", alternatives=[
                Alternative("panel_9_fx2_delay_classic", [0], delay_classic),
                Alternative("panel_9_fx2_delay_tape_clocked", [1], ["Delay Tape Delay Left Clock", "Delay Tape Delay Right Clock"] + tape),
                Alternative("panel_9_fx2_delay_tape", [2, 3], ["Delay/Tape Delay Time"] + tape)]),
            Section("Reverb", region("reverb"), 1000, background="panel_9_fx2_reverb"),
            Section("Vocoder", vocoder_fixed, 1000, mode="Vocoder Mode", extra=[("VocoderLink",) + LINK_BUTTON], alternatives=[
                Alternative("panel_9_fx2_vocoder_off", [0], []),
                Alternative("panel_9_fx2_vocoder", [1, 2, 3, 4, 5, 6], vocoder)]),
            Section("Punch / Effects", region("punch") + ["FX Upper/Select", "FX Lower/Select"], 300),
            Section("Env Follower", ["Input Follower Mode"], 600, mode="Input Follower Mode", alternatives=[
                Alternative("panel_8_fx1_env_follower_off", [0], []),
                Alternative("panel_8_fx1_env_follower", [1, 2, 3, 4, 5], [n for n in region("inputFollower") if n != "Input Follower Mode"])]),
        ]),
        ("page_10_common", "panel_10_common", "mainbutton_common", [
            Section("Multi", MULTI, 1000, knob="knob_small"),
            Section("Global", GLOBAL, 1000, knob="knob_small"),
        ]),
    ]
    return P


ARP_STEP_W = 31

# ---------------------------------------------------------------------------------------------
# The fixed parts: top bar, part strip, arp pattern, browser

def top_bar():
    kids = [
        image("logo", "logo", 12, 8, 160, 56),
        image("logolight", "logo_light", 12, 8, 160, 56),
        combo("RomSelector", 188, 10, 230, 22, tooltip="Firmware"),
        label("DeviceModel", "", 188, 40, 80, 24, height=14, color=DISPLAY_COLOR, align="L", valign="C"),
        image("PatchDisplay", "snow", 430, 8, 256, 40, [
            label("PatchName", "", 0, 0, 256, 40, height=20, color=DISPLAY_COLOR, valign="C")]),
        label("VersionNumber", "", 430, 50, 256, 16, color=CAPTION_COLOR, align="L"),
        button("PresetLoad", "button_load", 696, 8, 56, 24, toggle=False),
        button("PresetSave", "button_save", 756, 8, 56, 24, toggle=False),
        button("Menu", "button_menu", 816, 8, 56, 24, toggle=False),
        button("PlayModeSingle", "button_single", 696, 40, 56, 24, radio=1),
        button("PlayModeMulti", "button_multi", 756, 40, 56, 24, radio=1),
        combo("MidiIn", 880, 8, 90, 22, tooltip="MIDI input"),
        combo("MidiOut", 976, 8, 90, 22, tooltip="MIDI output"),
        label("FocusedParameterName", "", 1072, 6, 200, 16, align="L"),
        label("FocusedParameterValue", "", 1072, 24, 200, 24, height=18, color=DISPLAY_COLOR, align="L", valign="C"),
        label("FocusedParameterTooltip", "", 1072, 50, 120, 18, color="000000FF",
              componentProperties={"displayTime": "1500", "offsetY": "4"}),
    ]
    for i in range(3):
        x = 884 + i * 62
        kids.append(image(f"Lfo{i + 1}LedOn", "led_on", x, 38, 14, 14))
        kids.append(label(None, f"LFO {i + 1}", x - 21, 52, 56, 16))
    for k in kids:
        if k.get("name") == "FocusedParameterTooltip":
            k["label"]["backgroundColor"] = "D2D6DCFF"
    return kids


ROW_Y0, ROW_H = 40, 42


def part_strip():
    bg = []
    for suffix, values in (("16", ["TI", "VI2", "A", "B", "C", "<invalid>"]), ("4", ["Ruro"])):
        bg.append(obj(f"PartsBackground{suffix}", "component", 0, 0, STRIP_W, STRIP_H, {}, [
            image(None, f"background_channels_{suffix}", 0, 0, STRIP_W, STRIP_H, condition=condition_on_parameter("Play Mode", [1, 2])),
            image(None, f"background_channels_disable_{suffix}", 0, 0, STRIP_W, STRIP_H, condition=condition_on_parameter("Play Mode", [0])),
        ], condition=condition_on_key("deviceModel", values)))
    kids = bg + [label(None, t, x, 14, w, 16, align=a) for t, x, w, a in
                 (("PART", 0, 46, "C"), ("PATCH", 46, 120, "L"), ("VOL", 172, 40, "C"), ("PAN", 212, 40, "C"))]
    dim = {"disabledAlpha": "0.35"}
    for i in range(16):
        y = ROW_Y0 + i * ROW_H
        kids += [
            button("SelectPart", f"button_channel_{i + 1}", 6, y + 3, 36, 36, radio=2, componentProperties=dim),
            image("PartActive", "part_activity", 32, y + 5, 8, 8),
            obj("PresetName", "textbutton", 46, y + 6, 120, 30, {"fontFile": FONT, "textHeight": "12", "color": CAPTION_COLOR,
                                                                 "backgroundColor": "00000000", "text": ""}),
            button("PresetPrev", "button_prev", 168, y + 6, 14, 14, toggle=False, componentProperties=dim),
            button("PresetNext", "button_next", 168, y + 22, 14, 14, toggle=False, componentProperties=dim),
            knob("PartVolume", "knob_small", 186, y + 7, componentProperties=dim),
            knob("PartPan", "knob_small", 220, y + 7, componentProperties=dim),
        ]
    return obj("PartStrip", "component", STRIP_X, STRIP_Y, STRIP_W, STRIP_H, {}, kids)


def arp_steps(y0):
    """The user pattern: its graphics, then 32 columns of length, velocity and on/off."""
    kids = [obj("ArpUserGraphics", "component", 8, y0, 32 * ARP_STEP_W, 110, {},
                componentProperties={"colorActive": "ffffffdd", "colorInactive": "aaaaaa77", "gradient": "0.5"})]
    y = y0 + 118
    for i in range(32):
        x = 8 + i * ARP_STEP_W
        n = i + 1
        kids.append(knob(f"Step {n} Length", "knob_small", x + 1, y, parameter=f"Step {n} Length"))
        kids.append(knob(f"Step {n} Velocity", "knob_small", x + 1, y + 48, parameter=f"Step {n} Velocity"))
        kids.append(button(f"Step {n} Bitfield", f"button_arp_{n}", x + 1, y + 96, 28, 20, parameter=f"Step {n} Bitfield", value=1, value_off=0))
    for text, yy in (("LENGTH", y + 30), ("VELOCITY", y + 78), ("STEP ON", y + 118)):
        kids.append(label(None, text, 8, yy, 200, 16, align="L"))
    return kids, y + 138

# ---------------------------------------------------------------------------------------------

def build():
    page_objects, tabs, panel_tables = [], [], []
    subpanels = {}
    for index, (page_name, texture, tab_texture, sections) in enumerate(pages()):
        # the slot size of a mode parameter is shared by every section that switches on it
        slot_sizes = {}
        for sec in sections:
            if sec.alternatives:
                w = max(sec.inner_width(), slot_sizes.get(sec.slot, (0, 0))[0])
                slot_sizes[sec.slot] = slot_size(sec.alternatives, w)
        # oscillator 1 and 2 share the model textures: one size for both
        if page_name == "page_3_osc":
            a, b = slot_sizes["Osc1 Mode"], slot_sizes["Osc2 Mode"]
            slot_sizes["Osc1 Mode"] = slot_sizes["Osc2 Mode"] = (max(a[0], b[0]), max(a[1], b[1]))
        children, boxes, slots = layout_page(page_name, texture, sections, slot_sizes)
        if page_name == "page_2_browser":
            children = [obj("ContainerPatchManager", "component", 8, 8, PAGE_W - 16, PAGE_H - 16, {})]
        if page_name == "page_7_arp":
            arp_kids, y_end = arp_steps(boxes[0][1] + boxes[0][3] + GAP)
            assert y_end <= PAGE_H
            children += arp_kids
        for sec, box in zip(sections, boxes):
            if sec.background:
                x, y, w, h = box
                subpanels[sec.background] = (w, h)
        # section backgrounds: their controls go inside the sub-panel image
        children = attach_backgrounds(children, sections, boxes)
        for sec in sections:
            for alt in sec.alternatives:
                subpanels.setdefault(alt.texture, slot_sizes[sec.slot])
        page_objects.append(image(page_name, texture, PAGE_X, PAGE_Y, PAGE_W, PAGE_H, children))
        tab_name = "Tab" + tab_texture.split("_", 1)[1].capitalize()
        tabs.append((page_name, tab_name, tab_texture))
        panel_tables.append((texture, PAGE_W, PAGE_H, boxes, slots))

    tab_buttons = [button(tab_name, tab_texture, PAGE_X + i * 102, 76, 100, 32, toggle=False)
                   for i, (_, tab_name, tab_texture) in enumerate(tabs)]
    root = {
        "name": "Root",
        "root": dict(bounds(0, 0, WIDTH, HEIGHT), scale="1.0", overlayScale="0.12", overlayColor="ffffffff"),
        "tabgroup": {"name": "pages", "pages": [p for p, _, _ in tabs], "buttons": [b for _, b, _ in tabs]},
        "controllerlinks": controller_links(),
        "templates": templates(),
        "children": [image("Background", "background", 0, 0, WIDTH, HEIGHT,
                           top_bar() + [part_strip()] + tab_buttons + page_objects)],
    }
    return root, panel_tables, subpanels


def attach_backgrounds(children, sections, boxes):
    """Moves the controls of a section with a background image into that image."""
    out = list(children)
    for sec, (x, y, w, h) in zip(sections, boxes):
        if not sec.background:
            continue
        inside = [c for c in out if c is not None and contained(c, x, y, w, h)]
        rest = [c for c in out if c not in inside]
        moved = [shift(c, -x, -y) for c in inside]
        out = rest + [image(None, sec.background, x, y, w, h, moved)]
    return out


def group_of(o):
    for g in ("rotary", "image", "combobox", "button", "textbutton", "label", "component"):
        if g in o:
            return o[g]
    raise KeyError(o)


def contained(o, x, y, w, h):
    b = group_of(o)
    ox, oy, ow, oh = (int(b[k]) for k in ("x", "y", "width", "height"))
    return ox >= x and oy >= y and ox + ow <= x + w and oy + oh <= y + h


def shift(o, dx, dy):
    o = json.loads(json.dumps(o))
    b = group_of(o)
    b["x"], b["y"] = s(int(b["x"]) + dx), s(int(b["y"]) + dy)
    return o


def controller_links():
    pairs = [("Osc1 Lfo1 Amount", "Osc2 Lfo1 Amount", "Lfo1Link"),
             ("Filter1 Env Amt", "Filter2 Env Amt", "LinkEnv"),
             ("Flt1 EnvAmt Velocity", "Flt2 EnvAmt Velocity", "LinkEnv"),
             ("Vocoder/Modulator Q Factor", "Vocoder/Carrier Q Factor", "VocoderLink"),
             ("Carrier Frequency Spread", "Vocoder/Modulator Frequency Spread", "VocoderLink")]
    links = []
    for a, b, c in pairs:
        links += [{"source": a, "dest": b, "condition": c}, {"source": b, "dest": a, "condition": c}]
    return links


def templates():
    base = {"fontFile": FONT, "textHeight": "12", "color": CAPTION_COLOR}
    def t(name, **extra):
        return {"name": name, "component": dict(base, **extra)}
    # The patch manager draws its views at twice their size in a container of the page: its text
    # heights are half of what shows on screen. The tag tree (a fifth of the width, less the
    # indent) holds "Virus Features (109)"; a list row (after its colour dot) and a grid cell (of
    # 32 rows) hold a ten-character name; the status line holds its counts on one line.
    return [
        t("pm_listbox", textHeight="8", backgroundColor="1A1D22FF", selectedItemBackgroundColor="3A5A80FF", outlineColor="3A404AFF"),
        t("pm_scrollbar", backgroundColor="1A1D22FF", color="6A7280FF"),
        t("pm_treeview", textHeight="5", backgroundColor="1A1D22FF", linesColor="3A404AFF", selectedItemBackgroundColor="3A5A80FF"),
        t("pm_search", textHeight="8", backgroundColor="101216FF", outlineColor="3A404AFF", text="Search..."),
        t("pm_status_label", textHeight="7", backgroundColor="101216FF", alignH="L", alignV="C"),
        t("pm_info_name", textHeight="16", color=DISPLAY_COLOR),
        t("pm_info_label", color=TITLE_COLOR),
        t("pm_info_text"),
    ]


def write_layout_header(path, panel_tables, subpanels):
    lines = ["// Written by resources/makeSkin.py from its layout tables: where the built-in skin puts its",
             "// sections, so that the panel images the build draws match the controls. Do not edit.",
             "#pragma once", "", "namespace imageGenerator::skinLayout", "{",
             "\tstruct Box { int x, y, w, h; };", "",
             f"\tconstexpr int Width = {WIDTH}, Height = {HEIGHT};",
             f"\tconstexpr Box Page{{{PAGE_X}, {PAGE_Y}, {PAGE_W}, {PAGE_H}}};",
             f"\tconstexpr Box Strip{{{STRIP_X}, {STRIP_Y}, {STRIP_W}, {STRIP_H}}};",
             f"\tconstexpr int RowY0 = {ROW_Y0}, RowHeight = {ROW_H};",
             f"\tconstexpr int KnobBig = {KNOBS['knob_big']}, KnobMid = {KNOBS['knob_mid']}, KnobSmall = {KNOBS['knob_small']}, KnobFrames = {FRAMES};",
             f"\tconstexpr int ToggleW = {TOGGLE[1]}, ToggleH = {TOGGLE[2]};", ""]
    lines.append("\tstruct Panel { const char* name; int w, h; const Box* boxes; int boxCount; const Box* slots; int slotCount; };")
    for tex, w, h, boxes, slots in panel_tables:
        ident = tex.replace("panel_", "p")
        lines.append(f"\tconstexpr Box {ident}Boxes[] = {{ {', '.join('{%d, %d, %d, %d}' % b for b in boxes) or '{0, 0, 0, 0}'} }};")
        lines.append(f"\tconstexpr Box {ident}Slots[] = {{ {', '.join('{%d, %d, %d, %d}' % b for b in slots) or '{0, 0, 0, 0}'} }};")
    lines.append("\tconstexpr Panel Panels[] = {")
    for tex, w, h, boxes, slots in panel_tables:
        ident = tex.replace("panel_", "p")
        lines.append(f"\t\t{{\"{tex}.png\", {w}, {h}, {ident}Boxes, {len(boxes)}, {ident}Slots, {len(slots)}}},")
    lines.append("\t};")
    lines.append("")
    lines.append("\tstruct SubPanel { const char* name; int w, h; };")
    lines.append("\tconstexpr SubPanel SubPanels[] = {")
    for name in sorted(subpanels):
        w, h = subpanels[name]
        lines.append(f"\t\t{{\"{name}.png\", {w}, {h}}},")
    lines.append("\t};")
    lines.append("}")
    open(path, "w", newline="\n").write("\n".join(lines) + "\n")


def main():
    root, panel_tables, subpanels = build()
    with open(os.path.join(HERE, "VirusTI_Vosmir.json"), "w", newline="\n") as f:
        json.dump(root, f, indent="\t", ensure_ascii=True)
        f.write("\n")
    write_layout_header(os.path.join(HERE, "imageGenerator", "skinLayout.h"), panel_tables, subpanels)


if __name__ == "__main__":
    main()
