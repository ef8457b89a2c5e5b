#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) into build/fuzz and runs
# each for a short while (FUZZ_SECONDS, default 20) from its seeds in fuzz/seeds/<name>/.
# New inputs go to build/fuzz/corpus/<name>/; a crash leaves its input in
# build/fuzz/artifacts/ and makes the script fail. Usage: fuzz/run-short.sh [target...]
set -eu
# Debian's clang, cmake and ninja (tools/build.sh installs them), ahead of others on PATH.
PATH="/usr/bin:/bin:$PATH"
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
seconds="${FUZZ_SECONDS:-20}"
jobs="${FUZZ_BUILD_JOBS:-4}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZOR_FUZZ=ON -DZOR_SANITIZE=ON -DZOR_TESTS=OFF -DZOR_BENCH=OFF >/dev/null
ninja -C "$build" -j"$jobs" fuzz_targets

if [ $# -gt 0 ]; then
  targets="$*"
else
  targets=$(cd "$root/fuzz" && ls *.cpp | sed 's/\.cpp$//')
fi
mkdir -p "$build/artifacts"
status=0
for name in $targets; do
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=""
  [ -d "$root/fuzz/seeds/$name" ] && seeds="$root/fuzz/seeds/$name"
  echo "== fuzz_$name for ${seconds}s"
  if ! "$build/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/${name}-" "$corpus" $seeds; then
    echo "fuzz_$name FAILED (inputs in $build/artifacts/)"
    status=1
  fi
done
exit $status
