#!/usr/bin/env bash
# Sets up and builds a release build of KILN, then starts the show from the folder that
# holds its data/. Arguments are passed on to kiln ("dw" is capture mode).
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" build/release -DCMAKE_BUILD_TYPE=Release -DKILN_TESTS=OFF
cd "$top/build/release"
exec ./kiln "$@"
