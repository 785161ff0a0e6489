// The Markdown parser (cmark-gfm and its table, strikethrough, autolink and task-list extensions)
// is loaded the first time a document is parsed, not when the process starts: a launch that
// shows no Markdown would otherwise map both libraries and relocate their data for nothing. These
// definitions stand in for the functions the parser adapter calls and forward to the library once
// it is loaded. Without the library no parser is made, so the adapter's failure path applies.

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <dlfcn.h>

#include "base/symbol_binding.h"

namespace {

// Holds the library's functions as pointers and passes each call of this adapter's set on through
// them. The definitions under extern "C" carry the library's own names, so callers compile against
// the ordinary headers and link to these instead. A call fetches the table through cmark_library()
// and jumps through the matching pointer. Registering extensions, finding one and making a parser
// test for a missing table; the rest go through cmark(), which relies on an earlier success.
// Supporting another function takes a field here, a binding in cmark_library() and a forwarder
// below.
struct CmarkLibrary {
    // decltype takes each pointer's type from the header without evaluating the operand, so naming
    // the function here calls nothing and a changed signature in the header changes the field with
    // it.
    decltype(&::cmark_find_syntax_extension) find_syntax_extension;
    decltype(&::cmark_gfm_core_extensions_ensure_registered) ensure_registered;
    decltype(&::cmark_gfm_extensions_get_table_alignments) get_table_alignments;
    decltype(&::cmark_gfm_extensions_get_table_columns) get_table_columns;
    decltype(&::cmark_gfm_extensions_get_tasklist_item_checked) get_tasklist_item_checked;
    decltype(&::cmark_iter_free) iter_free;
    decltype(&::cmark_iter_get_node) iter_get_node;
    decltype(&::cmark_iter_new) iter_new;
    decltype(&::cmark_iter_next) iter_next;
    decltype(&::cmark_node_first_child) node_first_child;
    decltype(&::cmark_node_free) node_free;
    decltype(&::cmark_node_get_end_column) node_get_end_column;
    decltype(&::cmark_node_get_end_line) node_get_end_line;
    decltype(&::cmark_node_get_fence_info) node_get_fence_info;
    decltype(&::cmark_node_get_heading_level) node_get_heading_level;
    decltype(&::cmark_node_get_list_tight) node_get_list_tight;
    decltype(&::cmark_node_get_list_type) node_get_list_type;
    decltype(&::cmark_node_get_literal) node_get_literal;
    decltype(&::cmark_node_get_start_column) node_get_start_column;
    decltype(&::cmark_node_get_start_line) node_get_start_line;
    decltype(&::cmark_node_get_title) node_get_title;
    decltype(&::cmark_node_get_type) node_get_type;
    decltype(&::cmark_node_get_type_string) node_get_type_string;
    decltype(&::cmark_node_get_url) node_get_url;
    decltype(&::cmark_node_next) node_next;
    decltype(&::cmark_node_parent) node_parent;
    decltype(&::cmark_parser_attach_syntax_extension) parser_attach_syntax_extension;
    decltype(&::cmark_parser_feed) parser_feed;
    decltype(&::cmark_parser_finish) parser_finish;
    decltype(&::cmark_parser_free) parser_free;
    decltype(&::cmark_parser_new) parser_new;
    decltype(&::cmark_parser_new_with_mem) parser_new_with_mem;
};

// The loaded library, or none when it or one of its functions is missing. The extensions library
// brings the core library with it, and a lookup through its handle finds the functions of both.
const CmarkLibrary* cmark_library() {
    // The file name carries a full version because the pointer types come from the headers built
    // against: a symbol lookup goes by name and cannot notice a changed signature.
    return zephrin::open_library<CmarkLibrary>(
        "libcmark-gfm-extensions.so.0.29.0.gfm.6", [](void* library, CmarkLibrary& f) {
            // The chain stops at the first function that isn't found, leaving the later fields
            // unbound, so a partly filled table must not be used. The compiler doesn't check a
            // name against its field: node_next and node_parent have the same type, and swapping
            // their names would still build.
            return zephrin::bind_symbol(library, "cmark_find_syntax_extension",
                                        f.find_syntax_extension) &&
                   zephrin::bind_symbol(library, "cmark_gfm_core_extensions_ensure_registered",
                                        f.ensure_registered) &&
                   zephrin::bind_symbol(library, "cmark_gfm_extensions_get_table_alignments",
                                        f.get_table_alignments) &&
                   zephrin::bind_symbol(library, "cmark_gfm_extensions_get_table_columns",
                                        f.get_table_columns) &&
                   zephrin::bind_symbol(library, "cmark_gfm_extensions_get_tasklist_item_checked",
                                        f.get_tasklist_item_checked) &&
                   zephrin::bind_symbol(library, "cmark_iter_free", f.iter_free) &&
                   zephrin::bind_symbol(library, "cmark_iter_get_node", f.iter_get_node) &&
                   zephrin::bind_symbol(library, "cmark_iter_new", f.iter_new) &&
                   zephrin::bind_symbol(library, "cmark_iter_next", f.iter_next) &&
                   zephrin::bind_symbol(library, "cmark_node_first_child", f.node_first_child) &&
                   zephrin::bind_symbol(library, "cmark_node_free", f.node_free) &&
                   zephrin::bind_symbol(library, "cmark_node_get_end_column",
                                        f.node_get_end_column) &&
                   zephrin::bind_symbol(library, "cmark_node_get_end_line", f.node_get_end_line) &&
                   zephrin::bind_symbol(library, "cmark_node_get_fence_info",
                                        f.node_get_fence_info) &&
                   zephrin::bind_symbol(library, "cmark_node_get_heading_level",
                                        f.node_get_heading_level) &&
                   zephrin::bind_symbol(library, "cmark_node_get_list_tight",
                                        f.node_get_list_tight) &&
                   zephrin::bind_symbol(library, "cmark_node_get_list_type",
                                        f.node_get_list_type) &&
                   zephrin::bind_symbol(library, "cmark_node_get_literal", f.node_get_literal) &&
                   zephrin::bind_symbol(library, "cmark_node_get_start_column",
                                        f.node_get_start_column) &&
                   zephrin::bind_symbol(library, "cmark_node_get_start_line",
                                        f.node_get_start_line) &&
                   zephrin::bind_symbol(library, "cmark_node_get_title", f.node_get_title) &&
                   zephrin::bind_symbol(library, "cmark_node_get_type", f.node_get_type) &&
                   zephrin::bind_symbol(library, "cmark_node_get_type_string",
                                        f.node_get_type_string) &&
                   zephrin::bind_symbol(library, "cmark_node_get_url", f.node_get_url) &&
                   zephrin::bind_symbol(library, "cmark_node_next", f.node_next) &&
                   zephrin::bind_symbol(library, "cmark_node_parent", f.node_parent) &&
                   zephrin::bind_symbol(library, "cmark_parser_attach_syntax_extension",
                                        f.parser_attach_syntax_extension) &&
                   zephrin::bind_symbol(library, "cmark_parser_feed", f.parser_feed) &&
                   zephrin::bind_symbol(library, "cmark_parser_finish", f.parser_finish) &&
                   zephrin::bind_symbol(library, "cmark_parser_free", f.parser_free) &&
                   zephrin::bind_symbol(library, "cmark_parser_new", f.parser_new) &&
                   zephrin::bind_symbol(library, "cmark_parser_new_with_mem",
                                        f.parser_new_with_mem);
        });
}

// Only a parser the library made leads to nodes, iterators and extensions; without the library
// there are none, so the functions below are never reached on one.
const CmarkLibrary& cmark() {
    // Dereferenced without a test, so a caller must already hold an object the library made;
    // calling this with no library would be undefined behaviour.
    return *cmark_library();
}

}  // namespace

