// scripts/run.sh, the README's first command, in a tree of its own: the scripts copied
// from the source tree beside a small CMake project, so that the build they run takes a
// moment and the video program it makes only says how it was started. Without a display
// the build shows itself on standard error, as on the path that starts the show, before
// the preview is rendered; --help says what the script does before kiln's usage.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "test_support.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing_support::fresh_folder;
using testing_support::read_text;
using testing_support::run_command;

// A tree with the source tree's scripts and a project whose build says one line and
// makes a kiln-render-video that names its arguments.
fs::path script_tree(const std::string& name) {
  fs::path tree = fresh_folder(name);
  fs::create_directories(tree / "scripts");
  for (const char* script : {"run.sh", "setup.sh", "packages.sh", "render-video.sh"})
    fs::copy_file(fs::path(KILN_SOURCE_DIR) / "scripts" / script, tree / "scripts" / script);
  std::ofstream(tree / "CMakeLists.txt")
      << "cmake_minimum_required(VERSION 3.19)\n"
         "project(run_script_tree NONE)\n"
         "file(WRITE ${CMAKE_BINARY_DIR}/kiln-render-video\n"
         "  \"#!/bin/sh\\necho \\\"kiln-render-video $*\\\"\\n\")\n"
         "file(CHMOD ${CMAKE_BINARY_DIR}/kiln-render-video PERMISSIONS OWNER_READ OWNER_WRITE\n"
         "  OWNER_EXECUTE)\n"
         "add_custom_target(step ALL COMMAND ${CMAKE_COMMAND} -E echo the build step of the tree "
         "VERBATIM)\n";
  return tree;
}

TEST(RunScriptTest, WithoutADisplayTheBuildIsShownBeforeThePreview) {
  fs::path tree = script_tree("run_script_no_display");
  testing_support::CommandResult result =
      run_command("cd '" + tree.string() +
                  "' && env -u DISPLAY -u WAYLAND_DISPLAY -u KILN_DIALOG scripts/run.sh "
                  "2>stderr.txt");
  std::string said = read_text(tree / "stderr.txt");
  ASSERT_EQ(result.status, 0) << said;
  EXPECT_EQ(result.output, "kiln-render-video --from 56 --to 80 kiln-preview.mp4\n");
  // In this order: what is going to happen, that the build starts, the build itself.
  std::size_t no_display = said.find("No display here: rendering beats 56 to 80");
  std::size_t building = said.find("Building KILN in build/release");
  std::size_t step = said.find("the build step of the tree");
  ASSERT_NE(no_display, std::string::npos) << said;
  ASSERT_NE(building, std::string::npos) << said;
  ASSERT_NE(step, std::string::npos) << said;
  EXPECT_LT(no_display, building);
  EXPECT_LT(building, step);
}

// --help tells what the script does, then kiln's own usage once kiln is built; it builds
// nothing for that, which would take minutes the first time.
TEST(RunScriptTest, HelpTellsWhatTheScriptDoesAndThenKilnsUsage) {
  fs::path tree = script_tree("run_script_help");
  auto help = [&] {
    return run_command("cd '" + tree.string() + "' && scripts/run.sh --help 2>stderr.txt");
  };
  const std::string script_usage = "Usage: scripts/run.sh [KILN ARGUMENTS...]\n";

  testing_support::CommandResult unbuilt = help();
  EXPECT_EQ(unbuilt.status, 0);
  EXPECT_EQ(unbuilt.output.substr(0, script_usage.size()), script_usage);
  EXPECT_THAT(unbuilt.output, HasSubstr("kiln-preview.mp4"));
  EXPECT_THAT(unbuilt.output,
              HasSubstr("\nkiln's own usage: build/release/kiln --help, once scripts/run.sh has "
                        "built it.\n"));
  EXPECT_EQ(read_text(tree / "stderr.txt"), "");
  EXPECT_FALSE(fs::exists(tree / "build"));

  fs::create_directories(tree / "build" / "release");
  fs::create_symlink(KILN_PROGRAM, tree / "build" / "release" / "kiln");
  testing_support::CommandResult built = help();
  testing_support::CommandResult kiln_help = run_command("'" KILN_PROGRAM "' --help");
  EXPECT_EQ(built.status, 0);
  EXPECT_EQ(built.output.substr(0, script_usage.size()), script_usage);
  const std::string kiln_part =
      "kiln, as build/release/kiln --help describes it:\n\n" + kiln_help.output;
  ASSERT_GT(built.output.size(), kiln_part.size());
  EXPECT_EQ(built.output.substr(built.output.size() - kiln_part.size()), kiln_part);
  EXPECT_EQ(read_text(tree / "stderr.txt"), "");
}

}  // namespace
}  // namespace kiln
