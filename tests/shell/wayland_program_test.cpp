// The kiln program on a Wayland compositor (weston, tests/weston_support.h), through
// Xwayland as SDL chooses by itself and through SDL's Wayland driver: full screen at a mode
// smaller than the output leaves the output's mode alone and shows the picture over the
// whole output as far as its 16:9 shape allows, centred, whatever screen shape was picked;
// Esc, Ctrl+C and SIGTERM end it with 0 and nothing left behind, on a desktop without a
// session bus too. A compositor without a seat, which SDL's Wayland driver cannot start
// on, is named in one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kiln_process.h"
#include "weston_support.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ending;
using testing_support::KilnProcess;
using testing_support::WestonCompositor;

// The output: 16:10, so that a 16:9 picture leaves a bar above and below it.
constexpr int OUTPUT_WIDTH = 1280;
constexpr int OUTPUT_HEIGHT = 800;

// The part of a screenshot that is not black: its first and last columns and rows.
struct Extent {
  int left = -1, right = -1, top = -1, bottom = -1;
};

Extent lit_extent(const std::vector<std::uint32_t>& pixels, int width, int height) {
  Extent extent;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      if (pixels[static_cast<std::size_t>(y) * width + x] == 0) continue;
      if (extent.left < 0 || x < extent.left) extent.left = x;
      if (x > extent.right) extent.right = x;
      if (extent.top < 0) extent.top = y;
      extent.bottom = y;
    }
  return extent;
}

std::string describe(const Extent& extent) {
  std::ostringstream text;
  text << "columns " << extent.left << " to " << extent.right << ", rows " << extent.top
       << " to " << extent.bottom;
  return text.str();
}

// kiln's lines on standard error (SDL's helpers may add lines of their own).
std::string kiln_lines(const std::string& said) {
  std::istringstream text(said);
  std::string line, lines;
  while (std::getline(text, line))
    if (line.rfind("KILN:", 0) == 0) lines += line + "\n";
  return lines;
}

TEST(WaylandProgramTest, FullScreenIsScaledInShapeAndEndsCleanly) {
  WestonCompositor weston(OUTPUT_WIDTH, OUTPUT_HEIGHT);
  ASSERT_TRUE(weston.ok()) << weston.why_not();
  const std::string output_mode = weston.output_mode();
  ASSERT_FALSE(output_mode.empty());
  const int ESCAPE = 0;
  const struct {
    const char* name;
    bool wayland_driver;  // SDL's Wayland driver, else SDL's own choice: X11 on Xwayland
    int shape;            // launcher item: 0 4:3, 1 16:10, 2 16:9
    int ending;           // a signal, or ESCAPE
  } cases[] = {
      {"Xwayland, 4:3, Esc", false, 0, ESCAPE},
      {"Xwayland, 16:10, Ctrl+C", false, 1, SIGINT},
      {"Xwayland, 16:9, SIGTERM", false, 2, SIGTERM},
      {"Wayland driver, 4:3, Esc", true, 0, ESCAPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path folder = testing_support::show_folder("wayland_full_screen");
    // Frames of the sketch, bright to its edges, from beat 90 on.
    std::vector<std::string> environment = weston.environment();
    environment.push_back(c.wayland_driver ? "SDL_VIDEODRIVER=wayland" : "SDL_VIDEODRIVER");
    environment.push_back("KILN_DIALOG=find:1005:800 x 600;select:1006:" +
                          std::to_string(c.shape) + ";press:1001");
    environment.push_back("KILN_CAPTURE_FROM=90");
    KilnProcess kiln(folder, {"dw"}, environment);
    ASSERT_TRUE(kiln.started());

    // The picture of the sketch over the whole width of the 16:10 output, 16:9: 1280 x 720,
    // with 40 rows of black above and below.
    Extent picture;
    auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline && !kiln.wait_for_exit(0ms)) {
      if (fs::exists(folder / "zqw02251.bmp")) {  // the second frame, so the first is shown
        picture = lit_extent(weston.screenshot(), OUTPUT_WIDTH, OUTPUT_HEIGHT);
        if (picture.left == 0 && picture.right == OUTPUT_WIDTH - 1 && picture.top == 40 &&
            picture.bottom == 759)
          break;
      }
      std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(describe(picture), "columns 0 to 1279, rows 40 to 759") << kiln.error_text();
    EXPECT_EQ(weston.output_mode(), output_mode) << "while the show runs";
    EXPECT_TRUE(testing_support::children_of(kiln.pid()).empty()) << "no watcher on Wayland";

    if (c.ending != ESCAPE) kiln.signal(c.ending);
    std::optional<int> status;
    for (int attempt = 0; attempt < 30 && !status; attempt++) {
      if (c.ending == ESCAPE) {
        EXPECT_TRUE(weston.press("Escape"));
      }
      status = kiln.wait_for_exit(1s);
    }
    EXPECT_EQ(ending(status), "exit code 0");
    EXPECT_EQ(kiln_lines(kiln.error_text()),
              "KILN: full screen on Wayland is scaled, not switched: the output keeps its mode, "
              "and the show, drawn at 800 x 600, fills it in its shape\n");
    EXPECT_EQ(weston.output_mode(), output_mode) << "after the show";
    fs::remove_all(folder);
  }
}

// The mean absolute Laplacian of a screenshot's luminance (0 to 1 a pixel): how much fine
// detail it holds, which a picture drawn smaller and enlarged loses.
double sharpness(const std::vector<std::uint32_t>& pixels, int width, int height) {
  std::vector<double> grey(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); i++)
    grey[i] = (0.299 * (pixels[i] >> 16 & 0xFF) + 0.587 * (pixels[i] >> 8 & 0xFF) +
               0.114 * (pixels[i] & 0xFF)) / 255;
  double sum = 0;
  for (int y = 1; y < height - 1; y++)
    for (int x = 1; x < width - 1; x++) {
      std::size_t at = static_cast<std::size_t>(y) * width + x;
      sum += std::fabs(4 * grey[at] - grey[at - 1] - grey[at + 1] - grey[at - width] -
                       grey[at + width]);
    }
  return sum / (static_cast<double>(width - 2) * (height - 2));
}

