# Sourced by the scripts that build or run KILN: the Debian packages the build and the tests
# need (the Debian package's test builds it with debian/'s Build-Depends, checks it with
# lintian and appstreamcli, and runs its debian/tests with autopkgtest), and a function
# that installs those of a list that are missing (as root, or through sudo).
#
#   . scripts/packages.sh
#   install_missing "${build_packages[@]}" [more packages...]

build_packages=(
  cmake g++ make pkg-config
  libsdl2-dev libgtk-3-dev libx11-dev libxrandr-dev libxext-dev libxfixes-dev libwayland-dev
  libgl-dev libglu1-mesa-dev libegl-dev libgl1-mesa-dri libegl-mesa0
  libjpeg62-turbo-dev libmpg123-dev libfftw3-dev libmp3lame-dev libasound2-dev
  libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
  googletest libgtest-dev libbenchmark-dev
  xvfb xdotool xserver-xorg-core xserver-xorg-video-dummy
  weston xwayland
  pulseaudio pulseaudio-utils pipewire pipewire-bin libspa-0.2-modules wireplumber dbus-daemon
  dbus-x11
  ffmpeg libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  parallel rsync openssh-client openssh-server slurm-wlm munge
  libpng-dev desktop-file-utils man-db dpkg-dev strace
  build-essential debhelper libjpeg-dev lintian appstream autopkgtest
)

install_missing() {
  local package missing=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
