// The property-list reader (libplist) is loaded the first time the simulator reads a property
// list, not when the process starts: a launch that looks at no simulator would otherwise map it
// and relocate its data for nothing. These definitions stand in for the functions the reader
// calls and forward to the library once it is loaded. Without the library nothing parses, so the
// reader's failure path (no list) applies.

#include <dlfcn.h>
#include <plist/plist.h>

#include "base/symbol_binding.h"

namespace {

struct PlistLibrary {
    decltype(&::plist_array_get_item) array_get_item;
    decltype(&::plist_array_get_size) array_get_size;
    decltype(&::plist_dict_get_item) dict_get_item;
    decltype(&::plist_free) free;
    decltype(&::plist_from_memory) from_memory;
    decltype(&::plist_get_bool_val) get_bool_val;
    decltype(&::plist_get_node_type) get_node_type;
    decltype(&::plist_get_real_val) get_real_val;
    decltype(&::plist_get_string_val) get_string_val;
    decltype(&::plist_get_uint_val) get_uint_val;
};

// The loaded library, or none when it or one of its functions is missing.
const PlistLibrary* plist_library() {
    return zephrin::open_library<PlistLibrary>(
        "libplist-2.0.so.3", [](void* library, PlistLibrary& f) {
            return zephrin::bind_symbol(library, "plist_array_get_item", f.array_get_item) &&
                   zephrin::bind_symbol(library, "plist_array_get_size", f.array_get_size) &&
                   zephrin::bind_symbol(library, "plist_dict_get_item", f.dict_get_item) &&
                   zephrin::bind_symbol(library, "plist_free", f.free) &&
                   zephrin::bind_symbol(library, "plist_from_memory", f.from_memory) &&
                   zephrin::bind_symbol(library, "plist_get_bool_val", f.get_bool_val) &&
                   zephrin::bind_symbol(library, "plist_get_node_type", f.get_node_type) &&
                   zephrin::bind_symbol(library, "plist_get_real_val", f.get_real_val) &&
                   zephrin::bind_symbol(library, "plist_get_string_val", f.get_string_val) &&
                   zephrin::bind_symbol(library, "plist_get_uint_val", f.get_uint_val);
        });
}

// Only a list the library parsed leads to nodes; without the library there are none, so the
// functions below are never reached on one.
const PlistLibrary& plist() {
    return *plist_library();
}

}  // namespace

extern "C" {

void plist_from_memory(const char* plist_data, uint32_t length, plist_t* plist_out) {
    if (const PlistLibrary* p = plist_library())
        p->from_memory(plist_data, length, plist_out);
    else
        *plist_out = nullptr;
}

void plist_free(plist_t node) {
    if (node)
        plist().free(node);
}

plist_t plist_array_get_item(plist_t node, uint32_t n) {
    return plist().array_get_item(node, n);
}

uint32_t plist_array_get_size(plist_t node) {
    return plist().array_get_size(node);
}

plist_t plist_dict_get_item(plist_t node, const char* key) {
    return plist().dict_get_item(node, key);
}

plist_type plist_get_node_type(plist_t node) {
    return plist().get_node_type(node);
}

void plist_get_string_val(plist_t node, char** val) {
    plist().get_string_val(node, val);
}

void plist_get_bool_val(plist_t node, uint8_t* val) {
    plist().get_bool_val(node, val);
}

void plist_get_uint_val(plist_t node, uint64_t* val) {
    plist().get_uint_val(node, val);
}

void plist_get_real_val(plist_t node, double* val) {
    plist().get_real_val(node, val);
}

}  // extern "C"
