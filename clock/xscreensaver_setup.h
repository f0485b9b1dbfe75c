// quillmere --install-xscreensaver: adds the clock to the list of display
// modes in ~/.xscreensaver. A new account has no such file (xscreensaver's
// settings program writes it only once a setting is saved), so it is then
// made from the system's list with the clock added; an existing file gains
// the one entry and keeps everything else.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The label xscreensaver shows for the entry.
inline constexpr const char* kXscreensaverLabel = "Quillmere";

struct ProgramsEdit {
  std::string text;      // the file as it should read; empty when there is none and none is needed
  bool changed = false;  // false: the clock was already listed (or is in the system's list and there is no file)
  int position = 0;      // the entry's place in the programs list, from 1: xscreensaver-command -select N
  bool alone = false;    // no system list was found: the new list holds the clock alone
};

// `current`: the user's ~/.xscreensaver, none when absent. `systemDefaults`:
// xscreensaver's app-defaults file (the system's settings), empty when not
// found. `command`: how xscreensaver should start the clock.
ProgramsEdit AddToPrograms(const std::optional<std::string>& current, std::string_view systemDefaults,
                           std::string_view command);

// The command for the entry: the bare name with --root when xscreensaver
// would find this very program under it (in its hack folder or on PATH, in
// `searchDirs` order), else the program's full path.
std::string HackCommand(const std::filesystem::path& self, const std::vector<std::filesystem::path>& searchDirs);

// The whole command: reads and writes the files under $HOME, says on `out`
// what it did and how to select the clock. 0 done, 1 a file could not be
// read or written (one line on `err`).
int InstallXscreensaver(std::FILE* out, std::FILE* err);

}  // namespace qm
