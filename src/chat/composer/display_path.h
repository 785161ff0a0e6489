#pragma once

// The short form of a folder shown by the folder chip, the resume picker, completions and the
// chat's panels: "~" for the home folder and below, "/tmp" for "/private/tmp" and below, else
// the path itself (bytes that are not UTF-8 shown as U+FFFD). Paths are compared by whole
// components; `HOME` is read on every call.

#include <filesystem>
#include <string>

namespace zephrin::chat::composer {

std::string display_path(const std::filesystem::path& path);

}  // namespace zephrin::chat::composer
