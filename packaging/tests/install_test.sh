#!/usr/bin/env bash
# `cmake --install` as a user runs it: into a temporary DESTDIR under the default prefix, and
# the per-user install (plug-ins in ~/.vst3 and ~/.clap). Checks that exactly the delivered
# files land, that the installed programs run (the CLI's --version; the standalone under a
# virtual X server answering `instance.info` over its command channel), that the desktop entry
# validates and the MIME type registers, and that Ardour's VST 3 scanner and qtractor's CLAP
# scanner find the installed plug-ins.
#   install_test.sh BUILD_DIR [--sanitized]
set -euo pipefail
build="$(cd "$1" && pwd)"
sanitized="${2:-}"
work="$(mktemp -d "${TMPDIR:-/tmp}/zv-install-XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export ZANDREL_VOCREST_TELEMETRY=0

# 1. The system-wide install under /usr/local, into a DESTDIR.
dest="$work/dest"
DESTDIR="$dest" cmake --install "$build" --prefix /usr/local > "$work/install.log" || { cat "$work/install.log"; fail "cmake --install failed"; }
expected="usr/local/bin/zandrel-vocrest
usr/local/bin/zandrel-vocrest-mcp
usr/local/bin/zandrel-vocrest-standalone
usr/local/lib/clap/libzandrel_vocrest_clap.clap
usr/local/lib/vst3/Zandrel - Vocrest.vst3/Contents/x86_64-linux/Zandrel - Vocrest.so
usr/local/share/applications/zandrel-vocrest-standalone.desktop"
for size in 16 24 32 48 64 128 256; do
  expected+=$'\n'"usr/local/share/icons/hicolor/${size}x${size}/apps/zandrel-vocrest.png"
done
expected+=$'\n'"usr/local/share/icons/hicolor/scalable/apps/zandrel-vocrest.svg"
expected+=$'\n'"usr/local/share/mime/packages/zandrel-vocrest.xml"
for program in zandrel-vocrest zandrel-vocrest-mcp zandrel-vocrest-standalone; do
  expected+=$'\n'"usr/local/share/man/man1/$program.1"
done
for notice in THIRD-PARTY.md Inter.copyright JetBrains-Mono.copyright Apache-2.0 DejaVu.copyright Dear-ImGui.copyright; do
  expected+=$'\n'"usr/local/share/doc/zandrel-vocrest/$notice"
done
# The pitch network's licence goes with the network, which is embedded only when present.
models="$(sed -n 's/^ZANDREL_VOCREST_MODELS_DIR:PATH=//p' "$build/CMakeCache.txt")"
if [ -f "$models/swiftf0/model.onnx" ] && [ -f "$models/swiftf0/LICENSE" ]; then
  expected+=$'\n'"usr/local/share/doc/zandrel-vocrest/SwiftF0.LICENSE"
fi
landed="$(cd "$dest" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)"
expected="$(printf '%s\n' "$expected" | LC_ALL=C sort)"
echo "installed:"; printf '  %s\n' "$landed"
[ "$landed" = "$expected" ] || { diff <(echo "$expected") <(echo "$landed") >&2 || true; fail "the install is not exactly the delivered files"; }
for program in zandrel-vocrest zandrel-vocrest-mcp zandrel-vocrest-standalone; do
  [ -x "$dest/usr/local/bin/$program" ] || fail "$program is not executable"
done

# 2. The installed programs run.
cli="$dest/usr/local/bin/zandrel-vocrest"
version="$("$cli" --version)"
case "$version" in "zandrel-vocrest "[0-9]*) ;; *) fail "installed CLI --version printed '$version'";; esac
echo "installed CLI: $version"
ver="${version#zandrel-vocrest }"; ver="${ver%% *}"

# The man pages are made from each program's own --help.
for program in zandrel-vocrest zandrel-vocrest-mcp zandrel-vocrest-standalone; do
  page="$dest/usr/local/share/man/man1/$program.1"
  grep -qiE '^\.TH "?'"$program"'"? "?1"? ' "$page" || fail "$program.1 is no man page of $program"
  grep -qF -- '\-\-version' "$page" || fail "$program.1 does not carry the program's options"
  grep -q '^\.SH "EXIT STATUS"' "$page" || fail "$program.1 has no exit status"
  grep -q '^\.SH FILES' "$page" || fail "$program.1 names no files"
  # The footer fits an 80-column terminal whole: the version, not cut into the page's date.
  footer="$(MANWIDTH=80 man -l "$page" 2>/dev/null | tail -n 1)"
  case "$footer" in "$program $ver"*) ;; *) fail "$program.1 footer reads '$footer'";; esac
done
# The command-line tool's page carries the actions' own options and every form of --instance.
for option in '\-\-out' '\-\-intensity' '\-\-export\-notes' '\-\-algorithm' 'pid|port|kind|any'; do
  grep -qF -- "$option" "$dest/usr/local/share/man/man1/zandrel-vocrest.1" || fail "zandrel-vocrest.1 lacks $option"
