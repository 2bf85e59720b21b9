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
. tools/suite-env.sh
velox_prepare_suite "$suite"
wine "$suite/RezuveRadi.exe" --screenshot "$(winepath -w "$PWD/build/boottime_page.png" 2>/dev/null)" "$@"
# Then the one-click page, as the suite's main program hosts it.
wine "$suite/RezuveRadi.exe" --page oneclick --screenshot "$(winepath -w "$PWD/build/oneclick_page.png" 2>/dev/null)" "$@"
