# Sourced, inside a wine session (tests/wine/env.sh done): makes the prefix
# look as the suite's installer and boot-time program leave a machine.
# usage: velox_prepare_suite <suite folder>
velox_prepare_suite() {
  local suite="$1" winsuite key data
  winsuite="$(winepath -w "$suite")"
  # The suite's App Paths key, as its installer would write it.
  key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Rezuveradi.exe'
  wine reg add "$key" /ve /d "$winsuite\\RezuveRadi.exe" /f >/dev/null 2>&1
  wine reg add "$key" /v Path /d "$winsuite" /f >/dev/null 2>&1
  # The last boot's data, as the suite's boot-time program leaves it.
  if [ -d "$suite/bootdata" ]; then
    data="$(winepath -u 'C:\ProgramData' 2>/dev/null)/Rezuveradi/wrenbox"
    mkdir -p "$data"
    cp "$suite/bootdata/"*.ini "$suite/bootdata/Proc.dat" "$data/"
    wine reg import "$(winepath -w "$suite/bootdata/boot.reg")" >/dev/null 2>&1
  fi
}
