/*
 * Sorts link URLs by what may be done with them, and carries out the opening of web and mail
 * links. Both open functions ask link_action first, so its verdict is the single gate before
 * anything leaves the application. The scheme is read by hand, while libcurl's URL parser does the
 * joining, validating and splitting. Failures come back as none, false or the unchanged target.
 */
#include "components/text/links.h"

#include <curl/curl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

#include "base/lowercase.h"
#include "gui/app/app.h"
#include "gui/platform/platform.h"
#include "gui/window/window.h"

extern char** environ;

namespace zephrin::components::text {
namespace {

// Owns one libcurl URL handle. Copying is deleted because two owners would both free it.
struct Url {
    CURLU* handle = curl_url();
    ~Url() { curl_url_cleanup(handle); }
    Url() = default;
    Url(const Url&) = delete;
    Url& operator=(const Url&) = delete;

    std::optional<std::string> get(CURLUPart part) const {
        char* out = nullptr;
        if (curl_url_get(handle, part, &out, 0) != CURLUE_OK || !out)
            return std::nullopt;
        // libcurl allocated `out`, so it is copied and then released with curl_free.
        std::string s(out);
        curl_free(out);
        return s;
    }
};

// The scheme as RFC 3986 spells it (a letter, then letters, digits, "+", "-", "."), lower-cased.
std::optional<std::string> scheme_of(std::string_view url) {
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Digits and signs count only after the first character, so "1a:x" has no scheme. A colon
        // further on does not count either: "a/b:c" fails at the slash.
        bool ok = alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok)
            return std::nullopt;
        scheme += ascii_lower(c);
    }
    return scheme;
}

bool has_control_or_space(std::string_view s) {
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7F)
            return true;
    return false;
}

// Hierarchical URLs must also pass the URL parser.
bool parses(std::string_view url) {
    Url u;
    std::string s(url);
    return curl_url_set(u.handle, CURLUPART_URL, s.c_str(), 0) == CURLUE_OK;
}

}  // namespace

std::string resolve_link_target(const std::optional<std::string>& base, std::string_view target) {
    if (!base)
        return std::string(target);
    Url u;
    if (curl_url_set(u.handle, CURLUPART_URL, base->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::string(target);
    std::string t(target);
    if (curl_url_set(u.handle, CURLUPART_URL, t.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::string(target);
    return u.get(CURLUPART_URL).value_or(std::string(target));
}

LinkAction link_action(std::string_view url) {
    auto scheme = scheme_of(url);
    if (!scheme || has_control_or_space(url))
        return LinkAction::CopyOnly;
    // "mailto:" alone is 7 characters and names nobody, so an address needs at least one more.
    if (*scheme == "mailto")
        return url.size() > 7 ? LinkAction::OpenWithSystem : LinkAction::CopyOnly;
    if ((*scheme == "http" || *scheme == "https") && parses(url))
        return LinkAction::OpenWithSystem;
    if (*scheme == "file" && parses(url))
        return LinkAction::OpenInApp;
    return LinkAction::CopyOnly;
}

std::optional<std::string> file_url_path(std::string_view url) {
    if (scheme_of(url) != "file" || has_control_or_space(url))
        return std::nullopt;
    Url u;
    std::string s(url);
    if (curl_url_set(u.handle, CURLUPART_URL, s.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    std::optional<std::string> host = u.get(CURLUPART_HOST);
    // A file on another host is not a local path, so only an absent or empty host or "localhost"
    // passes.
    if (host && !host->empty() && *host != "localhost")
        return std::nullopt;
    char* out = nullptr;
    if (curl_url_get(u.handle, CURLUPART_PATH, &out, CURLU_URLDECODE) != CURLUE_OK || !out)
        return std::nullopt;
    std::string path(out);
    curl_free(out);
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

// Checks the scheme alone; the rest of the URL may still hold spaces or fail to parse.
std::optional<std::string> url_scheme(std::string_view url) {
    return scheme_of(url);
}

std::optional<std::string> url_path(std::string_view url) {
    if (!scheme_of(url) || has_control_or_space(url))
        return std::nullopt;
    Url u;
    std::string s(url);
    // The flag admits schemes libcurl does not itself support, so custom ones get a path too.
    if (curl_url_set(u.handle, CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    return u.get(CURLUPART_PATH).value_or(std::string());
}

bool open_with_system(std::string_view url) {
    if (link_action(url) != LinkAction::OpenWithSystem)
        return false;
    // The gate above ensures that this begins with a letter, so it cannot read as an option, and
    // that it holds no NUL to cut it short. The copy supplies the writable, terminated string argv
    // needs.
    std::string arg(url);
    std::string program = "xdg-open";
    std::vector<char*> argv = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // Reaped on a thread of its own so the caller never waits for the opener.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

bool open_link(std::string_view url, gui::App& app) {
    if (link_action(url) != LinkAction::OpenWithSystem)
        return false;
    const auto* global = app.try_global<gui::PlatformGlobal>();
    if (!global || !global->platform)
        return false;
    return global->platform->open_url(url).ok();
}

}  // namespace zephrin::components::text
