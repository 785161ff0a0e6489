#pragma once

// Opening a module the application ships beside its executable (the sound and media players):
// beside the running executable first, where an installed build keeps it, then the path this
// build put it at.

#include <string_view>

namespace zephrin {

// A module opened and one of its symbols found.
struct OpenedModule {
    void* handle = nullptr;
    void* symbol = nullptr;
};

// Opens `file_name` beside the running executable, else `build_path` (when not empty), and looks
// up `symbol`. A module that opens but lacks the symbol is closed and the next place tried. Both
// empty when neither place gives it.
OpenedModule open_shipped_module(std::string_view file_name, std::string_view build_path,
                                 const char* symbol);

}  // namespace zephrin
