#!/usr/bin/env bash
# Walks one of the demo host's roads in a fresh copy of the sandbox suite,
# under a wine session of its own (build/road-wine: the entries, records and
# settings the walk changes reach neither the tests nor the demo, and its
# pointer moves on a display of its own). Screenshots go to
# build/roads/<name>/shots/. Needs ./build.sh first.
# usage: tools/road.sh <name> [more demohost options]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
name="${1:?usage: tools/road.sh <name> [demohost options]}"
shift
build="$root/build"
out="$build/roads/$name"
rm -rf "$out"
mkdir -p "$out/shots"
cp -r "$build/sandbox/suite" "$out/suite"
# A road may bring boot data of its own, laid over the suite's.
if [ -d "$root/tools/roads/$name.bootdata" ]; then
  cp "$root/tools/roads/$name.bootdata/"* "$out/suite/bootdata/"
fi
wine_dir="$build/road-wine"
"$root/tests/wine/start.sh" "$wine_dir" >/dev/null
trap '"$root/tests/wine/stop.sh" "$wine_dir" >/dev/null' EXIT
trap 'exit 143' TERM INT
export VELOX_WINE_DIR="$wine_dir"
. "$root/tests/wine/env.sh"
. "$root/tools/suite-env.sh"
velox_prepare_suite "$out/suite"
wine "$out/suite/RezuveRadi.exe" --road "$name" --out "$(winepath -w "$out/shots")" "$@"
