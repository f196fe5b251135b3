#!/usr/bin/env bash
# Makes the frames at the top of the README, doc/frames/beat-N.png, with kiln itself: the
# release build (built first when something is missing or out of date) draws each beat
# below in capture mode at 640 x 360, and tools/readme_frames.cpp halves it into a PNG.
# A test (tests/tools/readme_frames_test.cpp) draws the same beats again and fails when
# they are no longer the committed frames; run this script then, look at the frames, and
# commit them.
#
#   scripts/readme-frames.sh
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
# The pictures with their streaks, the change to the 3D scene, and the 3D scene in its
# sketch look. The README shows them in this order.
beats=(25 40 52 66 100)

echo "Building KILN in build/release..." >&2
"$top/scripts/setup.sh" build/release -DCMAKE_BUILD_TYPE=Release -DKILN_TESTS=OFF >&2
release="$top/build/release"
"$release/tools/kiln_readme_frames" "$release/kiln" "$release" "$top/doc/frames" "${beats[@]}"
