#!/usr/bin/env bash
# Renders the show (or a stretch of it) to an H.264/AAC MP4 file, on a machine with or
# without a display.
#
#   scripts/render-video.sh [OPTIONS] [--] OUT.mp4
#
#   --size WxH          picture size (default 1280x720); besides the launcher's sizes,
#                       the video sizes 1920x1080, 2560x1440 and 3840x2160
#   --aspect A          the screen shape the show is laid out for: 4:3, 16:10 or 16:9
#                       (default 16:9; other shapes get black bars above and below)
#   --fps N             frames a second (default 25)
#   --from BEAT         start at this beat (default 0); one beat is one second
#   --to BEAT           end at this beat (default: the end of the music)
#   --data DIR          take the music and pictures from DIR (default: the data/ beside
#                       the kiln program, or the artwork installed with it)
#   --keep-frames DIR   also keep every frame as a BMP file in DIR
#   --crf N             H.264 quality, lower is better (default 18)
#   --kiln FILE         use this kiln program instead of building the release build
#                       (installed as kiln-render-video: instead of the kiln beside it)
#
# It builds what is missing, then runs `kiln dw` off-screen in a scratch folder, answering
# the launcher through KILN_DIALOG. Each frame goes to one ffmpeg process as soon as it is
# complete and is deleted once handed over, so the disk holds only a few frames at a time;
# when the encoder falls behind, kiln is paused until it catches up. The music is muxed
# from the section's start. The file appears under OUT.mp4 only when it is complete:
# Ctrl-C stops everything and leaves nothing behind.
set -euo pipefail

# The source tree, or the prefix of an install (kiln-render-video beside kiln in its bin).
here=$(dirname "$(readlink -f "$0")")
top=$(cd "$here/.." && pwd)
me=$(basename "$0")

die() {
  echo "$me: $*" >&2
  exit 1
}

usage() {
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
  exit 2
}

size=1280x720
aspect=16:9
fps=25
from=0
to=
data=
keep=
crf=18
kiln=
out=
while [ $# -gt 0 ]; do
  case $1 in
    --size) size=${2:?}; shift 2 ;;
    --aspect) aspect=${2:?}; shift 2 ;;
    --fps) fps=${2:?}; shift 2 ;;
    --from) from=${2:?}; shift 2 ;;
    --to) to=${2:?}; shift 2 ;;
    --data) data=${2:?}; shift 2 ;;
    --keep-frames) keep=${2:?}; shift 2 ;;
    --crf) crf=${2:?}; shift 2 ;;
    --kiln) kiln=${2:?}; shift 2 ;;
    -h|--help) usage ;;
    --) shift; [ $# -le 1 ] || die "one output file only (see --help)"; out=${1:-}; break ;;
    -*) die "unknown option $1 (see --help)" ;;
    *) [ -z "$out" ] || die "one output file only (see --help)"; out=$1; shift ;;
  esac
done
[ -n "$out" ] || usage

[[ $size =~ ^([0-9]+)x([0-9]+)$ ]] || die "--size takes WIDTHxHEIGHT, such as 1280x720, not '$size'"
width=${BASH_REMATCH[1]}
height=${BASH_REMATCH[2]}
case $aspect in
  4:3) aspect_item=0 ;;
  16:10) aspect_item=1 ;;
  16:9) aspect_item=2 ;;
  *) die "--aspect takes 4:3, 16:10 or 16:9, not '$aspect'" ;;
esac
[[ $fps =~ ^[0-9]+$ ]] && [ "$fps" -ge 1 ] && [ "$fps" -le 240 ] ||
  die "--fps takes a whole number from 1 to 240, not '$fps'"
number='^[0-9]+([.][0-9]+)?$'
[[ $from =~ $number ]] || die "--from takes a beat, such as 64 or 96.5, not '$from'"
[ -z "$to" ] || [[ $to =~ $number ]] || die "--to takes a beat, such as 64 or 96.5, not '$to'"
[ -z "$to" ] || awk -v a="$from" -v b="$to" 'BEGIN { exit !(b > a) }' ||
  die "--to ($to) must be a later beat than --from ($from)"
[[ $crf =~ ^[0-9]+$ ]] && [ "$crf" -le 51 ] || die "--crf takes 0 to 51, not '$crf'"
case $out in
  *.mp4) ;;
  *) die "the output file's name must end in .mp4, not '$out'" ;;