extern "C" {

// What comes before any parser exists works without the library too.
void cmark_gfm_core_extensions_ensure_registered(void) {
    // Without the library this returns quietly, and the caller learns of the failure from the null
    // parser or extension it gets next. The call must go through the pointer: the plain function
    // name would mean this very definition and recurse.
    if (const CmarkLibrary* c = cmark_library())
        c->ensure_registered();
}

cmark_parser* cmark_parser_new(int options) {
    // Null is the signal the caller has to test before feeding or finishing, since those don't
    // test for the library.
    const CmarkLibrary* c = cmark_library();
    return c ? c->parser_new(options) : nullptr;
}

cmark_parser* cmark_parser_new_with_mem(int options, cmark_mem* mem) {
    // When the library is missing, the allocator is left untouched.
    const CmarkLibrary* c = cmark_library();
    return c ? c->parser_new_with_mem(options, mem) : nullptr;
}

cmark_syntax_extension* cmark_find_syntax_extension(const char* name) {
    // Null has two meanings here: no library, or no extension registered under that name.
    // Registration therefore has to come first.
    const CmarkLibrary* c = cmark_library();
    return c ? c->find_syntax_extension(name) : nullptr;
}

// Attach before feeding text, because block extensions such as tables are tried as lines arrive.
int cmark_parser_attach_syntax_extension(cmark_parser* parser, cmark_syntax_extension* extension) {
    return cmark().parser_attach_syntax_extension(parser, extension);
}

void cmark_parser_feed(cmark_parser* parser, const char* buffer, size_t length) {
    // The length is explicit, so the buffer needs no terminating null. Text may come in pieces
    // that split a line: "# Ti" followed by "tle\n" still gives one heading, "Title".
    cmark().parser_feed(parser, buffer, length);
}

cmark_node* cmark_parser_finish(cmark_parser* parser) {
    // The tree returned belongs to the caller and is released with cmark_node_free, separately
    // from the parser.
    return cmark().parser_finish(parser);
}

void cmark_parser_free(cmark_parser* parser) {
    // A null parser is what cmark_parser_new gives without the library, so cleanup after that
    // failure must stop here and not reach cmark().
    if (parser)
        cmark().parser_free(parser);
}

void cmark_node_free(cmark_node* node) {
    // The same guard for a tree that was never made. Freeing a node frees its descendants and the
    // strings read from them.
    if (node)
        cmark().node_free(node);
}

cmark_node* cmark_node_first_child(cmark_node* node) {
    return cmark().node_first_child(node);
}

cmark_node* cmark_node_next(cmark_node* node) {
    // Null after the last sibling, which ends a walk begun with cmark_node_first_child.
    return cmark().node_next(node);
}

cmark_node* cmark_node_parent(cmark_node* node) {
    return cmark().node_parent(node);
}

cmark_node_type cmark_node_get_type(cmark_node* node) {
    return cmark().node_get_type(node);
}

const char* cmark_node_get_type_string(cmark_node* node) {
    // Node types added by extensions get their numbers at registration, so a table is recognised
    // by its string, "table", where core nodes can be compared by constant.
    return cmark().node_get_type_string(node);
}

const char* cmark_node_get_literal(cmark_node* node) {
    // The string stays owned by the node; copy it if it must outlive the tree.
    return cmark().node_get_literal(node);
}

const char* cmark_node_get_url(cmark_node* node) {
    return cmark().node_get_url(node);
}

const char* cmark_node_get_title(cmark_node* node) {
    return cmark().node_get_title(node);
}

const char* cmark_node_get_fence_info(cmark_node* node) {
    // This is the whole info string, not just the language: a fence opened with "cpp title" yields
    // both words.
    return cmark().node_get_fence_info(node);
}

int cmark_node_get_heading_level(cmark_node* node) {
    return cmark().node_get_heading_level(node);
}

cmark_list_type cmark_node_get_list_type(cmark_node* node) {
    return cmark().node_get_list_type(node);
}

int cmark_node_get_list_tight(cmark_node* node) {
    return cmark().node_get_list_tight(node);
}

int cmark_node_get_start_line(cmark_node* node) {
    return cmark().node_get_start_line(node);
}

int cmark_node_get_start_column(cmark_node* node) {
    return cmark().node_get_start_column(node);
}

int cmark_node_get_end_line(cmark_node* node) {
    return cmark().node_get_end_line(node);
}

int cmark_node_get_end_column(cmark_node* node) {
    // Columns count bytes from 1 and the end is inclusive: a paragraph "abc" on the first line
    // runs from column 1 to 3, so its length is 3 - 1 + 1 = 3.
    return cmark().node_get_end_column(node);
}

cmark_iter* cmark_iter_new(cmark_node* root) {
    return cmark().iter_new(root);
}

cmark_event_type cmark_iter_next(cmark_iter* iter) {
    // Nodes with children are met twice, on entering and on leaving, but leaves only once. A
    // paragraph holding one text gives enter paragraph, enter text, exit paragraph, then done.
    return cmark().iter_next(iter);
}

cmark_node* cmark_iter_get_node(cmark_iter* iter) {
    return cmark().iter_get_node(iter);
}

void cmark_iter_free(cmark_iter* iter) {
    // Releases the iterator alone; the tree it walked still needs its own free. There is no null
    // guard here, so pass only an iterator that was made.
    cmark().iter_free(iter);
}

uint16_t cmark_gfm_extensions_get_table_columns(cmark_node* node) {
    return cmark().get_table_columns(node);
}

uint8_t* cmark_gfm_extensions_get_table_alignments(cmark_node* node) {
    // The array has one entry per column, so cmark_gfm_extensions_get_table_columns gives its
    // bound. It belongs to the table node and must not be freed by the caller.
    return cmark().get_table_alignments(node);
}

bool cmark_gfm_extensions_get_tasklist_item_checked(cmark_node* node) {
    // False also comes back for a node that isn't a task-list item, so check the node's type
    // string before reading it as an unticked box.
    return cmark().get_tasklist_item_checked(node);
}

}  // extern "C"
