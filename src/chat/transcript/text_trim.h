#pragma once

// Cleaning texts for display: trimming what the user typed (Unicode white space at both ends, not
// only ASCII blanks), and stripping what could disguise a title an agent sends.

#include <string>
#include <string_view>

namespace zephrin::chat {

std::string_view trim_white_space(std::string_view text);

// `text` without C0/C1 control characters and without the bidirectional embedding, override
// and isolate controls (U+202A–U+202E, U+2066–U+2069), which could make a title read otherwise
// than it is or break its line.
std::string sanitize_title(std::string_view text);

}  // namespace zephrin::chat
