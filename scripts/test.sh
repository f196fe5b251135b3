#!/usr/bin/env bash
# Sets up and builds KILN with warnings as errors, then runs every test with ctest,
# headless: GL through SDL's off-screen driver, audio through its dummy driver, and no
# desktop display, so no test opens a window or a message box on a desktop. Tests that
# need an X server start private ones (Xvfb, and Xorg with the dummy video driver for
# full screen) on free display numbers.
#
#   scripts/test.sh [ctest arguments...]             the ordinary build, build/test
#   scripts/test.sh --sanitize [ctest arguments...]  every test under the address and
#                                                    undefined-behaviour sanitizers, build/sanitize
#   scripts/test.sh --tsan [ctest arguments...]      the sound stand-in's tests under the
#                                                    thread sanitizer, build/tsan
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  --sanitize)
    shift
    "$top/scripts/setup.sh" build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILN_WERROR=ON \
      -DKILN_SANITIZE=address,undefined
    cd "$top/build/sanitize"
    # Leaks are reported only outside the libraries named in the suppression file; every
    # other finding ends the process that made it, kiln itself included, and fails the test.
    export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1
    export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    # GTK's accessibility bridge keeps strings and a bus connection from gtk_init on, which
    # a leak report cannot tell from ours; no test looks at it, so it is not loaded.
    export NO_AT_BRIDGE=1
    ;;
  --tsan)
    shift
    KILN_BUILD_TARGET=kiln_sound_tests "$top/scripts/setup.sh" build/tsan \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILN_WERROR=ON -DKILN_SANITIZE=thread
    cd "$top/build/tsan"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/scripts/tsan.supp"
    ;;
  *)
    "$top/scripts/setup.sh" build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKILN_WERROR=ON
    cd "$top/build/test"
    ;;
esac
env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
  ctest --output-on-failure -j "$(nproc)" "$@"
