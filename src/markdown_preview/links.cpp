#include "markdown_preview/links.h"

#include <algorithm>
#include <cctype>

#include "base/lowercase.h"

namespace zephrin::markdown_preview {

namespace {

std::string link_percent_decoded(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        c = ascii_lower(c);
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            int a = i + 1 < s.size() ? hex(s[i + 1]) : -1;
            int b = i + 2 < s.size() ? hex(s[i + 2]) : -1;
            if (a >= 0 && b >= 0) {
                out += static_cast<char>(a * 16 + b);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The scheme of an absolute URL ("http" of "http://…"), lower-cased; none for a relative one.
std::optional<std::string> link_scheme_of(std::string_view url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0])))
        return std::nullopt;
    for (size_t i = 1; i < url.size(); ++i) {
        char c = url[i];
        if (c == ':') {
            return ascii_lowercase(url.substr(0, i));
        }
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::string heading_slug(std::string_view line) {
    size_t a = 0;
    while (a < line.size() && line[a] == '#')
        ++a;
    size_t b = line.size();
    while (a < b && (line[a] == ' ' || line[a] == '\t'))
        ++a;
    while (b > a && (line[b - 1] == ' ' || line[b - 1] == '\t'))
        --b;
    std::string out;
    for (size_t i = a; i < b; ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == ' ')
            out += '-';
        else if (c >= 0x80 || std::isalnum(c) || c == '-' || c == '_')
            out += ascii_lower(static_cast<char>(c));
    }
    return out;
}

LinkTarget resolve_link(std::string_view url, const std::vector<MarkdownRow>& rows,
                        std::string_view text, const std::optional<std::filesystem::path>& folder) {
    LinkTarget out;
    if (!url.empty() && url[0] == '#') {
        const std::string anchor = ascii_lowercase(url.substr(1));
        for (const MarkdownRow& row : rows) {
            if (!row.is(RowKindTag::Heading))
                continue;
            std::string_view source = text.substr(row.start, row.end - row.start);
            size_t lf = source.find('\n');
            if (heading_slug(source.substr(0, lf)) == anchor) {
                out.kind = LinkKind::Anchor;
                out.offset = row.start;
                return out;
            }
        }
        return out;
    }
    auto scheme = link_scheme_of(url);
    if (!scheme) {
        if (!folder || url.empty())
            return out;
        std::string_view path = url.substr(0, url.find_first_of("?#"));
        if (path.empty())
            return out;
        std::string decoded = link_percent_decoded(path);
        out.kind = LinkKind::File;
        out.path = decoded[0] == '/' ? std::filesystem::path(decoded) : *folder / decoded;
        out.path = out.path.lexically_normal();
        return out;
    }
    if (*scheme == "file") {
        std::string_view rest = url.substr(5);
        if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            size_t slash = rest.find('/');
            // Only this machine's files: "file:///p" or "file://localhost/p".
            std::string_view host = rest.substr(0, slash);
            if (slash == std::string_view::npos || (!host.empty() && host != "localhost"))
                return out;
            rest.remove_prefix(slash);
        }
        rest = rest.substr(0, rest.find_first_of("?#"));
        if (rest.empty() || rest[0] != '/')
            return out;
        out.kind = LinkKind::File;
        out.path = std::filesystem::path(link_percent_decoded(rest)).lexically_normal();
        return out;
    }
    if (*scheme == "http" || *scheme == "https" || *scheme == "mailto") {
        out.kind = LinkKind::External;
        out.url = std::string(url);
    }
    return out;
}

}  // namespace zephrin::markdown_preview
