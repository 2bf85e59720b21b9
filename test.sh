#!/usr/bin/env bash
# Installs what is missing, builds, checks the layering, and runs every test
# (Windows tests under Wine, the byte-level tests natively with the
# sanitizers).
set -euo pipefail
cd "$(dirname "$0")"
./build.sh
# Layering first: a violation fails the run before any test.
./scripts/check-layers.sh
cd build
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 4)" "$@"
