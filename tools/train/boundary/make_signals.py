"""Synthetic sung phrases with known note starts and sibilant spans.

Each signal is a few phrases of a harmonic source shaped by vowel formants, with vibrato,
legato glides between notes, repeated notes on one pitch separated by a level dip or a voiced
consonant, noise consonants (sibilants) before some notes, breaths between phrases and a
little room noise. Everything is drawn from one seeded generator, so a seed gives the same set.

    make_signals.py <out_dir> <seed> <count>

writes <out_dir>/NNNN.f32 (mono float32, 48 kHz) and <out_dir>/NNNN.json with the onsets
(seconds), the sibilant spans (seconds) and what kind of separation each onset follows.
"""

import json
import os
import sys

import numpy as np

RATE = 48000
VOWELS = {   # F1, F2, F3 in Hz
    "a": (800, 1200, 2600), "e": (450, 2000, 2700), "i": (300, 2300, 3000),
    "o": (500, 900, 2500), "u": (330, 800, 2400), "nasal": (280, 1300, 2500),
    "m": (250, 1100, 2300), "n": (280, 1700, 2600), "l": (350, 1100, 2700),
}
VOICED_CONSONANTS = ["nasal", "m", "n", "l"]


def envelope(freqs, formants):
    """Spectral envelope of a vowel at the given frequencies (sum of resonances)."""
    f1, f2, f3 = formants
    out = np.zeros_like(freqs)
    for fc, bw, gain in ((f1, 90.0, 1.0), (f2, 120.0, 0.6), (f3, 180.0, 0.3)):
        out += gain / (1.0 + ((freqs - fc) / bw) ** 2)
    return out * np.exp(-freqs / 5000.0) + 0.01


def bandpass_noise(rng, n, lo, hi):
    x = rng.standard_normal(n)
    spec = np.fft.rfft(x)
    f = np.fft.rfftfreq(n, 1.0 / RATE)
    spec[(f < lo) | (f > hi)] = 0.0
    y = np.fft.irfft(spec, n)
    return y / (np.std(y) + 1e-12)


