// The web-process extension of the web-view helper: holds everything a local page loads (images,
// scripts, frames) to the page's root folder. The engine's sandbox hides the disk from this
// process, so it cannot resolve a path itself: it asks the helper, which resolves the path on the
// real disk and knows each page's root (file_check_server.h), over the socket named in the
// extension's start-up data. When the helper cannot be asked, no local read goes through.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "webview_helper/file_rules.h"

namespace {

namespace wf = zephrin::webview_files;

// How long a load waits for the helper's answer before it is refused.
constexpr int kAnswerTimeoutMs = 5000;

std::string g_socket_path;
int g_checks = -1;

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

void drop_connection() {
    if (g_checks >= 0)
        ::close(g_checks);
    g_checks = -1;
}

bool connect_to_helper() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (g_socket_path.empty() || g_socket_path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, g_socket_path.c_str(), g_socket_path.size() + 1);
    g_checks = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (g_checks < 0)
        return false;
    if (::connect(g_checks, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        drop_connection();
        return false;
    }
    return true;
}

// The helper's answer for one read; false whenever it cannot be had.
bool helper_allows(uint64_t page, const std::string& path) {
    if (g_checks < 0 && !connect_to_helper())
        return false;
    const std::string request = wf::check_request(page, path);
    for (size_t done = 0; done < request.size();) {
        ssize_t n = ::send(g_checks, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            drop_connection();
            return false;
        }
        done += size_t(n);
    }
    char reply[2];
    size_t got = 0;
    while (got < 2) {
        pollfd p{g_checks, POLLIN, 0};
        int ready = ::poll(&p, 1, kAnswerTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        ssize_t n = ready > 0 ? ::recv(g_checks, reply + got, 2 - got, 0) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A late answer would be taken for the next question's.
            drop_connection();
            return false;
        }
        got += size_t(n);
    }
    return reply[0] == '1' && reply[1] == '\n';
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*,
                         gpointer) {
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri || g_ascii_strncasecmp(uri, "file:", 5) != 0)
        return FALSE;
    // A local address with a host, or one that is no path at all, is never read.
    auto target = file_path(uri);
    if (target && helper_allows(webkit_web_page_get_id(page), *target))
        return FALSE;
    webkit_uri_request_set_uri(request, wf::refused_read_address(uri).c_str());
    return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* data) {
    if (data && g_variant_is_of_type(const_cast<GVariant*>(data), G_VARIANT_TYPE_STRING))
        g_socket_path = g_variant_get_string(const_cast<GVariant*>(data), nullptr);
    g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
