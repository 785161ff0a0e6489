// Following the preview's links: headings, files, and which addresses may leave the application.

#include "markdown_preview/links.h"

#include <gtest/gtest.h>

namespace zephrin::markdown_preview {
namespace {

TEST(MarkdownLinks, Targets) {
    // The second heading starts at byte 21: 13 for the first line, 2 line breaks, 4 for "text", 2
    // more line breaks.
    const std::string text = "# My Heading!\n\ntext\n\n## Second one\n";
    auto rows = markdown_build_rows(text, 0, {}, nullptr).rows;
    const std::filesystem::path folder = "/home/u/proj";
    struct Case {
        std::string url;
        LinkKind kind;
        // Empty for `None`, where only the kind is compared.
        std::string where;  // the path, the url, or the heading's offset
    };
    // In "../other/a%20b.md#part" the ".." climbs out of "proj", "%20" becomes a space and the
    // fragment is dropped. A file address naming another host leads nowhere.
    const std::vector<Case> cases = {
        {"#my-heading", LinkKind::Anchor, "0"},
        {"#second-one", LinkKind::Anchor, "21"},
        {"#missing", LinkKind::None, ""},
        {"notes.md", LinkKind::File, "/home/u/proj/notes.md"},
        {"../other/a%20b.md#part", LinkKind::File, "/home/u/other/a b.md"},
        {"file:///etc/hosts", LinkKind::File, "/etc/hosts"},
        {"file://elsewhere/etc/hosts", LinkKind::None, ""},
        {"https://example.com/x", LinkKind::External, "https://example.com/x"},
        {"HTTP://example.com", LinkKind::External, "HTTP://example.com"},
        {"mailto:someone@example.com", LinkKind::External, "mailto:someone@example.com"},
        // An untrusted document hands nothing else to the system's opener.
        {"javascript:alert(1)", LinkKind::None, ""},
        {"smb://server/share", LinkKind::None, ""},
        {"vscode://file/x", LinkKind::None, ""},
        {"ftp://example.com", LinkKind::None, ""},
    };
    for (const Case& c : cases) {
        LinkTarget t = resolve_link(c.url, rows, text, folder);
        // The address is printed on failure, since the loop runs all cases through the same
        // checks.
        EXPECT_EQ(t.kind, c.kind) << c.url;
        if (c.kind == LinkKind::File) {
            EXPECT_EQ(t.path.string(), c.where) << c.url;
        }
        if (c.kind == LinkKind::External) {
            EXPECT_EQ(t.url, c.where) << c.url;
        }
        if (c.kind == LinkKind::Anchor) {
            EXPECT_EQ(std::to_string(t.offset), c.where) << c.url;
        }
    }
    // The same address gave a file above, so the absent folder alone makes it lead nowhere.
    EXPECT_EQ(resolve_link("notes.md", rows, text, std::nullopt).kind, LinkKind::None);
}

TEST(MarkdownLinks, Slugs) {
    // The space turns into a hyphen and the "!" is dropped.
    EXPECT_EQ(heading_slug("# My Heading!"), "my-heading");
    // Two inner spaces give two hyphens, as runs aren't merged, while the space at the end is
    // trimmed and leaves none.
    EXPECT_EQ(heading_slug("### a_b-c  d "), "a_b-c--d");
}

}  // namespace
}  // namespace zephrin::markdown_preview
