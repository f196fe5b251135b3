#!/usr/bin/env bash
# Sets up and builds a release build of KILN, then starts the show from the folder that
# holds its data/. Arguments are passed on to kiln ("dw" is capture mode).
#
# Where there is no display to show the launcher and the window on (a server, a container)
# and nobody answers the launcher through KILN_DIALOG, it renders a short preview video
# instead: the change from the pictures to the 3D scene, beats 56 to 80, in
# kiln-preview.mp4 in the current folder.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${KILN_DIALOG:-}" ]; then
  echo "No display here: rendering beats 56 to 80 of the show to kiln-preview.mp4 instead" \
    "(scripts/render-video.sh renders the whole show)."
  exec "$top/scripts/render-video.sh" --from 56 --to 80 kiln-preview.mp4
fi
"$top/scripts/setup.sh" build/release -DCMAKE_BUILD_TYPE=Release -DKILN_TESTS=OFF
cd "$top/build/release"
exec ./kiln "$@"
