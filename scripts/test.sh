#!/usr/bin/env bash
# Sets up and builds KILN with warnings as errors, then runs every test with ctest,
# headless: GL through SDL's off-screen driver, audio through its dummy driver, and no
# desktop display, so no test opens a window or a message box on a desktop.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILN_WERROR=ON
cd "$top/build/test"
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
  ctest --output-on-failure -j "$(nproc)" "$@"