esac
out_dir=$(dirname "$out")
[ -d "$out_dir" ] && [ -w "$out_dir" ] || die "cannot write into the folder of $out"
[ ! -d "$out" ] || die "$out is a folder; name the video file to write"
out=$(cd "$out_dir" && pwd)/$(basename "$out")

# ffmpeg, and the build (which installs its own packages and makes the artwork).
# Installed, there is nothing to build and the installed kiln is used.
installed=1
[ -f "$top/scripts/setup.sh" ] && installed=0
if ! command -v ffmpeg >/dev/null || ! command -v ffprobe >/dev/null; then
  [ "$installed" -eq 0 ] || die "ffmpeg and ffprobe are needed (Debian: apt install ffmpeg)"
  . "$top/scripts/packages.sh"
  install_missing ffmpeg
fi
if [ -z "$kiln" ] && [ "$installed" -eq 1 ]; then
  kiln=$here/kiln
elif [ -z "$kiln" ]; then
  "$top/scripts/setup.sh" build/release -DCMAKE_BUILD_TYPE=Release -DKILN_TESTS=OFF >/dev/null
  kiln=$top/build/release/kiln
fi
[ -x "$kiln" ] || die "no kiln program at $kiln"
kiln=$(cd "$(dirname "$kiln")" && pwd)/$(basename "$kiln")

# kiln's own artwork: beside it in a build folder, under share/kiln/data in an install.
if [ -z "$data" ]; then
  data=$(dirname "$kiln")/data
  [ -d "$data" ] || data=$(dirname "$kiln")/../share/kiln/data
fi
[ -d "$data" ] || die "no data folder at $data"
data=$(cd "$data" && pwd)
music=$data/korvatmaindemobiisiv3.mp3
[ -f "$music" ] || die "no music in $data (korvatmaindemobiisiv3.mp3)"
if [ -n "$keep" ]; then
  mkdir -p "$keep" || die "cannot make $keep"
  keep=$(cd "$keep" && pwd)
  # Frames of another capture would mix with this one's under the same names.
  old_frames=("$keep"/zqw*.bmp)
  [ ! -e "${old_frames[0]}" ] ||
    die "$keep already holds frames (zqw*.bmp); empty it or name another folder"
fi

# How long the result is: the section, or the music from --from to its end.
# The decoded length: the file's header counts the encoder's padding too.
decoded=$(ffmpeg -hide_banner -nostdin -i "$music" -f null - 2>&1) ||
  die "cannot read the music in $music: $(printf '%s\n' "$decoded" | grep -v '^ *$' | tail -n 1)"
music_seconds=$(printf '%s\n' "$decoded" |
  sed -n 's/.*time=\([0-9]*\):\([0-9]*\):\([0-9.]*\).*/\1 \2 \3/p' | tail -n 1 |
  awk '{ printf "%.3f", $1 * 3600 + $2 * 60 + $3 }')
[ -n "$music_seconds" ] && awk -v s="$music_seconds" 'BEGIN { exit !(s > 0) }' ||
  die "cannot read the music in $music: there is no sound in it"
end=${to:-$music_seconds}
seconds=$(awk -v a="$from" -v b="$end" -v m="$music_seconds" 'BEGIN { if (b > m) b = m; printf "%.3f", b - a }')
awk -v s="$seconds" 'BEGIN { exit !(s > 0) }' || die "--from $from is past the end of the music ($music_seconds s)"
# Frame k shows k x 1000 / fps ms: the section's frames are those from its first beat on.
first=$(awk -v a="$from" -v f="$fps" 'BEGIN { k = int(a * f); while (int(k * 1000 / f) < a * 1000) k++; print k }')
total=$(awk -v s="$seconds" -v f="$fps" 'BEGIN { n = s * f; print (n == int(n)) ? n : int(n) + 1 }')

