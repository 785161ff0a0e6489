/*
 * Turns references and "file:" URLs into local paths. Both routes cut the query or fragment off
 * first and decode afterwards, so an encoded "%23" becomes a "#" in the name instead of ending the
 * path.
 */
#include "markdown_preview/urls.h"

#include "base/lowercase.h"

namespace zephrin::markdown_preview {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string percent_decoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // A digit missing at the text's end counts as -1, like a wrong one, so the "%" is
            // copied as it stands.
            int a = i + 1 < s.size() ? hex_digit(s[i + 1]) : -1;
            int b = i + 2 < s.size() ? hex_digit(s[i + 2]) : -1;
            if (a >= 0 && b >= 0) {
                out += static_cast<char>(a * 16 + b);
                // Skips the two digits, and the loop's own step passes the "%": "%41" gives 4 * 16
                // + 1 = 65, "A".
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::optional<std::filesystem::path> reference_path(std::string_view reference,
                                                    const std::filesystem::path& folder) {
    std::string_view path = reference.substr(0, reference.find_first_of("?#"));
    if (path.empty())
        return std::nullopt;
    std::string decoded = percent_decoded(path);
    // A non-empty path decodes to at least one byte, so the first can be read.
    std::filesystem::path p = decoded[0] == '/' ? std::filesystem::path(decoded) : folder / decoded;
    return p.lexically_normal();
}

std::optional<std::string> file_url_path(std::string_view url) {
    // The first five characters are dropped unread: the caller must have matched "file:" already.
    std::string_view rest = url.substr(5);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        // Only this machine's files: "file:///p" or "file://localhost/p".
        std::string_view host = rest.substr(0, slash);
        if (slash == std::string_view::npos || (!host.empty() && host != "localhost"))
            return std::nullopt;
        rest.remove_prefix(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.empty() || rest[0] != '/')
        return std::nullopt;
    return percent_decoded(rest);
}

}  // namespace zephrin::markdown_preview
