#!/bin/bash
# The one entry point for building zorlib40.
#
#   tools/build.sh sdk     Windows release build, SDK installed into dist/
#                          (bin/: DLLs and the sample host, include/, lib/: import
#                          libraries), then the sample host zorimg runs under Wine
#                          on tests/data/sample.bmp: info, a conversion into
#                          build/win/sample-out.bmp, info of the result.
#   tools/build.sh test    native build (clang, Debug, ASan+UBSan) in build/native and
#                          Windows build in build/win; runs both test sets (Windows
#                          ones under Wine) and the short fuzz runs; exits non-zero on
#                          any failure.
#   tools/build.sh bench [name...]
#                          native Release build in build/native-release; runs the
#                          benchmarks (all of bench/*.cpp, or the named ones).
#                          With ZOR_BENCH_WINE=1 the Windows builds run under Wine too.
#
# Missing tools are installed with apt-get first. Environment:
#   ZOR_JOBS        parallel jobs (default: nproc)
#   ZOR_WINEPREFIX  the Wine prefix (default: build/wineprefix)
#   ZOR_NO_INSTALL  set to 1 to never call apt-get
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
jobs="${ZOR_JOBS:-$(nproc)}"
export ZOR_WINEPREFIX="${ZOR_WINEPREFIX:-$repo/build/wineprefix}"
export WINEPREFIX="$ZOR_WINEPREFIX"
export WINEDEBUG=-all

native_dir="$repo/build/native"
win_dir="$repo/build/win"
release_dir="$repo/build/native-release"
dist_dir="$repo/dist"

say() { printf '\n== %s\n' "$*"; }
die() { printf 'build.sh: %s\n' "$*" >&2; exit 1; }

# ---- tools ---------------------------------------------------------------------------
# "<package> <test>" pairs: the package is installed when the test fails.
tool_checks=(
  "cmake command -v cmake"
  "ninja-build command -v ninja"
  "mingw-w64 command -v x86_64-w64-mingw32-g++-posix"
  "wine64 have_wine64"
  "wine command -v wine"
  "googletest test -f /usr/src/googletest/CMakeLists.txt"
  "clang command -v clang++"
  "lld command -v lld-link"
  "xvfb command -v xvfb-run"
  "xauth command -v xauth"
  "python3-pil /usr/bin/python3 -c 'import PIL'"
  "imagemagick is_imagemagick"
  "fonts-wine test -f /usr/share/wine/fonts/tahoma.ttf"
)

# A program called convert earlier on PATH need not be ImageMagick: ask the one the
# package installs what it is.
is_imagemagick() { /usr/bin/convert -version 2>/dev/null | grep -q ImageMagick; }

have_wine64() { command -v wine64 >/dev/null 2>&1 || [ -x /usr/lib/wine/wine64 ]; }

ensure_tools() {
  local missing=() entry pkg check
  for entry in "${tool_checks[@]}"; do
    pkg="${entry%% *}"
    check="${entry#* }"
    if ! eval "$check" >/dev/null 2>&1; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  if [ "${ZOR_NO_INSTALL:-0}" = 1 ]; then
    echo "build.sh: missing packages (not installing): ${missing[*]}" >&2
    return 0
  fi
  say "installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" != 0 ]; then sudo="sudo -n"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q || die "apt-get update failed"
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null ||
    die "apt-get install failed: ${missing[*]}"
}

# ---- builds --------------------------------------------------------------------------
configure_win() {
  cmake -S "$repo" -B "$win_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$dist_dir" >/dev/null
}
configure_native() {
  cmake -S "$repo" -B "$native_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZOR_SANITIZE=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
}
configure_release() {
  cmake -S "$repo" -B "$release_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZOR_TESTS=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
}
# ninja -k 0: build everything that can be built, so one broken suite does not hide
# the results of the others.
build_all() { ninja -C "$1" -j "$jobs" -k 0; }

to_wine_path() { printf 'Z:%s' "$(printf '%s' "$1" | sed 's#/#\\#g')"; }

# ---- sdk -----------------------------------------------------------------------------
cmd_sdk() {
  ensure_tools
  say "configure Windows build ($win_dir)"
  configure_win || die "cmake configure failed"
  say "build the SDK"
  ninja -C "$win_dir" -j "$jobs" zor_sdk || die "build failed"
  say "install into $dist_dir"
  rm -rf "$dist_dir"
  cmake --install "$win_dir" --prefix "$dist_dir" >/dev/null || die "install failed"
  (cd "$dist_dir" && find . -type f | sort | sed 's#^\./#  #')

  "$here/wine-prefix.sh" || die "wine prefix setup failed"
  run_sample_host
}

