/*
 * Turns address text into a WebUrl and back, and converts between file URLs and absolute paths.
 * parse_url trims the text, reads the scheme, takes off fragment and query, then splits authority
 * from path; parse_host and parse_path bring those two into one normal spelling. The fields
 * therefore hold text that is already encoded, and serialize only joins them. Later comparisons,
 * such as is_loopback_host, depend on that normal spelling.
 */
#include "web_browser/navigation/web_url.h"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <array>
#include <vector>

#include "base/lowercase.h"

namespace zephrin::web_browser::navigation {
namespace {

// A scheme in this list gets its authority and path parsed; the text of any other goes unchanged
// into the opaque field.
constexpr std::array<std::string_view, 6> kSpecial = {"http", "https", "file", "ftp", "ws", "wss"};

// parse_url drops a port equal to this value. "file" has none.
std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

const char* kHex = "0123456789ABCDEF";

// The byte must be unsigned: a negative char would index outside the digit table. 0xFF gives
// "%FF", with upper-case digits.
void percent_encode(std::string& out, unsigned char c) {
    out.push_back('%');
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
}

// The percent-encode sets of the standard.
bool in_c0_set(unsigned char c) {
    return c < 0x20 || c > 0x7e;
}
// The fragment, path and userinfo sets build on one another, so a character added here is also
// encoded in paths, user names and passwords.
bool in_fragment_set(unsigned char c) {
    return in_c0_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
// Not built on the fragment set: it adds "#" and the single quotation mark but leaves the
// backquote as it is.
bool in_special_query_set(unsigned char c) {
    return in_c0_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
}
bool in_path_set(unsigned char c) {
    return in_fragment_set(c) || c == '#' || c == '?' || c == '{' || c == '}';
}
bool in_userinfo_set(unsigned char c) {
    return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
           (c >= '[' && c <= '^') || c == '|';
}

// "%" is in none of the sets passed here, so escapes already in the text are kept: "a b%20"
// becomes "a%20b%20". Bytes are read as unsigned so that those of UTF-8 sequences fall above 0x7e
// and are encoded.
template <typename Set>
std::string encode(std::string_view text, Set set) {
    std::string out;
    for (unsigned char c : text) {
        if (set(c))
            percent_encode(out, c);
        else
            out.push_back(char(c));
    }
    return out;
}

// Returns -1 for anything but a hexadecimal digit. ipv4_number also uses it for smaller bases and
// rejects values that reach the base.
int hex_value(char c) {
    if (is_digit(c))
        return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes once, so "%2541" gives "%41" and not "A". A "%" without two hexadecimal digits after it
// stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// One IPv4 part: decimal, 0x hexadecimal or 0 octal; none when it is no number.
std::optional<uint64_t> ipv4_number(std::string_view part) {
    if (part.empty())
        return std::nullopt;
    int base = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    // A bare "0x" counts as zero. A single "0" never gets here empty, as the octal prefix needs at
    // least two characters.
    if (part.empty())
        return 0;
    uint64_t v = 0;
    for (char c : part) {
        int d = hex_value(c);
        if (d < 0 || d >= base)
            return std::nullopt;
        v = v * uint64_t(base) + uint64_t(d);
        // Checked after each digit, so the 64-bit value cannot overflow however long the part is.
        if (v > 0xffffffffull * 256)
            return std::nullopt;
    }
    return v;
}

// Empty parts are kept: "1.2." gives "1", "2" and "", and an empty host gives one empty part.
std::vector<std::string_view> split_dots(std::string_view host) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

// Ends in a number: the host must be an IPv4 address (or is invalid). Sets `failed` then.
std::optional<std::string> parse_ipv4(std::string_view host, bool& failed) {
    auto parts = split_dots(host);
    // One trailing dot is allowed, so "127.0.0.1." is still an address.
    if (parts.size() > 1 && parts.back().empty())
        parts.pop_back();
    // The last part decides: "1.2.example" is left to be a domain, while "example.1" goes on as an
    // address and fails at its first part.
    if (parts.empty() || !ipv4_number(parts.back()))
        return std::nullopt;
    if (parts.size() > 4) {
        failed = true;
        return std::nullopt;
    }
    std::vector<uint64_t> numbers;
    for (auto p : parts) {
        auto n = ipv4_number(p);
        if (!n) {
            failed = true;
            return std::nullopt;
        }
        numbers.push_back(*n);
    }
    // Every part but the last stands for exactly one byte.
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) {
            failed = true;
            return std::nullopt;
        }
    uint64_t limit = 1ull << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) {
        failed = true;
        return std::nullopt;
    }
    uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) +
           "." + std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// "%" is in the list, so an escape left over after decoding makes the host invalid.
bool forbidden_domain_code_point(unsigned char c) {
    static const std::string_view forbidden = " #%/:<>?@[\\]^|";
    return c <= 0x20 || c == 0x7f || forbidden.find(char(c)) != std::string_view::npos;
}

// The serialised host of a special URL, or none when it is invalid.
std::optional<std::string> parse_host(std::string_view input) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']')
            return std::nullopt;
        // Parsing to binary and printing again gives one spelling per address: "[0:0:0:0:0:0:0:1]"
        // becomes "[::1]", the form is_loopback_host compares with.
        std::string inner(input.substr(1, input.size() - 2));
        in6_addr address{};
        if (inet_pton(AF_INET6, inner.c_str(), &address) != 1)
            return std::nullopt;
        char buffer[INET6_ADDRSTRLEN] = {};
        inet_ntop(AF_INET6, &address, buffer, sizeof buffer);
        return "[" + std::string(buffer) + "]";
    }
    // Decoding comes before lower-casing and the character check, so "%41.com" becomes "a.com",
    // and "%2F" turns into a slash and is refused.
    std::string decoded = percent_decode(input);
    std::string ascii;
    bool plain = true;
    for (unsigned char c : decoded)
        plain = plain && c < 0x80;
    if (plain) {
        for (char c : decoded)
            ascii.push_back(ascii_lower(c));
    } else {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        if (U_FAILURE(status))
            return std::nullopt;
        // If the converted name does not fit, ICU reports it through the status and the host
        // counts as invalid.
        std::vector<char> out(decoded.size() * 4 + 64);
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t n = uidna_nameToASCII_UTF8(idna, decoded.data(), int32_t(decoded.size()),
                                           out.data(), int32_t(out.size()), &info, &status);
        // Closed before the result is examined, so that the failure return does not leak the
        // handle.
        uidna_close(idna);
        if (U_FAILURE(status) || info.errors != 0)
            return std::nullopt;
        ascii.assign(out.data(), size_t(n));
    }
    if (ascii.empty())
        return std::nullopt;
    for (unsigned char c : ascii)
        if (forbidden_domain_code_point(c))
            return std::nullopt;
    // No address with this flag unset means an ordinary domain; with it set, the host looked like
    // an address but is not a valid one, and must not pass as a domain.
    bool failed = false;
    if (auto v4 = parse_ipv4(ascii, failed))
        return v4;
    if (failed)
        return std::nullopt;
    return ascii;
}

