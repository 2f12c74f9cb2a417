#!/usr/bin/env bash
# Runs scripts/demo against the given build folder and checks what it prints: one JSON object
# on standard output, the files it names, notes found and brought in tune.
#   demo_test.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$(mktemp -d /tmp/zv-demo-test-XXXXXX)"
trap 'rm -rf "$out"' EXIT
# The suite's build and packages are in place and other tests use them at the same time: the
# demo installs and builds nothing here.
ZANDREL_VOCREST_DEMO_BUILD="$1" ZANDREL_VOCREST_DEMO_PREPARED=1 bash "$root/scripts/demo" "$out/demo" > "$out/summary.json" 2> "$out/stderr"
python3 - "$out" <<'PY'
import json, os, sys
out = sys.argv[1]
summary = json.load(open(os.path.join(out, "summary.json")))
stderr = open(os.path.join(out, "stderr")).read()
detected = json.load(open(summary["notes"]["detected"]))
# The sung notes run legato with short breaths between them: each detects as one note, with
# no short fragment at a join.
shortest = min((n["offset"] - n["onset"] for n in detected), default=0.0)
checks = [
    ("nothing on standard error", stderr == ""),
    ("every file named exists", all(os.path.getsize(p) > 0 for p in [
        summary["recording"], summary["project"], summary["render"]["path"], summary["midi"]["path"],
        summary["notes"]["detected"], summary["notes"]["corrected"]])),
    ("notes found", summary["notes_found"] >= summary["sung_notes"] // 2),
    ("one note per sung note", len(detected) == summary["sung_notes"]),
    ("no fragment shorter than 80 ms", shortest >= 0.08),
    ("midi notes written", summary["midi"]["notes"] > 0),
    ("the correction moved notes", summary["notes_changed_by_correct_pitch"] > 0 and summary["cents_corrected"]["mean"] > 5),
    ("in tune afterwards", summary["cents_corrected"]["mean_off_pitch_after"] < summary["cents_corrected"]["mean_off_pitch_before"] / 2),
]
failed = [name for name, ok in checks if not ok]
for name, ok in checks:
    print(("ok - " if ok else "not ok - ") + name)
if failed:
    print(json.dumps(summary, indent=2))
    print(stderr)
print(f"{len(checks) - len(failed)} passed, {len(failed)} failed")
sys.exit(1 if failed else 0)
PY
