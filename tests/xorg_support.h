// A private Xorg server for tests of display modes, which Xvfb cannot switch: the dummy
// video driver with a configuration of our own (modes from 640 x 360 to 1920 x 1080, some
// sizes at two refresh rates, 1920 x 1080 at 60 Hz as the desktop), on a display number it
// picks itself; and what tests read from it through Xlib, XRandR and XFixes: the mode the
// screen is in and every mode it was switched to, windows, the cursor and the pixels.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kiln_process.h"
#include "xvfb_support.h"

namespace kiln::testing_support {

// One mode of the test server: its size and its exact refresh rate.
struct XorgMode {
  int width, height, refresh;
};

// Every mode the server offers; the first is the desktop's.
inline const XorgMode XORG_MODES[] = {
    {1920, 1080, 60}, {1600, 900, 60}, {1366, 768, 60}, {1280, 800, 60}, {1280, 720, 60},
    {1280, 720, 50},  {1024, 768, 75}, {1024, 768, 60}, {1024, 576, 60}, {800, 600, 60},
    {800, 450, 60},   {640, 480, 60},  {640, 360, 75},  {640, 360, 60},
};

// The mode's name in the server's configuration, as XRandR reports it: "1024x768_75".
inline std::string mode_name(const XorgMode& mode) {
  return std::to_string(mode.width) + "x" + std::to_string(mode.height) + "_" +
         std::to_string(mode.refresh);
}

inline const std::string DESKTOP_MODE = mode_name(XORG_MODES[0]);

// The server's configuration. Every mode has a line frequency of exactly 120 kHz (its total
// height is 120000 / refresh lines), and the monitor accepts only that frequency and the
// three refresh rates: so its rates are exact, and none of the server's built-in modes,
// whose timings differ, gets in beside them.
inline std::string xorg_configuration() {
  std::ostringstream modelines, names;
  for (const XorgMode& mode : XORG_MODES) {
    int line_width = (mode.width + 160 + 7) / 8 * 8;
    int lines = 120000 / mode.refresh;
    char line[160];
    std::snprintf(line, sizeof line, "  Modeline \"%s\" %.3f %d %d %d %d %d %d %d %d\n",
                  mode_name(mode).c_str(), 0.12 * line_width, mode.width, mode.width + 48,
                  mode.width + 80, line_width, mode.height, mode.height + 3, mode.height + 8,
                  lines);
    modelines << line;
    names << " \"" << mode_name(mode) << "\"";
  }
  return "Section \"ServerFlags\"\n"
         "  Option \"AutoAddDevices\" \"false\"\n"
         "  Option \"AutoEnableDevices\" \"false\"\n"
         "EndSection\n"
         "Section \"Device\"\n"
         "  Identifier \"dummy\"\n"
         "  Driver \"dummy\"\n"
         "  VideoRam 65536\n"
         "EndSection\n"
         "Section \"Monitor\"\n"
         "  Identifier \"monitor\"\n"
         "  HorizSync 120\n"
         "  VertRefresh 50, 60, 75\n"
         "  Option \"ReducedBlanking\" \"true\"\n"
         "  Option \"PreferredMode\" \"" + DESKTOP_MODE + "\"\n" +
         modelines.str() +
         "EndSection\n"
         "Section \"Screen\"\n"
         "  Identifier \"screen\"\n"
         "  Device \"dummy\"\n"
         "  Monitor \"monitor\"\n"
         "  DefaultDepth 24\n"
         "  SubSection \"Display\"\n"
         "    Depth 24\n"
         "    Virtual 1920 1080\n"
         "    Modes" + names.str() + "\n"
         "  EndSubSection\n"
         "EndSection\n";
}

inline constexpr const char* XORG_PROGRAM = "/usr/lib/xorg/Xorg";
inline constexpr const char* DUMMY_DRIVER = "/usr/lib/xorg/modules/drivers/dummy_drv.so";

class XorgServer {
 public:
  // Starts Xorg with the configuration above in a folder of its own; ok() tells whether it
  // came up, and why_not() why not.
  XorgServer() : folder_(fresh_folder("xorg-" + std::to_string(getpid()))) {
    if (!std::filesystem::exists(XORG_PROGRAM) || !std::filesystem::exists(DUMMY_DRIVER)) {
      why_not_ = "Xorg or its dummy video driver is not installed (the Debian packages "
                 "xserver-xorg-core and xserver-xorg-video-dummy; scripts/test.sh installs them)";
      return;
    }
    std::ofstream(folder_ / "xorg.conf") << xorg_configuration();
    // A configuration folder of our own, so that none of the machine's is read.
    std::filesystem::create_directories(folder_ / "xorg.conf.d");
    std::ofstream(folder_ / "xorg.conf.d" / "README.conf") << "# nothing beyond xorg.conf\n";
    std::string config = (folder_ / "xorg.conf").string();
    std::string config_dir = (folder_ / "xorg.conf.d").string();
    std::string log = (folder_ / "xorg.log").string();
    std::string output = (folder_ / "xorg.out").string();

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return;
    std::string fd = std::to_string(pipe_fds[1]);
    // No reset when the last client leaves, no TCP; the server writes its display number
    // to the pipe once it accepts connections.
    const char* argv[] = {XORG_PROGRAM, "-config",  config.c_str(), "-configdir",
                          config_dir.c_str(), "-logfile", log.c_str(), "-noreset",
                          "-nolisten", "tcp", "-displayfd", fd.c_str(), nullptr};
    pid_ = spawn_tied(argv, nullptr, output.c_str());
    close(pipe_fds[1]);
    char number[32] = {};
    ssize_t got = pid_ > 0 ? read(pipe_fds[0], number, sizeof number - 1) : -1;
    close(pipe_fds[0]);
    if (got <= 0) {
      why_not_ = "Xorg did not start; its log says:\n" + errors_in(log) + errors_in(output);
      return;
    }
    display_ = ":" + std::to_string(std::atoi(number));
  }
  ~XorgServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XorgServer(const XorgServer&) = delete;
  XorgServer& operator=(const XorgServer&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& why_not() const { return why_not_; }
  const std::string& display() const { return display_; }

  // Runs xdotool with arguments on this server; true when it succeeded.
  bool xdotool(const std::string& arguments) const {
    std::string command = "DISPLAY=" + display_ + " timeout 30 xdotool " + arguments;
    return std::system(command.c_str()) == 0;
  }

 private:
  // The lines of a log that report errors.
  static std::string errors_in(const std::string& path) {
    std::ifstream file(path);
    std::string line, errors;
    while (std::getline(file, line))
      if (line.find("(EE)") != std::string::npos || line.find("Fatal") != std::string::npos)
        errors += line + "\n";
    return errors;
  }

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  std::string display_;
  std::string why_not_ = "Xorg did not start";
};

// A client of the test server, for reading what the show did to it.
class XorgClient {
 public:
  explicit XorgClient(const std::string& display_name)
      : display_(XOpenDisplay(display_name.c_str())) {
    int error_base = 0;
    if (!display_ || !XRRQueryExtension(display_, &randr_events_, &error_base)) return;
    root_ = DefaultRootWindow(display_);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root_);
    RROutput primary = XRRGetOutputPrimary(display_, root_);
    XRROutputInfo* output = XRRGetOutputInfo(display_, resources, primary);
    if (output) crtc_ = output->crtc;
    if (output) XRRFreeOutputInfo(output);
    XRRFreeScreenResources(resources);
    // From now on every change of the CRTC is noted.
    XRRSelectInput(display_, root_, RRCrtcChangeNotifyMask);
    XSync(display_, False);
  }
  ~XorgClient() {
    if (display_) XCloseDisplay(display_);
  }
  XorgClient(const XorgClient&) = delete;
  XorgClient& operator=(const XorgClient&) = delete;