bool single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}
bool double_dot(std::string_view s) {
    if (s == "..")
        return true;
    std::string l;
    for (char c : s)
        l.push_back(ascii_lower(c));
    return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// The serialised path of a special URL from the text after its authority.
std::string parse_path(std::string_view input) {
    // Works as a stack: ordinary segments are pushed and ".." pops one. A backslash separates
    // segments just as a slash does.
    std::vector<std::string> segments;
    size_t start = 0;
    // The first separator only opens the path. Without skipping it, "/a" would gain an empty first
    // segment and come out as "//a".
    if (!input.empty() && (input[0] == '/' || input[0] == '\\'))
        start = 1;
    while (true) {
        size_t end = start;
        while (end < input.size() && input[end] != '/' && input[end] != '\\')
            ++end;
        std::string_view segment = input.substr(start, end - start);
        bool last = end >= input.size();
        // Above the root there is nothing to pop, so "/../a" gives "/a". A dot segment at the end
        // leaves an empty segment to keep the closing slash: "/a/b/.." becomes "/a/".
        if (double_dot(segment)) {
            if (!segments.empty())
                segments.pop_back();
            if (last)
                segments.emplace_back();
        } else if (single_dot(segment)) {
            if (last)
                segments.emplace_back();
        } else {
            segments.push_back(encode(segment, in_path_set));
        }
        if (last)
            break;
        start = end + 1;
    }
    std::string out;
    for (const auto& s : segments)
        out += "/" + s;
    return out.empty() ? "/" : out;
}

}  // namespace

