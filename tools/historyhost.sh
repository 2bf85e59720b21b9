#!/usr/bin/env bash
# Runs the history tab's host in a fresh copy of the sandbox suite, under a
# wine prefix of its own (build/history-wine: the records and entry states
# it changes reach neither the tests nor the demo). Screenshots go to
# build/historyhost/. Needs ./build.sh first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
cmake --build "$build" --target historyhost >/dev/null
out="$build/historyhost"
rm -rf "$out"
mkdir -p "$out"
cp -r "$build/sandbox/suite" "$out/suite"
cp "$build/bin/historyhost.exe" "$out/suite/WrenBox/historyhost.exe"
wine_dir="$build/history-wine"
"$root/tests/wine/start.sh" "$wine_dir" >/dev/null
trap '"$root/tests/wine/stop.sh" "$wine_dir" >/dev/null' EXIT
export VELOX_WINE_DIR="$wine_dir"
. "$root/tests/wine/env.sh"
wine "$out/suite/WrenBox/historyhost.exe" "$(winepath -w "$out")"
