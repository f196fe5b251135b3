#!/usr/bin/env bash
# Renders the show (or a stretch of it) to an H.264/AAC MP4 file, on a machine with or
# without a display, on one machine or on many.
#
#   scripts/render-video.sh [OPTIONS] [--] OUT.mp4                 the whole video
#   scripts/render-video.sh [OPTIONS] --part I/N [--] PART.mp4     part I of N of it
#   scripts/render-video.sh [--data DIR] --join [--] OUT.mp4 PART.mp4...
#                                                                  the parts joined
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
#   --preset P          x264's preset, from ultrafast to veryslow (default ultrafast):
#                       slower presets make smaller files and take longer
#   --jobs N            render the section as N parts at once, each by a kiln and an
#                       encoder of its own (default: the number of processors, at most 4);
#                       a kiln done early takes over half of what is left of the part
#                       with the most to go
#   --part I/N          render only the I-th of N equal parts of the section, into
#                       PART.mp4, for --join to put together (on any machine)
#   --join              join parts made by --part, given in order, into OUT.mp4 with the
#                       section's music; the parts say which section they belong to
#   --kiln FILE         use this kiln program instead of building the release build
#                       (installed as kiln-render-video: instead of the kiln beside it)
#
# It builds what is missing, then runs `kiln dw` off-screen in a scratch folder, answering
# the launcher through KILN_DIALOG. The section is split into contiguous parts, one per
# job; each part's frames go to its own ffmpeg process as soon as they are complete and
# are deleted once handed over, so the disk holds only a few frames at a time; when an
# encoder falls behind, its kiln is paused until it catches up. The encoders run at the
# lowest priority, in the time kiln's drawing leaves over. A kiln that has drawn its part
# while another part has frames to go takes over the second half of them, as a new part,
# so that the kilns end together. The parts are joined without encoding the picture
# again, and the music is muxed once, from the section's start. The file appears under
# OUT.mp4 only when it is complete and holds every frame: any failure ends the run with
# its reason and writes nothing, and Ctrl-C stops everything and leaves nothing behind.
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
# The fastest preset is the only one whose encoding fits in the time kiln's drawing
# leaves over on two processors (superfast made the video 5-9 % later than kiln alone,
# veryfast 20 %); its pictures are nearly as close to the frames (SSIM 0.987 against
# medium's 0.993), in files about three times as large.
preset=ultrafast
jobs=
part=
join=0
kiln=
files=()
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
    --preset) preset=${2:?}; shift 2 ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --part) part=${2:?}; shift 2 ;;
    --join) join=1; shift ;;
    --kiln) kiln=${2:?}; shift 2 ;;
    -h|--help) usage ;;
    --) shift; files+=("$@"); break ;;
    -*) die "unknown option $1 (see --help)" ;;
    *) files+=("$1"); shift ;;
  esac