  bool ok() const { return display_ && crtc_; }

  // The name of the mode the screen shows now; "" while it shows none.
  std::string current_mode() {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root_);
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources, crtc_);
    std::string name = crtc ? mode_called(resources, crtc->mode) : "";
    if (crtc) XRRFreeCrtcInfo(crtc);
    XRRFreeScreenResources(resources);
    return name;
  }

  // The screen's size, "WIDTHxHEIGHT".
  std::string screen_size() {
    Window root;
    int x, y;
    unsigned width = 0, height = 0, border, depth;
    XGetGeometry(display_, root_, &root, &x, &y, &width, &height, &border, &depth);
    return std::to_string(width) + "x" + std::to_string(height);
  }

  // Every mode the screen was switched to since this client connected, in order (the
  // moments it showed none left out).
  const std::vector<std::string>& modes_switched_to() {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root_);
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != randr_events_ + RRNotify) continue;
      const auto& notify = reinterpret_cast<const XRRNotifyEvent&>(event);
      if (notify.subtype != RRNotify_CrtcChange) continue;
      const auto& change = reinterpret_cast<const XRRCrtcChangeNotifyEvent&>(event);
      if (change.crtc == crtc_ && change.mode != None)
        switched_to_.push_back(mode_called(resources, change.mode));
    }
    XRRFreeScreenResources(resources);
    return switched_to_;
  }

  // Waits until the screen shows mode, or the time is up; false then.
  bool wait_for_mode(const std::string& mode, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (current_mode() != mode) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // The viewable top-level window whose class is window_class; 0 if none. A window may go
  // between the listing and the look at it (the show replaces its first window at its
  // start): that error is the window's absence, not the end of the test, which Xlib's own
  // handler would make it.
  Window window_of_class(const std::string& window_class) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    struct Restore {
      XErrorHandler handler;
      Display* display;
      ~Restore() {
        XSync(display, False);
        XSetErrorHandler(handler);
      }
    } restore{previous, display_};
    if (!XQueryTree(display_, root_, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; i++) {
      XClassHint hint{};
      XWindowAttributes attributes;
      if (XGetClassHint(display_, children[i], &hint)) {
        if (hint.res_class && window_class == hint.res_class &&
            XGetWindowAttributes(display_, children[i], &attributes) &&
            attributes.map_state == IsViewable)
          found = children[i];
        XFree(hint.res_name);
        XFree(hint.res_class);
      }
    }
    XFree(children);
    return found;
  }

  // A window's place and size on the screen, "X,Y WIDTHxHEIGHT".
  std::string geometry(Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return "";
    return std::to_string(attributes.x) + "," + std::to_string(attributes.y) + " " +
           std::to_string(attributes.width) + "x" + std::to_string(attributes.height);
  }

  // Moves the pointer to (x, y) of the screen and tells whether the cursor shown there has
  // a visible pixel.
  bool cursor_visible_at(int x, int y) {
    XWarpPointer(display_, None, root_, 0, 0, 0, 0, x, y);
    XSync(display_, False);
    XFixesCursorImage* cursor = XFixesGetCursorImage(display_);
    if (!cursor) return true;
    bool visible = false;
    for (int i = 0; i < cursor->width * cursor->height; i++)
      if ((cursor->pixels[i] >> 24) & 0xFF) visible = true;
    XFree(cursor);
    return visible;
  }

  // The screen's pixels, 0xRRGGBB, row by row; empty when they cannot be read.
  std::vector<std::uint32_t> screenshot(int width, int height) {
    XImage* image = XGetImage(display_, root_, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        pixels[static_cast<std::size_t>(y) * width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
    XDestroyImage(image);
    return pixels;
  }

 private:
  static std::string mode_called(XRRScreenResources* resources, RRMode mode) {
    for (int i = 0; resources && i < resources->nmode; i++)
      if (resources->modes[i].id == mode) return resources->modes[i].name;
    return "";
  }

  Display* display_;
  Window root_ = 0;
  RRCrtc crtc_ = 0;
  int randr_events_ = 0;
  std::vector<std::string> switched_to_;
};

}  // namespace kiln::testing_support
