#pragma once

// The twelve built-in fonts, read from the unpacked npm packages (ZEPHRIN_NPM_DIR) for tests.

#include <cstdint>
#include <span>
#include <vector>

namespace gui::testing {

// Font files in the application's registration order; the bytes live until the process ends.
const std::vector<std::span<const uint8_t>>& builtin_font_files();

}  // namespace gui::testing