def fade(n, attack, release):
    e = np.ones(n)
    a, r = min(attack, n // 2), min(release, n // 2)
    if a > 0:
        e[:a] = np.linspace(0.0, 1.0, a)
    if r > 0:
        e[-r:] = np.linspace(1.0, 0.0, r)
    return e


def legato_glide(rng, seg_f0, seg_amp, midi, new_midi, t):
    """A legato move into a new note: the pitch glides from the previous note over 20-150 ms
    (a log-linear ramp, an S-curve, or an S-curve that overshoots and settles), sometimes with
    a slight level sag; the note starts half-way through the glide."""
    glide = int(rng.uniform(0.02, 0.15) * RATE)
    shape = rng.choice(["ramp", "s", "overshoot"])
    prev_c, new_c = 100.0 * midi, 100.0 * new_midi
    ramp = np.linspace(0.0, 1.0, glide)
    if shape != "ramp":
        ramp = 0.5 - 0.5 * np.cos(np.pi * ramp)
    cents = np.full(len(seg_f0), new_c)
    cents[:glide] = prev_c + (new_c - prev_c) * ramp
    if shape == "overshoot":
        settle = min(int(rng.uniform(0.04, 0.1) * RATE), len(seg_f0) - glide)
        over = np.sign(new_c - prev_c) * rng.uniform(10.0, 40.0)
        cents[glide:glide + settle] += over * np.sin(np.linspace(0.0, np.pi, settle)) * np.linspace(1.0, 0.0, settle)
    seg_f0 = 440.0 * 2 ** ((cents - 6900.0) / 1200.0)
    if rng.rand() < 0.5:
        sag = 10 ** (-rng.uniform(0.5, 4.0) / 20.0)
        seg_amp[:glide] *= 1.0 - (1.0 - sag) * np.sin(np.pi * np.linspace(0.0, 1.0, glide))
    return seg_f0, seg_amp, t + glide // 2


def level_dip(rng, amp, t):
    """A dip of 6-25 dB over the 30-120 ms before a repeated note, its lowest point anywhere in
    the middle third; the note starts half-way between the lowest point and the dip's end,
    where the level rises again."""
    dip = min(int(rng.uniform(0.03, 0.12) * RATE), len(amp))
    depth = 10 ** (-rng.uniform(6, 25) / 20.0)
    low = int(dip * rng.uniform(0.35, 0.65))
    x = np.concatenate([np.linspace(0.0, 0.5, low, endpoint=False), np.linspace(0.5, 1.0, dip - low)])
    shape = 1.0 - (1.0 - depth) * np.sin(np.pi * x)
    amp[-dip:] = list(np.array(amp[-dip:]) * shape)
    return t - (dip - low) // 2


def voiced_consonant(rng, f0, amp, vowel_path, t):
    """A voiced consonant (m, n, l or a nasal) of 40-120 ms before a repeated note: the level
    falls 6-20 dB over 10-20 ms, often with the pitch sagging a little, and sometimes ends in a
    short closure; the note starts where the vowel comes back."""
    cons = min(int(rng.uniform(0.04, 0.12) * RATE), len(amp) - 1)
    level = 10 ** (-rng.uniform(6, 20) / 20.0)
    name = VOICED_CONSONANTS[rng.randint(len(VOICED_CONSONANTS))]
    edge = int(rng.uniform(0.01, 0.02) * RATE)
    gain = np.full(cons, level)
    gain[:edge] = np.linspace(1.0, level, edge)
    sag = 2 ** (-rng.uniform(20.0, 80.0) / 1200.0) if rng.rand() < 0.5 else 1.0
    closure = int(rng.uniform(0.015, 0.035) * RATE) if rng.rand() < 0.2 else 0
    if closure:
        gain[-closure:] *= 0.05
    for j in range(cons):
        at = len(amp) - cons + j
        amp[at] *= gain[j]
        f0[at] *= sag
        vowel_path[at] = (name, 1.0)
    return t


def scoop(rng, n):
    """Half the time a re-sung note starts 10-50 cents flat and rises to pitch over 30-80 ms."""
    out = np.ones(n)
    if rng.rand() < 0.5:
        length = min(int(rng.uniform(0.03, 0.08) * RATE), n)
        out[:length] = 2 ** (-rng.uniform(10.0, 50.0) * np.linspace(1.0, 0.0, length) / 1200.0)
    return out


def phrase(rng, start_sample):
    """One phrase: per-sample f0 (Hz, 0 for silence), amplitude, vowel path, and the events."""
    n_notes = rng.randint(3, 8)
    base_midi = rng.uniform(48, 67)   # C3 .. G4
    f0, amp, vowel_path = [], [], []
    onsets, kinds, sibilants, noise_parts = [], [], [], []
    t = start_sample
    midi = base_midi + rng.choice([-2, 0, 2, 3, 5])
    vowel = rng.choice(list(VOWELS)[:5])
    for k in range(n_notes):
        dur = int(rng.uniform(0.25, 0.8) * RATE)
        if k == 0:
            kind = "start"
        else:
            kind = rng.choice(["legato", "legato", "repeat_dip", "repeat_consonant", "sibilant", "jump"])
        new_midi = midi
        if kind in ("legato", "jump", "sibilant"):
            step = rng.choice([-5, -4, -3, -2, -1, 1, 2, 3, 4, 5, 7])
            new_midi = float(np.clip(midi + step, 45, 72))
        new_vowel = rng.choice(list(VOWELS)[:5]) if rng.rand() < 0.6 else vowel
        seg_f0 = np.full(dur, 440.0 * 2 ** ((new_midi - 69) / 12.0))
        seg_amp = np.full(dur, rng.uniform(0.5, 1.0))
        seg_vowel = [(new_vowel, 1.0)] * dur
        onset_at = t
        if kind == "legato" and k > 0:
            seg_f0, seg_amp, onset_at = legato_glide(rng, seg_f0, seg_amp, midi, new_midi, t)
        elif kind == "jump":
            pass
        elif kind == "repeat_dip":
            onset_at = level_dip(rng, amp, t)
            seg_f0 *= scoop(rng, dur)
        elif kind == "repeat_consonant":
            onset_at = voiced_consonant(rng, f0, amp, vowel_path, t)
            seg_f0 *= scoop(rng, dur)
        elif kind == "sibilant":
            sib = int(rng.uniform(0.06, 0.15) * RATE)
            gap = int(rng.uniform(0.0, 0.02) * RATE)
            # silence the voice under the sibilant and just before the note
            for j in range(1, min(sib + gap, len(amp)) + 1):
                f0[-j] = 0.0
                amp[-j] = 0.0
            s0 = t - sib - gap
            lo, hi = (4000, 9500) if rng.rand() < 0.6 else (2500, 7000)
            noise_parts.append((s0, sib, lo, hi, rng.uniform(0.05, 0.25)))
            sibilants.append((s0 / RATE, (s0 + sib) / RATE))
            onset_at = t
        # vibrato and drift
        rate_hz, depth_c = rng.uniform(4.5, 6.5), rng.uniform(0, 60)
        tt = np.arange(dur) / RATE
        onset_vib = np.clip(tt / 0.25, 0.0, 1.0)
        seg_f0 *= 2 ** (depth_c * onset_vib * np.sin(2 * np.pi * rate_hz * tt + rng.uniform(0, 6.3)) / 1200.0)
        seg_amp *= 1.0 + 0.1 * np.sin(2 * np.pi * rng.uniform(0.5, 2.0) * tt)
        f0.extend(seg_f0)
        amp.extend(seg_amp)
        vowel_path.extend(seg_vowel)
        onsets.append(onset_at / RATE)
        kinds.append(kind)
        midi, vowel = new_midi, new_vowel
        t += dur
    a = np.array(amp)
    a *= fade(len(a), int(0.03 * RATE), int(0.08 * RATE))
    return np.array(f0), a, vowel_path, onsets, kinds, sibilants, noise_parts


def render_voice(f0, amp, vowel_path):
    n = len(f0)
    out = np.zeros(n)
    phase = 2 * np.pi * np.cumsum(f0) / RATE
    block = 240
    idx = np.arange(0, n, block)
    formants = np.array([VOWELS[vowel_path[i][0]] for i in idx], dtype=float).T
    # smooth vowel changes over about 40 ms
    kernel = np.ones(8) / 8.0
    formants = np.stack([np.convolve(np.pad(f, 4, mode="edge"), kernel, mode="same")[4:-4] for f in formants])
    for k in range(1, 41):
        fk = k * f0[idx]
        gains = envelope(fk, formants)
        gains[(fk <= 0) | (fk >= 9000)] = 0.0
        out += np.interp(np.arange(n), idx, gains) * np.sin(k * phase)
    return out * amp / 4.0


def make(seed, index):
    rng = np.random.RandomState((seed * 100003 + index) % (2 ** 32))
    lead = int(rng.uniform(0.2, 0.5) * RATE)
    f0_all, amp_all, vowels_all = [np.zeros(lead)], [np.zeros(lead)], [("a", 1.0)] * lead
    onsets, kinds, sibilants, noises, breaths = [], [], [], [], []
    t = lead
    for p in range(rng.randint(2, 4)):
        f0, amp, vp, on, kd, sb, nz = phrase(rng, t)
        f0_all.append(f0)
        amp_all.append(amp)
        vowels_all += vp
        onsets += on
        kinds += kd
        sibilants += sb
        noises += nz
        t += len(f0)
        rest = int(rng.uniform(0.3, 0.8) * RATE)
        if rng.rand() < 0.5:
            breaths.append((t + int(0.05 * RATE), int(rng.uniform(0.2, 0.4) * RATE)))
        f0_all.append(np.zeros(rest))
        amp_all.append(np.zeros(rest))
        vowels_all += [("a", 1.0)] * rest
        t += rest
    f0 = np.concatenate(f0_all)
    amp = np.concatenate(amp_all)
    x = render_voice(f0, amp, vowels_all)
    for s0, length, lo, hi, level in noises:
        x[s0:s0 + length] += level * bandpass_noise(rng, length, lo, hi) * fade(length, int(0.01 * RATE), int(0.015 * RATE))
    for s0, length in breaths:
        length = min(length, len(x) - s0)
        if length > 0:
            x[s0:s0 + length] += 0.02 * bandpass_noise(rng, length, 300, 3500) * fade(length, length // 3, length // 3)
    x += 10 ** (-rng.uniform(55, 70) / 20.0) * rng.standard_normal(len(x))
    gain = 10 ** (rng.uniform(-12, -3) / 20.0) / (np.max(np.abs(x)) + 1e-9)
    x *= gain
    return x.astype(np.float32), {"rate": RATE, "onsets": onsets, "kinds": kinds, "sibilants": sibilants}


def write_signal(generate, folder, seed, i):
    """Writes signal i of `generate` (raw float32 and its labels) into `folder` unless it is there;
    returns the path of the audio."""
    audio = os.path.join(folder, f"{i:04d}.f32")
    if not os.path.exists(audio):
        x, labels = generate(seed, i)
        x.tofile(audio)
        with open(os.path.join(folder, f"{i:04d}.json"), "w") as f:
            json.dump(labels, f)
    return audio


def write_set(generate):
    """Command line of a generator: OUT_DIR SEED COUNT."""
    out_dir, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    os.makedirs(out_dir, exist_ok=True)
    for i in range(count):
        write_signal(generate, out_dir, seed, i)


def main():
    write_set(make)


if __name__ == "__main__":
    main()
