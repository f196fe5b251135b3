// The display the environment names: which socket an X display name means, and that a
// named display which opens, on a private X server, is no problem while a dead one is.
#include "platform/named_display.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"
#include "xvfb_support.h"

namespace kiln {
namespace {

using testing_support::ScopedEnv;

TEST(NamedDisplayTest, AnXDisplayNameMeansASocketHereOrAnotherHost) {
  const struct {
    const char* name;
    bool is_name;
    const char* socket;
  } cases[] = {
      {":66", true, "/tmp/.X11-unix/X66"},
      {":0.1", true, "/tmp/.X11-unix/X0"},
      {"unix:3", true, "/tmp/.X11-unix/X3"},
      {"unix:3.0", true, "/tmp/.X11-unix/X3"},
      {"localhost:10.0", true, ""},
      {"far.example:0", true, ""},
      {"nonsense", false, ""},
      {"", false, ""},
      {":", false, ""},
      {":x", false, ""},
      {":0.", false, ""},
      {":0.a", false, ""},
      {":1:", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string socket = "untouched";
    EXPECT_EQ(x_display_socket(c.name, &socket), c.is_name);
    if (c.is_name) {
      EXPECT_EQ(socket, c.socket);
    }
  }
}

// A display that opens is no problem, even beside a dead one; only the displays the
// driver asked for use are looked at, and a dead one is named with why.
TEST(NamedDisplayTest, OnlyADisplayThatIsNamedAndDoesNotOpenIsAProblem) {
  testing_support::XvfbDisplay x_server;
  ASSERT_TRUE(x_server.ok()) << "Xvfb did not start";
  const std::string dead = testing_support::unused_x_display();
  ASSERT_NE(dead, "");
  const std::string dead_line =
      "cannot open display " + dead + ": no X server listens on /tmp/.X11-unix/X" + dead.substr(1);
  const std::string runtime = testing_support::fresh_folder("named_display_runtime").string();
  ScopedEnv runtime_folder("XDG_RUNTIME_DIR", runtime.c_str());
  const struct {
    const char* display;  // null: unset
    const char* wayland_display;
    const char* driver;
    std::string problem;
  } cases[] = {
      {nullptr, nullptr, nullptr, ""},
      {x_server.display().c_str(), nullptr, nullptr, ""},
      {x_server.display().c_str(), "kiln-none", nullptr, ""},
      {dead.c_str(), nullptr, nullptr, dead_line},
      {dead.c_str(), nullptr, "x11", dead_line},
      {dead.c_str(), nullptr, "wayland", ""},
      {"", nullptr, nullptr, ""},
      {nullptr, "kiln-none", "x11", ""},
      {x_server.display().c_str(), "kiln-none", "wayland",
       "cannot open the Wayland display kiln-none: no Wayland compositor listens on " + runtime +
           "/kiln-none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.display ? c.display : "-") + " " +
                 (c.wayland_display ? c.wayland_display : "-") + " " + (c.driver ? c.driver : "-"));
    ScopedEnv display("DISPLAY", c.display);
    ScopedEnv wayland_display("WAYLAND_DISPLAY", c.wayland_display);
    EXPECT_EQ(unopened_display_problem(c.driver), c.problem);
  }
}

}  // namespace
}  // namespace kiln
