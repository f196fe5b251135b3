#!/usr/bin/env bash
# Runs the show off-screen with its music looping for MINUTES minutes and reports, once a
# minute, its resident memory, the frames drawn and the music's position: memory should
# stay flat after the first minute, and the music (and with it the show) wrap round to
# the start. Builds what is missing first, in build/bench.
#
#   scripts/soak.sh MINUTES [WIDTHxHEIGHT]   (default size 640x360)
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 MINUTES [WIDTHxHEIGHT]" >&2; exit 2; }
"$top/scripts/setup.sh" build/bench -DCMAKE_BUILD_TYPE=Release >/dev/null
exec "$top/build/bench/bench/kiln_soak" "$@"
