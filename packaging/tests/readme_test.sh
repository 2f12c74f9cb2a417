#!/usr/bin/env bash
# Runs every shell block of the README marked `sh test`, in order, as a user would type them:
# in a scratch folder holding the example take (take.wav), a folder of two more (takes) and a
# link `build` to the build folder, with a home folder of its own on a desktop (XDG_CURRENT_DESKTOP), the built programs
# first on PATH and then the home folder's ~/.local/bin, and DESTDIR set for the blocks that run
# `cmake --install`, so that the system-wide install lands in the scratch folder (the per-user
# one lands in the scratch home). Fails on the first command that fails, naming its block, and
# on a block that changes or removes a project an earlier block made (the user's edits).
#   readme_test.sh README BUILD_DIR
set -euo pipefail
readme="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
build="$(cd "$2" && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/zv-readme-XXXXXX")"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin" "$work/home" "$work/dest"
ln -s "$build/zandrel-vocrest-cli/zandrel-vocrest" "$work/bin/zandrel-vocrest"
ln -s "$build/zandrel-vocrest-mcp/zandrel-vocrest-mcp" "$work/bin/zandrel-vocrest-mcp"
ln -s "$build/zandrel-vocrest-standalone/zandrel-vocrest-standalone" "$work/bin/zandrel-vocrest-standalone"
ln -s "$build" "$work/build"
"$build/zandrel-vocrest-cli/zandrel_vocrest_example_take" "$work/take.wav" 8 > /dev/null
mkdir -p "$work/takes"
cp "$work/take.wav" "$work/takes/one.wav"
"$build/zandrel-vocrest-cli/zandrel_vocrest_example_take" "$work/takes/two.wav" 5 > /dev/null

# Every project under the scratch folder with its content's hash, one per line, sorted.
projects() {
  (cd "$work" && find . -name '*.zandrel-vocrest' -type f -not -path './home/*' -not -path './dest/*' -print0 |
     xargs -0 -r sha256sum | LC_ALL=C sort)
}

# The blocks, one file each: the lines between "```sh test" and the closing fence.
python3 - "$readme" "$work" <<'PY'
import sys
readme, work = sys.argv[1], sys.argv[2]
blocks, current = [], None
for number, line in enumerate(open(readme, encoding="utf-8"), 1):
    stripped = line.rstrip("\n")
    if current is None and stripped.strip() == "```sh test":
        current = (number, [])
    elif current is not None and stripped.strip() == "```":
        blocks.append(current)
        current = None
    elif current is not None:
        current[1].append(stripped)
if current is not None:
    sys.exit(f"{readme}:{current[0]}: block never closed")
if not blocks:
    sys.exit(f"{readme}: no block marked sh test")
for i, (number, lines) in enumerate(blocks):
    with open(f"{work}/block-{i:02d}-line-{number}.sh", "w") as f:
        f.write("\n".join(lines) + "\n")
PY

export HOME="$work/home" PATH="$work/bin:$work/home/.local/bin:$PATH" ZANDREL_VOCREST_TELEMETRY=0
export ZANDREL_VOCREST_INSTANCE_DIR="$work/home/instances" XDG_CURRENT_DESKTOP=GNOME
unset DESTDIR XDG_DATA_HOME XDG_DATA_DIRS XDG_CONFIG_HOME
for block in "$work"/block-*.sh; do
  name="$(basename "$block" .sh)"
  echo "== README ${name#block-??-}"
  sed 's/^/   /' "$block"
  staged=()
  if grep -q 'cmake --install' "$block"; then staged=(env DESTDIR="$work/dest"); fi
  before="$(projects)"
  if ! (cd "$work" && "${staged[@]}" bash -euo pipefail "$block" > "$work/$name.out"); then
    cat "$work/$name.out"
    echo "FAIL: README ${name#block-??-}: a command failed" >&2
    exit 1
  fi
  cat "$work/$name.out"
  changed="$(LC_ALL=C comm -23 <(printf '%s\n' "$before") <(projects) | sed '/^$/d')"
  if [ -n "$changed" ]; then
    printf '   %s\n' "$changed" >&2
    echo "FAIL: README ${name#block-??-}: changed or removed a project an earlier block made" >&2
    exit 1
  fi
  # A line that ends in "# text" with no spaces in the text prints exactly that text.
  python3 - "$block" "$work/$name.out" <<'PY' || { echo "FAIL: README ${name#block-??-}: an answer differs from its comment" >&2; exit 1; }
import re, sys
block, out = open(sys.argv[1]).read().splitlines(), open(sys.argv[2]).read().split()
for line in block:
    m = re.match(r"^xdg-mime query \S+ \S+\s+# (\S+)$", line)
    if m and m.group(1) not in out:
        sys.exit(f"{line!r}: the answer was {out}")
PY
done

# What the blocks say they make is there.
for file in notes.json fixed.wav corrected.wav take.mid commands.json tools.json \
            take.wav.zandrel-vocrest takes/one.wav.zandrel-vocrest takes/two.wav.zandrel-vocrest \
            "home/.vst3/Zandrel - Vocrest.vst3/Contents/x86_64-linux/Zandrel - Vocrest.so" \
            home/.clap/libzandrel_vocrest_clap.clap home/.local/bin/zandrel-vocrest \
            dest/usr/local/bin/zandrel-vocrest dest/usr/local/share/man/man1/zandrel-vocrest.1; do
  [ -s "$work/$file" ] || { echo "FAIL: the README's commands made no $file" >&2; exit 1; }
done
# Nothing detected the README's own renders.
for file in fixed.wav.zandrel-vocrest corrected.wav.zandrel-vocrest; do
  [ ! -e "$work/$file" ] || { echo "FAIL: the README's commands made a project of their render ($file)" >&2; exit 1; }
done
python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$work/commands.json" || { echo "FAIL: commands.json is no JSON" >&2; exit 1; }
grep -q '"note_set_pitch"' "$work/tools.json" || { echo "FAIL: tools/list did not list note_set_pitch" >&2; exit 1; }
# Both installs strip the programs and plug-ins, the one for a user alone too (its plug-ins are
# replaced by the unstripped copies of the block that copies them by hand, so its program is read).
for file in home/.local/bin/zandrel-vocrest home/.local/bin/zandrel-vocrest-mcp dest/usr/local/bin/zandrel-vocrest \
            dest/usr/local/lib/clap/libzandrel_vocrest_clap.clap; do
  if readelf -S "$work/$file" | grep -q '\.debug_'; then echo "FAIL: the README's install left $file unstripped" >&2; exit 1; fi
done
echo "README: every marked block ran"
