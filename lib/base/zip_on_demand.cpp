// libzip is loaded the first time one of its functions is called, not when the process starts:
// with it comes the whole of OpenSSL's libcrypto (for encrypted archives), a megabyte and a half
// mapped at every launch for the rare ZIP member a user opens. These definitions stand in for the
// functions the application calls and forward to the library once it is loaded. Without the
// library no archive opens, and the error texts say why, so every caller's failure path applies.

#include <dlfcn.h>
#include <zip.h>

#include "base/symbol_binding.h"

namespace {

constexpr const char* kMissing = "libzip is not available";

struct Zip {
    void (*discard)(zip_t*);
    void (*error_fini)(zip_error_t*);
    void (*error_init)(zip_error_t*);
    void (*error_init_with_code)(zip_error_t*, int);
    const char* (*error_strerror)(zip_error_t*);
    int (*fclose)(zip_file_t*);
    zip_t* (*fdopen)(int, int, int*);
    zip_error_t* (*file_get_error)(zip_file_t*);
    int (*file_get_external_attributes)(zip_t*, zip_uint64_t, zip_flags_t, zip_uint8_t*,
                                        zip_uint32_t*);
    const char* (*file_strerror)(zip_file_t*);
    zip_file_t* (*fopen_index)(zip_t*, zip_uint64_t, zip_flags_t);
    zip_int64_t (*fread)(zip_file_t*, void*, zip_uint64_t);
    zip_error_t* (*get_error)(zip_t*);
    zip_int64_t (*get_num_entries)(zip_t*, zip_flags_t);
    zip_t* (*open_from_source)(zip_source_t*, int, zip_error_t*);
    zip_source_t* (*source_buffer_create)(const void*, zip_uint64_t, int, zip_error_t*);
    void (*source_free)(zip_source_t*);
    int (*stat_index)(zip_t*, zip_uint64_t, zip_flags_t, zip_stat_t*);
    void (*stat_init)(zip_stat_t*);
    const char* (*strerror)(zip_t*);
};

// The loaded library, or none when it or one of its functions is missing.
const Zip* zip_library() {
    return zephrin::open_library<Zip>("libzip.so.4", [](void* library, Zip& f) {
        return zephrin::bind_symbol(library, "zip_discard", f.discard) &&
               zephrin::bind_symbol(library, "zip_error_fini", f.error_fini) &&
               zephrin::bind_symbol(library, "zip_error_init", f.error_init) &&
               zephrin::bind_symbol(library, "zip_error_init_with_code", f.error_init_with_code) &&
               zephrin::bind_symbol(library, "zip_error_strerror", f.error_strerror) &&
               zephrin::bind_symbol(library, "zip_fclose", f.fclose) &&
               zephrin::bind_symbol(library, "zip_fdopen", f.fdopen) &&
               zephrin::bind_symbol(library, "zip_file_get_error", f.file_get_error) &&
               zephrin::bind_symbol(library, "zip_file_get_external_attributes",
                                    f.file_get_external_attributes) &&
               zephrin::bind_symbol(library, "zip_file_strerror", f.file_strerror) &&
               zephrin::bind_symbol(library, "zip_fopen_index", f.fopen_index) &&
               zephrin::bind_symbol(library, "zip_fread", f.fread) &&
               zephrin::bind_symbol(library, "zip_get_error", f.get_error) &&
               zephrin::bind_symbol(library, "zip_get_num_entries", f.get_num_entries) &&
               zephrin::bind_symbol(library, "zip_open_from_source", f.open_from_source) &&
               zephrin::bind_symbol(library, "zip_source_buffer_create", f.source_buffer_create) &&
               zephrin::bind_symbol(library, "zip_source_free", f.source_free) &&
               zephrin::bind_symbol(library, "zip_stat_index", f.stat_index) &&
               zephrin::bind_symbol(library, "zip_stat_init", f.stat_init) &&
               zephrin::bind_symbol(library, "zip_strerror", f.strerror);
    });
}

// An error value filled by hand when the library is missing (the struct is public).
void init_zip_error(zip_error_t* error, int code) {
    error->zip_err = code;
    error->sys_err = 0;
    error->str = nullptr;
}

}  // namespace

extern "C" {

// Only archives, files and sources the library made reach these; without it there are none.
void zip_discard(zip_t* archive) {
    if (const Zip* z = zip_library())
        z->discard(archive);
}

int zip_fclose(zip_file_t* file) {
    const Zip* z = zip_library();
    return z ? z->fclose(file) : ZIP_ER_INTERNAL;
}

zip_error_t* zip_file_get_error(zip_file_t* file) {
    return zip_library()->file_get_error(file);
}

int zip_file_get_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags,
                                     zip_uint8_t* opsys, zip_uint32_t* attributes) {
    const Zip* z = zip_library();
    return z ? z->file_get_external_attributes(archive, index, flags, opsys, attributes) : -1;
}

const char* zip_file_strerror(zip_file_t* file) {
    const Zip* z = zip_library();
    return z ? z->file_strerror(file) : kMissing;
}

zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
    const Zip* z = zip_library();
    return z ? z->fopen_index(archive, index, flags) : nullptr;
}

zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t size) {
    const Zip* z = zip_library();
    return z ? z->fread(file, buffer, size) : -1;
}

zip_error_t* zip_get_error(zip_t* archive) {
    return zip_library()->get_error(archive);
}

zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
    const Zip* z = zip_library();
    return z ? z->get_num_entries(archive, flags) : -1;
}

int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
    const Zip* z = zip_library();
    return z ? z->stat_index(archive, index, flags, stat) : -1;
}

const char* zip_strerror(zip_t* archive) {
    const Zip* z = zip_library();
    return z ? z->strerror(archive) : kMissing;
}

// What may be called before any archive exists works without the library too.
void zip_error_init(zip_error_t* error) {
    if (const Zip* z = zip_library())
        z->error_init(error);
    else
        init_zip_error(error, ZIP_ER_OK);
}

void zip_error_init_with_code(zip_error_t* error, int code) {
    if (const Zip* z = zip_library())
        z->error_init_with_code(error, code);
    else
        init_zip_error(error, code);
}

void zip_error_fini(zip_error_t* error) {
    if (const Zip* z = zip_library())
        z->error_fini(error);
}

const char* zip_error_strerror(zip_error_t* error) {
    const Zip* z = zip_library();
    return z ? z->error_strerror(error) : kMissing;
}

zip_t* zip_fdopen(int fd, int flags, int* error) {
    if (const Zip* z = zip_library())
        return z->fdopen(fd, flags, error);
    if (error)
        *error = ZIP_ER_INTERNAL;
    return nullptr;
}

zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
    if (const Zip* z = zip_library())
        return z->open_from_source(source, flags, error);
    if (error)
        init_zip_error(error, ZIP_ER_INTERNAL);
    return nullptr;
}

zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t size, int free_data,
                                       zip_error_t* error) {
    if (const Zip* z = zip_library())
        return z->source_buffer_create(data, size, free_data, error);
    if (error)
        init_zip_error(error, ZIP_ER_INTERNAL);
    return nullptr;
}

void zip_source_free(zip_source_t* source) {
    if (const Zip* z = zip_library(); z && source)
        z->source_free(source);
}

void zip_stat_init(zip_stat_t* stat) {
    if (const Zip* z = zip_library())
        z->stat_init(stat);
    else
        *stat = zip_stat_t{};
}

}  // extern "C"
