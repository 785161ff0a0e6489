/*
 * Decides where a followed link leads by trying a "#" anchor, then a path without a scheme, then
 * the schemes it knows. The result starts as `None` and a branch fills it only on success, so each
 * early return leaves the link leading nowhere. Headings are compared with an anchor by their
 * slugs.
 */
#include "markdown_preview/links.h"

#include <algorithm>
#include <cctype>

#include "base/lowercase.h"
#include "components/text/links.h"
#include "markdown_preview/urls.h"

namespace zephrin::markdown_preview {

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
        // `std::isalnum` is undefined for negative values, hence the unsigned byte. Bytes from
        // 0x80 up are kept, so UTF-8 letters aren't cut apart.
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
        // Slugs are lower-case, so "#My-Heading" has to be lowered to match "my-heading".
        const std::string anchor = ascii_lowercase(url.substr(1));
        for (const MarkdownRow& row : rows) {
            if (!row.is(RowKindTag::Heading))
                continue;
            std::string_view source = text.substr(row.start, row.end - row.start);
            size_t lf = source.find('\n');
            // Without a line break `lf` is npos and the whole source is taken. Of headings with
            // equal slugs the first wins.
            if (heading_slug(source.substr(0, lf)) == anchor) {
                out.kind = LinkKind::Anchor;
                out.offset = row.start;
                return out;
            }
        }
        return out;
    }
    auto scheme = components::text::url_scheme(url);
    if (!scheme) {
        if (!folder || url.empty())
            return out;
        auto path = reference_path(url, *folder);
        if (!path)
            return out;
        out.kind = LinkKind::File;
        out.path = *path;
        return out;
    }
    if (*scheme == "file") {
        auto path = file_url_path(url);
        if (!path)
            return out;
        out.kind = LinkKind::File;
        // Folds "." and ".." by text alone, without looking at the disk.
        out.path = std::filesystem::path(*path).lexically_normal();
        return out;
    }
    if (*scheme == "http" || *scheme == "https" || *scheme == "mailto") {
        out.kind = LinkKind::External;
        // The address is passed on as written, with the case of its scheme kept.
        out.url = std::string(url);
    }
    return out;
}

}  // namespace zephrin::markdown_preview
