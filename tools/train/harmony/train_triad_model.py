#!/usr/bin/python3
"""Trains the built-in logistic triad model of key and chord detection.

Renders labelled chord sequences (major and minor triads in all inversions and registers, with
and without sevenths) through fluidsynth with a General MIDI soundfont and as generated harmonic
tones, computes the 60 model features of every frame with our own C++ code (the
zandrel_vocrest_harmony_features tool of the build), fits the two-class model on the 186
expanded features per candidate root (a softmax over the 12 roots x 2 classes with the weights
shared across roots, by L-BFGS), and writes the coefficients as generated source.

Held-out renders use another seed and instruments that training never sees; the script writes
their list for `zandrel_vocrest_harmony_features evaluate`. `--render-progression STEM` renders
one such progression alone (STEM.wav, its first channel as raw 32-bit floats in STEM.f32, and
STEM.labels) for the chord-accuracy test of `chords.analyze`; it needs neither the build nor scipy.

Developer-only: needs fluidsynth, fluid-soundfont-gm, python3-numpy and python3-scipy (from
python3-sklearn's dependencies). CI runs only `--render-progression`, from the chords command tests.

    tools/train/harmony/train_triad_model.py --build build-harmony [--seed 2026] [--files 48]
    tools/train/harmony/train_triad_model.py --render-progression /tmp/take [--heldout-seed 7] [--chords 8]
"""

import argparse
import os
import struct
import subprocess
import sys
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
COEFFICIENTS = os.path.join(REPO, "zandrel-vocrest-analysis", "harmony", "src", "chord_logistic_coefficients.cpp")
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 44100

# General MIDI programs (0-based). Held-out renders use only the second list.
TRAIN_PROGRAMS = [0, 4, 19, 24, 48, 52, 61, 88, 6, 26]
HELDOUT_PROGRAMS = [1, 16, 25, 49, 89, 11]

# Coefficients known beforehand: the biases and the products of the root with the other eleven
# classes (F[120..130]) of both classes, and the first four coefficients of each row.
KNOWN_BIAS = [8.132707, -8.132498]
KNOWN = {
    0: {120 + i: v for i, v in enumerate([6.927621, -1.6337649, -3.3955312, 17.39862, -17.37207, 22.423656,
                                           16.529991, -6.014021, -16.085285, 18.196383, 14.895236])},
    1: {120 + i: v for i, v in enumerate([-9.382703, 3.721765, 4.4044223, 27.825571, -16.930992, 21.839478,
                                           9.048164, -15.797021, -13.597879, 30.817472, 18.29185])},
}
KNOWN[0].update({0: -2.0401375, 1: 1.0820571, 2: 1.6769439, 3: 1.207697})
KNOWN[1].update({0: -2.001948, 1: 0.4912716, 2: 0.7139735, 3: -1.201337})

MAJOR_FUNCTIONS = [(0, False), (5, False), (7, False), (9, True), (2, True), (4, True)]
MINOR_FUNCTIONS = [(0, True), (8, False), (3, False), (10, False), (7, False), (5, True), (7, True)]


# ---- chord sequences -------------------------------------------------------------------------

def chord_sequence(rng, count, keyed):
    """A list of (root, minor, seconds, pitches); `keyed` draws the chords from one key."""
    key = (int(rng.integers(12)), bool(rng.integers(2)))
    out = []
    for _ in range(count):
        if keyed:
            functions = MINOR_FUNCTIONS if key[1] else MAJOR_FUNCTIONS
            interval, minor = functions[int(rng.integers(len(functions)))]
            root = (key[0] + interval) % 12
        else:
            root, minor = int(rng.integers(12)), bool(rng.integers(2))
        tones = [0, 3 if minor else 4, 7]
        if rng.random() < 0.3:
            tones.append(10 if minor or rng.random() < 0.6 else 11)
        inversion = int(rng.integers(3))
        base = int(rng.integers(43, 62))
        lowest = base + ((root - base) % 12)
        pitches = sorted(lowest + t + (12 if i < inversion else 0) for i, t in enumerate(tones))
        if rng.random() < 0.5:
            pitches.insert(0, lowest - 12 if lowest - 12 >= 28 else lowest)
        if rng.random() < 0.4:
            pitches.append(pitches[-1 - int(rng.integers(min(3, len(pitches))))] + 12)
        seconds = float(rng.uniform(1.0, 2.6))
        out.append((root, minor, seconds, sorted(set(pitches))))
    return out, key


