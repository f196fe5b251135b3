#!/usr/bin/env bash
# Times kiln-render-video against a yardstick on the same section, in turn, so that one run
# gives the ratio however busy the machine is; and, with --quality, how close the video
# comes to the frames it was made from (SSIM and PSNR over every frame, against the BMP
# files of the same render, in RGB: the video decoded as its tags say, by zscale) and its
# size.
#
#   bench/video_timing.sh [--runs N] [--quality] [--fast] [--efficiency] [--versus OPTIONS]
#                         [--kiln FILE] [render options...]
#
# The yardstick is kiln alone capturing the same frames (written into a scratch folder as
# a capture does, and removed after each run): on this machine drawing takes nearly all
# the time. The section is beats 100 to 106 at 1280 x 720 and 25 frames a second unless
# the options say otherwise (--from, --to, --size, --fps are read by both sides; any other
# option goes to kiln-render-video alone, such as --preset or --jobs).
#
# --efficiency measures how much of the machine a render uses, against two yardsticks:
# the processor time (user and system) of one kiln drawing and encoding the same frames into
# a video on one thread (LP_NUM_THREADS=0, KILN_CAPTURE_THREADS=1), the least work the frames
# take, which spread over the processors this program may use (nproc: taskset narrows it)
# is the ideal wall time (the efficiency is that ideal over the render's wall time); and the
# machine's own ceiling, as many such kilns as processors, each on an equal slice of the
# section, all at once (busy processors share caches and memory, so each runs slower than
# one alone): the render's share of the ceiling is the ceiling's wall time over its own.
#
# --versus OPTIONS makes the yardstick kiln-render-video itself with OPTIONS (one word list,
# such as '--preset ultrafast --crf 18') on the same section: two encoder settings side by
# side.
#
# --fast makes drawing free, as a fast GPU would (GALLIUM_NOOP=1: Mesa draws nothing and
# reads back black frames), on beats 100 to 160 unless told: what is left is the video's
# own path. The yardsticks are then ffmpeg alone encoding as many raw BGR frames of the
# size through a pipe with the same preset and crf (the render's --preset and --crf, or
# its defaults), to 4:2:0: the same black frames, and real frames of the show (beats 100
# to 106 captured once, over and over). Each line is one run's wall time; then the medians
# and the median of the runs' ratios.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
runs=3
quality=0
fast=0
efficiency=0
versus=
kiln=$top/build/release/kiln
from=100
to=
size=1280x720
fps=25
options=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --quality) quality=1; shift ;;
    --fast) fast=1; shift ;;
    --efficiency) efficiency=1; shift ;;
    --versus) versus=$2; shift 2 ;;
    --kiln) kiln=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --to) to=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --fps) fps=$2; shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done
if [ -z "$to" ]; then
  to=106
  [ "$fast" -eq 0 ] || to=160
