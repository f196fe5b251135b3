# The Debian libraries the engine library stands on, found with pkg-config. Shared by the
# main build and the fuzz build, which compile the same engine.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# The display watcher notes and restores the desktop's layout itself, since it must work
# where SDL cannot: in a process of its own, after the show has died.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(XRANDR REQUIRED IMPORTED_TARGET xrandr)
# Only to keep Xlib's complaint of a missing extension off the terminal.
pkg_check_modules(XEXT REQUIRED IMPORTED_TARGET xext)
# Only to learn, before SDL's Wayland driver starts, whether the compositor has a seat.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(GL REQUIRED IMPORTED_TARGET gl)
pkg_check_modules(GLU REQUIRED IMPORTED_TARGET glu)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
# Only to keep libasound quiet while SDL, which loads it itself, looks for an output.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
# Capture's video output and the video program: H.264 through libx264, MP4 files.
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec)
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat)
pkg_check_modules(AVUTIL REQUIRED IMPORTED_TARGET libavutil)
