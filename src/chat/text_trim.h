#pragma once

// Trimming what the user typed: Unicode white space at both ends, not only ASCII blanks.

#include <string_view>

namespace zephrin::chat {

std::string_view trim_white_space(std::string_view text);

}  // namespace zephrin::chat
