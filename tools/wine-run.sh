#!/bin/bash
# Runs a Windows program under Wine in the project's test prefix; the exit code of the
# program is passed through (a crash gives the exception code's low byte, never 0).
# This is the CMAKE_CROSSCOMPILING_EMULATOR of the Windows build (cmake/mingw64.cmake).
# The prefix is $ZOR_WINEPREFIX, by default build/wineprefix in the source tree; it is
# created on first use by tools/wine-prefix.sh.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
export WINEPREFIX="${ZOR_WINEPREFIX:-$repo/build/wineprefix}"
export WINEDEBUG="${ZOR_WINEDEBUG:--all}"
export WINEARCH=win64
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"

if [ ! -f "$WINEPREFIX/.zor-prefix-v2" ]; then
  "$here/wine-prefix.sh" >&2 || exit 1
fi

# Wine turns Windows (UTF-16) file names into Unix names in the locale's character set;
# under the C locale (an `env -i` shell, a bare container) a name outside ASCII cannot be
# made and the program sees "file not found". Debian's libc always carries C.UTF-8.
if [ "$(locale charmap 2>/dev/null)" != "UTF-8" ]; then
  export LC_ALL=C.UTF-8
fi

# Debian's wine64 (the package tools/build.sh installs), not whatever is called wine on
# PATH.
exec "${ZOR_TOOL_ROOT:-}/usr/lib/wine/wine64" "$@"