// On an output of scale 2 (a HiDPI screen) the show draws into the output's real pixels:
// full screen through SDL's Wayland driver, a frame of the sketch, its thin lines drawn at
// 1280 x 720, is as sharp as on an output of scale 1 with as many pixels, rather than
// shrunk to the output's 960 x 540 points and doubled again by the compositor. The frame
// is held on the screen: kiln, taking orders, waits for the next section after it.
TEST(WaylandProgramTest, AtAnOutputScaleOfTwoThePictureIsDrawnInTheOutputsPixels) {
  const int WIDTH = 1920, HEIGHT = 1080;
  double sharpness_at[3] = {};
  for (int scale : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << "scale " << scale);
    WestonCompositor weston(WIDTH, HEIGHT, false, scale);
    ASSERT_TRUE(weston.ok()) << weston.why_not();
    fs::path folder = testing_support::show_folder("wayland_scale");
    // Orders come through a FIFO that the test holds open until the end.
    fs::path orders = folder / "orders";
    ASSERT_EQ(mkfifo(orders.c_str(), 0600), 0);
    int order_fd = open(orders.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(order_fd, 0);
    std::vector<std::string> environment = weston.environment();
    environment.push_back("SDL_VIDEODRIVER=wayland");
    environment.push_back("KILN_DIALOG=find:1005:1280 x 720;select:1006:2;press:1001");
    environment.push_back("KILN_CAPTURE_ORDERS=1");
    environment.push_back("KILN_CAPTURE_FROM=60");
    environment.push_back("KILN_CAPTURE_TO=60.4");
    KilnProcess kiln(folder, {"dw"}, environment, KILN_PROGRAM, orders);
    ASSERT_TRUE(kiln.started());
    // The section's last frame, then the screen as it stays.
    std::vector<std::uint32_t> shown;
    bool held = testing_support::poll_until(
        [&] {
          if (!fs::exists(folder / "zqw01509.bmp")) return false;
          std::vector<std::uint32_t> now = weston.screenshot();
          bool same = !now.empty() && now == shown;
          shown = now;
          return same && lit_extent(shown, WIDTH, HEIGHT).left >= 0;
        },
        90s);
    ASSERT_TRUE(held) << kiln.error_text();
    sharpness_at[scale] = sharpness(shown, WIDTH, HEIGHT);
    std::printf("scale %d: mean |Laplacian| %.4f\n", scale, sharpness_at[scale]);
    close(order_fd);
    EXPECT_EQ(ending(kiln.wait_for_exit(30s)), "exit code 0") << kiln.error_text();
    fs::remove_all(folder);
  }
  EXPECT_GT(sharpness_at[2], 0.97 * sharpness_at[1]);
}

// How much of a screenshot differs from another of the same size: the pixels that do.
int changed_pixels(const std::vector<std::uint32_t>& before,
                   const std::vector<std::uint32_t>& after) {
  if (before.size() != after.size()) return 0;
  int changed = 0;
  for (std::size_t i = 0; i < before.size(); i++) changed += before[i] != after[i];
  return changed;
}

