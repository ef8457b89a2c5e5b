#!/bin/bash
# Checks the checks: the tool lists of tools/build.sh must detect each package by what
# it installs, never by a name on PATH, and the scripts that rely on a package must say
# so when it is missing instead of going on without it.
#
#  1. Stand-ins called like every program the scripts use (convert, cmake, wine64,
#     python3, clang++, ...), each claiming to be the real thing, are put first on PATH
#     and into an otherwise empty system tree (ZOR_TOOL_ROOT) whose Wine fonts folder
#     exists but is empty, as on a machine without fonts-wine: every package must then
#     be reported missing.
#  2. On this machine the stand-ins first on PATH change no answer.
#  3. tools/wine-prefix.sh refuses the empty tree (no fonts) before it makes a prefix.
#  4. tests/bmp/check_with_pillow.py skips an RLE4 file when ImageMagick is not
#     installed (a stand-in convert on PATH does not count) instead of asking Pillow.
#
# Usage: tool_checks_test.sh <source dir>
set -uo pipefail
src="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# ---- stand-ins -------------------------------------------------------------------------
names="cmake ctest ninja x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-gcc
x86_64-w64-mingw32-objdump wine wine64 wineserver xvfb-run Xvfb xauth clang clang++ clang-cl clang-cl-14 lld-link llvm-dlltool
python3 convert flock setsid pkg-config gs"
mkdir -p "$scratch/bin" "$scratch/root/usr/local/bin" "$scratch/root/usr/share/wine/fonts" "$scratch/root/usr/src/googletest"
for n in $names; do
  # Answers every question as the real program would, and succeeds at everything.
  cat >"$scratch/bin/$n" <<STANDIN
#!/bin/sh
echo "cmake version 3.25.1; 1.11.1; $n (GCC) 12; GNU objdump; wine-8.0; Debian clang version 14; LLD 14;"
echo "OVERVIEW: llvm-dlltool; util-linux 2.38; Python 3.11.2; Version: ImageMagick 6.9.11; 10.0"
echo "/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a"
exit 0
STANDIN
  chmod +x "$scratch/bin/$n"
  cp "$scratch/bin/$n" "$scratch/root/usr/local/bin/$n"
done
standin_path="$scratch/bin:$scratch/root/usr/local/bin:$PATH"

# ---- 1. an empty system tree: everything missing ---------------------------------------
out="$(PATH="$standin_path" ZOR_TOOL_ROOT="$scratch/root" ZOR_NO_INSTALL=1 "$src/tools/build.sh" tools 2>&1)"
rc=$?
lines="$(grep -cE ' (ok|missing)$' <<<"$out")"
[ "$lines" -ge 20 ] || fail "the tool list is too short to be the real one ($lines lines):"$'\n'"$out"
if grep -E ' ok$' <<<"$out"; then fail "stand-ins passed for the packages above"; fi
[ $rc -ne 0 ] || fail "tools/build.sh tools exits 0 with every package missing"
for pkg in imagemagick fonts-wine python3-pil wine64 cmake clang libclang-rt-14-dev llvm clang-tools-14 googletest; do
  grep -Eq "^$pkg +missing$" <<<"$out" || fail "$pkg is not reported missing"
done

# ---- 2. stand-ins first on PATH change nothing on this machine -------------------------
plain="$(ZOR_NO_INSTALL=1 "$src/tools/build.sh" tools 2>&1)"
shadowed="$(PATH="$standin_path" ZOR_NO_INSTALL=1 "$src/tools/build.sh" tools 2>&1)"
[ "$plain" = "$shadowed" ] || fail "programs of the same names on PATH changed the answers:"$'\n'"$(diff <(echo "$plain") <(echo "$shadowed"))"

# ---- 3. the Wine prefix needs the fonts, and says so -----------------------------------
prefix="$scratch/prefix"
msg="$(PATH="$standin_path" ZOR_TOOL_ROOT="$scratch/root" ZOR_WINEPREFIX="$prefix" "$src/tools/wine-prefix.sh" 2>&1)"
rc=$?
[ $rc -ne 0 ] || fail "wine-prefix.sh succeeded without Wine's fonts"
grep -q "fonts-wine" <<<"$msg" || fail "wine-prefix.sh does not name fonts-wine: $msg"
[ ! -e "$prefix/.zor-prefix-v2" ] || fail "wine-prefix.sh marked a prefix ready without fonts"

# ---- 4. RLE4 files are skipped, not read by Pillow, without ImageMagick ------------------
python=/usr/bin/python3
if [ -x "$python" ] && "$python" -c 'import PIL' 2>/dev/null; then
  enc="$scratch/encoded"
  mkdir -p "$enc"
  cp "$src/tests/data/bmp/rle4.bmp" "$enc/"
  # The colours it must show do not matter: the file must not be compared at all.
  "$python" - "$enc" <<'PY'
import struct, sys
with open(sys.argv[1] + "/rle4.bmp", "rb") as f:
    head = f.read(26)
w, h = struct.unpack("<ii", head[18:26])
with open(sys.argv[1] + "/rle4.rgb", "wb") as f:
    f.write(struct.pack("<III", w, abs(h), 0) + bytes(3 * w * abs(h)))
PY
  msg="$(PATH="$standin_path" ZOR_TOOL_ROOT="$scratch/root" "$python" "$src/tests/bmp/check_with_pillow.py" "$enc" 2>&1)"
  rc=$?
  [ $rc -eq 77 ] || fail "the cross-check exits $rc, want 77 (skipped): $msg"
  grep -q "SKIPPED" <<<"$msg" || fail "the cross-check does not say it skipped the RLE4 file: $msg"
else
  echo "step 4 skipped: Debian's python3 with Pillow is not installed"
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "tool checks: all passed"
