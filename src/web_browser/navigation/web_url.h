#pragma once

// The part of the URL standard the browser needs: parsing and serialising absolute URLs of the
// special schemes it opens (http, https, file, and the other special schemes only far enough to
// name them), and the conversion between file URLs and absolute POSIX paths. Hosts are
// lower-cased, IPv4 numbers and IPv6 addresses are normalised, default ports dropped, "." and ".."
// path segments resolved and the percent-encode sets of the standard applied. URLs of other
// schemes are parsed only into their scheme and the rest, which is all the address rules look at.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zephrin::web_browser::navigation {

struct WebUrl {
    std::string scheme;  // lower case, without ":"
    std::string username;
    std::string password;
    // Serialised host: a lower-case domain, a dotted IPv4 address, or "[...]" for IPv6; empty
    // for a file URL without host. Absent for URLs that have no authority.
    std::optional<std::string> host;
    std::optional<uint16_t> port;
    std::string path;  // serialised, begins with "/" for special schemes
    std::optional<std::string> query;
    std::optional<std::string> fragment;
    // The text after "scheme:" of a non-special URL, kept as it was.
    std::string opaque;

    bool special() const;
    std::string serialize() const;
};

// None when `text` is no absolute URL.
std::optional<WebUrl> parse_url(std::string_view text);

// The path of a file URL (percent-decoded); none when it has a host other than the empty one or
// its path cannot be a POSIX path (it holds a NUL byte).
std::optional<std::string> file_url_to_path(const WebUrl& url);
// The file URL of an absolute path; none for a relative path or one holding a NUL byte.
std::optional<WebUrl> path_to_file_url(std::string_view path);

// Whether a serialised host is localhost, an address in 127.0.0.0/8 or ::1.
bool is_loopback_host(std::string_view host);

// application/x-www-form-urlencoded serialisation of one value.
std::string form_urlencode(std::string_view value);

}  // namespace zephrin::web_browser::navigation
