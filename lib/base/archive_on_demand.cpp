// libarchive is loaded the first time one of its functions is called, not when the process starts:
// with its compression, crypto, ACL and XML libraries it is five of the libraries the loader maps
// and relocates at every start (the crash watchdog's too), while the application only reads
// archives to install an update or a harness. These definitions stand in for the functions the
// application calls and forward to the library once it is loaded. Without the library no archive
// handle is ever made, so every caller's existing failure path applies.

#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

namespace {

void* library() {
    static void* const handle = ::dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <typename F>
F* resolve(const char* name) {
    void* handle = library();
    return handle ? reinterpret_cast<F*>(::dlsym(handle, name)) : nullptr;
}

constexpr const char* kMissing = "libarchive is not available";

}  // namespace

// Each forwarder looks its function up once; `fallback` is what a missing library gives.
#define ZEPHRIN_FORWARD(Ret, name, params, args, fallback) \
    Ret name params {                                      \
        using Fn = Ret params;                             \
        static Fn* const target = resolve<Fn>(#name);      \
        return target ? target args : fallback;            \
    }
#define ZEPHRIN_FORWARD_VOID(name, params, args)      \
    void name params {                                \
        using Fn = void params;                       \
        static Fn* const target = resolve<Fn>(#name); \
        if (target)                                   \
            target args;                              \
    }

extern "C" {

ZEPHRIN_FORWARD(struct archive*, archive_read_new, (void), (), nullptr)
ZEPHRIN_FORWARD(struct archive*, archive_write_disk_new, (void), (), nullptr)
ZEPHRIN_FORWARD(int, archive_read_free, (struct archive * a), (a), ARCHIVE_OK)
ZEPHRIN_FORWARD(int, archive_write_free, (struct archive * a), (a), ARCHIVE_OK)
ZEPHRIN_FORWARD(int, archive_read_support_format_tar, (struct archive * a), (a), ARCHIVE_FATAL)
ZEPHRIN_FORWARD(int, archive_read_support_filter_all, (struct archive * a), (a), ARCHIVE_FATAL)
ZEPHRIN_FORWARD(int, archive_read_support_filter_gzip, (struct archive * a), (a), ARCHIVE_FATAL)
ZEPHRIN_FORWARD(int, archive_read_open_filename,
                (struct archive * a, const char* name, size_t block), (a, name, block),
                ARCHIVE_FATAL)
ZEPHRIN_FORWARD(int, archive_read_open_memory,
                (struct archive * a, const void* buffer, size_t size), (a, buffer, size),
                ARCHIVE_FATAL)
ZEPHRIN_FORWARD(const char*, archive_error_string, (struct archive * a), (a), kMissing)
ZEPHRIN_FORWARD(int, archive_read_next_header, (struct archive * a, struct archive_entry** entry),
                (a, entry), ARCHIVE_FATAL)
ZEPHRIN_FORWARD(la_ssize_t, archive_read_data, (struct archive * a, void* buffer, size_t size),
                (a, buffer, size), ARCHIVE_FATAL)
ZEPHRIN_FORWARD(int, archive_read_data_block,
                (struct archive * a, const void** buffer, size_t* size, la_int64_t* offset),
                (a, buffer, size, offset), ARCHIVE_FATAL)
ZEPHRIN_FORWARD(la_int64_t, archive_filter_bytes, (struct archive * a, int filter), (a, filter), -1)
ZEPHRIN_FORWARD(int, archive_write_disk_set_options, (struct archive * a, int flags), (a, flags),
                ARCHIVE_FATAL)
ZEPHRIN_FORWARD(int, archive_write_header, (struct archive * a, struct archive_entry* entry),
                (a, entry), ARCHIVE_FATAL)
ZEPHRIN_FORWARD(la_ssize_t, archive_write_data_block,
                (struct archive * a, const void* buffer, size_t size, la_int64_t offset),
                (a, buffer, size, offset), ARCHIVE_FATAL)
ZEPHRIN_FORWARD(int, archive_write_finish_entry, (struct archive * a), (a), ARCHIVE_FATAL)

// Entries come only from the library, so these never run without it.
ZEPHRIN_FORWARD(const char*, archive_entry_pathname, (struct archive_entry * e), (e), nullptr)
ZEPHRIN_FORWARD(__LA_MODE_T, archive_entry_filetype, (struct archive_entry * e), (e), 0)
ZEPHRIN_FORWARD(const char*, archive_entry_symlink, (struct archive_entry * e), (e), nullptr)
ZEPHRIN_FORWARD(const char*, archive_entry_hardlink, (struct archive_entry * e), (e), nullptr)
ZEPHRIN_FORWARD(la_int64_t, archive_entry_size, (struct archive_entry * e), (e), 0)
ZEPHRIN_FORWARD_VOID(archive_entry_set_pathname, (struct archive_entry * e, const char* name),
                     (e, name))
ZEPHRIN_FORWARD_VOID(archive_entry_set_hardlink, (struct archive_entry * e, const char* name),
                     (e, name))

}  // extern "C"

#undef ZEPHRIN_FORWARD
#undef ZEPHRIN_FORWARD_VOID