# Sizes the launcher lists as they are; the video sizes beyond them are asked for.
video_size=
if [ "$width" -gt 1280 ] || [ "$height" -gt 800 ] || [ "$width" -lt 640 ] || [ "$height" -lt 360 ]; then
  case $size in
    1920x1080|2560x1440|3840x2160) video_size=$size ;;
  esac
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kiln-video.XXXXXX")
partial=$out.partial
kiln_pid=
encoder_pid=
messages_pid=
# Ends whatever still runs and removes every file this run made. The encoder is killed
# outright (its video is not wanted) and its input closed: left waiting for the end of its
# input, it would never end. kiln ends after its frame; a process that has not ended after
# a few seconds is killed.
cleanup() {
  trap '' INT TERM
  [ -z "$encoder_pid" ] || kill -KILL "$encoder_pid" 2>/dev/null || true
  exec 3>&- 4>&-
  [ -z "$kiln_pid" ] || kill -CONT "$kiln_pid" 2>/dev/null || true
  [ -z "$kiln_pid" ] || kill "$kiln_pid" 2>/dev/null || true
  local pid tries
  for pid in $kiln_pid $encoder_pid $messages_pid; do
    for tries in $(seq 50); do kill -0 "$pid" 2>/dev/null && sleep 0.1 || break; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work" "$partial"
}
trap cleanup EXIT
stopped() {
  echo >&2
  echo "$me: stopped; nothing was written to $out" >&2
  exit "$1"
}
trap 'stopped 130' INT
trap 'stopped 143' TERM

ln -s "$data" "$work/data"

# kiln's messages go straight to our standard error, not to a file in the scratch folder,
# where a full disk would swallow the one that says so. A size the display does not offer
# is said in our own words, with the sizes it does.
exec 4> >(exec awk -v me="$me" -v size="$size" '
  /no item of list box 1005/ {
    sub(/.*its items: /, "")
    n = 0
    while (match($0, /[0-9]+ x [0-9]+/)) {
      item = substr($0, RSTART, RLENGTH); sub(/ x /, "x", item)
      if (!(item in seen)) { seen[item] = 1; offered[++n] = item }
      $0 = substr($0, RSTART + RLENGTH)
    }
    list = ""
    for (i = 1; i <= n; i++) list = list offered[i] " "
    printf "\n%s: the display does not offer %s; it offers %sand the video sizes 1920x1080 2560x1440 3840x2160\n", me, size, list
    next
  }
  { printf "\n%s\n", $0 }' >&2)
messages_pid=$!

# The encoder reads BMP frames on its standard input (fd 3 here) and the music from the
# section's start.
exec 3> >(exec ffmpeg -hide_banner -loglevel error -nostdin -y \
  -f image2pipe -c:v bmp -framerate "$fps" -i pipe:0 \
  -ss "$from" -t "$seconds" -i "$music" \
  -map 0:v -map 1:a -c:v libx264 -preset medium -crf "$crf" -pix_fmt yuv420p \
  -c:a aac -b:a 192k -t "$seconds" -movflags +faststart -f mp4 "$partial" 4>&-)
encoder_pid=$!

dialog="uncheck:1003;find:1005: $width x $height,;select:1006:$aspect_item;press:1001"
(
  cd "$work"
  exec env -u DISPLAY -u WAYLAND_DISPLAY -u FUCK_KILN SDL_VIDEODRIVER=offscreen \
    SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" KILN_DIALOG="$dialog" \
    ${video_size:+KILN_VIDEO_SIZE=$video_size} \
    KILN_CAPTURE_FPS="$fps" KILN_CAPTURE_FROM="$from" ${to:+KILN_CAPTURE_TO=$to} \
    "$kiln" dw 2>&4 3>&-
) &
kiln_pid=$!

frame_name() { printf '%s/zqw%05d.bmp' "$work" "$1"; }
frame_bytes=$((54 + ((width * 3 + 3) / 4 * 4) * height))
# kiln still runs (or is paused): its process exists and is not a zombie.
kiln_running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$kiln_pid/stat" || return 1
  [[ $stat != *") Z "* ]]
}
micros() { local t=${EPOCHREALTIME/./}; echo "${t#0}"; }

