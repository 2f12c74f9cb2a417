#!/usr/bin/python3
"""Trains the built-in boundary, sibilant and classifier ensembles and writes their tables.

    train_trees.py <work_dir> <zv_train_export> [--seed N] [--count N] [--legato N]
                   [--tables all|boundary|sibilant] [--only NAME ...] [--boundary-weight W]
                   [--near-weight W] [--out DIR]

1. Generates the training signals (make_signals.py, seed --seed, default 20261219), and with
   --legato N as many legato lines of make_legato.py (same seed) beside them.
2. Exports the per-frame rows of each signal with our own detection (zv_train_export features;
   every second signal through the classic pitch tracker, so the trees see both trackers).
3. Labels the frames: boundary rows near a note start (weighted --boundary-weight against the
   others, so the rarer note starts are not outvoted), sibilant rows inside a sibilant span,
   classifier targets for the span probability, the span-start and span-end scores and the
   offsets to the true edges.
4. Fits every ensemble to its fixed layout (layouts.py, trees.py) and writes the generated
   sources into the two libraries' src/tables folders.

The held-out set for the figures is made by evaluate.py with another seed. Developer-only:
needs python3-numpy (and make_signals.py); CI never runs it.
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
import layouts  # noqa: E402
import make_legato  # noqa: E402
import make_signals  # noqa: E402
import trees  # noqa: E402

ONSET_TOLERANCE = 0.0075   # seconds either side of a note start that count as a boundary frame
EDGE_SPREAD = 0.01         # seconds over which the start and end scores fall to 0
EDGE_NEAR = 0.03           # seconds around an edge in which the offsets are fitted
BOUNDARY_WEIGHT = 3.0      # weight of a boundary frame against a frame elsewhere
NEAR_ONSET = 0.1           # seconds either side of a note start within which the other frames are near misses


def read_features(path):
    raw = np.fromfile(path, dtype=np.uint32, count=3)
    n, hop, rate = (int(v) for v in raw)
    data = np.fromfile(path, dtype=np.float32, offset=12)
    b = data[:n * 29].reshape(n, 29)
    s = data[n * 29:n * 44].reshape(n, 15)
    c = data[n * 44:n * 81].reshape(n, 37)
    return b, s, c, hop, rate


def labels_for(n, hop, rate, labels):
    t = np.arange(n) * hop / rate
    onsets = np.array(labels["onsets"])
    if len(onsets):
        dist = np.min(np.abs(t[:, None] - onsets[None, :]), axis=1)
    else:
        dist = np.full(n, np.inf)
    boundary = (dist <= ONSET_TOLERANCE).astype(float)
    near = ((dist > ONSET_TOLERANCE) & (dist <= NEAR_ONSET)).astype(float)
    sib = np.zeros(n)
    start_score, end_score = np.zeros(n), np.zeros(n)
    start_off, end_off = np.zeros(n), np.zeros(n)
    start_w, end_w = np.full(n, 0.05), np.full(n, 0.05)
    best_start, best_end = np.full(n, np.inf), np.full(n, np.inf)
    for a, e in labels["sibilants"]:
        sib[(t >= a) & (t < e)] = 1.0
        for edge, score, off, w, best in ((a, start_score, start_off, start_w, best_start),
                                          (e, end_score, end_off, end_w, best_end)):
            d = edge - t
            score[:] = np.maximum(score, np.clip(1.0 - np.abs(d) / EDGE_SPREAD, 0.0, 1.0))
            near = (np.abs(d) <= EDGE_NEAR) & (np.abs(d) < np.abs(best))
            off[near] = d[near]
            best[near] = d[near]
            w[near] = 1.0
    return dict(boundary=boundary, near=near, sib=sib, start=start_score, end=end_score, start_off=start_off,
                end_off=end_off, start_w=start_w, end_w=end_w)


GENERATORS = {"sung": make_signals.make, "legato": make_legato.make}


def export(job):
    exporter, generator, folder, seed, i = job
    audio = make_signals.write_signal(GENERATORS[generator], folder, seed, i)
    out = os.path.join(folder, f"{i:04d}.bin")
    if not os.path.exists(out):
        subprocess.run([exporter, "features", audio, "48000", out] + (["classic"] if i % 2 else []), check=True)
    return out


def balanced(X, y, w, rng, keep_negative):
    """All positive rows and a share of the others, re-weighted to keep the class balance."""
    pos = y > 0
    take = pos | (rng.rand(len(y)) < keep_negative)
    weight = np.where(pos, 1.0, 1.0 / keep_negative) * w
    return X[take], y[take], weight[take]


def fit_one(args):
    layout, X, y, w, seed = args
    ens = trees.fit(layout, X, y, weight=w, seed=seed)
    return layout, ens


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("work_dir")
    ap.add_argument("exporter")
    ap.add_argument("--seed", type=int, default=20261219)
    ap.add_argument("--count", type=int, default=160)
    ap.add_argument("--legato", type=int, default=0,
                    help="legato lines (make_legato.py, every join a glide) added to the sung signals")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--tables", choices=["all", "boundary", "sibilant"], default="all",
                    help="which libraries' tables to fit and write")
    ap.add_argument("--only", nargs="*", default=None, help="fit only the ensembles of these table names")
    ap.add_argument("--boundary-weight", type=float, default=BOUNDARY_WEIGHT,
                    help="weight of the frames near a note start against the others")
    ap.add_argument("--near-weight", type=float, default=1.0,
                    help="weight of the other frames within 100 ms of a note start (the edges of a glide, where"
                         " a second start would leave a fragment note)")
    ap.add_argument("--out", default=None, help="write the generated sources here instead of into the libraries")
    args = ap.parse_args()
    sets = [("sung", os.path.join(args.work_dir, f"train-{args.seed}"), args.count)]
    if args.legato:
        sets.append(("legato", os.path.join(args.work_dir, f"train-legato-{args.seed}"), args.legato))
    jobs = []
    for generator, folder, count in sets:
        os.makedirs(folder, exist_ok=True)
        jobs += [(args.exporter, generator, folder, args.seed, i) for i in range(count)]
    with ProcessPoolExecutor(args.jobs) as pool:
        outs = list(pool.map(export, jobs))
    B, S, C, L = [], [], [], []
    for out in outs:
        b, s, c, hop, rate = read_features(out)
        with open(out[:-len(".bin")] + ".json") as f:
            lab = labels_for(len(b), hop, rate, json.load(f))
        B.append(b), S.append(s), C.append(c), L.append(lab)
    B, S, C = np.concatenate(B), np.concatenate(S), np.concatenate(C)
    lab = {k: np.concatenate([x[k] for x in L]) for k in L[0]}
    print(f"{len(B)} frames, {int(lab['boundary'].sum())} boundary frames, {int(lab['sib'].sum())} sibilant frames",
          flush=True)
    rng = np.random.RandomState(args.seed)
    work = []
    ones = np.ones(len(B))
    wb = np.where(lab["boundary"] > 0, args.boundary_weight, np.where(lab["near"] > 0, args.near_weight, 1.0))
    Xb, yb, wb = balanced(B, lab["boundary"], wb, rng, 0.3)
    for k, layout in enumerate(layouts.BOUNDARY):
        work.append((layout, Xb, yb, wb, args.seed + k))
    Xs, ys, ws = balanced(S, lab["sib"], ones, rng, 0.3)
    for k, layout in enumerate(layouts.SIBILANT):
        work.append((layout, Xs, ys, ws, args.seed + 10 + k))
    Xc, yc, wc = balanced(C, lab["sib"], ones, rng, 0.3)
    clf = layouts.CLASSIFIER
    near_start = (lab["start_w"] >= 1.0) | (rng.rand(len(C)) < 0.2)
    near_end = (lab["end_w"] >= 1.0) | (rng.rand(len(C)) < 0.2)
    work.append((clf[0], Xc, yc, wc, args.seed + 20))
    work.append((clf[1], C[near_start], lab["start"][near_start], None, args.seed + 21))
    work.append((clf[2], C[near_end], lab["end"][near_end], None, args.seed + 22))
    work.append((clf[3], C[near_start], lab["start_off"][near_start], lab["start_w"][near_start], args.seed + 23))
    work.append((clf[4], C[near_end], lab["end_off"][near_end], lab["end_w"][near_end], args.seed + 24))
    wanted = {"all": layouts.BOUNDARY + layouts.SIBILANT + layouts.CLASSIFIER, "boundary": layouts.BOUNDARY,
              "sibilant": layouts.SIBILANT + layouts.CLASSIFIER}[args.tables]
    work = [w for w in work if w[0] in wanted and (args.only is None or w[0].name in args.only)]
    provenance = f"seed {args.seed}, {args.count} generated signals"
    if args.legato:
        provenance += f" and {args.legato} legato lines"
    with ProcessPoolExecutor(args.jobs) as pool:
        for layout, ens in pool.map(fit_one, work):
            folder_out = layouts.BOUNDARY_TABLES if layout in layouts.BOUNDARY else layouts.SIBILANT_TABLES
            if args.out:
                folder_out = args.out
                os.makedirs(folder_out, exist_ok=True)
            weighted = f", note-start frames weighted {args.boundary_weight:g}" if layout in layouts.BOUNDARY else ""
            if layout in layouts.BOUNDARY and args.near_weight != 1.0:
                weighted += f", frames within {NEAR_ONSET * 1000:.0f} ms of one {args.near_weight:g}"
            trees.write_table(ens, layout, os.path.join(folder_out, layout.file), provenance + weighted)
            print("wrote", layout.name, flush=True)


if __name__ == "__main__":
    main()
