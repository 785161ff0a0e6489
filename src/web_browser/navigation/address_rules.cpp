/*
 * Decides whether typed text is a local path, a URL or a search, and builds the address to load.
 * The text is trimmed and checked first, then sorted by its start, its scheme and the part before
 * the first "#", "/" or "?". Local targets are resolved on disk, so links vanish and folders gain
 * a listing; other URLs must be HTTP or HTTPS without a user name or password. Each way to a
 * result checks the length limit again, because encoding or resolving can make an address longer
 * than what was typed.
 */
#include "web_browser/navigation/address_rules.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "base/lowercase.h"
#include "web_browser/navigation/listing.h"
#include "web_browser/navigation/web_url.h"
#include "web_browser/texts.h"

namespace zephrin::web_browser::navigation {
namespace {

namespace fs = std::filesystem;

// One code point of UTF-8 at `i`, with its length; invalid bytes count as one unit.
char32_t decode_at(std::string_view s, size_t i, size_t& length) {
    auto b = static_cast<unsigned char>(s[i]);
    length = 1;
    if (b < 0x80)
        return b;
    int extra = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
    // The last byte needed is at i + extra. For "word" plus a lone C2, i is 4 and the size 5, so 5
    // >= 5 gives U+FFFD with length 1.
    if (extra == 0 || i + size_t(extra) >= s.size())
        return 0xfffd;
    // Keeps the payload bits of the lead byte: five, four or three of them for one, two or three
    // following bytes. C2 85 gives 2, then (2 << 6) | 5 = 0x85.
    char32_t c = b & (0x3f >> extra);
    for (int k = 1; k <= extra; ++k) {
        auto n = static_cast<unsigned char>(s[i + size_t(k)]);
        // The length is still 1, so the caller moves on one byte and decodes the offending byte by
        // itself.
        if ((n & 0xc0) != 0x80)
            return 0xfffd;
        c = (c << 6) | (n & 0x3f);
    }
    length = size_t(extra) + 1;
    return c;
}

// U+0009 to U+000D and U+0085 are also controls for has_control: trimming removes them at the
// ends, but inside the text they are refused.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

bool has_white_space(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t n = 0;
        if (is_white_space(decode_at(s, i, n)))
            return true;
        i += n;
    }
    return false;
}

// Works on code points, not bytes: "ß" is C3 9F, and its second byte alone would look like a
// control.
bool has_control(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t n = 0;
        char32_t c = decode_at(s, i, n);
        if (c <= 0x1f || (c >= 0x7f && c <= 0x9f))
            return true;
        i += n;
    }
    return false;
}

Result<ResolvedAddress> fail(const char* text) {
    return Error(text);
}

Result<ResolvedAddress> web_search(std::string_view text) {
    std::string url = std::string(kSearchAddress);
    url += url.find('?') == std::string::npos ? "?" : "&";
    url += "q=" + form_urlencode(text);
    // A search the web view could not take is refused here rather than dropped there.
    if (url.size() > kAddressLimit)
        return fail(texts::kEnterSearchOrUrl);
    return ResolvedAddress{std::move(url), std::nullopt};
}

Result<ResolvedAddress> resolve_local(const WebUrl& typed, Dotfiles dotfiles) {
    auto path = file_url_to_path(typed);
    if (!path)
        return fail(texts::kInvalidFileUrl);
    std::error_code ec;
    // Needs the path to exist, so a missing file fails here. The error is worded with the typed
    // path, not the resolved one.
    fs::path canonical = fs::canonical(*path, ec);
    if (ec)
        return Error(file_error_text_for_path(*path, ec.value()));
    struct stat st {};
    if (::stat(canonical.c_str(), &st) != 0)
        return Error(file_error_text_for_path(*path, errno));
    std::optional<std::string> listing;
    std::string target = canonical.string();
    if (S_ISDIR(st.st_mode)) {
        auto page = directory_listing_html(canonical, dotfiles);
        if (!page)
            return page.error();
        listing = std::move(*page);
        // With the slash, relative links resolve inside the folder and not beside it. The root
        // already ends in one.
        if (target.back() != '/')
            target += "/";
    } else if (!S_ISREG(st.st_mode)) {
        return fail(texts::kNotADevice);
    }
    auto url = path_to_file_url(target);
    if (!url)
        return fail(texts::kInvalidFilePath);
    // The new URL is built from the resolved path alone, so the typed query and fragment are
    // carried over by hand.
    url->query = typed.query;
    url->fragment = typed.fragment;
    std::string text = url->serialize();
    if (text.size() > kAddressLimit)
        return fail(texts::kEnterSearchOrUrl);
    return ResolvedAddress{std::move(text), std::move(listing)};
}