# Hands frame files to the encoder as they are completed (the next one exists, or kiln has
# ended), pausing kiln while more than a few wait. A frame that is not whole is not handed
# on: kiln removes a frame it could not finish, but one it was stopped in the middle of
# stays as it was.
started=$(micros)
done_frames=0
most_waiting=0
paused=0
n=$first
shopt -s nullglob
while :; do
  current=$(frame_name "$n")
  if [ -e "$(frame_name $((n + 1)))" ] || ! kiln_running; then
    if [ ! -e "$current" ]; then
      kiln_running || break
      sleep 0.05
      continue
    fi
    [ "$(stat -c %s "$current")" -eq "$frame_bytes" ] || break
    waiting_files=("$work"/zqw*.bmp)
    waiting=${#waiting_files[@]}
    [ "$waiting" -le "$most_waiting" ] || most_waiting=$waiting
    if [ "$waiting" -gt 8 ] && [ "$paused" -eq 0 ]; then
      kill -STOP "$kiln_pid" 2>/dev/null && paused=1
    elif [ "$waiting" -lt 4 ] && [ "$paused" -eq 1 ]; then
      kill -CONT "$kiln_pid" 2>/dev/null || true
      paused=0
    fi
    if ! cat "$current" >&3; then
      encoder_status=0
      wait "$encoder_pid" || encoder_status=$?
      encoder_pid=
      # ffmpeg ends with 255 when a signal stopped it: a Ctrl-C, which reached it too. (The
      # shell runs no trap of its own then, as cat did not die of the signal.)
      [ "$encoder_status" -ne 255 ] || stopped 130
      die "the encoder stopped early (exit status $encoder_status); nothing was written to $out"
    fi
    if [ -n "$keep" ]; then mv "$current" "$keep/"; else rm -f "$current"; fi
    done_frames=$((done_frames + 1))
    n=$((n + 1))
    # The video is complete: a frame or two more of kiln's are not needed.
    if [ "$done_frames" -ge "$total" ]; then
      kill -CONT "$kiln_pid" 2>/dev/null || true
      kill "$kiln_pid" 2>/dev/null || true
      break
    fi
    # Progress: frames, show time, frames a second and time left, in whole tenths.
    elapsed=$(( $(micros) - started ))
    rate10=$(( elapsed > 0 ? done_frames * 10000000 / elapsed : 0 ))
    left=$(( rate10 > 0 && total > done_frames ? (total - done_frames) * 10 / rate10 : 0 ))
    show10=$(( n * 10 / fps ))
    printf '\r  frame %d of %d   show time %d:%02d.%d   %d.%d frames/s   %d:%02d left  ' \
      "$done_frames" "$total" $((show10 / 600)) $((show10 / 10 % 60)) $((show10 % 10)) \
      $((rate10 / 10)) $((rate10 % 10)) $((left / 60)) $((left % 60)) >&2
  else
    [ "$paused" -eq 0 ] || { kill -CONT "$kiln_pid" 2>/dev/null || true; paused=0; }
    sleep 0.05
  fi
done
echo >&2
kiln_status=0
kill -CONT "$kiln_pid" 2>/dev/null || true
wait "$kiln_pid" || kiln_status=$?
kiln_pid=
# Its messages are all out before ours.
exec 4>&-
wait "$messages_pid" 2>/dev/null || true
messages_pid=
# A failed capture's video is not wanted: the encoder is stopped before it sees the end
# of its input, so that it has nothing to say about a short or empty stream.
[ "$kiln_status" -eq 0 ] || kill -KILL "$encoder_pid" 2>/dev/null || true
exec 3>&-
encoder_status=0
wait "$encoder_pid" || encoder_status=$?
encoder_pid=

[ "$kiln_status" -eq 0 ] || die "kiln failed (exit status $kiln_status); nothing was written to $out"
[ "$encoder_status" -eq 0 ] ||
  die "ffmpeg failed (exit status $encoder_status); nothing was written to $out"
# Every frame of the section, and the video holds them all: anything less is a failure,
# whatever cut it short.
if [ "$done_frames" -ne "$total" ]; then
  reason="kiln ended after $done_frames of the $total frames"
  [ ! -e "$current" ] ||
    reason="frame $n is incomplete ($(stat -c %s "$current") of $frame_bytes bytes)"
  die "$reason; nothing was written to $out"
fi
encoded=$(ffprobe -v error -select_streams v:0 -count_packets \
  -show_entries stream=nb_read_packets -of csv=p=0 "$partial" 2>&1) || encoded="none"
[ "$encoded" = "$total" ] ||
  die "the video holds $encoded of the $total frames; nothing was written to $out"
mv "$partial" "$out"
echo "$out: $done_frames frames at $fps frames/s, $seconds s, $size; at most $most_waiting frames ($((most_waiting * frame_bytes / 1048576)) MiB) waited on the disk" >&2