done
grep -q 'Inter' "$dest/usr/local/share/doc/zandrel-vocrest/THIRD-PARTY.md" || fail "THIRD-PARTY.md lists no fonts"

# 3. The desktop entry validates; the MIME type registers its glob and its magic.
desktop-file-validate "$dest/usr/local/share/applications/zandrel-vocrest-standalone.desktop" || fail "desktop entry"
mime="$work/mime"
mkdir -p "$mime/packages"
cp "$dest/usr/local/share/mime/packages/zandrel-vocrest.xml" "$mime/packages/"
update-mime-database "$mime" 2> "$work/mime.log" || { cat "$work/mime.log"; fail "update-mime-database"; }
grep -q 'application/x-zandrel-vocrest-project:\*\.zandrel-vocrest' "$mime/globs2" || fail "no glob for the project type"
grep -aq 'application/x-zandrel-vocrest-project' "$mime/magic" || fail "no magic for the project type"

# 4. The installed standalone starts under a virtual X server and serves its instance.
home="$work/home"
mkdir -p "$home"
chmod 700 "$home"
displayfile="$work/display"
Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp > "$displayfile" 2> "$work/xvfb.log" &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
[ -s "$displayfile" ] || fail "Xvfb did not start"
display=":$(head -n1 "$displayfile")"
echo '{"audio_host": "ALSA"}' > "$home/preferences.json"
DISPLAY="$display" LIBGL_ALWAYS_SOFTWARE=1 HOME="$home" ZANDREL_VOCREST_PREFS="$home/preferences.json" \
  ZANDREL_VOCREST_INSTANCE_DIR="$home/instances" ASAN_OPTIONS=detect_leaks=0 JACK_NO_START_SERVER=1 \
  "$dest/usr/local/bin/zandrel-vocrest-standalone" > "$work/standalone.log" 2>&1 &
standalone=$!
pids+=($standalone)
info=""
for _ in $(seq 1 300); do
  if info="$(ZANDREL_VOCREST_INSTANCE_DIR="$home/instances" "$cli" --instance any instance.info 2>/dev/null)"; then break; fi
  kill -0 "$standalone" 2>/dev/null || { cat "$work/standalone.log"; fail "the installed standalone ended"; }
  info=""
  sleep 0.2
done
[ -n "$info" ] || { cat "$work/standalone.log"; fail "the installed standalone never answered instance.info"; }
echo "instance.info: $info"
python3 -c 'import json,sys; d=json.loads(sys.argv[1]); assert d["sources"]==0 and "audio" in d, d' "$info" || fail "instance.info is not the standalone's"
ZANDREL_VOCREST_INSTANCE_DIR="$home/instances" "$cli" instances > "$work/instances.json" && grep -q '"standalone"' "$work/instances.json" || fail "the instance is not listed as the standalone"
# Its window carries the icon and the class name the desktop entry matches it by.
# The command channel starts before the window opens: wait for the window.
props=""
for _ in $(seq 1 150); do
  props="$(xprop -display "$display" -name "Zandrel - Vocrest" WM_CLASS _NET_WM_ICON 2>&1 | head -n 3 || true)"
  case "$props" in *"_NET_WM_ICON(CARDINAL) = "*) break;; esac
  sleep 0.2
done
case "$props" in *'WM_CLASS(STRING) = "zandrel-vocrest-standalone", "zandrel-vocrest-standalone"'*) ;; *) echo "$props" >&2; fail "the window's class";; esac
case "$props" in *"_NET_WM_ICON(CARDINAL) = "*"Icon (16 x 16)"*) ;; *) echo "$props" >&2; fail "the window has no icon";; esac
kill "$standalone"

# 5. The per-user install: programs under ~/.local, plug-ins where hosts look for a user's own.
user="$work/user"
mkdir -p "$user"
HOME="$user" cmake -DZANDREL_VOCREST_USER_PLUGINS=ON -DCMAKE_INSTALL_PREFIX="$user/.local" \
  -P "$build/cmake_install.cmake" > "$work/user-install.log" || { cat "$work/user-install.log"; fail "the user install failed"; }
vst3="$user/.vst3/Zandrel - Vocrest.vst3"
clap="$user/.clap/libzandrel_vocrest_clap.clap"
[ -f "$vst3/Contents/x86_64-linux/Zandrel - Vocrest.so" ] || fail "no VST 3 bundle in ~/.vst3"
[ -f "$clap" ] || fail "no CLAP file in ~/.clap"
[ -x "$user/.local/bin/zandrel-vocrest" ] || fail "no CLI in ~/.local/bin"
[ ! -e "$user/.local/lib/vst3" ] && [ ! -e "$user/.local/lib/clap" ] || fail "the user install also wrote plug-ins under the prefix"