# Weights of the functions in the key test set's progressions, which open on the tonic and close
# with a cadence, as progressions do.
MAJOR_WEIGHTS = [3.0, 2.0, 2.5, 1.0, 1.0, 0.3]
MINOR_WEIGHTS = [3.0, 1.0, 0.8, 0.7, 2.0, 2.0, 0.5]


def voiced(rng, root, minor):
    tones = [0, 3 if minor else 4, 7]
    inversion = int(rng.integers(3))
    base = int(rng.integers(43, 62))
    lowest = base + ((root - base) % 12)
    pitches = [lowest + t + (12 if i < inversion else 0) for i, t in enumerate(tones)]
    if rng.random() < 0.5:
        pitches.insert(0, lowest - 12 if lowest - 12 >= 28 else lowest)
    return sorted(set(pitches))


def key_progression(rng, tonic, minor, count):
    """A progression in one key: tonic first, weighted functions, a cadence (V I) at the end."""
    functions = MINOR_FUNCTIONS if minor else MAJOR_FUNCTIONS
    weights = np.array(MINOR_WEIGHTS if minor else MAJOR_WEIGHTS)
    picks = [0] + [int(rng.choice(len(functions), p=weights / weights.sum())) for _ in range(count - 3)]
    picks += [4 if minor else 2, 0]
    out = []
    for f in picks:
        interval, chord_minor = functions[f]
        root = (tonic + interval) % 12
        out.append((root, chord_minor, float(rng.uniform(1.0, 2.6)), voiced(rng, root, chord_minor)))
    return out


def render_key_set(folder, seed, programs, tool):
    """One progression in each of the 24 keys, alternately soundfont and generated tones."""
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(seed)
    stems = []
    for key in range(24):
        tonic, minor = key // 2, key % 2 == 1
        chords = key_progression(rng, tonic, minor, 16)
        stem = os.path.join(folder, "key%02d" % key)
        if key % 3 != 2:
            write_midi(stem + ".mid", chords, programs[key % len(programs)], rng)
            subprocess.run(["fluidsynth", "-ni", "-g", "0.6", "-r", str(RATE), "-F", stem + ".wav", SOUNDFONT,
                            stem + ".mid"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            write_wav(stem + ".wav", synth_tones(chords, rng))
        write_labels(stem + ".labels", chords, (tonic, minor), True)
        stems.append(stem)
    with open(os.path.join(folder, "list.txt"), "w") as f:
        for stem in stems:
            f.write("%s.wav %s.labels\n" % (stem, stem))


def write_midi(path, chords, program, rng):
    """A format-0 standard MIDI file at 480 ticks a beat and 120 BPM (a tick is 1/960 s)."""
    def var(n):
        b = [n & 0x7F]
        n >>= 7
        while n:
            b.insert(0, (n & 0x7F) | 0x80)
            n >>= 7
        return bytes(b)

    events = bytearray()
    events += var(0) + bytes([0xFF, 0x51, 3]) + (500000).to_bytes(3, "big")
    events += var(0) + bytes([0xC0, program])
    for root, minor, seconds, pitches in chords:
        velocity = int(rng.integers(60, 111))
        for p in pitches:
            events += var(0) + bytes([0x90, p, velocity])
        ticks = int(round(seconds * 960))
        for i, p in enumerate(pitches):
            events += var(ticks if i == 0 else 0) + bytes([0x80, p, 0])
    events += var(960) + bytes([0xFF, 0x2F, 0])
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480))
        f.write(b"MTrk" + struct.pack(">I", len(events)) + bytes(events))


