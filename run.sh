#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo host with VeloxOpt.dll
# under Wine.
set -euo pipefail
cd "$(dirname "$0")"
./build.sh
wine_dir="$PWD/build/wine"
tests/wine/start.sh "$wine_dir" >/dev/null
trap 'tests/wine/stop.sh "$wine_dir"' EXIT
tests/wine/run.sh "$wine_dir" build/bin/demohost.exe "$@"
