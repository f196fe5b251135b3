// What the install tests and the Debian package's test share: the artwork an install
// holds, and a short capture by an installed kiln started in a folder of the test's choice.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "kiln_process.h"

namespace kiln::testing_support {

// The show's artwork, as the build makes it and an install holds it.
inline const char* const ARTWORK[] = {"korvatmaindemobiisiv3.mp3", "korvatrix-dravo-QV.jpg",
                                      "intro1.jpg", "intro2.jpg", "intro3.jpg", "intro4.jpg",
                                      "pier.jpg", "raita.jpg"};

// A path quoted for the shell.
inline std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Captures beats from to to at one frame a second, windowed at 640 x 360, with program
// in folder; what it said on standard error once it ended (with code, 0 unless said, or
// the test fails).
inline std::string capture(const std::filesystem::path& program,
                           const std::filesystem::path& folder, int from, int to, int code = 0) {
  KilnProcess kiln(folder, {"dw"},
                   {"KILN_DIALOG=uncheck:1003;find:1005: 640 x 360,;select:1006:2;press:1001",
                    "KILN_CAPTURE_FPS=1", "KILN_CAPTURE_FROM=" + std::to_string(from),
                    "KILN_CAPTURE_TO=" + std::to_string(to)},
                   program.string());
  EXPECT_TRUE(kiln.started()) << program;
  auto status = kiln.wait_for_exit(std::chrono::seconds(120));
  EXPECT_TRUE(status) << program << " did not end";
  if (status) {
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == code)
        << program << " ended with status " << *status << ": " << kiln.error_text();
  }
  return kiln.error_text();
}

}  // namespace kiln::testing_support