bool WebUrl::special() const {
    for (auto s : kSpecial)
        if (s == scheme)
            return true;
    return false;
}

std::string WebUrl::serialize() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty())
                out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port)
            out += ":" + std::to_string(*port);
        out += path;
    } else {
        out += opaque;
        return out;
    }
    if (query)
        out += "?" + *query;
    if (fragment)
        out += "#" + *fragment;
    return out;
}

std::optional<WebUrl> parse_url(std::string_view text) {
    // Leading and trailing C0 controls and spaces are not part of a URL; tabs and line feeds
    // inside are dropped.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    std::string input;
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r')
            input.push_back(c);
    size_t colon = input.find(':');
    // A relative text such as "example.com" has no colon and is refused. "localhost:8080" passes
    // as the non-special scheme "localhost" with "8080" as its opaque text.
    if (colon == std::string::npos || colon == 0 || !is_alpha(input[0]))
        return std::nullopt;
    WebUrl url;
    for (size_t i = 0; i < colon; ++i) {
        char c = input[i];
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        url.scheme.push_back(ascii_lower(c));
    }
    // A view into the local input, which must not change from here on; the URL's fields take
    // copies.
    std::string_view rest = std::string_view(input).substr(colon + 1);
    if (!url.special()) {
        url.opaque = std::string(rest);
        return url;
    }
    // Fragment and query come off first.
    if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = encode(rest.substr(hash + 1), in_fragment_set);
        rest = rest.substr(0, hash);
    }
    // Only the first "?" separates. Later ones stay in the query, and one inside the fragment has
    // already been removed with it.
    if (size_t q = rest.find('?'); q != std::string_view::npos) {
        url.query = encode(rest.substr(q + 1), in_special_query_set);
        rest = rest.substr(0, q);
    }
    auto is_slash = [](char c) { return c == '/' || c == '\\'; };
    // Fewer than two slashes after "file:" means that everything is path, so "file:a" also gives
    // "/a".
    if (url.scheme == "file" && !(rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]))) {
        // "file:/path" names no host.
        url.host = "";
        url.path = parse_path(rest);
        return url;
    }
    if (url.scheme == "file") {
        // "file://host/path": exactly two slashes come before the host.
        rest.remove_prefix(2);
    } else {
        while (!rest.empty() && is_slash(rest.front()))
            rest.remove_prefix(1);
    }
    size_t authority_end = 0;
    while (authority_end < rest.size() && !is_slash(rest[authority_end]))
        ++authority_end;
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view path = rest.substr(authority_end);
    if (url.scheme == "file") {
        // A file URL's authority is its host; "localhost" means none.
        if (authority.find('@') != std::string_view::npos)
            return std::nullopt;
        std::string host;
        if (!authority.empty()) {
            auto parsed = parse_host(authority);
            if (!parsed)
                return std::nullopt;
            host = *parsed == "localhost" ? "" : *parsed;
        }
        url.host = host;
        url.path = parse_path(path);
        return url;
    }
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view info = authority.substr(0, at);
        size_t sep = info.find(':');
        url.username = encode(info.substr(0, sep), in_userinfo_set);
        if (sep != std::string_view::npos)
            url.password = encode(info.substr(sep + 1), in_userinfo_set);
        authority = authority.substr(at + 1);
    }
    std::string_view host_text = authority;
    size_t port_sep = std::string_view::npos;
    // Colons inside the brackets belong to the IPv6 address, so a port is looked for only right
    // after "]".
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return std::nullopt;
            port_sep = close + 1;
        }
    } else {
        port_sep = authority.find(':');
    }
    if (port_sep != std::string_view::npos) {
        host_text = authority.substr(0, port_sep);
        std::string_view port = authority.substr(port_sep + 1);
        if (!port.empty()) {
            uint32_t value = 0;
            for (char c : port) {
                if (!is_digit(c))
                    return std::nullopt;
                value = value * 10 + uint32_t(c - '0');
                // Tested at each digit, so a long run of digits cannot overflow the 32-bit value.
                if (value > 65535)
                    return std::nullopt;
            }
            if (default_port(url.scheme) != uint16_t(value))
                url.port = uint16_t(value);
        }
    }
    if (host_text.empty())
        return std::nullopt;
    url.host = parse_host(host_text);
    if (!url.host)
        return std::nullopt;
    url.path = parse_path(path);
    return url;
}

