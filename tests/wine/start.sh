#!/usr/bin/env bash
# Starts the shared test session: an Xvfb display, the wine prefix (made
# once) and one persistent wineserver, so each test pays a warm start only.
set -euo pipefail
VELOX_WINE_DIR="$1"; export VELOX_WINE_DIR
mkdir -p "$VELOX_WINE_DIR"
. "$(dirname "$0")/env.sh"

if [ ! -f "$VELOX_WINE_DIR/display" ] || ! kill -0 "$(cat "$VELOX_WINE_DIR/xvfb.pid" 2>/dev/null || echo 0)" 2>/dev/null; then
  n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n+1)); done
  setsid Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$VELOX_WINE_DIR/xvfb.log" 2>&1 &
  echo $! >"$VELOX_WINE_DIR/xvfb.pid"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  echo ":$n" >"$VELOX_WINE_DIR/display"
  export DISPLAY=":$n"
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i </dev/null >"$VELOX_WINE_DIR/wineboot.log" 2>&1 || true
  # Let the server wineboot started finish, then keep one alive for the run.
  wineserver -w 2>/dev/null || true
fi
setsid wineserver -p </dev/null >/dev/null 2>&1 || true
# Start wine's background services now, from a process with no pipes: if a
# test started them they would inherit its output pipe and keep it open.
# The same call makes top-level windows unmanaged: Xvfb runs no window
# manager, and a managed window that goes waits 2 s for one to let it go.
setsid -w wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1 || true
# The framework's font face of Windows 7 and later is not on this machine, and
# wine's message box, menu, caption and status faces have no Chinese glyphs:
# the installed CJK font stands in for the one and is the others
# (fonts.reg), applied again whenever that file changes. Every wine program
# here runs without this script's pipes (winepath included), or the services
# it may start would hold the test runner's output open.
fonts_sum="$(cksum <"$(dirname "$0")/fonts.reg")"
if [ "$(cat "$VELOX_WINE_DIR/fonts.done" 2>/dev/null)" != "$fonts_sum" ]; then
  fonts="$(setsid winepath -w "$(dirname "$0")/fonts.reg" </dev/null 2>/dev/null)"
  setsid -w wine regedit /S "$fonts" </dev/null >/dev/null 2>&1 && echo "$fonts_sum" >"$VELOX_WINE_DIR/fonts.done"
fi
echo "wine session ready on $DISPLAY"