Result<ResolvedAddress> resolve_candidate(const std::string& candidate, bool explicit_scheme,
                                          Dotfiles dotfiles) {
    auto url = parse_url(candidate);
    if (!url)
        return fail(texts::kEnterUrl);
    if (url->scheme == "file") {
        // The host must be present but empty, so a file URL naming a server is refused. An encoded
        // NUL is refused too, as C calls like stat read a path only up to its first NUL.
        if (!url->host || !url->host->empty() || !file_url_to_path(*url) ||
            ascii_lowercase(url->path).find("%00") != std::string::npos)
            return fail(texts::kEnterFileUrl);
        return resolve_local(*url, dotfiles);
    }
    if (!explicit_scheme && url->host && is_loopback_host(*url->host)) {
        // A dev server on this machine speaks plain HTTP.
        url->scheme = "http";
        // The candidate was parsed as HTTPS, where port 80 is kept. Under HTTP it is the default,
        // so "localhost:80" becomes plain "localhost".
        if (url->port == 80)
            url->port.reset();
    }
    if ((url->scheme == "http" || url->scheme == "https") && url->host && !url->host->empty() &&
        url->username.empty() && url->password.empty()) {
        std::string text = url->serialize();
        if (text.size() > kAddressLimit)
            return fail(texts::kEnterSearchOrUrl);
        return ResolvedAddress{std::move(text), std::nullopt};
    }
    return fail(texts::kOnlyWeb);
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t n = 0;
        if (!is_white_space(decode_at(text, start, n)))
            break;
        start += n;
    }
    size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last code point.
        size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xc0) == 0x80)
            --begin;
        size_t n = 0;
        // The decoded character must end exactly at `end`. In C2 A0 80 the step back lands on C2,
        // whose character is two bytes long, so the stray 80 stops the trimming.
        if (!is_white_space(decode_at(text, begin, n)) || begin + n != end)
            break;
        end = begin;
    }
    return text.substr(start, end - start);
}

Result<ResolvedAddress> parse_address(std::string_view text, Dotfiles dotfiles) {
    std::string_view t = trim_unicode_space(text);
    if (t.empty() || t.size() > kAddressLimit || has_control(t))
        return fail(texts::kEnterSearchOrUrl);
    // "~name" is no path and ends up as a search.
    if (t.front() == '/' || t == "~" || t.substr(0, 2) == "~/") {
        std::string path(t);
        if (path.front() == '~') {
            const char* home = std::getenv("HOME");
            if (!home)
                return fail(texts::kNoHome);
            path = std::string(home) + path.substr(1);
        }
        auto url = path_to_file_url(path);
        if (!url)
            return fail(texts::kAbsolutePath);
        // A "#" or "?" of a typed path is part of the file's name.
        return resolve_local(*url, dotfiles);
    }
    size_t sep = t.find("://");
    bool explicit_scheme = sep != std::string_view::npos &&
                           t.substr(0, sep).find_first_of("#/?") == std::string_view::npos;
    size_t head_end = t.find_first_of("#/?");
    std::string_view head = t.substr(0, head_end);
    auto candidate = [&]() -> std::string {
        return explicit_scheme ? std::string(t) : "https://" + std::string(t);
    };
    if (has_white_space(head)) {
        if (explicit_scheme)
            return resolve_candidate(candidate(), explicit_scheme, dotfiles);
        return web_search(t);
    }
    // With a typed scheme the head is text such as "https:", whose colon is enough to match.
    // "example.com/a b" matches by its dot, so its space is left to the URL parser.
    if (head.find_first_of(".:") != std::string_view::npos || head == "localhost")
        return resolve_candidate(candidate(), explicit_scheme, dotfiles);
    // "word/a b" gets this far and is searched for, while "word/second" goes on to be tried as a
    // host with a path.
    if (has_white_space(t)) {
        if (explicit_scheme)
            return resolve_candidate(candidate(), explicit_scheme, dotfiles);
        return web_search(t);
    }
    if (explicit_scheme || t.find('/') != std::string_view::npos)
        return resolve_candidate(candidate(), explicit_scheme, dotfiles);
    return web_search(t);
}

}  // namespace zephrin::web_browser::navigation
