#!/usr/bin/env bash
# Builds and runs theme_bench natively (Release).
# usage: bench/theme.sh [package MiB] [rounds]   (THEME_BENCH_BUILD overrides the build folder)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${THEME_BENCH_BUILD:-$root/build/bench-theme}"
cmake -S "$root/bench/theme" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" >/dev/null
work="$(mktemp -d /tmp/velox_theme_bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
"$build/theme_bench" "$work" "${1:-50}" "${2:-15}"