def write_wav(path, samples):
    data = np.clip(samples, -1.0, 1.0)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((data * 32767.0).astype("<i2").tobytes())


def synth_tones(chords, rng):
    """The chords as generated harmonic tones with a random spectrum and envelope per chord."""
    total = int(sum(c[2] for c in chords) * RATE) + RATE
    out = np.zeros(total)
    at = 0
    for root, minor, seconds, pitches in chords:
        n = int(seconds * RATE)
        t = np.arange(n) / RATE
        harmonics = int(rng.integers(3, 11))
        tilt = float(rng.uniform(0.6, 1.6))
        decay = float(rng.uniform(0.0, 2.0))
        env = np.minimum(1.0, t * 40.0) * np.exp(-decay * t) * np.minimum(1.0, (seconds - t) * 30.0)
        for p in pitches:
            f0 = 440.0 * 2.0 ** ((p - 69) / 12.0) * (1.0 + rng.normal(0.0, 0.001))
            level = float(rng.uniform(0.5, 1.0))
            for h in range(1, harmonics + 1):
                if f0 * h > RATE / 2 - 500:
                    break
                out[at:at + n] += level / h ** tilt * env * np.sin(2 * np.pi * f0 * h * t + rng.uniform(0, 6.3))
        at += n
    out /= max(1e-9, np.max(np.abs(out))) / 0.7
    return out


def write_labels(path, chords, key, keyed):
    with open(path, "w") as f:
        at = 0.0
        for root, minor, seconds, _ in chords:
            f.write("chord %.6f %.6f %d %d\n" % (at, at + seconds, root, int(minor)))
            at += seconds
        if keyed:
            f.write("key %d %d\n" % (key[0], int(key[1])))


