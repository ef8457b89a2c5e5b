#!/bin/bash
# The one entry point for building zorlib40.
#
#   tools/build.sh sdk     Windows release build, SDK installed into dist/
#                          (bin/: DLLs and the sample host, include/, lib/: import
#                          libraries, lib/cmake/: the CMake package, doc/html/, examples/,
#                          the licence and README), then the sample host zorimg runs under Wine
#                          on tests/data/sample.bmp: info, a conversion into
#                          build/win/sample-out.bmp, info of the result.
#   tools/build.sh test    native build (clang, Debug, ASan+UBSan) in build/native and
#                          Windows build in build/win; runs both test sets (Windows
#                          ones under Wine) and the short fuzz runs; exits non-zero on
#                          any failure.
#   tools/build.sh bench [name...]
#                          native Release build in build/native-release; runs the
#                          benchmarks (all of bench/*.cpp, or the named ones) against
#                          the peer libraries of the bench list below.
#                          With ZOR_BENCH_WINE=1 the Windows builds run under Wine too.
#   tools/build.sh release the sdk command, then the documentation check (every export
#                          documented, Doxygen without warnings), then the SDK folder
#                          as build/release/zorlib40-VERSION-win64.zip (VERSION: the
#                          VERSION file at the top of the tree).
#   tools/build.sh tools   lists the Debian packages the commands need and whether each
#                          is there (installs nothing).
#
# Missing packages are installed with apt-get first (sdk and test: the tool list; bench:
# the peers too). Environment:
#   ZOR_JOBS        parallel jobs (default: nproc)
#   ZOR_WINEPREFIX  the Wine prefix (default: build/wineprefix)
#   ZOR_NO_INSTALL  set to 1 to never call apt-get
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(dirname "$here")"
jobs="${ZOR_JOBS:-$(nproc)}"
# The build uses the programs of the packages it checks and installs: Debian's folders
# come first on PATH (for the tests too), ahead of same-named programs elsewhere.
export PATH="/usr/bin:/bin:/usr/sbin:/sbin:$PATH"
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
# Each line: "<Debian package> <check> <its words>" (a word holds no space: '.' in a
# pattern stands for one). The package is installed when its check fails.
# A check looks at what the package itself installs, never at a name on PATH (another
# program called convert or cmake may come first there):
#   has FILE...               the files exist
#   says FILE ARG REGEX       FILE run with ARG prints text matching REGEX
#   py_module NAME            Debian's /usr/bin/python3 imports NAME
#   clang_lib NAME            clang finds its runtime library NAME (the sanitizers and
#                             libFuzzer live in libclang-rt-*-dev, only a recommendation
#                             of clang's packages)
#   pc NAME                   the pkg-config file NAME.pc is installed
# Add a package with one line of its own. coreutils, sed, grep and findutils are
# Essential in Debian and are not listed.
tool_checks=(
  "cmake                      says /usr/bin/cmake --version ^cmake.version"
  "ninja-build                says /usr/bin/ninja --version ^1\."
  "g++-mingw-w64-x86-64-posix says /usr/bin/x86_64-w64-mingw32-g++-posix --version x86_64-w64-mingw32-g\+\+"
  "gcc-mingw-w64-x86-64-posix says /usr/bin/x86_64-w64-mingw32-gcc-posix --version x86_64-w64-mingw32-gcc"
  "binutils-mingw-w64-x86-64  says /usr/bin/x86_64-w64-mingw32-objdump --version GNU.objdump"
  "wine64                     says /usr/lib/wine/wine64 --version ^wine-"
  "wine                       has /usr/bin/wine"
  "fonts-wine                 has /usr/share/wine/fonts/tahoma.ttf"
  "googletest                 has /usr/src/googletest/CMakeLists.txt"
  "clang                      says /usr/bin/clang++ --version clang.version"
  "libclang-rt-14-dev         clang_lib libclang_rt.fuzzer-x86_64.a"
  "lld                        says /usr/bin/lld-link --version LLD"
  "llvm                       says /usr/bin/llvm-dlltool --help llvm-dlltool"
  "clang-tools-14             says /usr/bin/clang-cl-14 --version clang.version"
  "xvfb                       has /usr/bin/xvfb-run /usr/bin/Xvfb"
  "xauth                      says /usr/bin/xauth -V ^[0-9]"
  "util-linux                 says /usr/bin/flock --version util-linux"
  "python3                    says /usr/bin/python3 --version ^Python.3"
  "python3-pil                py_module PIL"
  "imagemagick                says /usr/bin/convert -version ImageMagick"
  "ghostscript                says /usr/bin/gs --version ^[0-9]+\\.[0-9]"
  "doxygen                    says /usr/bin/doxygen --version ^1\.[0-9]+\.[0-9]"
)
# The peers that `tools/build.sh bench` measures against (same format).
bench_checks=(
  "pkgconf                    says /usr/bin/pkg-config --version ^[0-9]"
  "libopencv-dev              pc opencv4"
  "libvips-dev                pc vips"
  "libmagickwand-dev          pc MagickWand"
  "libleptonica-dev           pc lept"
  "ghostscript                says /usr/bin/gs --version ^[0-9]"
  "python3-pil                py_module PIL"
  "python3-numpy              py_module numpy"
  "python3-opencv             py_module cv2"
)

