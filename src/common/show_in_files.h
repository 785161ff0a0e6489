#pragma once

// "Show in Files": the file selected in the desktop's file manager, through the freedesktop
// FileManager1 service; without that service its folder opened by the desktop's handler for
// folders (xdg-open). A machine with neither says so instead of doing nothing.

#include <string>

namespace zephrin::common {

// "No file manager to show <name> in", with the file's own name.
std::string no_file_manager_text(const std::string& path);

// Blocks until the file manager took the file, or the folder's handler started (xdg-open waits
// for a handler that does not hand the folder on), or both said no: false then. Off the main
// thread only.
bool show_in_files_blocking(const std::string& path);

// The name of the thread `show_in_files` starts (a thread's name holds at most 15 bytes).
inline constexpr char kRevealThread[] = "zephrin-reveal";

// Shows `path` from a thread of its own (`kRevealThread`), which tells the user through the
// window's notices when nothing could show it.
void show_in_files(const std::string& path);

}  // namespace zephrin::common
