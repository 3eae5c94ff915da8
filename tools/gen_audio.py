#!/usr/bin/env python3
"""Synthesises the shipped sound clips into data/audio and lists them in clips.json.

A developer tool: run it once after changing a sound and commit what it writes. Nothing at
build or test time runs it. Every clip is mono, 22050 Hz, 16-bit PCM; the noise is seeded, so a
rerun writes the same files. The long music entries that came before the generated tracks
(music_*) stay listed by name and length and have no file.

    python3 tools/gen_audio.py [DATA_DIR]
"""
import json
import math
import os
import random
import struct
import sys
import wave

RATE = 22050
TAU = 2 * math.pi


class Buf:
    def __init__(self, seconds):
        self.n = int(round(seconds * RATE))
        self.s = [0.0] * self.n

    def add(self, start, samples, gain=1.0):
        i0 = int(start * RATE)
        for k, v in enumerate(samples):
            i = i0 + k
            if i >= self.n:
                break
            self.s[i] += v * gain


def env(n, attack, release, hold_to=None):
    """Linear attack, exponential-ish release over n samples."""
    a = max(1, int(attack * RATE))
    r = max(1, int(release * RATE))
    out = []
    for i in range(n):
        if i < a:
            g = i / a
        elif i > n - r:
            g = max(0.0, (n - i) / r)
        else:
            g = 1.0
        out.append(g)
    return out


def tone(freq, seconds, shape="sine", attack=0.005, release=0.05, vibrato=0.0, slide=0.0):
    """One note; `slide` is the frequency change per second."""
    n = int(seconds * RATE)
    e = env(n, attack, release)
    out, ph = [], 0.0
    for i in range(n):
        t = i / RATE
        f = max(20.0, freq + slide * t) * (1 + vibrato * math.sin(TAU * 5.5 * t))
        ph += f / RATE
        x = ph % 1.0
        if shape == "sine":
            v = math.sin(TAU * x)
        elif shape == "square":
            v = 0.6 if x < 0.5 else -0.6
        elif shape == "saw":
            v = 2 * x - 1
        else:  # triangle
            v = 4 * abs(x - 0.5) - 1
        out.append(v * e[i])
    return out


def noise(rng, seconds, attack=0.001, release=0.2, lowpass=1.0):
    """White noise through a one-pole low-pass (1 = none, smaller = darker)."""
    n = int(seconds * RATE)
    e = env(n, attack, release)
    out, y = [], 0.0
    for i in range(n):
        y += lowpass * (rng.uniform(-1, 1) - y)
        out.append(y * e[i])
    return out


def decay(samples, rate):
    return [v * math.exp(-rate * i / RATE) for i, v in enumerate(samples)]


