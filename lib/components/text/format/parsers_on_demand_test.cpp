#include <gtest/gtest.h>
#include <utf8proc.h>

#include <functional>

#include "base/testing/mapped.h"
#include "components/text/format/html.h"
#include "components/text/format/markdown.h"

namespace zephrin::components::text {
namespace {

using zephrin::testing::maps_library;

// The parsers' libraries are mapped by their first use, not at the start.
TEST(ParsersOnDemand, TheLibraryComesWithTheFirstParse) {
    struct Case {
        const char* library;
        std::function<bool()> parse;
    };
    const Case cases[] = {
        {"libcmark-gfm-extensions.so", [] { return parse_markdown("*a*").ok(); }},
        {"libgumbo.so", [] { return parse_html_document("<p>a</p>").ok(); }},
        {"libutf8proc.so", [] { return utf8proc_tolower(0xC4) == 0xE4; }},  // Ä, ä
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const bool before = maps_library(c.library);
        EXPECT_TRUE(c.parse());
        if (!before) {
            EXPECT_TRUE(maps_library(c.library));
        }
    }
}

const MdNode* find_kind(const MdNode& node, MdKind kind) {
    if (node.kind == kind)
        return &node;
    for (const MdNode& child : node.children)
        if (const MdNode* found = find_kind(child, kind))
            return found;
    return nullptr;
}

// The extensions come from the loaded library: a table keeps its columns' alignments, a task its
// check mark, and strikethrough its kind.
TEST(ParsersOnDemand, MarkdownExtensionsWorkThroughTheLoadedLibrary) {
    auto tree = parse_markdown("| a | b |\n|:--|--:|\n| 1 | 2 |\n\n- [x] done ~~gone~~\n");
    ASSERT_TRUE(tree.ok());
    const MdNode* table = find_kind(*tree, MdKind::Table);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->align, (std::vector<MdAlign>{MdAlign::Left, MdAlign::Right}));
    const MdNode* item = find_kind(*tree, MdKind::ListItem);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->checked, std::optional<bool>(true));
    EXPECT_NE(find_kind(*tree, MdKind::Delete), nullptr);
}

// The library's own defaults parse: unknown tags keep their names, known ones are normalised.
TEST(ParsersOnDemand, HtmlParsesWithTheLibrarysDefaults) {
    auto doc = parse_html_document("<P>x<custom-tag>y</custom-tag></P>");
    ASSERT_TRUE(doc.ok());
    ASSERT_EQ(doc->kind, HtmlNode::Kind::Document);
    ASSERT_FALSE(doc->children.empty());
    const HtmlNode& html = doc->children.back();
    EXPECT_TRUE(html.is_element("html"));
    ASSERT_EQ(html.children.size(), 2u);
    const HtmlNode& body = html.children[1];
    ASSERT_TRUE(body.is_element("body"));
    ASSERT_EQ(body.children.size(), 1u);
    const HtmlNode& p = body.children[0];
    ASSERT_TRUE(p.is_element("p"));
    ASSERT_EQ(p.children.size(), 2u);
    EXPECT_TRUE(p.children[1].is_element("custom-tag"));
}

}  // namespace
}  // namespace zephrin::components::text
