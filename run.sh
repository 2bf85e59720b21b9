#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo host as the suite's main
# program from the sandbox suite folder, under Wine.
set -euo pipefail
cd "$(dirname "$0")"
./build.sh
# A prefix of its own: the suite key it writes must not reach the tests.
wine_dir="$PWD/build/demo-wine"
suite="$PWD/build/sandbox/suite"
tests/wine/start.sh "$wine_dir" >/dev/null
trap 'tests/wine/stop.sh "$wine_dir"' EXIT
export VELOX_WINE_DIR="$wine_dir"
. tests/wine/env.sh
# The suite's App Paths key, as its installer would write it.
winsuite="$(winepath -w "$suite")"
key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Rezuveradi.exe'
wine reg add "$key" /ve /d "$winsuite\\RezuveRadi.exe" /f >/dev/null 2>&1
wine reg add "$key" /v Path /d "$winsuite" /f >/dev/null 2>&1
# The last boot's data, as the suite's boot-time program leaves it.
if [ -d "$suite/bootdata" ]; then
  data="$(winepath -u 'C:\ProgramData' 2>/dev/null)/Rezuveradi/wrenbox"
  mkdir -p "$data"
  cp "$suite/bootdata/"*.ini "$suite/bootdata/Proc.dat" "$data/"
  wine reg import "$(winepath -w "$suite/bootdata/boot.reg")" >/dev/null 2>&1
fi
wine "$suite/RezuveRadi.exe" --screenshot "$(winepath -w "$PWD/build/boottime_page.png" 2>/dev/null)" "$@"
