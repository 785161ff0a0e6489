/*
 * Holds the title text that the shortcuts panel shows on top.
 */
#pragma once

#include <string_view>

namespace zephrin::keyboard_shortcuts::texts {

inline constexpr std::string_view kTitle = "Keyboard Shortcuts";

}  // namespace zephrin::keyboard_shortcuts::texts
