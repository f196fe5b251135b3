#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, address and undefined-behaviour
# sanitizers) in build/fuzz and fuzzes read_jpeg for a while, starting from seed pictures
# of every kind the decoder handles. Crashing inputs land in build/fuzz/crashes: keep each
# one as a regression file under tests/image/data/, with an ordinary test that replays it.
#
#   scripts/fuzz.sh [SECONDS]   (default 300)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-300}

if ! command -v clang++ >/dev/null; then
  echo "clang++ is not installed: the fuzz targets need it (apt-get install clang)" >&2
  exit 1
fi

build="$top/build/fuzz"
cmake -S "$top/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" -j 2 --target read_jpeg_fuzzer make_jpeg_seeds

mkdir -p "$build/seeds" "$build/corpus" "$build/crashes"
"$build/make_jpeg_seeds" "$build/seeds"

# The target writes each input to a file in a folder of its own, in memory where possible.
# Its standard error is closed: every damaged input prints its message there.
inputs=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )/kiln_fuzz.XXXXXX")
trap 'rm -rf "$inputs"' EXIT
cd "$build"
TMPDIR="$inputs" ./read_jpeg_fuzzer -max_total_time="$seconds" -max_len=65536 \
  -close_fd_mask=2 -artifact_prefix="$build/crashes/" -print_final_stats=1 \
  corpus seeds
