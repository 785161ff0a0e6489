// The web-process extension of the web-view helper: holds everything a local page loads (images,
// scripts, frames) to the page's root folder. The helper names the root in a "zephrin-root"
// message whenever a local page opens; until it has, the root is derived from the page's own
// address by the same rule, so no local read ever goes unchecked. The engine's sandbox hides the
// disk from this process, so the check is on the path's text (the helper resolved the root).

#include <webkit2/webkit-web-extension.h>

#include <optional>
#include <string>

#include "webview_helper/file_rules.h"

namespace {

namespace wf = zephrin::webview_files;

std::optional<std::string> file_path(const char* uri) {
    if (!uri || g_ascii_strncasecmp(uri, "file:", 5) != 0)
        return std::nullopt;
    // The query and fragment are no part of the file's path.
    std::string bare(uri);
    bare = bare.substr(0, bare.find_first_of("?#"));
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(bare.c_str(), &host, nullptr);
    std::optional<std::string> out;
    if (path && (!host || !*host || g_strcmp0(host, "localhost") == 0))
        out = std::string(path);
    g_free(host);
    g_free(path);
    return out;
}

std::string* root_of(WebKitWebPage* page) {
    return static_cast<std::string*>(g_object_get_data(G_OBJECT(page), "zephrin-root"));
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*,
                         gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    auto target = file_path(uri);
    if (!target)
        return FALSE;
    std::string root;
    if (std::string* named = root_of(page); named && !named->empty()) {
        root = *named;
    } else if (auto page_path = file_path(webkit_web_page_get_uri(page))) {
        std::string p = *page_path;
        bool folder = !p.empty() && p.back() == '/';
        if (folder && p.size() > 1)
            p.pop_back();
        root = wf::root_for(p, folder);
    } else {
        // The page is no local page (yet): a web page's own reads of local files are refused by
        // the engine's origin rules, and the local page it navigates to was decided by the helper.
        return FALSE;
    }
    return wf::lexically_inside(*target, root) ? FALSE : TRUE;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), "zephrin-root") != 0)
        return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING))
        return TRUE;
    g_object_set_data_full(G_OBJECT(page), "zephrin-root",
                           new std::string(g_variant_get_string(parameters, nullptr)),
                           [](gpointer p) { delete static_cast<std::string*>(p); });
    return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
    g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