def note(name):
    """'A4' -> Hz."""
    names = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    semis = names[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        semis += 1
        rest = rest[1:]
    elif rest.startswith("b"):
        semis -= 1
        rest = rest[1:]
    octave = int(rest)
    return 440.0 * 2 ** ((semis + 12 * (octave - 4)) / 12)


def chord_notes(root, minor):
    r = note(root)
    third = 3 if minor else 4
    return [r, r * 2 ** (third / 12), r * 2 ** (7 / 12)]


# ---------------------------------------------------------------------------------------------
# Music: whole bars, so the end meets the start and the track loops without a click.

def music(rng, bpm, bars, progression, lead, drums=True, pad_gain=0.12, swing=0.0):
    beat = 60.0 / bpm
    bar = 4 * beat
    b = Buf(bars * bar)
    for i in range(bars):
        root, minor = progression[i % len(progression)]
        t0 = i * bar
        notes = chord_notes(root, minor)
        for f in notes:  # a soft pad
            b.add(t0, tone(f, bar, "triangle", 0.3, 0.4, vibrato=0.002), pad_gain)
        bass = notes[0] / 2
        for k in range(4):  # bass on the beats
            b.add(t0 + k * beat, decay(tone(bass, beat * 0.9, "saw", 0.005, 0.08), 3.0), 0.16)
        for k in range(8):  # arpeggio in eighths
            f = notes[k % 3] * (2 if k % 4 == 3 else 1) * 2
            off = swing * beat if k % 2 else 0
            b.add(t0 + k * beat / 2 + off, decay(tone(f, beat / 2, "square", 0.003, 0.05), 6.0),
                  0.05)
        if drums:
            for k in range(4):
                t = t0 + k * beat
                kick = [math.sin(TAU * (55 + 90 * math.exp(-j / 600)) * j / RATE) *
                        math.exp(-j / 3500) for j in range(int(0.25 * RATE))]
                if k % 2 == 0:
                    b.add(t, kick, 0.35)
                else:
                    b.add(t, noise(rng, 0.18, 0.001, 0.16, 0.5), 0.18)  # snare
                for h in range(2):
                    b.add(t + h * beat / 2, noise(rng, 0.05, 0.001, 0.045, 0.9), 0.06)
    # The lead melody, one note per beat from a scale pattern.
    for i in range(bars * 4):
        f = lead[i % len(lead)]
        if f:
            b.add(i * beat, tone(note(f), beat * 0.95, "sine", 0.02, 0.15, vibrato=0.004), 0.13)
    return b


# ---------------------------------------------------------------------------------------------
# Effects.

def blip(freqs, length, shape="sine", gap=None, gain=0.5, rate=8.0):
    b = Buf(length)
    step = gap if gap is not None else length / max(1, len(freqs))
    for i, f in enumerate(freqs):
        b.add(i * step, decay(tone(f, min(step * 1.6, length - i * step), shape, 0.003, 0.04),
                              rate), gain)
    return b


def sweep(f0, f1, length, shape="saw", gain=0.4):
    b = Buf(length)
    b.add(0, tone(f0, length, shape, 0.02, 0.2, slide=(f1 - f0) / length), gain)
    return b


def crash(rng, length, weight):
    b = Buf(length)
    b.add(0, decay(noise(rng, length, 0.001, length * 0.5, 0.35 / weight), 3.5 / length), 0.8)
    thud = [math.sin(TAU * (40 + 60 * math.exp(-j / 900)) * j / RATE) * math.exp(-j / 4000)
            for j in range(int(min(length, 0.5) * RATE))]
    b.add(0, thud, 0.7)
    for k in range(int(6 * weight)):  # rattling bits of glass and trim
        t = rng.uniform(0.05, length * 0.7)
        b.add(t, decay(noise(rng, 0.08, 0.001, 0.06, 0.95), 30), 0.25)
    return b


def horn(freq, length):
    b = Buf(length)
    for f in (freq, freq * 1.26):
        b.add(0, tone(f, length, "square", 0.02, 0.08), 0.25)
    return b


def engine(freq, length, rough):
    b = Buf(length)
    n = int(length * RATE)
    # A whole number of firing cycles, so the loop is seamless.
    cycles = max(1, round(freq * length))
    f = cycles / length
    b.add(0, [0.4 * math.sin(TAU * f * i / RATE) + rough * math.sin(TAU * 2 * f * i / RATE) ** 3
              + 0.15 * math.sin(TAU * 0.5 * f * i / RATE) for i in range(n)], 0.6)
    return b


def write_wav(path, buf):
    peak = max(1e-9, max(abs(v) for v in buf.s))
    scale = min(1.0, 0.89 / peak)
    frames = b"".join(struct.pack("<h", int(max(-1, min(1, v * scale)) * 32767)) for v in buf.s)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
    return buf.n / RATE


def main():
    data = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "data")
    audio = os.path.join(data, "audio")
    rng = random.Random(7)
    up = [note(n) for n in ("C5", "E5", "G5", "C6")]
    down = [note(n) for n in ("G4", "Eb4", "C4")]
    clips = {}
    # The clips that were listed before, in their order and at their lengths.
    clips["click"] = blip([1800], 0.12, "sine", gain=0.5, rate=40)
    clips["click_back"] = blip([1200, 800], 0.15, "sine", gain=0.5, rate=30)
    clips["purchase"] = blip(up, 0.9, "triangle", gap=0.12)
    clips["not_enough_money"] = blip([note("E3"), note("C3")], 0.6, "square", gap=0.22, rate=4)
    clips["upgrade_engine"] = sweep(90, 420, 1.4)
    clips["upgrade_handling"] = blip([note(n) for n in ("D5", "A5", "D6")], 1.2, "triangle",
                                     gap=0.1, rate=3)
    clips["upgrade_brake"] = sweep(600, 150, 1.1, "square", 0.3)
    clips["wheel_change"] = blip([300, 300, 450, 600], 1.5, "square", gap=0.25, gain=0.3)
    clips["body_part"] = blip([note(n) for n in ("C4", "G4", "C5", "E5", "G5")], 2.5, "triangle",
                              gap=0.3, rate=2)
    clips["neon"] = sweep(200, 2400, 0.8, "sine", 0.5)
    spray = Buf(2.2)
    spray.add(0, noise(rng, 2.2, 0.05, 0.3, 0.9), 0.5)
    clips["spray_paint"] = spray
    clips["mission_start"] = blip([note("G4"), note("C5")], 1.0, "triangle", gap=0.25, rate=2)
    clips["checkpoint"] = blip([note("A5"), note("E6")], 0.7, "sine", gap=0.1, rate=4)
    clips["mission_success"] = blip([note(n) for n in ("C5", "E5", "G5", "C6", "G5", "C6")], 2.8,
                                    "triangle", gap=0.22, rate=1.5)
    clips["mission_failure"] = blip([note(n) for n in ("G4", "F#4", "F4", "E4")], 2.4, "saw",
                                    gap=0.45, gain=0.35, rate=1.2)
    clips["countdown_beep"] = blip([880], 0.3, "sine", rate=6)
    slide = Buf(0.35)
    slide.add(0, noise(rng, 0.35, 0.08, 0.2, 0.3), 0.6)
    clips["label_slide"] = slide
    for i, (f, length) in enumerate(((392, 1.0), (330, 1.2), (262, 1.4), (220, 1.6)), 1):
        clips["horn_%d" % i] = horn(f, length)
    for i, (length, weight) in enumerate(((0.8, 1.0), (1.0, 1.4), (1.3, 2.0)), 1):
        clips["crash_%d" % i] = crash(rng, length, weight)
    clips["engine_idle"] = engine(28, 2.0, 0.25)
    clips["engine_high"] = engine(95, 2.0, 0.35)
    skid = Buf(1.5)
    skid.add(0, [v * (0.6 + 0.4 * math.sin(TAU * 13 * i / RATE)) for i, v in
                 enumerate(noise(rng, 1.5, 0.05, 0.2, 0.6))], 0.6)
    clips["tyre_skid"] = skid
    legacy_music = [("music_menu", 142.0), ("music_gameplay_1", 188.0),
                    ("music_gameplay_2", 201.0), ("music_gameplay_3", 176.0)]

    # Interface sounds by the index a button plays ("ui" + index + what it is for).
    ui = {
        "ui2_upgrade_handling": clips["upgrade_handling"],
        "ui4_mission_select": blip([note("E5"), note("B5")], 0.8, "triangle", gap=0.12, rate=4),
        "ui5_wheel_change": clips["wheel_change"],  # played for its first 1.1 s
        "ui6_upgrade_engine": clips["upgrade_engine"],
        "ui7_upgrade_brake": clips["upgrade_brake"],
        "ui9_body_part": clips["body_part"],  # played for its first 2 s
        "ui18_neon": clips["neon"],
        "ui19_purchase": clips["purchase"],
        "ui20_checkpoint": clips["checkpoint"],
        "ui21_mission_success": clips["mission_success"],
        "ui22_mission_failure": clips["mission_failure"],
        "ui23_paint": clips["spray_paint"],  # played from 1 s
        "ui24_not_enough_money": clips["not_enough_money"],
    }
    # Music: 20 s loops.
    tracks = {
        "menu_theme": music(rng, 96, 8, [("A3", True), ("F3", False), ("C3", False),
                                          ("G3", False)],
                            ["A4", None, "C5", "E5", "D5", None, "C5", None, "C5", None, "A4",
                             "G4", "B4", None, None, None], drums=False, pad_gain=0.16),
        "gameplay_track_1": music(rng, 120, 10, [("E3", True), ("C3", False), ("G3", False),
                                                 ("D3", False), ("E3", True)],
                                  ["E5", "G5", "B5", "G5", "E5", "D5", None, "B4"], swing=0.08),
        "gameplay_track_2": music(rng, 144, 12, [("D3", True), ("Bb2", False), ("F3", False),
                                                 ("C3", False)],
                                  ["D5", None, "F5", "A5", "G5", "F5", "E5", None, "C5", "D5",
                                   None, None]),
    }

    entries = []
    for name, buf in list(clips.items()) + list(ui.items()) + list(tracks.items()):
        length = write_wav(os.path.join(audio, name + ".wav"), buf)
        entries.append((name, length))
    order = list(clips) + [n for n, _ in legacy_music] + list(ui) + list(tracks)
    lengths = dict(entries + legacy_music)
    with open(os.path.join(audio, "clips.json"), "w", encoding="utf-8") as f:
        f.write('{\n    "clips": [\n')
        f.write(",\n".join('        {"name": "%s", "length": %s}' % (n, fmt(lengths[n]))
                           for n in order))
        f.write("\n    ]\n}\n")


def fmt(v):
    s = ("%.4f" % v).rstrip("0")
    return s + "0" if s.endswith(".") else s


if __name__ == "__main__":
    main()