// parse_url has already turned the host "localhost" into the empty one, so such URLs are accepted
// here.
std::optional<std::string> file_url_to_path(const WebUrl& url) {
    if (url.scheme != "file" || !url.host || !url.host->empty())
        return std::nullopt;
    std::string path = percent_decode(url.path);
    // Has to follow the decoding, since "%00" becomes a NUL only then.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

std::optional<WebUrl> path_to_file_url(std::string_view path) {
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string_view::npos)
        return std::nullopt;
    WebUrl url;
    url.scheme = "file";
    url.host = "";
    // Every byte a path segment may not hold as it is, and "%" so that decoding gives the path
    // back; "." and ".." segments of a path text are no URL segments, so they are encoded too.
    std::string encoded;
    size_t start = 0;
    while (start < path.size()) {
        // The start always stands on a slash, so the search begins one further. "/a/" yields "a"
        // and then an empty segment, which keeps the closing slash.
        size_t end = path.find('/', start + 1);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view segment = path.substr(start + 1, end - start - 1);
        encoded.push_back('/');
        if (segment == "." || segment == "..") {
            for (char c : segment)
                percent_encode(encoded, static_cast<unsigned char>(c));
        } else {
            for (unsigned char c : segment) {
                // With "%" encoded, the path "/a%20b" becomes "/a%2520b" and decodes to the same
                // bytes. The backslash is encoded because parse_path would take it for a
                // separator.
                if (in_path_set(c) || c == '%' || c == '\\')
                    percent_encode(encoded, c);
                else
                    encoded.push_back(char(c));
            }
        }
        start = end;
    }
    url.path = encoded.empty() ? "/" : encoded;
    return url;
}

bool is_loopback_host(std::string_view host) {
    // An exact comparison is enough for hosts from parse_host, which are in lower case and carry
    // IPv6 in brackets. Raw input such as "LOCALHOST" would not match.
    if (host == "localhost" || host == "[::1]")
        return true;
    // Hosts arrive serialised: an IPv4 address is four decimal numbers.
    return host.size() >= 4 && host.substr(0, 4) == "127." && is_digit(host.back());
}

// A space becomes "+", so a real plus sign must be escaped: "a+b c" gives "a%2Bb+c". Other bytes
// are escaped one at a time, so a UTF-8 character gives several escapes.
std::string form_urlencode(std::string_view value) {
    std::string out;
    for (unsigned char c : value) {
        if (is_alpha(char(c)) || is_digit(char(c)) || c == '*' || c == '-' || c == '.' || c == '_')
            out.push_back(char(c));
        else if (c == ' ')
            out.push_back('+');
        else
            percent_encode(out, c);
    }
    return out;
}

}  // namespace zephrin::web_browser::navigation
