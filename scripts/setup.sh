#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: installs the Debian packages the build needs when
# they are missing, then configures and builds KILN.
#
#   scripts/setup.sh BUILD_DIR [cmake arguments...]
#
# KILN_BUILD_TARGET, when set, builds that target alone instead of everything.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$1
shift

. "$top/scripts/packages.sh"
install_missing "${build_packages[@]}"

cmake -S "$top" -B "$top/$build_dir" "$@"
targets=()
[ -z "${KILN_BUILD_TARGET:-}" ] || targets=(--target "$KILN_BUILD_TARGET")
cmake --build "$top/$build_dir" -j "$(nproc)" "${targets[@]}"
