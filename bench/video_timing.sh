#!/usr/bin/env bash
# Times scripts/render-video.sh against kiln alone capturing the same frames, in turn, on
# the same section, so that one run gives the ratio however busy the machine is; and, with
# --quality, how close the video comes to the frames it was made from (SSIM and PSNR of
# every frame, against the BMP files of the same render).
#
#   bench/video_timing.sh [--runs N] [--quality] [--kiln FILE] [render-video options...]
#
# The section is beats 100 to 106 at 1280 x 720 and 25 frames a second unless the options
# say otherwise (--from, --to, --size, --fps are read by both sides; any other option goes
# to render-video.sh alone, such as --preset or --jobs). kiln alone writes its frames into
# a scratch folder, as a capture does, and they are removed after each run. Each line is
# one run's wall time; then the medians and the median of the runs' ratios.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
runs=3
quality=0
kiln=$top/build/release/kiln
from=100
to=106
size=1280x720
fps=25
options=()
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --quality) quality=1; shift ;;
    --kiln) kiln=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --to) to=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --fps) fps=$2; shift 2 ;;
    *) options+=("$1"); shift ;;
  esac
done
if [ ! -x "$kiln" ]; then
  "$top/scripts/setup.sh" build/release -DCMAKE_BUILD_TYPE=Release -DKILN_TESTS=OFF >/dev/null
fi
width=${size%x*}
height=${size#*x}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kiln-video-timing.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

seconds_of() {
  local start=$EPOCHREALTIME
  "$@"
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'
}
kiln_alone() {
  mkdir "$scratch/alone"
  ln -s "$(dirname "$kiln")/data" "$scratch/alone/data"
  (cd "$scratch/alone" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen \
    SDL_AUDIODRIVER=dummy KILN_DIALOG="uncheck:1003;find:1005: $width x $height,;select:1006:2;press:1001" \
    KILN_CAPTURE_FPS="$fps" KILN_CAPTURE_FROM="$from" KILN_CAPTURE_TO="$to" "$kiln" dw)
  rm -rf "$scratch/alone"
}
render() {
  "$top/scripts/render-video.sh" --kiln "$kiln" --from "$from" --to "$to" --size "$size" \
    --fps "$fps" "${options[@]}" "$@" "$scratch/video.mp4" 2>/dev/null
}

alone=()
rendered=()
ratios=()
for run in $(seq "$runs"); do
  a=$(seconds_of kiln_alone)
  r=$(seconds_of render)
  rm -f "$scratch/video.mp4"
  alone+=("$a")
  rendered+=("$r")
  ratios+=("$(awk -v a="$a" -v r="$r" 'BEGIN { printf "%.3f", r / a }')")
  echo "run $run: kiln alone $a s, render-video.sh ${options[*]} $r s"
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "medians: kiln alone $(median "${alone[@]}") s, render-video.sh $(median "${rendered[@]}") s;" \
  "render-video.sh / kiln alone: $(median "${ratios[@]}") (median of the runs' ratios)"

if [ "$quality" -eq 1 ]; then
  mkdir "$scratch/frames"
  render --keep-frames "$scratch/frames"
  first=$(ls "$scratch/frames" | head -n 1 | tr -dc 0-9 | sed 's/^0*//')
  compare() {
    ffmpeg -hide_banner -nostdin -i "$scratch/video.mp4" -framerate "$fps" \
      -start_number "${first:-0}" -i "$scratch/frames/zqw%05d.bmp" \
      -lavfi "[0:v][1:v]$1" -f null - 2>&1 | grep -o "$2.*" | tail -n 1
  }
  echo "quality: $(compare ssim 'SSIM Y'); $(compare psnr 'PSNR y')"
  echo "size: $(stat -c %s "$scratch/video.mp4") bytes for $(ls "$scratch/frames" | wc -l) frames"
fi
