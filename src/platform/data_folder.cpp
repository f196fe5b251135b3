// Where the show's data files are read from (see data_folder.h).
#include "platform/data_folder.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef KILN_INSTALLED_DATA
#define KILN_INSTALLED_DATA "../share/kiln/data"
#endif

namespace kiln {

namespace {

constexpr const char DATA_PREFIX[] = "data/";

}  // namespace

std::string installed_data_folder() {
  std::error_code failed;
  // The kernel's own link to the running executable, symbolic links already followed, so
  // a kiln started through a link elsewhere still finds the artwork beside its real self.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed || program.empty()) return {};
  return installed_data_beside(program.parent_path().string());
}

std::string installed_data_beside(const std::string& program_folder) {
  return (std::filesystem::path(program_folder) / KILN_INSTALLED_DATA).lexically_normal().string();
}

namespace {

// The installed artwork's file for path, under "data/", when the working folder has no
// data/ folder; empty otherwise.
std::string installed_data_file(const char* path) {
  std::size_t prefix = std::strlen(DATA_PREFIX);
  if (!path || std::strncmp(path, DATA_PREFIX, prefix) != 0) return {};
  std::error_code failed;
  if (std::filesystem::is_directory("data", failed)) return {};
  std::string installed = installed_data_folder();
  return installed.empty() ? installed : installed + "/" + (path + prefix);
}

bool installed_folder_exists() {
  std::error_code failed;
  std::string installed = installed_data_folder();
  return !installed.empty() && std::filesystem::is_directory(installed, failed);
}

}  // namespace

std::string data_file_path(const char* path) {
  std::string installed = installed_data_file(path);
  // Without an installed artwork folder either, the file keeps its own name, so the error
  // that follows names the file the show asked for (and data_file_also_tried the other).
  if (installed.empty() || !installed_folder_exists()) return path ? path : "";
  return installed;
}

std::string data_file_also_tried(const char* path) {
  std::string installed = installed_data_file(path);
  return installed.empty() || installed_folder_exists() ? std::string() : installed;
}

}  // namespace kiln