// Nothing outlives kiln on a desktop without a D-Bus session bus, as this weston is: SDL
// connects to the session bus as each of its subsystems starts, GTK's accessibility bridge
// as GTK does, and where none runs each of their libraries would autolaunch one for the X
// display (dbus-launch and a dbus-daemon), which would stay. kiln runs in a session of its
// own with a mark in its environment, which a daemon that leaves the session still
// carries; once kiln has ended, no live process is in that session or carries the mark.
// One compositor a driver will do: a bus autolaunched by one run would be found by the
// next, but that run would already have failed.
TEST(WaylandProgramTest, NoProcessOfKilnsSessionOutlivesIt) {
  // An answer that finds no mode ends kiln at once, listing the launcher's modes; Xwayland's
  // display is listed by its name alone, without the nonsense size in inches that SDL's
  // X11 driver adds to it, in a quotation mark.
  const char* NO_MODE = "find:1005:no such mode";
  const struct {
    const char* name;
    bool wayland_driver;
    const char* answers;  // KILN_DIALOG, or null for the launcher shown on the screen
    bool shows;           // the launcher or the show appears, and is ended with SIGTERM
    const char* ending;
    const char* said;     // part of what kiln says, or null
  } cases[] = {
      {"Xwayland, an answer that fails at once", false, NO_MODE, false, "exit code 1",
       "its items: \"XWAYLAND0: 1280 x 800, 32 bpp 60 Hz\", "},
      {"Xwayland, a windowed show", false, "uncheck:1003;find:1005:640 x 480;press:1001", true,
       "exit code 0", nullptr},
      {"Xwayland, the launcher on the screen", false, nullptr, true, "exit code 0", nullptr},
      {"Wayland driver, an answer that fails at once", true, NO_MODE, false, "exit code 1",
       nullptr},
      {"Wayland driver, a windowed show", true, "uncheck:1003;find:1005:640 x 480;press:1001",
       true, "exit code 0", nullptr},
      {"Wayland driver, the launcher on the screen", true, nullptr, true, "exit code 0",
       nullptr},
  };
  ASSERT_TRUE(fs::exists("/usr/bin/dbus-launch"))
      << "without dbus-launch (the Debian package dbus-x11; scripts/test.sh installs it) no "
         "bus could be autolaunched, and this test could not fail";
  std::unique_ptr<WestonCompositor> weston;
  bool weston_for_wayland_driver = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!weston || c.wayland_driver != weston_for_wayland_driver) {
      weston.reset();
      weston = std::make_unique<WestonCompositor>(OUTPUT_WIDTH, OUTPUT_HEIGHT);
      weston_for_wayland_driver = c.wayland_driver;
    }
    ASSERT_TRUE(weston->ok()) << weston->why_not();
    fs::path folder = testing_support::show_folder("session_left");
    const std::string mark = "KILN_TEST_SESSION=" + std::to_string(getpid()) + "-" + c.name;
    std::vector<std::string> environment = weston->environment();
    environment.push_back(c.wayland_driver ? "SDL_VIDEODRIVER=wayland" : "SDL_VIDEODRIVER");
    environment.push_back(c.answers ? std::string("KILN_DIALOG=") + c.answers : "KILN_DIALOG");
    environment.push_back("DBUS_SESSION_BUS_ADDRESS");
    environment.push_back(mark);
    const std::vector<std::uint32_t> desktop = weston->screenshot();
    // setsid makes the session and runs kiln in the same process, leader of the session.
    KilnProcess kiln(folder, {KILN_PROGRAM}, environment, "/usr/bin/setsid");
    ASSERT_TRUE(kiln.started());
    if (c.shows) {
      bool shown = testing_support::poll_until(
          [&] { return changed_pixels(desktop, weston->screenshot()) > 10000; }, 60s);
      EXPECT_TRUE(shown) << kiln.error_text();
      std::this_thread::sleep_for(1s);
      kiln.terminate();
    }
    std::optional<int> status = kiln.wait_for_exit(60s);
    EXPECT_EQ(ending(status), c.ending) << kiln.error_text();
    if (c.said) {
      EXPECT_NE(kiln.error_text().find(c.said), std::string::npos) << kiln.error_text();
    }
    std::vector<std::string> left;
    testing_support::poll_until(
        [&] {
          left = testing_support::processes_of_session(kiln.pid(), mark);
          return left.empty();
        },
        2s);
    std::string names;
    for (const std::string& process : left) {
      names += process + "\n";
      kill(std::stoi(process), SIGKILL);
    }
    EXPECT_EQ(names, "");
    fs::remove_all(folder);
  }
}

// SDL 2.26's Wayland driver crashes while it starts on a compositor without a seat: kiln
// looks first, and says so instead.
TEST(WaylandProgramTest, ACompositorWithoutASeatIsNamedInOneLine) {
  WestonCompositor weston(640, 480, /*headless=*/true);
  ASSERT_TRUE(weston.ok()) << weston.why_not();
  fs::path folder = testing_support::show_folder("wayland_no_seat");
  std::vector<std::string> environment = weston.environment();
  environment.push_back("SDL_VIDEODRIVER=wayland");
  KilnProcess kiln(folder, {}, environment);
  ASSERT_TRUE(kiln.started());
  EXPECT_EQ(ending(kiln.wait_for_exit(30s)), "exit code 1");
  EXPECT_EQ(kiln.error_text(),
            "KILN: the Wayland compositor has no seat (no keyboard or pointer), which SDL's "
            "Wayland driver cannot start without; give the show a compositor with a seat, or "
            "an X server through DISPLAY\n");
}

}  // namespace
}  // namespace kiln
