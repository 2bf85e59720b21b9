#!/usr/bin/env bash
# Shared by run.sh and test.sh: installs what is missing, then builds the
# cross build (build/) and the native sanitizer build (build-native/).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 4)
# Warnings in our own targets are errors under CI only (cmake/product.cmake
# reads CI when it configures): configure again when a cache was made the
# other way.
ci=OFF
[ -z "${CI:-}" ] || ci=ON
configured() { grep -qx "VELOX_CI_BUILD:INTERNAL=$ci" "$1/CMakeCache.txt" 2>/dev/null; }
if ! configured build-native; then
  cmake -S . -B build-native -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELOX_SANITIZE=ON >/dev/null
fi
cmake --build build-native -j "$jobs"
# A cache from before the toolchain's floating-point flags would keep x87
# arithmetic: configure it afresh.
if [ -f build/CMakeCache.txt ] && ! grep -q 'mfpmath=sse' build/CMakeCache.txt; then
  rm -f build/CMakeCache.txt
fi
if ! configured build; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-mingw.cmake \
    -DVELOX_NATIVE_BUILD_DIR="$PWD/build-native" >/dev/null
fi
cmake --build build -j "$jobs"
