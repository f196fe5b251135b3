#!/usr/bin/env bash
# Sets up and builds a release build of KILN, then starts the show from the folder that
# holds its data/. Arguments are passed on to kiln ("dw" is capture mode, --help its usage).
#
# Run without arguments where there is no display to show the launcher and the window on
# (a server, a container) and nobody answers the launcher through KILN_DIALOG, it renders a
# short preview video instead: the change from the pictures to the 3D scene, beats 56 to
# 80, in kiln-preview.mp4 in the current folder.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
preview=false
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] &&
  [ -z "${KILN_DIALOG:-}" ]; then
  preview=true
  echo "No display here: rendering beats 56 to 80 of the show to kiln-preview.mp4 instead" \
    "(scripts/render-video.sh renders the whole show)." >&2
fi
# The first build takes minutes on a small machine, some of them without a line of output
# (making the artwork); later runs build only what changed. What the build says goes to
# standard error on either path, so that standard output is kiln's alone (its --help, its
# orders' replies) or the video program's.
echo "Building KILN in build/release (the first time takes a few minutes)..." >&2
"$top/scripts/setup.sh" build/release -DCMAKE_BUILD_TYPE=Release -DKILN_TESTS=OFF >&2
# Built above, so render-video.sh's own build of the same folder finds nothing to do.
if $preview; then exec "$top/scripts/render-video.sh" --from 56 --to 80 kiln-preview.mp4; fi
cd "$top/build/release"
exec ./kiln "$@"