fi
"$top/scripts/setup.sh" build/release -DCMAKE_BUILD_TYPE=Release -DKILN_TESTS=OFF >/dev/null
renderer=$(dirname "$kiln")/kiln-render-video
[ -x "$renderer" ] || renderer=$top/build/release/kiln-render-video
width=${size%x*}
height=${size#*x}
frames=$(awk -v a="$from" -v b="$to" -v f="$fps" 'BEGIN { n = (b - a) * f; print (n == int(n)) ? n : int(n) + 1 }')
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kiln-video-timing.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

seconds_of() {
  local start=$EPOCHREALTIME
  "$@"
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'
}
# The processor time, user and system, of the command's processes, in seconds.
cpu_seconds_of() {
  ( "$@"; times ) | tail -n 1 | awk '{
    split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.2f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }'
}
# kiln capturing beats $1 to $2 into the folder $3 (made, with the data linked in).
capture() {
  mkdir -p "$3"
  ln -sfn "$(dirname "$kiln")/data" "$3/data"
  (cd "$3" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen \
    SDL_AUDIODRIVER=dummy KILN_DIALOG="uncheck:1003;find:1005: $width x $height,;select:1006:2;press:1001" \
    KILN_CAPTURE_FPS="$fps" KILN_CAPTURE_FROM="$1" KILN_CAPTURE_TO="$2" "$kiln" dw)
}
kiln_alone() {
  capture "$from" "$to" "$scratch/alone"
  rm -rf "$scratch/alone"
}
render() {
  local noop=()
  [ "$fast" -eq 0 ] || noop=(GALLIUM_NOOP=1)
  env "${noop[@]}" "$renderer" --kiln "$kiln" \
    --from "$from" --to "$to" --size "$size" --fps "$fps" "${options[@]}" "$@" \
    "$scratch/video.mp4" 2>/dev/null
}
# The render with the --versus options instead.
render_versus() {
  local other
  read -ra other <<<"$versus"
  "$renderer" --kiln "$kiln" --from "$from" --to "$to" --size "$size" --fps "$fps" \
    "${other[@]}" "$scratch/versus.mp4" 2>/dev/null
  rm -f "$scratch/versus.mp4"
}
# The render's preset and crf: as given, or its defaults as its usage says them.
preset=$("$renderer" --help | sed -n 's/.*--preset P .*(default \([a-z]*\)).*/\1/p')
crf=$("$renderer" --help | sed -n 's/.*--crf N .*(default \([0-9]*\)).*/\1/p')
for ((i = 0; i < ${#options[@]}; i++)); do
  case ${options[i]} in
    --preset) preset=${options[i + 1]} ;;
    --crf) crf=${options[i + 1]} ;;
  esac
done
# ffmpeg alone encoding the raw frames its standard input brings, as kiln does.
encode_raw() {
  ffmpeg -hide_banner -loglevel error -nostdin -y -f rawvideo -pix_fmt bgr24 -s "$size" \
    -framerate "$fps" -i pipe:0 -c:v libx264 -preset "$preset" -crf "$crf" -pix_fmt yuv420p \
    "$scratch/raw.mp4"
}
black_pipe() { head -c $((width * height * 3 * frames)) /dev/zero | encode_raw; }
real_pipe() {
  local left=$frames
  while [ "$left" -gt 0 ]; do
    head -c $((width * height * 3 * (left < 150 ? left : 150))) "$scratch/real.raw"
    left=$((left - 150))
  done | encode_raw
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# The machine's own ceiling: as many kilns as processors, each drawing and encoding an
# equal slice of the section on one thread, all at once, each into a video of its own, as
# a render's kilns do without the render; its time is the last one's.
ceiling() {
  local k pids=()
  for k in $(seq 0 $((processors - 1))); do
    local first last
    first=$(awk -v a="$from" -v b="$to" -v p="$processors" -v k="$k" 'BEGIN { printf "%.6f", a + (b - a) * k / p }')
    last=$(awk -v a="$from" -v b="$to" -v p="$processors" -v k="$k" 'BEGIN { printf "%.6f", a + (b - a) * (k + 1) / p }')
    LP_NUM_THREADS=0 KILN_CAPTURE_THREADS=1 KILN_CAPTURE_VIDEO="$scratch/slice$k.mp4" \
      capture "$first" "$last" "$scratch/slice$k" 2>/dev/null &
    pids+=($!)
  done
  wait "${pids[@]}"
  rm -rf "$scratch"/slice*
}

# One kiln drawing and encoding the section on one thread.
yardstick() {
  LP_NUM_THREADS=0 KILN_CAPTURE_THREADS=1 KILN_CAPTURE_VIDEO="$scratch/yardstick.mp4" \
    capture "$from" "$to" "$scratch/yardstick" 2>/dev/null
  rm -rf "$scratch/yardstick" "$scratch/yardstick.mp4"
}

echo "load before: $(uptime)"
if [ "$efficiency" -eq 1 ]; then
  processors=$(nproc)
  cpu=() ceilings=() rendered=() efficiencies=() of_ceiling=()
  for run in $(seq "$runs"); do
    c=$(cpu_seconds_of yardstick)
    m=$(seconds_of ceiling)
    r=$(seconds_of render)
    rm -f "$scratch/video.mp4"
    e=$(awk -v c="$c" -v p="$processors" -v r="$r" 'BEGIN { printf "%.3f", c / p / r }')
    o=$(ratio "$m" "$r")
    cpu+=("$c") ceilings+=("$m") rendered+=("$r") efficiencies+=("$e") of_ceiling+=("$o")
    echo "run $run: one kiln on one thread $c s of processor time ($frames frames), so" \
      "$(awk -v c="$c" -v p="$processors" 'BEGIN { printf "%.1f", c / p }') s ideal on" \
      "$processors processors; $processors kilns each on a slice at once $m s;" \
      "kiln-render-video ${options[*]} $r s: efficiency $e, $o of the ceiling"
  done
  echo "medians: yardstick $(median "${cpu[@]}") s of processor time, ceiling" \
    "$(median "${ceilings[@]}") s, kiln-render-video $(median "${rendered[@]}") s, efficiency" \
    "$(median "${efficiencies[@]}"), $(median "${of_ceiling[@]}") of the ceiling (medians of the" \
    "runs')"
elif [ "$fast" -eq 1 ]; then
  # 150 real frames of the show, their pixels one after another.
  capture 100 106 "$scratch/real" 2>/dev/null
  for f in "$scratch"/real/zqw*.bmp; do tail -c +55 "$f"; done >"$scratch/real.raw"
  rm -rf "$scratch/real"
  black=() real=() rendered=() black_ratios=() real_ratios=()
  for run in $(seq "$runs"); do
    b=$(seconds_of black_pipe)
    q=$(seconds_of real_pipe)
    r=$(seconds_of render)
    rm -f "$scratch/video.mp4" "$scratch/raw.mp4"
    black+=("$b") real+=("$q") rendered+=("$r")
    black_ratios+=("$(ratio "$r" "$b")") real_ratios+=("$(ratio "$r" "$q")")
    echo "run $run: $frames frames; ffmpeg alone, black frames $b s, real frames $q s;" \
      "kiln-render-video ${options[*]} (GALLIUM_NOOP=1) $r s"
  done
  echo "medians: ffmpeg alone $(median "${black[@]}") s (black), $(median "${real[@]}") s (real);" \
    "kiln-render-video $(median "${rendered[@]}") s; over black $(median "${black_ratios[@]}")," \
    "over real $(median "${real_ratios[@]}") (medians of the runs' ratios)"
else
  alone=() rendered=() ratios=()
  yardstick_name="kiln alone"
  [ -z "$versus" ] || yardstick_name="kiln-render-video $versus"
  for run in $(seq "$runs"); do
    if [ -z "$versus" ]; then a=$(seconds_of kiln_alone); else a=$(seconds_of render_versus); fi
    r=$(seconds_of render)
    rm -f "$scratch/video.mp4"
    alone+=("$a") rendered+=("$r") ratios+=("$(ratio "$r" "$a")")
    echo "run $run: $yardstick_name $a s, kiln-render-video ${options[*]} $r s"
  done
  echo "medians: $yardstick_name $(median "${alone[@]}") s, kiln-render-video" \
    "$(median "${rendered[@]}") s; kiln-render-video / $yardstick_name: $(median "${ratios[@]}")" \
    "(median of the runs' ratios)"
fi
echo "load after: $(uptime)"

if [ "$quality" -eq 1 ]; then
  mkdir "$scratch/frames"
  render --keep-frames "$scratch/frames"
  first=$(ls "$scratch/frames" | head -n 1 | tr -dc 0-9 | sed 's/^0*//')
  # The video decoded to RGB as its tags say (zscale reads them from the stream), against
  # the frames in RGB.
  compare() {
    ffmpeg -hide_banner -nostdin -i "$scratch/video.mp4" -framerate "$fps" \
      -start_number "${first:-0}" -i "$scratch/frames/zqw%05d.bmp" \
      -lavfi "[0:v]zscale,format=gbrp[v];[1:v]format=gbrp[f];[v][f]$1" -f null - 2>&1 |
      grep -o "$2.*" | tail -n 1
  }
  echo "quality in RGB: $(compare ssim 'All:[0-9.]*'); PSNR $(compare psnr 'average:[0-9.inf]*')"
  echo "size: $(stat -c %s "$scratch/video.mp4") bytes for $(ls "$scratch/frames" | wc -l) frames"
fi