# 6. `--strip` strips the plug-ins as it does the programs: no symbol table, no line tables.
stripped="$work/stripped"
DESTDIR="$stripped" cmake --install "$build" --prefix /usr/local --strip > "$work/strip.log" || { cat "$work/strip.log"; fail "cmake --install --strip failed"; }
for file in "usr/local/lib/vst3/Zandrel - Vocrest.vst3/Contents/x86_64-linux/Zandrel - Vocrest.so" \
            usr/local/lib/clap/libzandrel_vocrest_clap.clap usr/local/bin/zandrel-vocrest; do
  sections="$(readelf -S --wide "$stripped/$file")"
  case "$sections" in *" .symtab "*|*" .debug_line "*) fail "--strip left $file unstripped";; esac
  [ "$(stat -c %s "$stripped/$file")" -lt "$(stat -c %s "$dest/$file")" ] || fail "--strip did not make $file smaller"
done
# No stripped deliverable carries a path of the build: not the source folder, not the build
# folder (a network file looked up there, a file name kept for a message).
source="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")"
[ -n "$source" ] || fail "no source folder in $build/CMakeCache.txt"
for file in "usr/local/lib/vst3/Zandrel - Vocrest.vst3/Contents/x86_64-linux/Zandrel - Vocrest.so" \
            usr/local/lib/clap/libzandrel_vocrest_clap.clap usr/local/bin/zandrel-vocrest \
            usr/local/bin/zandrel-vocrest-mcp usr/local/bin/zandrel-vocrest-standalone; do
  # A sanitizer build is no deliverable: AddressSanitizer keeps each global's source file for its
  # reports, whatever the debug information says.
  [ "$sanitized" = --sanitized ] && continue
  found="$(strings -a "$stripped/$file" | grep -F -e "$source" -e "$build" | head -n 3 || true)"
  [ -z "$found" ] || { echo "$found" >&2; fail "$file carries a path of the build"; }
done
rm -rf "$stripped"

# 7. Installed into a prefix of the running system (no DESTDIR), the desktop at once knows a
# project file's type and opens it with the editor: a private XDG data folder stands in for
# ~/.local/share, the system's own for the types it builds on.
xdg="$work/xdg"
mkdir -p "$xdg/home"
HOME="$xdg/home" cmake --install "$build" --prefix "$xdg/home/.local" > "$work/xdg-install.log" || { cat "$work/xdg-install.log"; fail "the install into a running prefix failed"; }
share="$xdg/home/.local/share"
[ -f "$share/mime/mime.cache" ] || { cat "$work/xdg-install.log"; fail "the install did not refresh the MIME database"; }
[ -f "$share/applications/mimeinfo.cache" ] || fail "the install did not refresh the desktop entries' cache"
project="$work/opens.zandrel-vocrest"
"$cli" file.save --args "{\"path\": \"$project\"}" > /dev/null || fail "could not write a project to open"
xdg_env=(env HOME="$xdg/home" PATH="$xdg/home/.local/bin:$PATH" XDG_DATA_HOME="$share" XDG_DATA_DIRS=/usr/share XDG_CONFIG_HOME="$xdg/home/.config"
         XDG_CURRENT_DESKTOP=GNOME)
type="$("${xdg_env[@]}" xdg-mime query filetype "$project" 2>&1 || true)"
[ "$type" = "application/x-zandrel-vocrest-project" ] || fail "xdg-mime reads a project as '$type'"
handler="$("${xdg_env[@]}" gio mime application/x-zandrel-vocrest-project 2>&1 || true)"
case "$handler" in *"zandrel-vocrest-standalone.desktop"*) ;; *) echo "$handler" >&2; fail "gio finds no application for a project";; esac
echo "the desktop opens a project with: $("${xdg_env[@]}" xdg-mime query default application/x-zandrel-vocrest-project)"

# 8. Real hosts' scanners find the installed plug-ins (a library built with AddressSanitizer
# cannot be loaded into a host that is not).
if [ "$sanitized" = --sanitized ]; then
  echo "scanners skipped: sanitizer build"
  exit 0
fi
scan_home="$work/scan"
mkdir -p "$scan_home"
for bundle in "$dest/usr/local/lib/vst3/Zandrel - Vocrest.vst3" "$vst3"; do
  out="$(cd "$scan_home" && HOME="$scan_home" XDG_CACHE_HOME="$scan_home/.cache" LD_LIBRARY_PATH=/usr/lib/ardour7 \
         ZANDREL_VOCREST_INSTANCE_DIR="$scan_home/instances" /usr/lib/ardour7/ardour-vst3-scanner -v -f "$bundle" 2>&1 || true)"
  cache="$(find "$scan_home" -name '*.v3i' -exec cat {} + 2>/dev/null || true)"
  case "$out$cache" in *"Audio Module Class"*) ;; *) echo "$out" >&2; fail "Ardour's scanner did not list $bundle";; esac
  rm -rf "$scan_home/.cache"
done
for file in "$dest/usr/local/lib/clap/libzandrel_vocrest_clap.clap" "$clap"; do
  out="$(echo "CLAP:$file" | HOME="$scan_home" QT_QPA_PLATFORM=offscreen ZANDREL_VOCREST_INSTANCE_DIR="$scan_home/instances" \
         /usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan 2>&1 || true)"
  case "$out" in *"CLAP|Zandrel - Vocrest|2:2|"*) ;; *) echo "$out" >&2; fail "qtractor's scanner did not list $file";; esac
done
echo "scanners: both found the installed plug-ins"
