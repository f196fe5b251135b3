#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, address and undefined-behaviour
# sanitizers) in build/fuzz and fuzzes one of them for a while, starting from its seeds:
#
#   read_jpeg        the JPEG loader, from seed pictures of every kind the decoder handles
#   mp3_stream       the sound stand-in's MP3 streams, opened, played, moved and closed,
#                    from seed files of each MPEG version and a few broken ones
#   dialog_answers   the KILN_DIALOG answers to the launcher, from fuzz/seeds/dialog_answers
#
# Crashing inputs land in build/fuzz/crashes/TARGET: keep each one as a regression file
# (fuzz/README.md says where), with an ordinary test that replays it. The corpus grown in
# build/fuzz/corpus/TARGET is kept between runs.
#
#   scripts/fuzz.sh TARGET [SECONDS]   (default 300)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
target=${1:-}
seconds=${2:-300}

case "$target" in
  read_jpeg) max_len=65536 ;;
  mp3_stream) max_len=16384 ;;
  dialog_answers) max_len=512 ;;
  *)
    echo "usage: scripts/fuzz.sh read_jpeg|mp3_stream|dialog_answers [SECONDS]" >&2
    exit 2
    ;;
esac

# clang, its fuzzing runtime (only recommended by clang, so named here) and the libraries
# the engine builds against.
. "$top/scripts/packages.sh"
install_missing "${build_packages[@]}" clang libclang-rt-14-dev

build="$top/build/fuzz"
cmake -S "$top/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
seeds="$build/seeds/$target"
mkdir -p "$seeds" "$build/corpus/$target" "$build/crashes/$target"
extra=()
case "$target" in
  read_jpeg)
    cmake --build "$build" -j 2 --target read_jpeg_fuzzer make_jpeg_seeds
    "$build/make_jpeg_seeds" "$seeds"
    ;;
  mp3_stream)
    cmake --build "$build" -j 2 --target mp3_stream_fuzzer make_mp3_seeds
    "$build/make_mp3_seeds" "$seeds"
    ;;
  dialog_answers)
    cmake --build "$build" -j 2 --target dialog_answers_fuzzer
    cp "$top"/fuzz/seeds/dialog_answers/* "$seeds"/
    extra=(-dict="$top/fuzz/dialog_answers.dict")
    ;;
esac

# A target that writes its input to a file does so in a folder of its own, in memory where
# possible. Standard error is closed: every damaged input prints its message there. An
# input that runs for ten seconds is a hang, and reported as one. Leaks are checked with
# the sanitized test suite's suppressions (what fontconfig keeps, for the dialog font).
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
inputs=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )/kiln_fuzz.XXXXXX")
trap 'rm -rf "$inputs"' EXIT
cd "$build"
env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$inputs" "./${target}_fuzzer" \
  -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
  -close_fd_mask=2 -artifact_prefix="$build/crashes/$target/" -print_final_stats=1 \
  "${extra[@]}" "corpus/$target" "$seeds"
