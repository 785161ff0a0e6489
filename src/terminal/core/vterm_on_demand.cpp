// libvterm is loaded the first time a terminal starts, not when the process starts: a launch that
// shows no terminal would otherwise map it and relocate it for nothing. These definitions stand in
// for the functions the terminal core calls and forward to the library once it is loaded. A
// terminal starts only after `load_terminal_library` succeeded, so without the library no parser
// is ever made: the stand-ins then make nothing and do nothing.

#include <dlfcn.h>
#include <vterm.h>

#include <mutex>
#include <string>

#include "base/symbol_binding.h"
#include "terminal/core/vterm_library.h"

namespace {

constexpr const char* kVtermLibrary = "libvterm.so.0";

struct VtermFunctions {
    decltype(&::vterm_new) new_;
    decltype(&::vterm_free) free;
    decltype(&::vterm_set_size) set_size;
    decltype(&::vterm_set_utf8) set_utf8;
    decltype(&::vterm_input_write) input_write;
    decltype(&::vterm_output_set_callback) output_set_callback;
    decltype(&::vterm_obtain_state) obtain_state;
    decltype(&::vterm_state_set_callbacks) state_set_callbacks;
    decltype(&::vterm_state_reset) state_reset;
    decltype(&::vterm_state_get_cursorpos) state_get_cursorpos;
    decltype(&::vterm_state_get_lineinfo) state_get_lineinfo;
};

struct VtermLoad {
    const VtermFunctions* functions = nullptr;
    std::string failure;  // why not, when `functions` is none
};

const VtermLoad& vterm_load() {
    static VtermFunctions functions{};
    static VtermLoad loaded;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = ::dlopen(kVtermLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = ::dlerror();
            loaded.failure = why ? why : "not found";
            return;
        }
        VtermFunctions& f = functions;
        using zephrin::bind_symbol;
        if (bind_symbol(library, "vterm_new", f.new_) &&
            bind_symbol(library, "vterm_free", f.free) &&
            bind_symbol(library, "vterm_set_size", f.set_size) &&
            bind_symbol(library, "vterm_set_utf8", f.set_utf8) &&
            bind_symbol(library, "vterm_input_write", f.input_write) &&
            bind_symbol(library, "vterm_output_set_callback", f.output_set_callback) &&
            bind_symbol(library, "vterm_obtain_state", f.obtain_state) &&
            bind_symbol(library, "vterm_state_set_callbacks", f.state_set_callbacks) &&
            bind_symbol(library, "vterm_state_reset", f.state_reset) &&
            bind_symbol(library, "vterm_state_get_cursorpos", f.state_get_cursorpos) &&
            bind_symbol(library, "vterm_state_get_lineinfo", f.state_get_lineinfo))
            loaded.functions = &functions;
        else
            loaded.failure = "a function the terminal needs is missing";
    });
    return loaded;
}

const VtermFunctions* vterm_functions() {
    return vterm_load().functions;
}

}  // namespace

namespace zephrin::terminal_core {

Result<void> load_terminal_library() {
    const VtermLoad& loaded = vterm_load();
    if (loaded.functions)
        return ok();
    return Error(std::string("The terminal library ") + kVtermLibrary +
                 " could not be loaded: " + loaded.failure);
}

}  // namespace zephrin::terminal_core

extern "C" {

VTerm* vterm_new(int rows, int cols) {
    const VtermFunctions* v = vterm_functions();
    return v ? v->new_(rows, cols) : nullptr;
}

// Only parsers the library made reach the functions below; without it there are none.
void vterm_free(VTerm* vt) {
    if (const VtermFunctions* v = vterm_functions(); v && vt)
        v->free(vt);
}

void vterm_set_size(VTerm* vt, int rows, int cols) {
    if (const VtermFunctions* v = vterm_functions(); v && vt)
        v->set_size(vt, rows, cols);
}

void vterm_set_utf8(VTerm* vt, int is_utf8) {
    if (const VtermFunctions* v = vterm_functions(); v && vt)
        v->set_utf8(vt, is_utf8);
}

size_t vterm_input_write(VTerm* vt, const char* bytes, size_t len) {
    const VtermFunctions* v = vterm_functions();
    return v && vt ? v->input_write(vt, bytes, len) : 0;
}

void vterm_output_set_callback(VTerm* vt, VTermOutputCallback* func, void* user) {
    if (const VtermFunctions* v = vterm_functions(); v && vt)
        v->output_set_callback(vt, func, user);
}

VTermState* vterm_obtain_state(VTerm* vt) {
    const VtermFunctions* v = vterm_functions();
    return v && vt ? v->obtain_state(vt) : nullptr;
}

void vterm_state_set_callbacks(VTermState* state, const VTermStateCallbacks* callbacks,
                               void* user) {
    if (const VtermFunctions* v = vterm_functions(); v && state)
        v->state_set_callbacks(state, callbacks, user);
}

void vterm_state_reset(VTermState* state, int hard) {
    if (const VtermFunctions* v = vterm_functions(); v && state)
        v->state_reset(state, hard);
}

void vterm_state_get_cursorpos(const VTermState* state, VTermPos* cursorpos) {
    if (const VtermFunctions* v = vterm_functions(); v && state) {
        v->state_get_cursorpos(state, cursorpos);
        return;
    }
    *cursorpos = VTermPos{0, 0};
}

const VTermLineInfo* vterm_state_get_lineinfo(const VTermState* state, int row) {
    const VtermFunctions* v = vterm_functions();
    return v && state ? v->state_get_lineinfo(state, row) : nullptr;
}

}  // extern "C"
