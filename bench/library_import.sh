#!/usr/bin/env bash
# Times `qel library import` of a folder of generated recordings against
# `qel laps` over the same files, in one run (warm page cache):
#   - import into an empty library; target: at most 3 times `qel laps`
#     (the import reads every recording, cuts and writes every lap with
#     fsync, and writes index.json once per batch of 20)
#   - import of the unchanged folder again; target: at most 0.2 times
#     `qel laps` (one metadata call per file, no recording read)
# and prints the size of the library.
#
#   bench/library_import.sh [COUNT]
#
# COUNT recordings (default 40) of about 10 MB each (an out lap, one lap and
# a partial one at 60 Hz), each a session of its own, written with the
# build's `make_example --session`. The build directory is $QEL_BUILD, else
# build/bench-release (configured as Release on first use). Nothing here is
# a test: the figures depend on the machine, its disk and its load.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QEL_BUILD:-$root/build/bench-release}"
count="${1:-40}"

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQEL_BUILD_BENCH=OFF >&2
fi
cmake --build "$build" --target qel make_example >&2
qel="$build/qel"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tel"
for ((i = 0; i < count; i++)); do
  "$build/make_example" --session $((1700000000 + i * 3600)) 1 "$work/tel/rec$(printf %03d "$i").ibt"
done
total=$(du -sb "$work/tel" | cut -f1)

# Wall time of one run, in milliseconds; the output is dropped.
wall_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

cat "$work"/tel/*.ibt >/dev/null  # warm the page cache
laps_ms=$(wall_ms "$qel" laps "$work"/tel/*.ibt)
import_ms=$(wall_ms "$qel" library import --library "$work/lib" "$work/tel")
again_ms=$(wall_ms "$qel" library import --library "$work/lib" "$work/tel")
laps=$(find "$work/lib/laps" -name '*.lap' | wc -l)
lib_bytes=$(du -sb "$work/lib" | cut -f1)

echo "recordings:        $count, $((total / 1048576)) MiB"
echo "qel laps:          $laps_ms ms"
echo "import (empty):    $import_ms ms  ($(awk "BEGIN{printf \"%.2f\", $import_ms / $laps_ms}") x laps; target <= 3)"
echo "import (again):    $again_ms ms  ($(awk "BEGIN{printf \"%.3f\", $again_ms / $laps_ms}") x laps; target <= 0.2)"
echo "library:           $laps laps, $((lib_bytes / 1048576)) MiB"