# The sample host on the bundled picture: what the file holds, a conversion chain
# (16 colours with dithering, a quarter turn) and what the result holds. The picture
# is rebuilt from its script when it is missing. Falls back to the smoke host while
# zorimg is not part of the SDK.
run_sample_host() {
  local zorimg="$dist_dir/bin/zorimg.exe"
  local sample="$repo/tests/data/sample.bmp"
  local out="$win_dir/sample-out.bmp"
  if [ ! -f "$zorimg" ]; then
    say "run the smoke host: zorsmoke.exe"
    "$here/wine-run.sh" "$dist_dir/bin/zorsmoke.exe" || die "zorsmoke failed with exit code $?"
    return
  fi
  if [ ! -f "$sample" ]; then
    sample="$win_dir/sample.bmp"
    python3 "$repo/tests/data/make_sample.py" "$sample" >/dev/null || die "cannot build the sample picture"
  fi
  local chain=(--reduce 16 --dither --rotate 90)
  say "zorimg info $sample"
  "$here/wine-run.sh" "$zorimg" info "$(to_wine_path "$sample")" || die "zorimg info failed with exit code $?"
  say "zorimg convert $sample $out ${chain[*]}"
  "$here/wine-run.sh" "$zorimg" convert "$(to_wine_path "$sample")" "$(to_wine_path "$out")" "${chain[@]}" ||
    die "zorimg convert failed with exit code $?"
  say "zorimg info $out"
  "$here/wine-run.sh" "$zorimg" info "$(to_wine_path "$out")" || die "zorimg info failed with exit code $?"
  say "SDK ready in $dist_dir"
}

# ---- test ----------------------------------------------------------------------------
failures=()
fail() { failures+=("$1"); }

run_ctest() { # <build dir> <label> [ctest args...]
  local dir="$1" label="$2"
  shift 2
  say "ctest: $label"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure "$@" || fail "tests: $label"
}

count_tests() { # <build dir> [ctest args...]
  local dir="$1"
  shift
  ctest --test-dir "$dir" -N "$@" 2>/dev/null | sed -n 's/^Total Tests: *//p'
}

stop_wine() {
  if [ "${wine_started:-0}" = 1 ]; then
    wineserver -k >/dev/null 2>&1 || true
  fi
}

cmd_test() {
  ensure_tools
  local started=$SECONDS

  say "native build ($native_dir: clang, Debug, ASan+UBSan)"
  if configure_native; then
    build_all "$native_dir" || fail "native build"
  else
    fail "native configure"
  fi

  say "Windows build ($win_dir: mingw-w64, Release)"
  if configure_win; then
    build_all "$win_dir" || fail "Windows build"
  else
    fail "Windows configure"
  fi

  say "Wine prefix ($ZOR_WINEPREFIX)"
  if "$here/wine-prefix.sh" --resident; then
    wine_started=1
    trap stop_wine EXIT
  else
    fail "Wine prefix"
  fi

  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  if [ -f "$native_dir/CTestTestfile.cmake" ]; then
    run_ctest "$native_dir" "native"
  fi
  if [ -f "$win_dir/CTestTestfile.cmake" ]; then
    # Display-less suites run in parallel under plain Wine; window and dialog suites
    # (label gui) share one Xvfb, one at a time, and the server is drained before
    # Xvfb goes away.
    run_ctest "$win_dir" "Windows (Wine)" -LE gui
    local gui
    gui="$(count_tests "$win_dir" -L gui)"
    if [ -n "$gui" ] && [ "$gui" != 0 ]; then
      # The wineserver keeps the display it started with: end it (and the resident
      # process, which has no display) so the GUI suites get a server on Xvfb.
      wineserver -k >/dev/null 2>&1 || true
      wineserver -w >/dev/null 2>&1 || true
      say "ctest: Windows GUI suites (Wine under Xvfb)"
      xvfb-run -a -s "-screen 0 1280x1024x24" sh -c \
        "ctest --test-dir '$win_dir' -L gui --output-on-failure; rc=\$?; wineserver -w; exit \$rc" ||
        fail "tests: Windows GUI"
    fi
  fi

  if [ -f "$repo/fuzz/run-short.sh" ]; then
    say "short fuzz runs"
    FUZZ_BUILD_JOBS="${FUZZ_BUILD_JOBS:-$jobs}" sh "$repo/fuzz/run-short.sh" || fail "fuzz"
  fi

  say "summary ($((SECONDS - started)) s)"
  if [ ${#failures[@]} -ne 0 ]; then
    printf '  FAILED: %s\n' "${failures[@]}"
    exit 1
  fi
  echo "  all builds and tests passed"
}

# ---- bench ---------------------------------------------------------------------------
cmd_bench() {
  ensure_tools
  say "native Release build ($release_dir)"
  configure_release || die "cmake configure failed"
  local names=("$@")
  if [ ${#names[@]} -eq 0 ]; then
    local f
    for f in "$repo"/bench/*.cpp; do names+=("$(basename "$f" .cpp)"); done
  fi
  ninja -C "$release_dir" -j "$jobs" "${names[@]}" || die "build failed"
  local n rc=0
  for n in "${names[@]}"; do
    say "$n (native)"
    "$release_dir/bin/$n" || rc=1
  done
  if [ "${ZOR_BENCH_WINE:-0}" = 1 ]; then
    configure_win || die "cmake configure failed"
    ninja -C "$win_dir" -j "$jobs" "${names[@]}" || die "build failed"
    "$here/wine-prefix.sh" || die "wine prefix setup failed"
    for n in "${names[@]}"; do
      say "$n (Windows, Wine)"
      # Benchmarks of a plug-in run from beside it (bin/<plug-in>/).
      local exe="$win_dir/bin/$n.exe"
      [ -f "$win_dir/bin/wic/$n.exe" ] && exe="$win_dir/bin/wic/$n.exe"
      "$here/wine-run.sh" "$exe" || rc=1
    done
  fi
  return $rc
}

case "${1:-}" in
  sdk) shift; cmd_sdk "$@" ;;
  test) shift; cmd_test "$@" ;;
  bench) shift; cmd_bench "$@" ;;
  *) sed -n '2,20p' "$0"; exit 2 ;;
esac
