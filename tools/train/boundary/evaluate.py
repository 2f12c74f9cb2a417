#!/usr/bin/python3
"""Figures of the built-in ensembles on a held-out generated set.

    evaluate.py <work_dir> <zv_train_export> [--seed N] [--count N] [--legato N]

Makes the held-out signals with another seed than training (default 4242), runs our
detection on each (zv_train_export detect) and prints
- the note-onset F-measure (onsets within 50 ms) of melodic segmentation with each of the five
  boundary models, with the default configuration and with no boundary scores at all, and of
  the whole detection run ("pipeline", the shipped default end to end), over all onsets, per
  kind of onset (what the note start follows: phrase start, legato glide, level dip, voiced
  consonant, sibilant, pitch jump) and for the legato and repeated-note onsets together.
  A found onset that matches no true one counts as a false start of the kind of the nearest
  true onset, so each kind has its own precision;
- the sibilant span F-measure over 5 ms frames of the edge rule, of the learned classifier and of
  segmentation's learned mode (the sibilant frame scores).
With --legato N the same figures follow for N legato lines of make_legato.py (every join a
glide) of the same seed, on their own.
"""

import argparse
import json
import os
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_signals  # noqa: E402

MODELS = ["base", "envelope", "large", "consonant", "large_envelope", "default", "none", "pipeline"]
MODELS += [m + "_plausible" for m in MODELS]
TOLERANCE = 0.05
FRAGMENT = 0.08   # a note starting less than this before the next one is a fragment


def detect(generate, job):
    """Generates signal i when missing and runs our detection on it; every second signal goes
    through the classic pitch tracker. Returns the path of the detection's JSON."""
    exporter, folder, seed, i = job
    audio = make_signals.write_signal(generate, folder, seed, i)
    out = os.path.join(folder, f"{i:04d}.det.json")
    subprocess.run([exporter, "detect", audio, "48000", out] + (["classic"] if i % 2 else []), check=True)
    return out


def run(job):
    return detect(make_signals.make, job)


def run_legato(job):
    import make_legato
    return detect(make_legato.make, job)


def run_set(worker, exporter, folder, seed, count, jobs):
    """Runs `worker` on signals 0 to count - 1 of the seed, written in `folder`, `jobs` at a time."""
    os.makedirs(folder, exist_ok=True)
    with ProcessPoolExecutor(jobs) as pool:
        return list(pool.map(worker, [(exporter, folder, seed, i) for i in range(count)]))


def read_pair(folder, i, out):
    """The labels of signal i in `folder` and the detection written for it to `out`."""
    with open(os.path.join(folder, f"{i:04d}.json")) as f:
        labels = json.load(f)
    with open(out) as f:
        return labels, json.load(f)


def match(truth, found, tol):
    """Greedy one-to-one matching in time order; the matched truths and the matched found onsets."""
    used = set()
    hits = []
    for k, t in enumerate(truth):
        best, best_d = None, tol
        for j, f in enumerate(found):
            if j in used:
                continue
            d = abs(f - t)
            if d <= best_d:
                best, best_d = j, d
        if best is not None:
            used.add(best)
            hits.append(k)
    return hits, used


def match_kinds(truth, found, tol):
    """The matched truths, and for every unmatched found onset the index of the nearest true one."""
    hits, used = match(truth, found, tol)
    false_starts = []
    for j, f in enumerate(found):
        if j not in used and truth:
            false_starts.append(min(range(len(truth)), key=lambda k: abs(truth[k] - f)))
    return hits, false_starts


LEGATO_REPEAT = ("legato", "repeat_dip", "repeat_consonant")


def add_kinds(table, kinds, hits, false_starts):
    """Counts per onset kind and for the legato and repeated-note kinds together."""
    def bump(key, matched, true, found):
        row = table.setdefault(key, [0, 0, 0])
        row[0] += matched
        row[1] += true
        row[2] += found
    for k, kind in enumerate(kinds):
        hit = 1 if k in hits else 0
        for key in (kind, "legato+repeat") if kind in LEGATO_REPEAT else (kind,):
            bump(key, hit, 1, hit)
    for k in false_starts:
        for key in (kinds[k], "legato+repeat") if kinds[k] in LEGATO_REPEAT else (kinds[k],):
            bump(key, 0, 0, 1)


def f_measure(tp, n_truth, n_found):
    if n_truth == 0 and n_found == 0:
        return 1.0
    p = tp / n_found if n_found else 0.0
    r = tp / n_truth if n_truth else 0.0
    return 2 * p * r / (p + r) if p + r else 0.0


