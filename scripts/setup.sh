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

packages=(
  cmake g++ make pkg-config
  libsdl2-dev libgtk-3-dev
  libgl-dev libglu1-mesa-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libjpeg62-turbo-dev libmpg123-dev libfftw3-dev libmp3lame-dev libasound2-dev
  libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
  googletest libgtest-dev libbenchmark-dev
  xvfb xdotool
  ffmpeg
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$top" -B "$top/$build_dir" "$@"
targets=()
[ -z "${KILN_BUILD_TARGET:-}" ] || targets=(--target "$KILN_BUILD_TARGET")
cmake --build "$top/$build_dir" -j "$(nproc)" "${targets[@]}"