done
[ ${#files[@]} -gt 0 ] || usage
out=${files[0]}
parts_given=("${files[@]:1}")
if [ "$join" -eq 1 ]; then
  [ -z "$part" ] || die "--join and --part go to different runs (see --help)"
  [ ${#parts_given[@]} -gt 0 ] || die "--join needs the parts to join after the output's name"
else
  [ ${#parts_given[@]} -eq 0 ] || die "one output file only (see --help)"
fi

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
case $preset in
  ultrafast|superfast|veryfast|faster|fast|medium|slow|slower|veryslow) ;;
  *) die "--preset takes one of ultrafast superfast veryfast faster fast medium slow slower veryslow, not '$preset'" ;;
esac
if [ -z "$jobs" ]; then
  # Measured on two processors, two captures at once finish sooner than one (llvmpipe
  # leaves part of both idle while a frame is read back, written and begun), and three no
  # sooner than two. Each kiln holds its screen-sized targets: at most four by default.
  jobs=$(nproc 2>/dev/null || echo 1)
  [ "$jobs" -le 4 ] || jobs=4
fi
[[ $jobs =~ ^[0-9]+$ ]] && [ "$jobs" -ge 1 ] && [ "$jobs" -le 64 ] ||
  die "--jobs takes a whole number from 1 to 64, not '$jobs'"
part_index=
part_count=
if [ -n "$part" ]; then
  [[ $part =~ ^([0-9]+)/([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -ge 1 ] &&
    [ "${BASH_REMATCH[1]}" -le "${BASH_REMATCH[2]}" ] ||
    die "--part takes I/N, the I-th of N parts, such as 2/8, not '$part'"
  part_index=${BASH_REMATCH[1]}
  part_count=${BASH_REMATCH[2]}
fi
for file in "${files[@]}"; do
  case $file in
    *.mp4) ;;
    *) die "the videos' names must end in .mp4, not '$file'" ;;
  esac
done
for file in "${parts_given[@]}"; do
  [ -f "$file" ] || die "no part at $file"
done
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

# The music's length as its header gives it; when the section may reach the music's end,
# the decoded length, which is a little shorter (the header counts the encoder's padding
# too), at the cost of decoding it all.
header_seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$music" 2>/dev/null) ||
  header_seconds=
if [ -n "$to" ] && [[ $header_seconds =~ ^[0-9.]+$ ]] &&
  awk -v t="$to" -v h="$header_seconds" 'BEGIN { exit !(t < h - 1) }'; then
  decoded="time=0:0:$header_seconds"
else
  decoded=$(ffmpeg -hide_banner -nostdin -i "$music" -f null - 2>&1) ||
    die "cannot read the music in $music: $(printf '%s\n' "$decoded" | grep -v '^ *$' | tail -n 1)"
fi
music_seconds=$(printf '%s\n' "$decoded" |
  sed -n 's/.*time=\([0-9]*\):\([0-9]*\):\([0-9.]*\).*/\1 \2 \3/p' | tail -n 1 |
  awk '{ printf "%.3f", $1 * 3600 + $2 * 60 + $3 }')
[ -n "$music_seconds" ] && awk -v s="$music_seconds" 'BEGIN { exit !(s > 0) }' ||
  die "cannot read the music in $music: there is no sound in it"

work=$(mktemp -d "${TMPDIR:-/tmp}/kiln-video.XXXXXX")
partial=$out.partial
kiln_pids=()
kiln_fds=()
encoder_pids=()
encoder_fds=()
messages_pid=
music_pid=
idle_pid=
# Ends whatever still runs and removes every file this run made. The encoders are killed
# outright (their videos are not wanted) and their inputs closed: left waiting for the end
# of their input, they would never end. A kiln ends after its frame, or at once while it
# waits for orders; a process that has not ended after a few seconds is killed.
cleanup() {
  trap '' INT TERM
  local pid fd tries
  for pid in "${encoder_pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  for fd in "${encoder_fds[@]}" "${kiln_fds[@]}"; do [ -z "$fd" ] || exec {fd}>&- || true; done
  exec 4>&- 2>/dev/null || true
  for pid in "${kiln_pids[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  for pid in $music_pid $idle_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in "${kiln_pids[@]}" "${encoder_pids[@]}" $messages_pid $music_pid $idle_pid; do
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

# The music of the section from its start, as AAC, for the joined video into the file
# given. Run in the background while the kilns start, it is ready long before the join.
encode_music() {
  exec nice -n 19 ffmpeg -hide_banner -loglevel error -nostdin -y -ss "$from" -t "$seconds" \
    -i "$music" -vn -c:a aac -b:a 192k -t "$seconds" -f mp4 "$1"
}

# The number of pictures in the video stream of the file given, or "none" if it has none.
count_frames() {
  ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
    -of csv=p=0 "$1" 2>/dev/null || echo none
}

# Checks that the part videos given (their paths as arguments) are one section's, all of
# its parts, in order, each holding the frames it says, and leaves the section's settings
# in from, seconds, fps and total. Each part says in its comment which section it belongs
# to.
check_parts() {
  local count=$# index=0 file comment section= frames_sum=0
  for file in "$@"; do
    index=$((index + 1))
    comment=$(ffprobe -v error -show_entries format_tags=comment -of default=nw=1:nk=1 \
      "$file" 2>/dev/null) || comment=
    [[ $comment =~ ^kiln-video-part\ ([0-9]+)/([0-9]+)\ frames=([0-9]+)\ (section\ .*\ total=([0-9]+))$ ]] ||
      die "$file is not a part made by $me --part"
    local this=${BASH_REMATCH[1]} of=${BASH_REMATCH[2]} frames=${BASH_REMATCH[3]}
    [ "$of" -eq "$count" ] || die "$file is part $this of $of, but $count parts were given"
    [ "$this" -eq "$index" ] || die "$file is part $this of $of, given as part $index"
    [ -z "$section" ] || [ "$section" = "${BASH_REMATCH[4]}" ] ||
      die "$file belongs to another section ($(printf '%s' "${BASH_REMATCH[4]}")) than the parts before it ($section)"
    section=${BASH_REMATCH[4]}
    total=${BASH_REMATCH[5]}
    local encoded
    encoded=$(count_frames "$file")
    [ "$encoded" = "$frames" ] || die "$file holds $encoded of its $frames frames"
    frames_sum=$((frames_sum + frames))
  done
  [ "$frames_sum" -eq "$total" ] || die "the parts hold $frames_sum of the section's $total frames"
  [[ $section =~ from=([0-9.]+)\ seconds=([0-9.]+)\ fps=([0-9]+) ]] ||
    die "the parts do not say their section"
  from=${BASH_REMATCH[1]}
  seconds=${BASH_REMATCH[2]}
  fps=${BASH_REMATCH[3]}
}

# Joins the section's part videos (the arguments after the first), in order, into $partial
# with the music that encode_music put into the first, encoding nothing again, and counts
# the frames of the result.
join_parts() {
  local sound=$1 file list=$work/parts.txt joined
  shift
  : >"$list"
  for file in "$@"; do
    # The concat list quotes each name; a quote inside one is closed, escaped and reopened.
    printf "file '%s'\n" "$(cd "$(dirname "$file")" && pwd)/$(basename "$file" | sed "s/'/'\\\\''/g")" >>"$list"
  done
  # ffmpeg's progress report counts the pictures it has put into the file.
  ffmpeg -hide_banner -loglevel error -nostdin -y -f concat -safe 0 -i "$list" -i "$sound" \
    -map 0:v -map 1:a -c copy -movflags +faststart -progress "$work/joined.txt" -f mp4 \
    "$partial" || die "ffmpeg could not join the parts; nothing was written to $out"
  joined=$(sed -n 's/^frame=//p' "$work/joined.txt" | tail -n 1)
  [ "$joined" = "$total" ] ||
    die "the joined video holds $joined of the $total frames; nothing was written to $out"
}

if [ "$join" -eq 1 ]; then
  check_parts "${parts_given[@]}"
  (encode_music "$work/music.mp4") || die "cannot encode the music in $music"
  join_parts "$work/music.mp4" "${parts_given[@]}"
  mv "$partial" "$out"
  echo "$out: $total frames at $fps frames/s, $seconds s, from ${#parts_given[@]} parts" >&2
  exit 0
fi

# How long the result is: the section, or the music from --from to its end.
end=${to:-$music_seconds}
seconds=$(awk -v a="$from" -v b="$end" -v m="$music_seconds" 'BEGIN { if (b > m) b = m; printf "%.3f", b - a }')
awk -v s="$seconds" 'BEGIN { exit !(s > 0) }' || die "--from $from is past the end of the music ($music_seconds s)"
# Frame k shows k x 1000 / fps ms: the section's frames are those from its first beat on.
first=$(awk -v a="$from" -v f="$fps" 'BEGIN { k = int(a * f); while (int(k * 1000 / f) < a * 1000) k++; print k }')
total=$(awk -v s="$seconds" -v f="$fps" 'BEGIN { n = s * f; print (n == int(n)) ? n : int(n) + 1 }')

# The parts of this run: all of them, or the one asked for. Part i of n holds the frames
# from first + (i - 1) x total / n up to first + i x total / n, rounded down, so the parts
# of any split follow each other without a gap or an overlap.
if [ -n "$part" ]; then
  count=$part_count
  indices=("$part_index")
else
  count=$jobs
  [ "$count" -le "$total" ] || count=$total
  indices=($(seq 1 "$count"))
fi
[ "$count" -le "$total" ] || die "the section has $total frames, fewer than $count parts"
part_first() { echo $((first + ($1 - 1) * total / count)); }
# The beat kiln is given for frame k's start: half a millisecond before the frame's own
# whole millisecond, so that rounding can put it on neither side of its neighbours.
frame_beat() { awk -v k="$1" -v f="$fps" 'BEGIN { printf "%.4f", k ? (int(k * 1000 / f) - 0.5) / 1000 : 0 }'; }
section="section from=$from seconds=$seconds fps=$fps size=$size aspect=$aspect total=$total"

# Sizes the launcher lists as they are; the video sizes beyond them are asked for.
video_size=
if [ "$width" -gt 1280 ] || [ "$height" -gt 800 ] || [ "$width" -lt 640 ] || [ "$height" -lt 360 ]; then
  case $size in
    1920x1080|2560x1440|3840x2160) video_size=$size ;;
  esac
fi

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

# Closes, in a process about to start, the pipes to the encoders and kilns started before
# it: an encoder or a kiln sees the end of its input only once every copy of its pipe is
# closed.
close_pipes() {
  local fd
  for fd in "${encoder_fds[@]}" "${kiln_fds[@]}"; do [ -z "$fd" ] || exec {fd}>&-; done
}

# The parts that run at once share the processors. Among their encoders: x264 with threads
# of its own spends a third more time on the same frames. Among their kilns' llvmpipe: a
# kiln with one processor to itself draws on its own thread alone (LP_NUM_THREADS=0): two
# kilns with two drawing threads each, passing both processors to and fro, took 8 % longer
# on 150 frames of the 3D scene, and about as long on longer sections. With more
# processors each, a kiln draws on as many threads as it has processors.
at_once=${#indices[@]}
processors_each=$(( $(nproc 2>/dev/null || echo 1) / at_once ))
encoder_threads=$processors_each
[ "$encoder_threads" -ge 1 ] || encoder_threads=1
drawing_threads=$processors_each
[ "$drawing_threads" -ge 2 ] || drawing_threads=0
drawing_threads=${LP_NUM_THREADS:-$drawing_threads}

dialog="uncheck:1003;find:1005: $width x $height,;select:1006:$aspect_item;press:1001"
# The parts: runs of frames that follow each other, each in a scratch folder of its own,
# drawn by one kiln and encoded by an ffmpeg of its own.
part_dir=()
part_begin=()
part_next=()
part_end=()
part_video=()
part_handed=()
part_short=()
part_kiln=()
part_feeder=()
# The kilns (their processes and the pipes to them are above): each draws one part at a
# time, and takes its orders on its standard input: the beat its part now ends at, the part
# to go on with once it is drawn. A kiln ends when its orders end.
kiln_part=()
kiln_paused=()
# Makes a part of the frames from the first number given up to the second, for the kiln
# given, and leaves its number in made_part.
new_part() {
  local p=${#part_dir[@]}
  part_dir[p]=$work/part$p
  part_begin[p]=$1
  part_next[p]=$1
  part_end[p]=$2
  part_video[p]=$work/part$p.mp4
  part_handed[p]=0
  part_short[p]=
  part_kiln[p]=$3
  part_feeder[p]=
  mkdir "${part_dir[p]}"
  ln -s "$data" "${part_dir[p]}/data"
  made_part=$p
}
# Starts the encoder of the part given, which reads BMP frames on its standard input, at
# the lowest priority; a part made for --join says in its comment which it is.
start_encoder() {
  local p=$1 tag=${2:-} fd
  exec {fd}> >(close_pipes; exec 4>&-; exec nice -n 19 ffmpeg -hide_banner \
    -loglevel error -nostdin -y -f image2pipe -c:v bmp -framerate "$fps" -i pipe:0 -an \
    -c:v libx264 -preset "$preset" -threads "$encoder_threads" -crf "$crf" -pix_fmt yuv420p \
    ${tag:+-metadata comment="kiln-video-part $tag frames=$((part_end[p] - part_begin[p])) $section"} \
    -f mp4 "${part_video[p]}")
  encoder_pids[p]=$!
  encoder_fds[p]=$fd
}
# Starts a kiln on a part of its own, the frames from the first number given up to the
# second, then the part's encoder, which the kiln needs only at its first frame.
start_kiln() {
  local begin=$1 finish=$2 tag=${3:-} k=${#kiln_pids[@]} fd
  new_part "$begin" "$finish" "$k"
  exec {fd}> >(
    cd "${part_dir[made_part]}"
    close_pipes
    exec env -u DISPLAY -u WAYLAND_DISPLAY -u FUCK_KILN SDL_VIDEODRIVER=offscreen \
      SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" KILN_DIALOG="$dialog" \
      ${video_size:+KILN_VIDEO_SIZE=$video_size} LP_NUM_THREADS="$drawing_threads" \
      KILN_CAPTURE_FPS="$fps" KILN_CAPTURE_FROM="$(frame_beat "$begin")" \
      KILN_CAPTURE_TO="$(frame_beat "$finish")" KILN_CAPTURE_ORDERS=1 "$kiln" dw 2>&4
  )
  kiln_pids[k]=$!
  kiln_fds[k]=$fd
  kiln_part[k]=$made_part
  kiln_paused[k]=0
  start_encoder "$made_part" "$tag"
}
# Gives the kiln given an order, a line; one that has ended has no use for it (and the
# pipe's end is not the script's).
order_kiln() {
  (printf '%s\n' "$2" >&"${kiln_fds[$1]}") 2>/dev/null || true
}
# Ends the orders of the kiln given, which then ends.
release_kiln() {
  local fd=${kiln_fds[$1]}
  [ -z "$fd" ] || exec {fd}>&-
  kiln_fds[$1]=
}
micros() { local t=${EPOCHREALTIME/./}; printf -v "$1" '%s' "${t#0}"; }
for i in "${indices[@]}"; do
  start_kiln "$(part_first "$i")" "$(part_first $((i + 1)))" ${part:+"$i/$count"}
done

if [ -z "$part" ]; then
  (close_pipes; exec 4>&-; encode_music "$work/music.mp4") &
  music_pid=$!
fi

frame_bytes=$((54 + ((width * 3 + 3) / 4 * 4) * height))
# How many frames of a part may wait on the disk before its kiln is paused: 512 MiB for all
# the parts together, and at least 8 each. The encoders run only in the time the kilns
# leave over, so they fall behind while the kilns draw and catch up when a kiln starts,
# ends or waits; pausing a kiln early would only stop it drawing.
most_waiting_allowed=$((512 * 1048576 / frame_bytes / at_once))
[ "$most_waiting_allowed" -ge 8 ] || most_waiting_allowed=8
# A process still runs (or is paused): it exists and is not a zombie.
running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  [[ $stat != *") Z "* ]]
}
kiln_running() { running "${kiln_pids[$1]}"; }
# A pause without starting a process: a read that waits for input that never comes.
exec {idle}< <(close_pipes; exec 4>&-; exec sleep infinity)
idle_pid=$!
# Frames handed over and waiting to be deleted (or kept), in one command every few; how
# many of them each part has.
handed=()
put_away() {
  [ ${#handed[@]} -gt 0 ] || return 0
  if [ -n "$keep" ]; then mv -t "$keep" "${handed[@]}"; else rm -f "${handed[@]}"; fi
  handed=()
  for q in "${!part_dir[@]}"; do part_handed[q]=0; done
}
# How many frames of a part its kiln has written: the frames handed over and those on the
# disk, into the variable named. (A frame being written has another name until whole.)
count_written() {
  local files=("${part_dir[$1]}"/zqw*.bmp)
  printf -v "$2" '%s' $((part_next[$1] + ${#files[@]} - part_handed[$1]))
}
# Pauses a kiln while its part has more than its share of frames waiting for the part's
# encoder, and lets it go on once half of them are gone. Every part is looked at before
# each hand-over, as one may wait for a slow encoder while the other kilns draw on.
limit_waiting() {
  local q k written waiting
  for q in "${!part_dir[@]}"; do
    count_written "$q" written
    waiting=$((written - part_next[q]))
    [ "$waiting" -le "$most_waiting" ] || most_waiting=$waiting
    k=${part_kiln[q]}
    [ "${kiln_part[k]}" = "$q" ] || continue
    if [ "$waiting" -gt "$most_waiting_allowed" ] && [ "${kiln_paused[k]}" -eq 0 ]; then
      kill -STOP "${kiln_pids[k]}" 2>/dev/null && kiln_paused[k]=1
    elif [ "$waiting" -le $((most_waiting_allowed / 2)) ] && [ "${kiln_paused[k]}" -eq 1 ]; then
      kill -CONT "${kiln_pids[k]}" 2>/dev/null || true
      kiln_paused[k]=0
    fi
  done
}
# A kiln that has drawn its part takes over the second half of the frames still to draw
# of the part with the most of them, as a part of its own (the other kiln's part now ends
# there), so that the kilns end together. It draws the frame before them first, for the
# state that frame leaves, as a section's start does, while the other kiln is half-way
# through a frame: the other kiln keeps one frame more than half of the rest. With fewer
# than three frames to go anywhere, there is nothing to gain, and the kiln ends.
give_work() {
  local k=$1 q longest= most=2 written left start=0 middle
  for q in "${!part_dir[@]}"; do
    [ "${kiln_part[part_kiln[q]]}" = "$q" ] && [ "${part_kiln[q]}" != "$k" ] &&
      kiln_running "${part_kiln[q]}" || continue
    count_written "$q" written
    left=$((part_end[q] - written))
    [ "$left" -gt "$most" ] || continue
    longest=$q
    most=$left
    start=$written
  done
  if [ -z "$longest" ]; then
    release_kiln "$k"
    return 0
  fi
  middle=$((start + (most + 2) / 2))
  order_kiln "${part_kiln[longest]}" "to $(frame_beat "$middle")"
  new_part "$middle" "${part_end[longest]}" "$k"
  part_end[longest]=$middle
  order_kiln "$k" "next $(frame_beat "$middle") $(frame_beat "${part_end[made_part]}") ${part_dir[made_part]}"
  kiln_part[k]=$made_part
  start_encoder "$made_part"
  active=$((active + 1))
}

# The frame files of a part from the first number given up to the second, into ready.
frames_from() {
  local n file
  ready=()
  for ((n = $1; n < $2; n++)); do
    printf -v file '%s/zqw%05d.bmp' "${part_dir[$3]}" "$n"
    ready+=("$file")
  done
}
# The frames in ready, up to the number given, have gone to the part's encoder.
handed_over() {
  handed+=("${ready[@]}")
  part_handed[$1]=$((part_handed[$1] + ${#ready[@]}))
  [ ${#handed[@]} -lt 16 ] || put_away
  handed_now=1
  part_next[$1]=$2
  done_frames=$((done_frames + ${#ready[@]}))
  [ "$2" -lt "${part_end[$1]}" ] || active=$((active - 1))
}
# A part's encoder took no more frames: the run ends, with the encoder's reason.
encoder_stopped() {
  local status=0
  wait "${encoder_pids[$1]}" || status=$?
  # ffmpeg ends with 255 when a signal stopped it: a Ctrl-C, which reached it too. (The
  # shell runs no trap of its own then, as cat did not die of the signal.)
  [ "$status" -ne 255 ] || stopped 130
  die "the encoder stopped early (exit status $status); nothing was written to $out"
}

# Hands each part's frames to its encoder as they are written (a frame has its name only
# once whole), pausing a kiln while more than a few of its frames wait, and gives a kiln
# that has drawn its part more work or lets it end.
micros started
done_frames=0
most_waiting=0
active=${#part_dir[@]}
all=$total
[ -z "$part" ] || all=$((part_end[0] - part_begin[0]))
shopt -s nullglob
while [ "$active" -gt 0 ]; do
  handed_now=0
  # A part that has ended short fails the run: the others are not waited for.
  [[ "${part_short[*]}" =~ [^\ ] ]] && break
  for p in "${!part_dir[@]}"; do
    # A part whose frames are all written goes to its encoder in one piece, in the
    # background, so that the encoders of the parts drawn last work at once: handing
    # over a few frames at a time, the loop would wait for each encoder in turn.
    if [ -n "${part_feeder[p]}" ]; then
      ! running "${part_feeder[p]}" || continue
      status=0
      wait "${part_feeder[p]}" || status=$?
      [ "$status" -eq 0 ] || encoder_stopped "$p"
      part_feeder[p]=
      frames_from "${part_next[p]}" "${part_end[p]}" "$p"
      handed_over "$p" "${part_end[p]}"
      continue
    fi
    printf -v last '%s/zqw%05d.bmp' "${part_dir[p]}" $((part_end[p] - 1))
    if [ $((part_end[p] - part_next[p])) -gt 4 ] && [ -e "$last" ]; then
      frames_from "${part_next[p]}" "${part_end[p]}" "$p"
      cat "${ready[@]}" >&"${encoder_fds[p]}" &
      part_feeder[p]=$!
      continue
    fi
    # The part's frames that are written, at most a few at a time: handing them over waits
    # for the encoder, which may be slow, and meanwhile nothing else is looked after. A
    # frame not yet written is still to come while the part's kiln draws the part.
    ready=()
    n=${part_next[p]}
    k=${part_kiln[p]}
    while [ "$n" -lt "${part_end[p]}" ] && [ ${#ready[@]} -lt 4 ]; do
      printf -v current '%s/zqw%05d.bmp' "${part_dir[p]}" "$n"
      if [ ! -e "$current" ]; then
        [ "${kiln_part[k]}" = "$p" ] && kiln_running "$k" && break
        # Written just before its kiln ended?
        if [ ! -e "$current" ]; then
          part_short[p]="kiln ended after $((n - part_begin[p])) of its $((part_end[p] - part_begin[p])) frames"
          break
        fi
      fi
      ready+=("$current")
      n=$((n + 1))
    done
    if [ -n "${part_short[p]}" ]; then
      active=$((active - 1))
      continue
    fi
    [ ${#ready[@]} -gt 0 ] || continue
    limit_waiting
    cat "${ready[@]}" >&"${encoder_fds[p]}" || encoder_stopped "$p"
    handed_over "$p" "$n"
  done
  # A kiln whose part's last frame is written is done with it.
  for k in "${!kiln_pids[@]}"; do
    [ -n "${kiln_fds[k]}" ] || continue
    p=${kiln_part[k]}
    printf -v last '%s/zqw%05d.bmp' "${part_dir[p]}" $((part_end[p] - 1))
    [ ! -e "$last" ] || give_work "$k"
  done
  if [ "$handed_now" -eq 0 ]; then
    # Nothing to hand over: the paused kilns catch up, and the loop waits a little.
    for k in "${!kiln_pids[@]}"; do
      [ "${kiln_paused[k]}" -eq 0 ] || { kill -CONT "${kiln_pids[k]}" 2>/dev/null || true; kiln_paused[k]=0; }
    done
    read -r -t 0.05 -u "$idle" || true
    continue
  fi
  # Progress of all the parts together: frames, frames a second and time left, in tenths.
  micros now
  elapsed=$((now - started))
  rate10=$(( elapsed > 0 ? done_frames * 10000000 / elapsed : 0 ))
  left=$(( rate10 > 0 && all > done_frames ? (all - done_frames) * 10 / rate10 : 0 ))
  printf '\r  frame %d of %d   %d.%d frames/s   %d:%02d left  ' "$done_frames" "$all" \
    $((rate10 / 10)) $((rate10 % 10)) $((left / 60)) $((left % 60)) >&2
done
put_away
echo >&2

# The parts in the order of their frames, and what each is called in a message: part 2 of
# 3, or the part asked for.
order=($(for p in "${!part_dir[@]}"; do echo "${part_begin[p]} $p"; done | sort -n | cut -d' ' -f2))
part_name=()
for k in "${!order[@]}"; do part_name[order[k]]="part $((k + 1)) of ${#order[@]}"; done
[ -z "$part" ] || part_name[0]="part $part_index of $count"

# Each kiln's end, then each encoder's: a failed kiln's video is not wanted, so its
# encoder is stopped before it sees the end of its input (it would only complain of a
# short stream). In a run that has failed, the kilns still drawing are not needed.
failed=0
[[ "${part_short[*]}" =~ [^\ ] ]] && failed=1
kiln_status=()
for k in "${!kiln_pids[@]}"; do
  release_kiln "$k"
  kill -CONT "${kiln_pids[k]}" 2>/dev/null || true
  [ "$failed" -eq 0 ] || kill "${kiln_pids[k]}" 2>/dev/null || true
  kiln_status[k]=0
  wait "${kiln_pids[k]}" || kiln_status[k]=$?
done
failure=
for p in "${order[@]}"; do
  name=${part_name[p]}
  status=${kiln_status[part_kiln[p]]}
  if [ -n "${part_short[p]}" ] && [ "$status" -ne 0 ]; then
    failure=${failure:-"$name: kiln failed (exit status $status)"}
  elif [ -n "${part_short[p]}" ]; then
    failure=${failure:-"$name: ${part_short[p]}"}
  elif [ "$failed" -eq 0 ] && [ "$status" -ne 0 ]; then
    failure=${failure:-"$name: kiln failed (exit status $status)"}
  fi
done
kill "$idle_pid" 2>/dev/null || true
exec 4>&-
wait "$messages_pid" 2>/dev/null || true
messages_pid=
if [ -n "$failure" ]; then
  failure=${failure#part 1 of 1: }
  die "$failure; nothing was written to $out"
fi
for p in "${!part_dir[@]}"; do
  fd=${encoder_fds[p]}
  exec {fd}>&-
done
for p in "${order[@]}"; do
  status=0
  wait "${encoder_pids[p]}" || status=$?
  [ "$status" -eq 0 ] ||
    die "ffmpeg failed on ${part_name[p]} (exit status $status); nothing was written to $out"
done
encoder_pids=()
encoder_fds=()

if [ -n "$part" ]; then
  encoded=$(count_frames "${part_video[0]}")
  [ "$encoded" = $((part_next[0] - part_begin[0])) ] ||
    die "the part holds $encoded of its $((part_next[0] - part_begin[0])) frames; nothing was written to $out"
  mv "${part_video[0]}" "$partial"
  made="in part $part"
else
  # The parts were counted as they were encoded; the joined video is counted again.
  status=0
  wait "$music_pid" || status=$?
  music_pid=
  [ "$status" -eq 0 ] || die "cannot encode the music in $music (exit status $status)"
  videos=()
  for p in "${order[@]}"; do videos+=("${part_video[p]}"); done
  join_parts "$work/music.mp4" "${videos[@]}"
  made="in ${#order[@]} part(s)"
fi
mv "$partial" "$out"
echo "$out: $done_frames frames at $fps frames/s, $seconds s, $size, $made; at most $most_waiting frames of a part ($((most_waiting * frame_bytes / 1048576)) MiB) waited on the disk" >&2
