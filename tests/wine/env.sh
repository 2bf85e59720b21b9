# Sourced: the environment every program run under Wine gets.
# VELOX_WINE_DIR holds the prefix, the display number and the logs.
: "${VELOX_WINE_DIR:?must name the wine folder of the build}"
export WINEPREFIX="$VELOX_WINE_DIR/prefix"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono/Gecko installer dialogs in a fresh prefix.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [ -f "$VELOX_WINE_DIR/display" ]; then
  export DISPLAY="$(cat "$VELOX_WINE_DIR/display")"
fi
