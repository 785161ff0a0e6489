// The HTML parser (gumbo) is loaded the first time a document is parsed, not when the process
// starts: a launch that shows no HTML would otherwise map it and relocate its tables for nothing.
// These definitions stand in for what the HTML reader uses and forward to the library once it is
// loaded. Without the library nothing is parsed, so the reader's failure path applies.

#include <dlfcn.h>
#include <gumbo.h>

#include <cstdlib>

#include "base/symbol_binding.h"

namespace {

struct GumboLibrary {
    decltype(&::gumbo_destroy_output) destroy_output;
    decltype(&::gumbo_normalized_tagname) normalized_tagname;
    decltype(&::gumbo_parse_with_options) parse_with_options;
    decltype(&::gumbo_tag_from_original_text) tag_from_original_text;
    const GumboOptions* default_options;
};

// The loaded library, or none when it or one of its symbols is missing.
const GumboLibrary* gumbo_library() {
    return zephrin::open_library<GumboLibrary>("libgumbo.so.1", [](void* library, GumboLibrary& f) {
        return zephrin::bind_symbol(library, "gumbo_destroy_output", f.destroy_output) &&
               zephrin::bind_symbol(library, "gumbo_normalized_tagname", f.normalized_tagname) &&
               zephrin::bind_symbol(library, "gumbo_parse_with_options", f.parse_with_options) &&
               zephrin::bind_symbol(library, "gumbo_tag_from_original_text",
                                    f.tag_from_original_text) &&
               zephrin::bind_symbol(library, "kGumboDefaultOptions", f.default_options);
    });
}

void* gumbo_allocate(void*, size_t size) {
    return std::malloc(size);
}

void gumbo_deallocate(void*, void* pointer) {
    std::free(pointer);
}

// The library's own defaults replace these where they are passed in (below), so a parse with the
// defaults is exactly the library's; these only give callers an object to point at beforehand.
const GumboOptions* library_options(const GumboLibrary& g, const GumboOptions* options) {
    return options == &kGumboDefaultOptions ? g.default_options : options;
}

}  // namespace

extern "C" {

const GumboOptions kGumboDefaultOptions = {
    &gumbo_allocate, &gumbo_deallocate,   nullptr, 8, false, -1,
    GUMBO_TAG_LAST,  GUMBO_NAMESPACE_HTML};

GumboOutput* gumbo_parse_with_options(const GumboOptions* options, const char* buffer,
                                      size_t buffer_length) {
    const GumboLibrary* g = gumbo_library();
    return g ? g->parse_with_options(library_options(*g, options), buffer, buffer_length) : nullptr;
}

// Only output the library made reaches these; without it there is none.
void gumbo_destroy_output(const GumboOptions* options, GumboOutput* output) {
    if (const GumboLibrary* g = gumbo_library(); g && output)
        g->destroy_output(library_options(*g, options), output);
}

const char* gumbo_normalized_tagname(GumboTag tag) {
    const GumboLibrary* g = gumbo_library();
    return g ? g->normalized_tagname(tag) : "";
}

void gumbo_tag_from_original_text(GumboStringPiece* text) {
    if (const GumboLibrary* g = gumbo_library())
        g->tag_from_original_text(text);
}

}  // extern "C"
