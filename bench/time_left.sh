#!/usr/bin/env bash
# Sets the time left that kiln-render-video's progress line says against the time that
# actually followed, at 10 %, 25 % and 50 % of a render: one render, its progress written as
# a log is (a line every 5 %), each line stamped as it comes.
#
#   bench/time_left.sh [render options...]      (default: the whole show at 640x360)
#
# Run it under taskset to measure on fewer processors. Prints, for each mark, the time
# left said, the time that followed and how far off the first was.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" build/release -DCMAKE_BUILD_TYPE=Release -DKILN_TESTS=OFF >/dev/null
[ $# -gt 0 ] || set -- --size 640x360
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kiln-time-left.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

"$top/build/release/kiln-render-video" "$@" "$scratch/video.mp4" 2>&1 >/dev/null |
  while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$scratch/log"
end=$(tail -n 1 "$scratch/log" | cut -d' ' -f1)
awk -v end="$end" '
  # "STAMP   frame N of T   R frames/s   M:SS left"
  / frame [0-9]+ of [0-9]+ / {
    for (i = 1; i <= NF; i++) if ($i == "frame") { done = $(i + 1); total = $(i + 3) }
    left = $(NF - 1)
    n = split(left, part, ":"); seconds = 0
    for (i = 1; i <= n; i++) seconds = seconds * 60 + part[i]
    percent = int(done * 100 / total)
    for (m = 1; m <= 3; m++) {
      mark = m == 1 ? 10 : m == 2 ? 25 : 50
      if (percent >= mark && !(mark in seen)) {
        seen[mark] = 1
        followed = end - $1
        if (left == "--:--")
          printf "%3d %%:   --:-- said, %7.1f s followed\n", mark, followed
        else
          printf "%3d %%: %7.1f s said, %7.1f s followed, %+4.0f %%\n", mark, seconds, followed,
                 (seconds - followed) * 100 / followed
      }
    }
  }' "$scratch/log"
tail -n 1 "$scratch/log" | cut -d' ' -f2-