def render_set(folder, seed, files, programs, tool):
    """Renders `files` sequences (alternately soundfont and generated tones) and exports features."""
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(seed)
    items = []
    for i in range(files):
        keyed = i % 2 == 0
        chords, key = chord_sequence(rng, 22, keyed)
        stem = os.path.join(folder, "take%03d" % i)
        if i % 3 != 2:
            program = programs[i % len(programs)]
            write_midi(stem + ".mid", chords, program, rng)
            subprocess.run(["fluidsynth", "-ni", "-g", "0.6", "-r", str(RATE), "-F", stem + ".wav", SOUNDFONT,
                            stem + ".mid"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        else:
            write_wav(stem + ".wav", synth_tones(chords, rng))
        write_labels(stem + ".labels", chords, key, keyed)
        subprocess.run([tool, "features", stem + ".wav", stem + ".features"], check=True)
        items.append(stem)
    with open(os.path.join(folder, "list.txt"), "w") as f:
        for stem in items:
            f.write("%s.wav %s.labels\n" % (stem, stem))
    return items


def render_progression(stem, seed, count, program):
    """One progression of `count` chords from one key, rendered through fluidsynth with `program`:
    STEM.mid, STEM.wav, the first channel as little-endian 32-bit floats in STEM.f32, STEM.labels."""
    folder = os.path.dirname(stem)
    if folder:
        os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(seed)
    chords, key = chord_sequence(rng, count, True)
    write_midi(stem + ".mid", chords, program, rng)
    subprocess.run(["fluidsynth", "-ni", "-g", "0.6", "-r", str(RATE), "-F", stem + ".wav", SOUNDFONT, stem + ".mid"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(stem + ".wav", "rb") as w:
        if w.getsampwidth() != 2:
            sys.exit("%s.wav: expected 16-bit samples" % stem)
        channels = w.getnchannels()
        frames = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, channels)
    (frames[:, 0].astype(np.float32) / 32768.0).astype("<f4").tofile(stem + ".f32")
    write_labels(stem + ".labels", chords, key, True)


# ---- features and labels ---------------------------------------------------------------------

def load_frames(stem, margin):
    """Features and triad labels of the frames at least `margin` seconds from a chord change."""
    with open(stem + ".features") as f:
        header = f.readline().split()
        rate = float(header[2])
        rows = np.loadtxt(f, ndmin=2)
    spans = []
    with open(stem + ".labels") as f:
        for line in f:
            p = line.split()
            if p[0] == "chord":
                spans.append((float(p[1]), float(p[2]), int(p[3]), int(p[4])))
    xs, ys = [], []
    for row in rows:
        t = row[0] / rate
        for start, end, root, minor in spans:
            if start + margin <= t < end - margin:
                xs.append(row[1:61])
                ys.append(root * 2 + minor)
                break
    return xs, ys


def dataset(stems, margin):
    xs, ys = [], []
    for stem in stems:
        x, y = load_frames(stem, margin)
        xs += x
        ys += y
    return np.array(xs), np.array(ys, dtype=np.int64)


def expand(x):
    """[N, 60] features -> [N, 12, 186] expanded features per candidate root."""
    n = x.shape[0]
    out = np.empty((n, 12, 186), dtype=np.float64)
    blocks = x.reshape(n, 5, 12)
    pairs = [(i, j) for i in range(12) for j in range(i + 1, 12)]
    ii = np.array([p[0] for p in pairs])
    jj = np.array([p[1] for p in pairs])
    for r in range(12):
        rotated = np.roll(blocks, -r, axis=2).reshape(n, 60)
        out[:, r, :60] = rotated
        out[:, r, 60:120] = np.sqrt(np.maximum(rotated, 0.0))
        out[:, r, 120:] = rotated[:, ii] * rotated[:, jj]
    return out


def scores(f, w, b):
    s = np.einsum("nrk,ck->nrc", f, w) + b
    return s.reshape(f.shape[0], 24)


def fit(f, y, l2, fixed):
    """Weights [2, 186] and bias [2] minimising the mean negative log-likelihood plus l2 |w|^2.
    `fixed` maps (class, index) to a value held fixed, and 'bias' to fixed biases."""
    n = f.shape[0]
    onehot = np.zeros((n, 24))
    onehot[np.arange(n), y] = 1.0
    free_w = np.ones((2, 186), dtype=bool)
    w0 = np.zeros((2, 186))
    for (c, k), v in fixed.get("weights", {}).items():
        free_w[c, k] = False
        w0[c, k] = v
    fixed_bias = fixed.get("bias")
    b0 = np.array(fixed_bias) if fixed_bias is not None else np.zeros(2)

    def unpack(theta):
        w = w0.copy()
        w[free_w] = theta[: free_w.sum()]
        b = b0.copy() if fixed_bias is not None else theta[free_w.sum():]
        return w, b

    def objective(theta):
        w, b = unpack(theta)
        s = scores(f, w, b)
        m = s.max(axis=1, keepdims=True)
        lse = m[:, 0] + np.log(np.exp(s - m).sum(axis=1))
        loss = np.mean(lse - s[np.arange(n), y]) + l2 * np.sum(w[free_w] ** 2)
        p = np.exp(s - lse[:, None]) - onehot        # [N, 24]
        p = p.reshape(n, 12, 2)
        gw = np.einsum("nrc,nrk->ck", p, f) / n + 2.0 * l2 * w
        gb = p.sum(axis=(0, 1)) / n
        grad = gw[free_w]
        if fixed_bias is None:
            grad = np.concatenate([grad, gb])
        return loss, grad

    theta0 = np.concatenate([w0[free_w], [] if fixed_bias is not None else b0])
    from scipy.optimize import minimize

    result = minimize(objective, theta0, jac=True, method="L-BFGS-B", options={"maxiter": 600})
    return unpack(result.x)


def accuracy(f, y, w, b):
    return float(np.mean(np.argmax(scores(f, w, b), axis=1) == y))


def write_coefficients(w, b, seed, note):
    def number(v):
        text = "%.9g" % float(np.float32(v))
        if "." not in text and "e" not in text and "n" not in text:
            text += ".0"
        return text + "f"

    def row(values):
        return "\n".join("    " + ", ".join(number(v) for v in values[i:i + 6]) + "," for i in range(0, 186, 6))

    with open(COEFFICIENTS, "w") as f:
        f.write("// Generated by tools/train/harmony/train_triad_model.py (seed %d); do not edit.\n" % seed)
        f.write("// %s\n" % note)
        f.write('#include "chord_logistic_coefficients.h"\n\n')
        f.write("namespace zandrel_vocrest_analysis::chord_logistic::builtin {\n\n")
        f.write("const float bias[classes] = {%s, %s};\n\n" % (number(b[0]), number(b[1])))
        f.write("const float weights[classes][186] = {\n")
        for c in range(2):
            f.write("    {\n%s\n    },\n" % row(w[c]))
        f.write("};\n\n}  // namespace zandrel_vocrest_analysis::chord_logistic::builtin\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(REPO, "build"), help="build folder with the feature tool")
    parser.add_argument("--work", default="/tmp/zandrel-vocrest-harmony-training")
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("--heldout-seed", type=int, default=7)
    parser.add_argument("--files", type=int, default=48)
    parser.add_argument("--heldout-files", type=int, default=18)
    parser.add_argument("--l2", type=float, default=1e-4)
    parser.add_argument("--margin", type=float, default=0.25, help="seconds left out at each chord change")
    parser.add_argument("--keys-only", action="store_true",
                        help="only render the held-out key test set (one progression per key)")
    parser.add_argument("--render-progression", metavar="STEM",
                        help="only render one held-out progression (--heldout-seed, --chords, --program) to STEM.*")
    parser.add_argument("--chords", type=int, default=8, help="chords of --render-progression")
    parser.add_argument("--program", type=int, default=HELDOUT_PROGRAMS[0],
                        help="General MIDI program (0-based) of --render-progression")
    args = parser.parse_args()
    if args.render_progression:
        render_progression(args.render_progression, args.heldout_seed, args.chords, args.program)
        return

    tool = os.path.join(args.build, "tools", "train", "harmony", "zandrel_vocrest_harmony_features")
    if not os.path.exists(tool):
        sys.exit("build the feature tool first: cmake --build %s --target zandrel_vocrest_harmony_features" % args.build)
    keys_folder = os.path.join(args.work, "keys")
    render_key_set(keys_folder, args.heldout_seed + 1, HELDOUT_PROGRAMS, tool)
    print("key test list: %s" % os.path.join(keys_folder, "list.txt"))
    if args.keys_only:
        return
    train = render_set(os.path.join(args.work, "train"), args.seed, args.files, TRAIN_PROGRAMS, tool)
    heldout = render_set(os.path.join(args.work, "heldout"), args.heldout_seed, args.heldout_files,
                         HELDOUT_PROGRAMS, tool)
    x, y = dataset(train, args.margin)
    hx, hy = dataset(heldout, args.margin)
    f, hf = expand(x), expand(hx)
    print("training frames %d, held-out frames %d" % (len(y), len(hy)))

    free_w, free_b = fit(f, y, args.l2, {})
    fixed = {"bias": KNOWN_BIAS, "weights": {(c, k): v for c in KNOWN for k, v in KNOWN[c].items()}}
    kept_w, kept_b = fit(f, y, args.l2, fixed)
    free_acc, kept_acc = accuracy(hf, hy, free_w, free_b), accuracy(hf, hy, kept_w, kept_b)
    print("held-out frame accuracy of the model alone: all fitted %.4f, given coefficients kept %.4f"
          % (free_acc, kept_acc))
    if kept_acc >= free_acc:
        w, b, note = kept_w, kept_b, "The given biases and coefficients F[0..3] and F[120..130] are kept; the rest is fitted."
    else:
        w, b, note = free_w, free_b, "All coefficients are fitted (keeping the given ones fitted worse on held-out renders)."
    print(note)
    write_coefficients(w, b, args.seed, note)
    print("wrote %s; held-out list: %s" % (COEFFICIENTS, os.path.join(args.work, "heldout", "list.txt")))


if __name__ == "__main__":
    main()