def frames_of(spans, length, step=0.005):
    grid = np.zeros(int(length / step) + 1, dtype=bool)
    for a, b in spans:
        grid[int(round(a / step)):int(round(b / step))] = True
    return grid


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("work_dir")
    ap.add_argument("exporter")
    ap.add_argument("--seed", type=int, default=4242)
    ap.add_argument("--count", type=int, default=60)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--legato", type=int, default=0, help="legato lines (make_legato.py) scored on their own beside")
    args = ap.parse_args()
    folder = os.path.join(args.work_dir, f"heldout-{args.seed}")
    outs = run_set(run, args.exporter, folder, args.seed, args.count, args.jobs)
    report(f"held-out set: seed {args.seed}, {args.count} signals", folder, outs)
    if args.legato:
        folder = os.path.join(args.work_dir, f"legato-{args.seed}")
        outs = run_set(run_legato, args.exporter, folder, args.seed, args.legato, args.jobs)
        report(f"held-out legato lines (make_legato.py): seed {args.seed}, {args.legato} signals", folder, outs)


def report(title, folder, outs):
    """Prints the onset and sibilant figures of the detections `outs` of the signals in `folder`."""
    totals = {m: {"all": [0, 0, 0]} for m in MODELS}
    per_kind = {m: {} for m in MODELS}   # kind -> [matched, true, found]
    close = {m: 0 for m in MODELS}   # found onsets with the next one less than FRAGMENT seconds later
    sib = {"sib_rule": [0, 0, 0], "sib_learned": [0, 0, 0], "sib_frames": [0, 0, 0]}
    for i, out in enumerate(outs):
        labels, det = read_pair(folder, i, out)
        rate = det["rate"]
        truth = labels["onsets"]
        kinds = labels["kinds"]
        for m in MODELS:
            if m not in det:   # an exporter from before the figure existed
                continue
            found = [s / rate for s in det[m]]
            hits, false_starts = match_kinds(truth, found, TOLERANCE)
            t = totals[m]
            t["all"][0] += len(hits)
            t["all"][1] += len(truth)
            t["all"][2] += len(found)
            add_kinds(per_kind[m], kinds, hits, false_starts)
            close[m] += sum(1 for a, b in zip(found, found[1:]) if b - a < FRAGMENT)
        length = max([b for _, b in labels["sibilants"]] + [s[1] / rate for s in det["sib_rule"]] +
                     [s[1] / rate for s in det["sib_learned"]] + [s[1] / rate for s in det["sib_frames"]] + [1.0])
        want = frames_of(labels["sibilants"], length)
        for key in sib:
            got = frames_of([(a / rate, b / rate) for a, b in det[key]], length)
            sib[key][0] += int(np.sum(want & got))
            sib[key][1] += int(np.sum(want))
            sib[key][2] += int(np.sum(got))
    print(title)
    print("onset F within 50 ms (all onsets; _plausible: notes of plausibility above 0 only)")
    for m in MODELS:
        a = totals[m]["all"]
        print(f"  {m:24s} F {f_measure(a[0], a[1], a[2]):.3f}  (P {a[0] / max(a[2], 1):.3f}, R {a[0] / max(a[1], 1):.3f},"
              f" {a[2]} found / {a[1]} true, {close[m]} within {FRAGMENT * 1000:.0f} ms of the next)")
    kinds = ["legato+repeat", "legato", "repeat_dip", "repeat_consonant", "jump", "sibilant", "start"]
    print("onset F per kind of onset (false starts go to the kind of the nearest true onset)")
    print("  " + " " * 24 + "".join(f"{k:>18s}" for k in kinds))
    for m in MODELS:
        cells = []
        for k in kinds:
            tp, nt, nf = per_kind[m].get(k, [0, 0, 0])
            cells.append(f"{f_measure(tp, nt, nf):.3f} R {tp / max(nt, 1):.2f}".rjust(18))
        print(f"  {m:24s}" + "".join(cells))
    print("  true onsets per kind: " + ", ".join(f"{k} {per_kind[MODELS[0]].get(k, [0, 0, 0])[1]}" for k in kinds))
    for key, (tp, nt, nf) in sib.items():
        print(f"  {key:15s} frame F {f_measure(tp, nt, nf):.3f} (P {tp / max(nf, 1):.3f}, R {tp / max(nt, 1):.3f})")


if __name__ == "__main__":
    main()
