// GIO is loaded the first time one of its functions is called, not when the process starts: it
// brings GObject, libmount, libblkid, SELinux and libffi along, seven libraries and more than a
// megabyte mapped at every launch for the Trash and "Show in Files", which a user reaches now and
// then. These definitions stand in for the few GIO and GObject functions the application calls
// and forward to the library once it is loaded; GLib itself, which the UI toolkit loads anyway,
// is linked as usual. Without GIO nothing is trashed or shown, and the errors say why.

#include <dlfcn.h>
#include <gio/gio.h>

#include "base/symbol_binding.h"

namespace {

constexpr const char* kMissing = "The GIO library is not available";

struct Gio {
    gboolean (*app_info_launch_default_for_uri)(const char*, GAppLaunchContext*, GError**);
    GDBusConnection* (*bus_get_sync)(GBusType, GCancellable*, GError**);
    GVariant* (*dbus_connection_call_sync)(GDBusConnection*, const gchar*, const gchar*,
                                           const gchar*, const gchar*, GVariant*,
                                           const GVariantType*, GDBusCallFlags, gint, GCancellable*,
                                           GError**);
    char* (*file_get_uri)(GFile*);
    GFile* (*file_new_for_path)(const char*);
    gboolean (*file_trash)(GFile*, GCancellable*, GError**);
    void (*object_unref)(gpointer);
};

// The loaded library, or none when it or one of its functions is missing. GObject's function is
// found through GIO, which depends on it.
const Gio* gio_library() {
    return zephrin::open_library<Gio>("libgio-2.0.so.0", [](void* library, Gio& f) {
        return zephrin::bind_symbol(library, "g_app_info_launch_default_for_uri",
                                    f.app_info_launch_default_for_uri) &&
               zephrin::bind_symbol(library, "g_bus_get_sync", f.bus_get_sync) &&
               zephrin::bind_symbol(library, "g_dbus_connection_call_sync",
                                    f.dbus_connection_call_sync) &&
               zephrin::bind_symbol(library, "g_file_get_uri", f.file_get_uri) &&
               zephrin::bind_symbol(library, "g_file_new_for_path", f.file_new_for_path) &&
               zephrin::bind_symbol(library, "g_file_trash", f.file_trash) &&
               zephrin::bind_symbol(library, "g_object_unref", f.object_unref);
    });
}

void set_missing(GError** error) {
    g_set_error_literal(error, g_quark_from_static_string("zephrin-gio"), 0, kMissing);
}

}  // namespace

extern "C" {

gboolean g_app_info_launch_default_for_uri(const char* uri, GAppLaunchContext* context,
                                           GError** error) {
    if (const Gio* g = gio_library(); g && uri)
        return g->app_info_launch_default_for_uri(uri, context, error);
    set_missing(error);
    return FALSE;
}

GDBusConnection* g_bus_get_sync(GBusType bus_type, GCancellable* cancellable, GError** error) {
    if (const Gio* g = gio_library())
        return g->bus_get_sync(bus_type, cancellable, error);
    set_missing(error);
    return nullptr;
}

// Only a connection the library made reaches this.
GVariant* g_dbus_connection_call_sync(GDBusConnection* connection, const gchar* bus_name,
                                      const gchar* object_path, const gchar* interface_name,
                                      const gchar* method_name, GVariant* parameters,
                                      const GVariantType* reply_type, GDBusCallFlags flags,
                                      gint timeout_msec, GCancellable* cancellable,
                                      GError** error) {
    return gio_library()->dbus_connection_call_sync(
        connection, bus_name, object_path, interface_name, method_name, parameters, reply_type,
        flags, timeout_msec, cancellable, error);
}

char* g_file_get_uri(GFile* file) {
    const Gio* g = gio_library();
    return g && file ? g->file_get_uri(file) : nullptr;
}

GFile* g_file_new_for_path(const char* path) {
    const Gio* g = gio_library();
    return g ? g->file_new_for_path(path) : nullptr;
}

gboolean g_file_trash(GFile* file, GCancellable* cancellable, GError** error) {
    if (const Gio* g = gio_library(); g && file)
        return g->file_trash(file, cancellable, error);
    set_missing(error);
    return FALSE;
}

void g_object_unref(gpointer object) {
    if (const Gio* g = gio_library(); g && object)
        g->object_unref(object);
}

}  // extern "C"
