#!/usr/bin/python3
"""Sibilant frame figures on a held-out generated set, for every sibilant span list we make.

    evaluate_sibilant.py <work_dir> <zv_train_export> [--seed N] [--count N] [--speech N]
                         [--broad-breaths] [--show N] [--jobs N]

Runs our detection on each held-out sung signal (the same signals and detection files as
evaluate.py) and prints the frame F-measure (5 ms frames) of every sibilant span list the
exporter writes: the shipped pipeline's spans (sib_rule), segmentation's own spans before
refinement (sib_segment), every edge span of the curve (sib_edges), the learned classifier
(sib_learned) and segmentation's learned mode (sib_frames). With --broad-breaths the sung
signals have broad-band breaths instead (a folder of their own). With --speech N it also scores
N spoken signals of make_speech.py (espeak-ng) of the same seed, on their own and together with
the sung ones. --show N prints the spans of the first N signals.
"""

import argparse
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import evaluate  # noqa: E402
import make_signals  # noqa: E402

KEYS = ["sib_rule", "sib_segment", "sib_edges", "sib_learned", "sib_frames"]
STEP = 0.005


def broaden_breaths():
    """Makes the breaths of make_signals.py broad-band (300 Hz to 10 kHz, falling 3 dB per
    octave) instead of 300-3500 Hz; everything else of a signal stays as it was."""
    band = make_signals.bandpass_noise

    def noise(rng, n, lo, hi):
        if (lo, hi) != (300, 3500):
            return band(rng, n, lo, hi)
        x = rng.standard_normal(n)
        spec = np.fft.rfft(x)
        f = np.fft.rfftfreq(n, 1.0 / make_signals.RATE)
        spec[(f < 300) | (f > 10000)] = 0.0
        spec[f > 0] /= np.sqrt(f[f > 0] / 300.0)
        y = np.fft.irfft(spec, n)
        return y / (np.std(y) + 1e-12)

    make_signals.bandpass_noise = noise


def run_speech(job):
    import make_speech
    return evaluate.detect(make_speech.make, job)


def score(folder, outs, sums, show):
    for i, out in enumerate(outs):
        labels, det = evaluate.read_pair(folder, i, out)
        rate = det["rate"]
        keys = [k for k in KEYS if k in det]
        length = max([b for _, b in labels["sibilants"]] + [s[1] / rate for k in keys for s in det[k]] + [1.0])
        want = evaluate.frames_of(labels["sibilants"], length, STEP)
        if i < show:
            print(f"signal {i}: true {[(round(a, 3), round(b, 3)) for a, b in labels['sibilants']]}")
        for key in keys:
            got = evaluate.frames_of([(a / rate, b / rate) for a, b in det[key]], length, STEP)
            s = sums.setdefault(key, [0, 0, 0])
            s[0] += int(np.sum(want & got))
            s[1] += int(np.sum(want))
            s[2] += int(np.sum(got))
            if i < show:
                print(f"  {key:12s} {[(round(a / rate, 3), round(b / rate, 3)) for a, b in det[key]]}")


def report(title, sums):
    print(title)
    for key, (tp, nt, nf) in sums.items():
        print(f"  {key:12s} frame F {evaluate.f_measure(tp, nt, nf):.3f} (P {tp / max(nf, 1):.3f},"
              f" R {tp / max(nt, 1):.3f}; {nf} found / {nt} true)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("work_dir")
    ap.add_argument("exporter")
    ap.add_argument("--seed", type=int, default=4242)
    ap.add_argument("--count", type=int, default=60)
    ap.add_argument("--speech", type=int, default=0, help="spoken signals (espeak-ng) beside the sung ones")
    ap.add_argument("--broad-breaths", action="store_true", help="sung signals with broad-band breaths")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--show", type=int, default=0, help="print the spans of the first N signals")
    args = ap.parse_args()
    sung, spoken = {}, {}
    folder = os.path.join(args.work_dir, f"heldout-{args.seed}")
    if args.broad_breaths:
        broaden_breaths()
        folder = os.path.join(args.work_dir, f"heldout-broad-breaths-{args.seed}")
    outs = evaluate.run_set(evaluate.run, args.exporter, folder, args.seed, args.count, args.jobs)
    score(folder, outs, sung, args.show)
    report(f"sung: seed {args.seed}, {args.count} signals, {STEP * 1000:.0f} ms frames", sung)
    if args.speech:
        folder = os.path.join(args.work_dir, f"speech-{args.seed}")
        outs = evaluate.run_set(run_speech, args.exporter, folder, args.seed, args.speech, args.jobs)
        score(folder, outs, spoken, args.show)
        report(f"spoken (espeak-ng): seed {args.seed}, {args.speech} signals", spoken)
        both = {k: [a + b for a, b in zip(sung[k], spoken.get(k, [0, 0, 0]))] for k in sung}
        report("sung and spoken together", both)


if __name__ == "__main__":
    main()