# Where the checks look: the system (a test of the checks points this at an empty tree).
tool_root="${ZOR_TOOL_ROOT:-}"

has() {
  local f
  for f in "$@"; do [ -e "$tool_root$f" ] || return 1; done
}
says() {
  local out
  [ -x "$tool_root$1" ] || return 1
  out="$(timeout 30 "$tool_root$1" "$2" 2>&1 </dev/null)"  # some exit non-zero after printing
  grep -Eq "$3" <<<"$out"
}
py_module() { [ -x "$tool_root/usr/bin/python3" ] && "$tool_root/usr/bin/python3" -c "import $1" 2>/dev/null; }
clang_lib() {
  local found
  [ -x "$tool_root/usr/bin/clang" ] || return 1
  found="$("$tool_root/usr/bin/clang" -print-file-name="$1" 2>/dev/null)" || return 1
  case "$found" in /*) [ -f "$found" ] ;; *) return 1 ;; esac
}
pc() {
  local d
  for d in /usr/lib/x86_64-linux-gnu/pkgconfig /usr/lib/pkgconfig /usr/share/pkgconfig; do
    [ -f "$tool_root$d/$1.pc" ] && return 0
  done
  return 1
}

# Prints "<package> ok|missing" for each line of the named list; the missing packages
# go into missing_packages.
missing_packages=()
check_list() { # <array name>
  local -n list="$1"
  local entry pkg words
  for entry in "${list[@]}"; do
    read -r -a words <<<"$entry"  # the package, the check and its words (no spaces)
    pkg="${words[0]}"
    if "${words[@]:1}" >/dev/null 2>&1; then
      printf '%-28s ok\n' "$pkg"
    else
      printf '%-28s missing\n' "$pkg"
      missing_packages+=("$pkg")
    fi
  done
}

ensure_tools() { # <array name>...
  missing_packages=()
  local list
  for list in "$@"; do check_list "$list" >/dev/null; done
  if [ ${#missing_packages[@]} -eq 0 ]; then
    return 0
  fi
  if [ "${ZOR_NO_INSTALL:-0}" = 1 ]; then
    echo "build.sh: missing packages (not installing): ${missing_packages[*]}" >&2
    return 0
  fi
  say "installing: ${missing_packages[*]}"
  local sudo=""
  if [ "$(id -u)" != 0 ]; then
    [ -x /usr/bin/sudo ] || die "missing packages (${missing_packages[*]}): run as root, or install sudo"
    sudo="/usr/bin/sudo -n"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q || die "apt-get update failed"
  $sudo apt-get install -y -q --no-install-recommends "${missing_packages[@]}" </dev/null ||
    die "apt-get install failed: ${missing_packages[*]}"
  # What was installed must now pass its own check.
  local wanted=("${missing_packages[@]}")
  missing_packages=()
  for list in "$@"; do check_list "$list" >/dev/null; done
  if [ ${#missing_packages[@]} -ne 0 ]; then
    die "installed but still not found: ${missing_packages[*]}"
  fi
}

# `tools/build.sh tools`: what is there and what is missing, nothing installed. Exit 1
# when a package of the build and test list is missing.
cmd_tools() {
  echo "build and tests:"
  missing_packages=()
  check_list tool_checks
  local status=0
  [ ${#missing_packages[@]} -eq 0 ] || status=1
  echo "benchmark peers:"
  check_list bench_checks
  return $status
}

# ---- builds --------------------------------------------------------------------------
configure_win() {
  cmake -S "$repo" -B "$win_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$dist_dir" -DZOR_ALL_TESTS=ON >/dev/null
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
  ensure_tools tool_checks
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
    /usr/bin/python3 "$repo/tests/data/make_sample.py" "$sample" >/dev/null || die "cannot build the sample picture"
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

# ---- release -------------------------------------------------------------------------
# The SDK folder as the archive a host developer downloads: bin, include, lib (mingw
# and lib/msvc import libraries, lib/cmake package), doc, examples, the licence and the
# hosts' README, under one folder named like the archive.
release_parts=(bin include lib lib/msvc lib/cmake/zorlib40 doc/html examples LICENSE.txt README.txt)

cmd_release() {
  local version
  version="$(sed -n '1p' "$repo/VERSION")"
  [[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "VERSION: expected MAJOR.MINOR.PATCH, found '$version'"
  cmd_sdk
  say "documentation check"
  /usr/bin/python3 "$repo/docs/check_documented.py" --xml "$win_dir/doc/xml" --log "$win_dir/doc/warnings.log" --source "$repo" \
    "$repo/base/zorbase40.def" "$repo/codec/zorcodec40.def" "$win_dir/zorlib40.def" || die "the documentation is incomplete"
  local name="zorlib40-$version-win64"
  local out="$repo/build/release"
  local part
  for part in "${release_parts[@]}"; do
    [ -e "$dist_dir/$part" ] || die "the SDK in $dist_dir lacks $part"
  done
  say "archive $out/$name.zip"
  rm -rf "$out"
  mkdir -p "$out/$name"
  cp -a "$dist_dir/." "$out/$name/" || die "cannot stage the SDK"
  (cd "$out" && cmake -E tar cf "$name.zip" --format=zip "$name") || die "cannot write the archive"
  rm -rf "${out:?}/$name"
  (cd "$dist_dir" && find . -maxdepth 2 | sort | sed 's#^\./#  #' | grep -v '^\.$')
  say "release ready: $out/$name.zip ($(du -h "$out/$name.zip" | cut -f1))"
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

wineserver=/usr/lib/wine/wineserver
stop_wine() {
  if [ "${wine_started:-0}" = 1 ]; then
    "$wineserver" -k >/dev/null 2>&1 || true
  fi
}

cmd_test() {
  ensure_tools tool_checks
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
      "$wineserver" -k >/dev/null 2>&1 || true
      "$wineserver" -w >/dev/null 2>&1 || true
      say "ctest: Windows GUI suites (Wine under Xvfb)"
      xvfb-run -a -s "-screen 0 1280x1024x24" sh -c \
        "ctest --test-dir '$win_dir' -L gui --output-on-failure; rc=\$?; '$wineserver' -w; exit \$rc" ||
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
  ensure_tools tool_checks bench_checks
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
  release) shift; cmd_release "$@" ;;
  tools) shift; cmd_tools "$@" ;;
  *) sed -n '2,31p' "$0"; exit 2 ;;
esac
