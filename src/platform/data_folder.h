// Where the show's data files are read from: the working folder's data/, or the artwork
// installed with the program.
//
// The show names its files "data/..." relative to the working folder. A working folder
// that has a data/ folder keeps that meaning, for every file: a folder of one's own
// pictures and music overrides the installed artwork, and a file missing from it is
// missing. A working folder without data/ reads the artwork installed with the program,
// found from the program's own location (/proc/self/exe) as KILN_INSTALLED_DATA, the
// install's data folder relative to its bin folder, so that a prefix that has been moved
// or unpacked elsewhere still finds its artwork. Linux only.
#pragma once

#include <string>

namespace kiln {

// The path to open for path: path itself unless it names a file under "data/", the
// working folder has no data/ folder and the installed artwork's folder exists; then that
// folder's file. The answer is absolute in that case, so asking again gives it back.
std::string data_file_path(const char* path);

// Where else a file under "data/" was looked for when data_file_path kept its own name
// because the working folder has no data/ folder and the installed artwork's folder does
// not exist: the installed artwork's file that would have been read, for the report that
// names every place tried. Empty for any other path or case.
std::string data_file_also_tried(const char* path);

// The artwork's folder that an install of the running program holds, beside its bin
// folder; empty when the program's own location cannot be read.
std::string installed_data_folder();

// The artwork's folder that an install holds beside the folder of its programs, program_folder.
std::string installed_data_beside(const std::string& program_folder);

}  // namespace kiln
