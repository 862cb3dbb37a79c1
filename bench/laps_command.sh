#!/usr/bin/env bash
# Times `qel laps` on the one-hour recording (216,000 records, about 220 MB)
# against reading the same file with `cat file > /dev/null`, both on a warm
# page cache, and reports the peak memory of `qel laps`.
#
#   bench/laps_command.sh [RECORDING]
#
# RECORDING defaults to $TMPDIR/qel-hour.ibt and is written with the build's
# `make_example --hour` when it does not exist yet. The build directory is
# $QEL_BUILD, else build/bench-release (configured as Release on first use).
# Targets: qel laps at most 1.5 times the time of cat; peak memory at most the
# file size plus 60 MB.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QEL_BUILD:-$root/build/bench-release}"
runs="${QEL_BENCH_RUNS:-7}"

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_BENCH=OFF >&2
fi
cmake --build "$build" --target qel make_example >&2

file="${1:-${TMPDIR:-/tmp}/qel-hour.ibt}"
if [[ ! -f "$file" ]]; then
  echo "writing $file ..." >&2
  "$build/make_example" --hour "$file" >/dev/null
fi
size=$(stat -c %s "$file")

# Best (smallest) wall time in milliseconds of `runs` runs of a command.
best_ms() {
  local best="" start end ms
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    ms=$(((end - start) / 1000))
    if [[ -z "$best" || $ms -lt $best ]]; then best=$ms; fi
  done
  printf '%d.%03d' $((best / 1000)) $((best % 1000))
}

cat_file() { cat "$file"; }
qel_laps() { "$build/qel" laps "$file"; }

# Warm the cache, and check that the command works at all.
cat "$file" >/dev/null
qel_laps >/dev/null

cat_ms=$(best_ms cat_file)
laps_ms=$(best_ms qel_laps)
ratio=$(awk -v a="$laps_ms" -v b="$cat_ms" 'BEGIN { printf "%.2f", a / b }')

echo "file:             $file ($((size / 1000000)) MB, $size bytes)"
echo "cat > /dev/null:  $cat_ms ms (best of $runs)"
echo "qel laps:         $laps_ms ms (best of $runs)"
echo "ratio:            $ratio (target <= 1.5)"

if [[ -x /usr/bin/time ]]; then
  peak_kb=$(/usr/bin/time -v "$build/qel" laps "$file" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ { print $2 }')
  limit_kb=$(((size + 60 * 1000 * 1000) / 1024))
  echo "peak memory:      $((peak_kb / 1024)) MiB (limit $((limit_kb / 1024)) MiB: file + 60 MB)"
else
  echo "peak memory:      /usr/bin/time not found"
fi
