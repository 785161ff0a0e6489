// The Unicode case tables (utf8proc) are loaded the first time a name or tag is lower-cased, not
// when the process starts: a launch that lists no folder and reads no HTML would otherwise map the
// library for nothing. These definitions stand in for the functions the application calls and
// forward to the library once it is loaded. Without the library, UTF-8 still decodes and encodes
// (through the project's own codec) and only ASCII letters change case.

#include <dlfcn.h>
#include <utf8proc.h>

#include <string>
#include <string_view>

#include "base/symbol_binding.h"
#include "base/utf8.h"

namespace {

struct Utf8procLibrary {
    decltype(&::utf8proc_encode_char) encode_char;
    decltype(&::utf8proc_iterate) iterate;
    decltype(&::utf8proc_tolower) tolower;
};

// The loaded library, or none when it or one of its functions is missing.
const Utf8procLibrary* utf8proc_library() {
    return zephrin::open_library<Utf8procLibrary>(
        "libutf8proc.so.2", [](void* library, Utf8procLibrary& f) {
            return zephrin::bind_symbol(library, "utf8proc_encode_char", f.encode_char) &&
                   zephrin::bind_symbol(library, "utf8proc_iterate", f.iterate) &&
                   zephrin::bind_symbol(library, "utf8proc_tolower", f.tolower);
        });
}

}  // namespace

extern "C" {

utf8proc_int32_t utf8proc_tolower(utf8proc_int32_t c) {
    if (const Utf8procLibrary* u = utf8proc_library())
        return u->tolower(c);
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

utf8proc_ssize_t utf8proc_iterate(const utf8proc_uint8_t* str, utf8proc_ssize_t strlen,
                                  utf8proc_int32_t* codepoint_ref) {
    if (const Utf8procLibrary* u = utf8proc_library())
        return u->iterate(str, strlen, codepoint_ref);
    if (strlen <= 0) {
        *codepoint_ref = -1;
        return 0;
    }
    size_t next = 0;
    *codepoint_ref = utf8proc_int32_t(zephrin::utf8::decode(
        std::string_view(reinterpret_cast<const char*>(str), size_t(strlen)), next));
    return utf8proc_ssize_t(next);
}

utf8proc_ssize_t utf8proc_encode_char(utf8proc_int32_t codepoint, utf8proc_uint8_t* dst) {
    if (const Utf8procLibrary* u = utf8proc_library())
        return u->encode_char(codepoint, dst);
    std::string bytes;
    zephrin::utf8::append(bytes, char32_t(codepoint));
    bytes.copy(reinterpret_cast<char*>(dst), bytes.size());
    return utf8proc_ssize_t(bytes.size());
}

}  // extern "C"
