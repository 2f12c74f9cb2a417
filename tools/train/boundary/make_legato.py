"""Sung legato lines with known note starts: every note inside a phrase is joined to the next
by a glide, as a singer slurs a line.

Each signal is two or three phrases in one register (low, middle or high voice) of four to ten
notes of 0.3-0.9 s (or, one phrase in four, a melisma of six to sixteen notes of 0.1-0.25 s);
the steps are mostly a semitone or a tone, some larger. The glides last 30-220 ms (15-50 ms in
a melisma; a linear ramp in semitones, an S-curve, or an S-curve that overshoots and settles);
the note starts half-way through its glide. Vibrato of 0-60 cents runs on through the joins or starts
again with each note; the level sometimes sags a little at a join. The voice is either the
formant voice of make_signals.py or a plain harmonic one (6-20 harmonics, 2-5 dB down each),
with room noise and a random gain. Everything is drawn from one seeded generator.

    make_legato.py <out_dir> <seed> <count>

writes <out_dir>/NNNN.f32 (mono float32, 48 kHz) and <out_dir>/NNNN.json with the onsets
(seconds), no sibilant spans and the kind of each onset ("start" or "legato").
Developer-only: needs python3-numpy.
"""

import numpy as np

import make_signals
from make_signals import RATE, VOWELS

REGISTERS = [(43.0, 53.0), (53.0, 65.0), (64.0, 77.0)]   # MIDI ranges of a low, middle and high voice
STEPS = [-1, 1, -2, 2, -3, 3, -4, 4, -5, 5, -7, 7]
STEP_WEIGHTS = np.array([18, 18, 15, 15, 5, 5, 4, 4, 3, 3, 5, 5], dtype=float)


def glide_curve(rng, n):
    """0 to 1 over n samples: a linear ramp, an S-curve, or an S-curve followed by an overshoot."""
    x = np.linspace(0.0, 1.0, n)
    shape = rng.choice(["ramp", "s", "s", "overshoot"])
    return (x if shape == "ramp" else 0.5 - 0.5 * np.cos(np.pi * x)), shape == "overshoot"


def phrase(rng, start_sample, register):
    """One legato phrase: per-sample MIDI pitch, amplitude, and its onsets and their kinds."""
    lo, hi = register
    fast = rng.rand() < 0.25   # a melisma: short notes joined by short glides
    n_notes = rng.randint(6, 17) if fast else rng.randint(4, 11)
    midi = rng.uniform(lo + 2.0, hi - 2.0)
    shortest, longest = (0.1, 0.25) if fast else (0.3, 0.9)
    durations = [int(rng.uniform(shortest, longest) * RATE) for _ in range(n_notes)]
    targets = [midi]
    for _ in range(n_notes - 1):
        step = rng.choice(STEPS, p=STEP_WEIGHTS / STEP_WEIGHTS.sum())
        nxt = targets[-1] + step
        if nxt < lo or nxt > hi:
            nxt = targets[-1] - step
        targets.append(nxt)
    total = sum(durations)
    pitch = np.empty(total)
    level = np.full(total, rng.uniform(0.5, 1.0))
    onsets, kinds = [], []
    at = 0
    for k, dur in enumerate(durations):
        pitch[at:at + dur] = targets[k]
        onsets.append((start_sample + at) / RATE)
        kinds.append("start" if k == 0 else "legato")
        at += dur
    # The glide into note k is centred on its start, so the onset is the middle of the glide.
    at = durations[0]
    for k in range(1, n_notes):
        glide = int((rng.uniform(0.015, 0.05) if fast else rng.uniform(0.03, 0.22)) * RATE)
        glide = min(glide, durations[k - 1], durations[k])
        a = at - glide // 2
        curve, overshoot = glide_curve(rng, glide)
        pitch[a:a + glide] = targets[k - 1] + (targets[k] - targets[k - 1]) * curve
        if overshoot:
            settle = min(int(rng.uniform(0.04, 0.1) * RATE), total - (a + glide))
            over = np.sign(targets[k] - targets[k - 1]) * rng.uniform(0.1, 0.4)
            pitch[a + glide:a + glide + settle] += over * np.sin(np.linspace(0.0, np.pi, settle)) * \
                np.linspace(1.0, 0.0, settle)
        if rng.rand() < 0.4:
            sag = 10 ** (-rng.uniform(0.5, 4.0) / 20.0)
            level[a:a + glide] *= 1.0 - (1.0 - sag) * np.sin(np.pi * np.linspace(0.0, 1.0, glide))
        at += durations[k]
    # Vibrato: one oscillation through the whole phrase, or one per note easing in after its start.
    rate_hz, depth = rng.uniform(4.5, 6.5), rng.uniform(0.0, 0.6)
    t = np.arange(total) / RATE
    if rng.rand() < 0.5:
        pitch += depth * np.sin(2 * np.pi * rate_hz * t + rng.uniform(0, 6.3))
    else:
        at = 0
        for dur in durations:
            tt = np.arange(dur) / RATE
            pitch[at:at + dur] += depth * np.clip(tt / 0.25, 0.0, 1.0) * np.sin(2 * np.pi * rate_hz * tt + rng.uniform(0, 6.3))
            at += dur
    level *= 1.0 + 0.08 * np.sin(2 * np.pi * rng.uniform(0.5, 2.0) * t)
    level *= make_signals.fade(total, int(rng.uniform(0.01, 0.04) * RATE), int(rng.uniform(0.03, 0.1) * RATE))
    return pitch, level, onsets, kinds


