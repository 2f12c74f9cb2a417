#!/usr/bin/env bash
# The packages a build needs are the ones the README's dependency list names: every package of
# `scripts/install-deps --build` appears in the README's "Build and run" list, and every
# pkg-config module configure requires comes from one of those packages or from what they pull in.
set -euo pipefail
root="$1"
fail() { echo "deps_test: $*" >&2; exit 1; }

# The build packages as install-deps lists them.
packages="$(bash -c 'source <(sed -n "/^build_packages=(/,/^)/p" "$1"); printf "%s\n" "${build_packages[@]}"' _ "$root/scripts/install-deps")"
[ -n "$packages" ] || fail "no build packages found in scripts/install-deps"
# The README's list of what the build and the programs need.
section="$(sed -n '/^Build and run:/,/^Tests:/p' "$root/README.md")"
[ -n "$section" ] || fail "the README has no 'Build and run' list"
while read -r package; do
  grep -qF -- "$package" <<< "$section" || fail "the README's build list does not name $package"
done <<< "$packages"

# What those packages pull in, in one look-up over the installed packages.
# shellcheck disable=SC2086
closure="$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
             --no-enhances --installed $packages 2>/dev/null | grep -v '^ ' | sort -u)"
modules="$(grep -rhoE 'pkg_check_modules\([A-Z0-9_]+ REQUIRED IMPORTED_TARGET [a-z0-9. -]+\)' \
             --include=CMakeLists.txt "$root" | sed -E 's/.*IMPORTED_TARGET //; s/\)$//' | tr ' ' '\n' | sort -u)"
for module in $modules; do
  pcdir="$(pkg-config --variable=pcfiledir "$module" 2>/dev/null)" || fail "pkg-config module $module is not installed"
  owner="$(dpkg -S "$(readlink -f "$pcdir/$module.pc")" 2>/dev/null | cut -d: -f1 | head -n 1)" || true
  [ -n "$owner" ] || continue   # a module of no package: nothing to name
  grep -qx -- "$owner" <<< "$closure" || fail "configure needs $module ($owner), which install-deps --build does not bring"
done
echo "deps_test: the README names every build package; configure needs nothing else"
