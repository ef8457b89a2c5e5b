#!/bin/bash
# Prepares the Wine prefix the Windows tests run in (idempotent; a marker file records
# that the one-time setup is done):
#   - wineboot without the Mono/Gecko installers,
#   - Wine's own fonts copied into the prefix (Debian's wine does not load them from
#     /usr/share/wine/fonts, so System, Tahoma, MS Sans Serif and Marlett would be missing),
#   - the crash debugger pointed at a program that does not exist, so that a crashing
#     test exits with the exception code instead of sometimes 0,
#   - Windows 10 reported as the version,
#   - X11 windows unmanaged (no window-manager round trips under Xvfb),
#   - a PostScript printer that prints into files, the default printer ("zorlib40 file
#     printer": Wine's PostScript driver, the description tools/printer/file-printer.ppd,
#     port FILE:; installed by tools/printer/add-file-printer.c, built with mingw).
# With --resident (used by tools/build.sh test) it also starts one long-lived wine
# process so that each test binary starts in ~0.02 s instead of ~0.3 s; stop it with
# `wineserver -k` (WINEPREFIX set) when done.
#
# The prefix is $ZOR_WINEPREFIX, by default build/wineprefix in the source tree. The
# programs and fonts are those of Debian's packages (wine64, fonts-wine, ...), found by
# their files, not by names on PATH; ZOR_TOOL_ROOT (tests only) looks for them under
# another folder.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
export WINEPREFIX="${ZOR_WINEPREFIX:-$repo/build/wineprefix}"
export WINEDEBUG=-all
export WINEARCH=win64
# Never offer to download Mono or Gecko.
export WINEDLLOVERRIDES="mscoree=;mshtml="
# A display-less setup: the prefix does not depend on the X server of the moment.
unset DISPLAY

resident=0
for arg in "$@"; do
  case "$arg" in
    --resident) resident=1 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) echo "wine-prefix.sh: unknown argument $arg" >&2; exit 2 ;;
  esac
done

root="${ZOR_TOOL_ROOT:-}"
WINE="$root/usr/lib/wine/wine64"
WINESERVER="$root/usr/lib/wine/wineserver"
FONTS="$root/usr/share/wine/fonts"
MINGW_GCC="$root/usr/bin/x86_64-w64-mingw32-gcc-posix"
# Everything the setup needs, checked before anything is made. The fonts folder exists
# without the package fonts-wine, empty: a font file is looked for.
missing=()
[ -x "$WINE" ] && [ -x "$WINESERVER" ] || missing+=("wine64 ($WINE)")
[ -f "$FONTS/tahoma.ttf" ] || missing+=("fonts-wine (Wine's fonts, $FONTS/tahoma.ttf)")
[ -x "$root/usr/bin/flock" ] || missing+=("util-linux ($root/usr/bin/flock)")
[ -x "$MINGW_GCC" ] || missing+=("gcc-mingw-w64-x86-64-posix ($MINGW_GCC)")
if [ ${#missing[@]} -ne 0 ]; then
  printf 'wine-prefix.sh: missing: %s\n' "${missing[@]}" >&2
  echo "wine-prefix.sh: install the packages (tools/build.sh does)" >&2
  exit 1
fi
wineserver_bin() { echo "$WINESERVER"; }

marker="$WINEPREFIX/.zor-prefix-v2"
mkdir -p "$(dirname "$WINEPREFIX")"

setup_prefix() {
  echo "wine-prefix.sh: creating $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$WINE" wineboot -i >/dev/null 2>&1 || true
  "$(wineserver_bin)" -w || true

  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  cp -f "$FONTS"/* "$fonts/"

  local reg="$WINEPREFIX/zor-setup.reg"
  # A debugger that does not exist: Wine then ends a crashing process with its
  # exception code. (Deleting the value is not enough: Wine falls back to winedbg.)
  cat >"$reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"="zor-no-debugger.exe %ld %ld"
"Auto"="1"

[HKEY_LOCAL_MACHINE\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"="zor-no-debugger.exe %ld %ld"
"Auto"="1"

[HKEY_CURRENT_USER\Software\Wine]
"Version"="win10"

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
  "$WINE" regedit /S "$(winepath_of "$reg")" >/dev/null 2>&1
  # winecfg's own way of setting the version as well (same key; harmless if repeated).
  "$WINE" winecfg /v win10 >/dev/null 2>&1 || true
  "$(wineserver_bin)" -w || true

  add_printer

  # Check what we rely on, so a silently failed step does not go unnoticed.
  local out
  out="$("$WINE" reg query 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger 2>/dev/null | tr -d '\r' || true)"
  if ! grep -q 'zor-no-debugger' <<<"$out"; then
    echo "wine-prefix.sh: could not set the AeDebug debugger" >&2
    exit 1
  fi
  date -u +%FT%TZ >"$marker"
}

# The file printer: its description where Wine's spooler looks for the driver's data
# file, then the program that adds driver and printer (both calls keep what exists).
add_printer() {
  local drivers="$WINEPREFIX/drive_c/windows/system32/spool/drivers/x64/3"
  mkdir -p "$drivers"
  cp -f "$here/printer/file-printer.ppd" "$drivers/generic.ppd"
  local exe="$WINEPREFIX/zor-add-printer.exe"
  "$MINGW_GCC" -municode -O2 -s -o "$exe" "$here/printer/add-file-printer.c" -lwinspool -lgdi32 || {
    echo "wine-prefix.sh: cannot build the printer set-up program" >&2
    exit 1
  }
  "$WINE" "$exe" || {
    echo "wine-prefix.sh: could not add the file printer" >&2
    exit 1
  }
  "$(wineserver_bin)" -w || true
}

winepath_of() {
  # Z: maps the Unix root in every prefix.
  printf 'Z:%s' "$(echo "$1" | sed 's#/#\\#g')"
}

start_resident() {
  local pidfile="$WINEPREFIX/.zor-resident.pid"
  if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
    return 0
  fi
  # A plain console program that sleeps; it ends by itself after two hours in case
  # nobody stops it. Built on first use with the mingw compiler.
  local exe="$WINEPREFIX/zor-resident.exe"
  if [ ! -f "$exe" ]; then
    if [ ! -x "$MINGW_GCC" ]; then
      return 0
    fi
    printf '#include <windows.h>\nint main(void){Sleep(2u*3600u*1000u);return 0;}\n' >"$WINEPREFIX/zor-resident.c"
    "$MINGW_GCC" -O2 -s -o "$exe" "$WINEPREFIX/zor-resident.c" || return 0
  fi
  # fd 9 is the setup lock: the long-lived process must not inherit it.
  "$root/usr/bin/setsid" "$WINE" "$exe" </dev/null >/dev/null 2>&1 9>&- &
  echo $! >"$pidfile"
}

# One setup at a time: parallel test runs may all find the prefix missing.
exec 9>"$WINEPREFIX.lock"
"$root/usr/bin/flock" 9
if [ ! -f "$marker" ]; then
  setup_prefix
fi
if [ "$resident" = 1 ]; then
  start_resident
fi
exec 9>&-
