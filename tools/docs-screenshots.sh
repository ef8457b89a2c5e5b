#!/bin/bash
# Takes the screenshots of docs/images/ under Xvfb: zorview showing the sample picture,
# the open dialog with the preview of the sample, and the save dialog with the bitmap
# format's options. The dialog suite's DISABLED_DocsScreenshots test drives zorview and
# says when each state is on the screen; this script then takes the shot of that part of
# the screen (ImageMagick's import), keeps it small (8-bit PNG) and lets it go on.
#
#   tools/docs-screenshots.sh        (after tools/build.sh test or sdk: uses build/win)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
export PATH="/usr/bin:/bin:$PATH"
win_dir="$repo/build/win"
out_dir="$repo/docs/images"
export ZOR_WINEPREFIX="${ZOR_WINEPREFIX:-$repo/build/wineprefix}"
export WINEPREFIX="$ZOR_WINEPREFIX"
export WINEDEBUG=-all
wineserver=/usr/lib/wine/wineserver

[ -f "$win_dir/build.ninja" ] || { echo "docs-screenshots.sh: configure build/win first (tools/build.sh sdk)" >&2; exit 1; }
if [ "${1:-}" != --inside-xvfb ]; then
  ninja -C "$win_dir" test_dialogs zorview >/dev/null
  "$here/wine-prefix.sh" >/dev/null
fi

if [ -z "${ZOR_SHOTS_TMP:-}" ]; then
  ZOR_SHOTS_TMP="$(mktemp -d)"
  export ZOR_SHOTS_TMP
  trap 'rm -rf "$ZOR_SHOTS_TMP"' EXIT
fi
shots="$ZOR_SHOTS_TMP"
to_wine_path() { printf 'Z:%s' "$(printf '%s' "$1" | sed 's#/#\\#g')"; }
export ZOR_SHOT_DIR="$(to_wine_path "$shots")"
export ZOR_SHOT_SAMPLE="$(to_wine_path "$repo/tests/data/sample.bmp")"
mkdir -p "$out_dir"

# The server must start on the Xvfb display.
if [ "${1:-}" != --inside-xvfb ]; then
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
fi

take_shots() {
  "$here/wine-run.sh" "$win_dir/bin/test_dialogs.exe" --gtest_also_run_disabled_tests --gtest_filter=Zorview.DISABLED_DocsScreenshots &
  local driver=$! name x y w h waited
  for name in zorview open-dialog save-dialog; do
    waited=0
    while [ ! -f "$shots/$name.ready" ]; do
      sleep 0.2
      waited=$((waited + 1))
      if [ $waited -gt 300 ] || ! kill -0 $driver 2>/dev/null; then
        echo "docs-screenshots.sh: no $name state" >&2
        return 1
      fi
    done
    read -r x y w h <"$shots/$name.ready"
    [ "$x" -lt 0 ] && { w=$((w + x)); x=0; }
    [ "$y" -lt 0 ] && { h=$((h + y)); y=0; }
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shots/$name-full.png"
    convert "$shots/$name-full.png" -strip -colors 128 "PNG8:$out_dir/$name.png"
    touch "$shots/$name.done"
    echo "  $out_dir/$name.png (${w} x ${h})"
  done
  wait $driver
  "$wineserver" -w
}
if [ "${1:-}" = --inside-xvfb ]; then
  take_shots
  exit
fi
xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --inside-xvfb
