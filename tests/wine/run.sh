#!/usr/bin/env bash
# Runs one Windows test executable under the shared wine session.
# usage: run.sh <wine dir> <exe> [args...]
set -uo pipefail
VELOX_WINE_DIR="$1"; shift; export VELOX_WINE_DIR
. "$(dirname "$0")/env.sh"
exec wine "$@"
