#!/usr/bin/env bash
# Times and measures the recording commands on the one-hour recording
# (216,000 records of 1020 B, about 220 MB), warm page cache:
#   - `qel laps` against `dd if=FILE of=/dev/null bs=4M` (paired runs: dd,
#     then qel, again and again; the best of each is compared);
#     target: at most 2 times the time of dd
#   - peak memory of `qel laps`; target: the sample table + 32 MiB
#   - `qel info` and `qel channels`; target: at most 10 ms, whatever the file
#     size (the start of a process, `qel --version`, is shown beside them)
#   - peak memory of `qel compare` of four laps from four one-hour
#     recordings; target: four sample tables + 32 MiB
# With --big it also writes a recording of about 4 GB (the one-hour record
# area repeated), runs `qel laps` on it against the same memory rule, and
# deletes it.
#
#   bench/laps_command.sh [--big] [RECORDING]
#
# RECORDING defaults to $TMPDIR/qel-hour.ibt and is written with the build's
# `make_example --hour` when it does not exist yet. The build directory is
# $QEL_BUILD, else build/bench-release (configured as Release on first use).
# Nothing here is a test: the figures depend on the machine and its load.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QEL_BUILD:-$root/build/bench-release}"
runs="${QEL_BENCH_RUNS:-7}"
big=0
if [[ "${1:-}" == "--big" ]]; then
  big=1
  shift
fi

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_BENCH=OFF >&2
fi
cmake --build "$build" --target qel make_example >&2
qel="$build/qel"

file="${1:-${TMPDIR:-/tmp}/qel-hour.ibt}"
if [[ ! -f "$file" ]]; then
  echo "writing $file ..." >&2
  "$build/make_example" --hour "$file" >/dev/null
fi
size=$(stat -c %s "$file")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Wall time of one run of a command, in microseconds.
wall_us() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
ms() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

# Best wall time of `runs` runs, in microseconds.
best_us() {
  local best="" t
  for ((i = 0; i < runs; i++)); do
    t=$(wall_us "$@")
    if [[ -z "$best" || $t -lt $best ]]; then best=$t; fi
  done
  echo "$best"
}

# Peak resident memory of a command, in KiB.
peak_kib() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}

# Bytes of the sample table of a recording: 13 f64, 4 i32 and 1 u8 column
# per record, and 2 bool columns of one bit.
table_bytes() {
  local records
  records=$("$qel" laps --json "$1" | grep -o '"record_count": [0-9]*' | head -1 |
    grep -o '[0-9]*$')
  echo $((records * (13 * 8 + 4 * 4 + 1) + records * 2 / 8))
}

dd_file() { dd if="$file" of=/dev/null bs=4M status=none; }
qel_laps() { "$qel" laps "$file"; }

# Warm the cache, and check that the command works at all.
dd_file
qel_laps >/dev/null

# Paired runs.
dd_best="" laps_best=""
for ((r = 0; r < runs; r++)); do
  d=$(wall_us dd_file)
  l=$(wall_us qel_laps)
  if [[ -z "$dd_best" || $d -lt $dd_best ]]; then dd_best=$d; fi
  if [[ -z "$laps_best" || $l -lt $laps_best ]]; then laps_best=$l; fi
done
ratio=$(awk -v a="$laps_best" -v b="$dd_best" 'BEGIN { printf "%.2f", a / b }')
table=$(table_bytes "$file")
laps_peak=$(peak_kib "$qel" laps "$file")
laps_limit=$(((table + 32 * 1048576) / 1024))

echo "file:              $file ($((size / 1000000)) MB, $size bytes)"
echo "load average:      $(cut -d' ' -f1-3 /proc/loadavg)"
echo "dd bs=4M:          $(ms "$dd_best") ms (best of $runs)"
echo "qel laps:          $(ms "$laps_best") ms (best of $runs)"
echo "ratio:             $ratio (target <= 2)"
echo "laps peak memory:  $((laps_peak / 1024)) MiB (limit $((laps_limit / 1024)) MiB:" \
  "table $((table / 1048576)) MiB + 32 MiB)"

echo "qel --version:     $(ms "$(best_us "$qel" --version)") ms (process start)"
echo "qel info:          $(ms "$(best_us "$qel" info "$file")") ms (target <= 10)"
echo "qel channels:      $(ms "$(best_us "$qel" channels "$file")") ms (target <= 10)"
small="$root/examples/example.ibt"
echo "qel info (small):  $(ms "$(best_us "$qel" info "$small")") ms ($(stat -c %s "$small") bytes)"

# Four laps from four recordings (copies of the hour under other names).
refs=()
for k in 1 2 3 4; do
  cp "$file" "$work/hour$k.ibt"
  refs+=("$work/hour$k.ibt:$((k + 2))")
done
compare_peak=$(peak_kib "$qel" compare "${refs[@]}")
compare_limit=$(((4 * table + 32 * 1048576) / 1024))
echo "compare peak:      $((compare_peak / 1024)) MiB (limit $((compare_limit / 1024)) MiB:" \
  "4 tables + 32 MiB)"
rm -f "$work"/hour*.ibt

if ((big)); then
  # The header and the record area of the hour, then the record area 18
  # times more: about 4 GB of whole records.
  buf_offset=$("$qel" info --json "$file" | grep -o '"buf_offset": [0-9]*' | head -1 |
    grep -o '[0-9]*$')
  bigfile="$work/big.ibt"
  {
    cat "$file"
    for ((k = 0; k < 18; k++)); do tail -c +$((buf_offset + 1)) "$file"; done
  } >"$bigfile"
  big_size=$(stat -c %s "$bigfile")
  big_table=$(table_bytes "$bigfile")
  start=$(date +%s%N)
  big_peak=$(peak_kib "$qel" laps "$bigfile")
  end=$(date +%s%N)
  big_limit=$(((big_table + 32 * 1048576) / 1024))
  echo "big file:          $((big_size / 1000000)) MB"
  echo "big laps:          $(ms $(((end - start) / 1000))) ms, peak $((big_peak / 1024)) MiB" \
    "(limit $((big_limit / 1024)) MiB: table $((big_table / 1048576)) MiB + 32 MiB)"
  rm -f "$bigfile"
fi
