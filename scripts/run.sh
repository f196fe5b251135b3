#!/usr/bin/env bash
# Sets up and builds a release build of KILN, then starts the show from the folder that
# holds its data/. Arguments are passed on to kiln ("dw" is capture mode), except a lone
# --help, which tells what this script does and then kiln's own usage, building nothing.
#
# Run without arguments where there is no display to show the launcher and the window on
# (a server, a container) and nobody answers the launcher through KILN_DIALOG, it renders a
# short preview video instead: the change from the pictures to the 3D scene, beats 56 to
# 80, in kiln-preview.mp4 in the current folder.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 1 ] && [ "$1" = --help ]; then
  cat <<'EOF'
Usage: scripts/run.sh [KILN ARGUMENTS...]

Installs the Debian packages the build needs when they are missing (as root or through
sudo), builds the release build in build/release (the first time takes a few minutes;
what the build says goes to standard error) and starts kiln there, beside its data/
folder, with the arguments given: none for the launcher and the show, dw for capture
mode. Without a display (neither DISPLAY nor WAYLAND_DISPLAY set), without arguments and
without KILN_DIALOG, nobody could see the launcher or the show, so it renders beats 56 to
80 of the show into kiln-preview.mp4 in the current folder instead, with
scripts/render-video.sh (scripts/render-video.sh --help tells more).

EOF
  # kiln's usage comes from kiln itself; a first build for it would take minutes.
  if [ -x "$top/build/release/kiln" ]; then
    printf 'kiln, as build/release/kiln --help describes it:\n\n'
    exec "$top/build/release/kiln" --help
  fi
  echo "kiln's own usage: build/release/kiln --help, once scripts/run.sh has built it."
  exit 0
fi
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
