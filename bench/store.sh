#!/usr/bin/env bash
# The boot record store against the same statements run straight through
# kernel object 80, over 1,000 and 10,000 boots, under Wine in one run:
# both sides and both sizes by turns over 41 rounds, the least of each kept.
# Needs ./build.sh to have run.
#
#   bench/store.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
cmake --build "$build" --target store_bench sandbox_wbxkernl -j 8 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The store picks its database by the program's name: run as the boot-time
# program in a suite folder with the stand-in kernel.
mkdir -p "$work/WrenBox"
cp "$build/bin/store_bench.exe" "$work/VantalBramlet.exe"
cp "$build/bin/wbxkernl.dll" "$work/WrenBox/"
printf 'MZ' >"$work/RezuveRadi.exe"

export VELOX_WINE_DIR="$build/wine"
"$root/tests/wine/start.sh" "$VELOX_WINE_DIR" >/dev/null
trap '"$root/tests/wine/stop.sh" "$VELOX_WINE_DIR"; rm -rf "$work"' EXIT
. "$root/tests/wine/env.sh"
"$root/tests/wine/run.sh" "$VELOX_WINE_DIR" "$work/VantalBramlet.exe" "$(winepath -w "$work")"
