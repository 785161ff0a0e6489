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

}  // namespace zephrin
