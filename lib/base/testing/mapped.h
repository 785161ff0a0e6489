#pragma once

// Whether this process has a shared library mapped, for tests that check a library is loaded only
// when first needed (header-only, for *_test.cpp files).

#include <fstream>
#include <sstream>
#include <string_view>

namespace zephrin::testing {

// True when `name` appears among the files mapped into this process.
inline bool maps_library(std::string_view name) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(name) != std::string::npos;
}

}  // namespace zephrin::testing
