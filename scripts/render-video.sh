#!/usr/bin/env bash
# The video program, kiln-render-video, from the source tree: builds the release build when
# something is missing or out of date, then runs the program from it with the arguments
# given. `scripts/render-video.sh --help` tells the rest.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" build/release -DCMAKE_BUILD_TYPE=Release -DKILN_TESTS=OFF >/dev/null
exec -a "$0" "$top/build/release/kiln-render-video" "$@"
