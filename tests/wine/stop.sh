#!/usr/bin/env bash
# Ends the shared test session started by start.sh.
set -uo pipefail
VELOX_WINE_DIR="$1"; export VELOX_WINE_DIR
. "$(dirname "$0")/env.sh"
wineserver -k 2>/dev/null
if [ -f "$VELOX_WINE_DIR/xvfb.pid" ]; then
  kill "$(cat "$VELOX_WINE_DIR/xvfb.pid")" 2>/dev/null
  rm -f "$VELOX_WINE_DIR/xvfb.pid" "$VELOX_WINE_DIR/display"
fi
exit 0
