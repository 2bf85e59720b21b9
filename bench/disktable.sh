#!/usr/bin/env bash
# Disk model table lookup (native Release build in build/bench-native/):
# the whole table considered for a caption only the last row takes, against the
# first row's match and one precompiled pattern, in this one run.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/bench-native"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELOX_SANITIZE=OFF >/dev/null
cmake --build "$build" --target disktable_bench -j 8 >/dev/null
"$build/bin/disktable_bench"