def plain_voice(rng, f0, amp):
    """A harmonic voice without formants: each harmonic 2-5 dB below the one beneath it."""
    count = rng.randint(6, 21)
    tilt = 10 ** (-rng.uniform(2.0, 5.0) / 20.0)
    phase = 2 * np.pi * np.cumsum(f0) / RATE
    out = np.zeros(len(f0))
    for k in range(1, count + 1):
        gain = np.where(k * f0 < 0.45 * RATE, tilt ** (k - 1), 0.0)
        out += gain * np.sin(k * phase)
    return 0.25 * out * amp


def make(seed, index):
    rng = np.random.RandomState((seed * 100019 + index) % (2 ** 32))
    register = REGISTERS[rng.randint(len(REGISTERS))]
    lead = int(rng.uniform(0.2, 0.5) * RATE)
    pitch_all, amp_all = [np.full(lead, 60.0)], [np.zeros(lead)]
    onsets, kinds = [], []
    t = lead
    for _ in range(rng.randint(2, 4)):
        pitch, amp, on, kd = phrase(rng, t, register)
        pitch_all.append(pitch)
        amp_all.append(amp)
        onsets += on
        kinds += kd
        t += len(pitch)
        rest = int(rng.uniform(0.25, 0.7) * RATE)
        pitch_all.append(np.full(rest, pitch[-1]))
        amp_all.append(np.zeros(rest))
        t += rest
    pitch = np.concatenate(pitch_all)
    amp = np.concatenate(amp_all)
    f0 = np.where(amp > 0.0, 440.0 * 2 ** ((pitch - 69.0) / 12.0), 0.0)
    if rng.rand() < 0.5:
        vowel = list(VOWELS)[rng.randint(5)]
        x = make_signals.render_voice(f0, amp, [(vowel, 1.0)] * len(f0))
    else:
        x = plain_voice(rng, f0, amp)
    x += 10 ** (-rng.uniform(50, 70) / 20.0) * rng.standard_normal(len(x))
    x *= 10 ** (rng.uniform(-12, -3) / 20.0) / (np.max(np.abs(x)) + 1e-9)
    return x.astype(np.float32), {"rate": RATE, "onsets": onsets, "kinds": kinds, "sibilants": []}


def main():
    make_signals.write_set(make)


if __name__ == "__main__":
    main()
