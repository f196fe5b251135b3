// A private Wayland compositor for tests of today's desktops: weston with its X11 backend
// inside a private Xvfb, which gives it a seat (keys pressed with xdotool on the Xvfb reach
// it) and lets the test read the output's pixels, and with Xwayland for X11 programs. Or,
// for the one test that needs it, a headless weston, which has no seat. Its socket is in a
// runtime folder of the test's own; every process is tied to the test.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "kiln_process.h"
#include "xvfb_support.h"

namespace kiln::testing_support {

class WestonCompositor {
 public:
  // weston with one output of width x height pixels, filling an Xvfb screen of that size,
  // with Xwayland; or headless, without a seat or Xwayland. At a scale of 2 (a HiDPI
  // screen) the output is half as large in the units its clients see. ok() tells whether
  // it came up.
  WestonCompositor(int width, int height, bool headless = false, int scale = 1)
      : width_(width),
        height_(height),
        folder_(fresh_folder("weston-" + std::to_string(getpid()))),
        runtime_(folder_ / "run"),
        socket_("kiln-test-" + std::to_string(getpid())) {
    std::filesystem::create_directories(runtime_);
    chmod(runtime_.c_str(), 0700);
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (!headless) {
      xvfb_ = std::make_unique<XvfbDisplay>((size + "x24").c_str());
      if (!xvfb_->ok()) {
        why_not_ = "Xvfb did not start";
        return;
      }
    }
    std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime_.string(),
                                            "HOME=" + folder_.string(), "PATH=/usr/bin:/bin"};
    if (!headless) environment.push_back("DISPLAY=" + xvfb_->display());
    std::vector<std::string> argv = {"weston",
                                     headless ? "--backend=headless-backend.so"
                                              : "--backend=x11-backend.so",
                                     "--width=" + std::to_string(width / scale),
                                     "--height=" + std::to_string(height / scale),
                                     "--scale=" + std::to_string(scale),
                                     "--socket=" + socket_, "--idle-time=0", "--no-config",
                                     "--log=" + (folder_ / "weston.log").string()};
    if (!headless) argv.push_back("--xwayland");
    pid_ = spawn_tied(argv, environment, folder_ / "weston.err");
    if (pid_ <= 0) {
      why_not_ = "weston could not be started";
      return;
    }
    // Up once its socket is there and, with Xwayland, once it names the X display.
    bool up = poll_until(
        [&] {
          if (!std::filesystem::exists(runtime_ / socket_)) return false;
          if (headless) return true;
          std::smatch match;
          std::string log = read_text(folder_ / "weston.log");
          static const std::regex listening("xserver listening on display (:[0-9]+)");
          if (!std::regex_search(log, match, listening)) return false;
          x_display_ = match[1];
          return true;
        },
        std::chrono::seconds(20));
    if (!up)
      why_not_ = "weston did not start (the Debian packages weston and xwayland; scripts/test.sh "
                 "installs them); it said:\n" + read_text(folder_ / "weston.log");
  }
  ~WestonCompositor() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  WestonCompositor(const WestonCompositor&) = delete;
  WestonCompositor& operator=(const WestonCompositor&) = delete;

  bool ok() const { return why_not_.empty(); }
  const std::string& why_not() const { return why_not_; }

  // What a Wayland or X11 program needs to reach the compositor: its runtime folder and
  // socket, and Xwayland's display.
  std::vector<std::string> environment() const {
    std::vector<std::string> entries = {"XDG_RUNTIME_DIR=" + runtime_.string(),
                                        "WAYLAND_DISPLAY=" + socket_};
    if (!x_display_.empty()) entries.push_back("DISPLAY=" + x_display_);
    return entries;
  }

  // The output's current mode as the compositor announces it, "WIDTHxHEIGHT@mHz"; "" when
  // it cannot be read.
  std::string output_mode() const {
    std::string path = (runtime_ / socket_).string();
    wl_display* display = wl_display_connect(path.c_str());
    if (!display) return "";
    struct Found {
      wl_output* output = nullptr;
      std::string mode;
    } found;
    static const wl_registry_listener registry_listener = {
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
          auto* seen = static_cast<Found*>(data);
          if (std::strcmp(interface, wl_output_interface.name) == 0 && !seen->output)
            seen->output = static_cast<wl_output*>(
                wl_registry_bind(registry, name, &wl_output_interface, 1));
        },
        [](void*, wl_registry*, uint32_t) {}};
    static const wl_output_listener output_listener = {
        [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
           const char*, int32_t) {},
        [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height,
           int32_t refresh) {
          if (flags & WL_OUTPUT_MODE_CURRENT)
            static_cast<Found*>(data)->mode = std::to_string(width) + "x" +
                                              std::to_string(height) + "@" +
                                              std::to_string(refresh);
        },
        nullptr, nullptr, nullptr, nullptr};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &found);
    wl_display_roundtrip(display);
    if (found.output) {
      wl_output_add_listener(found.output, &output_listener, &found);
      wl_display_roundtrip(display);
      wl_output_destroy(found.output);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return found.mode;
  }

  // The output's pixels, 0xRRGGBB, row by row from the top; empty when they cannot be read.
  std::vector<std::uint32_t> screenshot() const {
    std::vector<std::uint32_t> pixels;
    Display* display = xvfb_ ? XOpenDisplay(xvfb_->display().c_str()) : nullptr;
    if (!display) return pixels;
    XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0,
                              static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                              AllPlanes, ZPixmap);
    if (image) {
      pixels.resize(static_cast<std::size_t>(width_) * height_);
      for (int y = 0; y < height_; y++)
        for (int x = 0; x < width_; x++)
          pixels[static_cast<std::size_t>(y) * width_ + x] = XGetPixel(image, x, y) & 0xFFFFFF;
      XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixels;
  }

  // Presses a key on the compositor's seat, the pointer over its output first; true when
  // xdotool succeeded.
  bool press(const std::string& key) const {
    return xvfb_ && xvfb_->xdotool("mousemove " + std::to_string(width_ / 2) + " " +
                                   std::to_string(height_ / 2) + " key " + key);
  }

 private:
  int width_, height_;
  std::filesystem::path folder_;
  std::filesystem::path runtime_;
  std::string socket_;
  std::unique_ptr<XvfbDisplay> xvfb_;
  pid_t pid_ = -1;
  std::string x_display_;
  std::string why_not_;
};

}  // namespace kiln::testing_support
