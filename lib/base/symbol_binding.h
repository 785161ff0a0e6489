#pragma once

// Binding the functions of a library opened at run time (the ones loaded on first use) to typed
// pointers.

#include <dlfcn.h>

namespace zephrin {

// Sets `slot` to the symbol `name` of `library`; false when the library lacks it.
template <typename F>
bool bind_symbol(void* library, const char* name, F& slot) {
    slot = reinterpret_cast<F>(::dlsym(library, name));
    return slot != nullptr;
}

// The functions of the library `soname`, opened and bound by `bind(library, table)` the first time
// it is asked for, once for the process (each call site, with its own `bind`, keeps its own
// table): none when the library or one of its functions is missing.
template <typename Table, typename Bind>
const Table* open_library(const char* soname, Bind bind) {
    static Table table{};
    static const Table* const loaded = [&]() -> const Table* {
        void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        return library && bind(library, table) ? &table : nullptr;
    }();
    return loaded;
}

}  // namespace zephrin
