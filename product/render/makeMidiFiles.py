#!/usr/bin/env python3
"""Writes the MIDI files of the render job and the benchmark (edit this script, run it, commit both).

notes.mid: 120 bpm, 96 ticks per quarter, four notes on channel 1, one every half second from
0.25 s on. load3000.mid: the synthetic firmware's load knob (page-A parameter 44) at 94, about 3000
DSP instructions per frame, sent at once in single mode.
"""
import os
import struct

PPQ = 96


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def smf(events):
    """events: (tick, bytes) in tick order; a tempo of 120 bpm comes first."""
    track = bytearray()
    track += vlq(0) + bytes([0xFF, 0x51, 0x03]) + (500000).to_bytes(3, "big")
    last = 0
    for tick, data in events:
        track += vlq(tick - last)
        last = tick
        if data[0] == 0xF0:
            track += bytes([0xF0]) + vlq(len(data) - 1) + data[1:]
        else:
            track += data
    track += vlq(0) + bytes([0xFF, 0x2F, 0x00])
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, PPQ) + b"MTrk" + struct.pack(">I", len(track)) + bytes(track)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    notes = []
    for i in range(4):
        on = PPQ // 2 + i * PPQ  # 0.25 s, then every half second
        notes.append((on, bytes([0x90, 60 + i, 100])))
        notes.append((on + PPQ // 4, bytes([0x80, 60 + i, 0])))
    notes.sort(key=lambda e: e[0])
    with open(os.path.join(here, "notes.mid"), "wb") as f:
        f.write(smf(notes))

    load = bytes([0xF0, 0x00, 0x20, 0x33, 0x01, 0x00, 0x70, 0x40, 44, 94, 0xF7])
    with open(os.path.join(here, "load3000.mid"), "wb") as f:
        f.write(smf([(0, load)]))


if __name__ == "__main__":
    main()
