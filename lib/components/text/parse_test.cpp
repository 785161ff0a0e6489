#include "components/text/parse.h"

#include <gtest/gtest.h>

#include "components/text/test_support/tree_text.h"

namespace zephrin::components::text {
namespace {

using testing::outline;

std::shared_ptr<const ParsedContent> parse(ParseCache& cache, const TextSource& source,
                                           const TextViewStyle& style = {}) {
    auto result = parse_content(cache, source, style, SyntaxTheme{"dark", {}});
    EXPECT_EQ(result.index(), 0u);
    return std::get<0>(result);
}

std::string plain_of(std::string_view md) {
    ParseCache cache;
    return parse(cache, TextSource::markdown(std::string(md)))->plain_text->str();
}

TEST(ParseContent, PlainText) {
    // Blocks end with a line feed, table cells are joined by a tab, markup is gone.
    struct Case {
        const char* md;
        const char* plain;
    };
    std::vector<Case> cases = {
        {"|x|y|\n|-|-|\n|1|2|", "x\ty\n1\t2\n"},
        {"**bold**", "bold\n"},
        {"# T\n\npara\n\n```\ncode\n```", "T\npara\ncode\n"},
        {"```\na\n\nb\n```\n\nz", "a\n\nb\nz\n"},
        {"    indented\n\nz", "indented\nz\n"},
        {"- a\n- b", "a\nb\n"},
        {"x\n\n---\n\ny", "x\ny\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plain_of(c.md), c.plain) << c.md;
    ParseCache cache;
    EXPECT_EQ(parse(cache, TextSource::plain("a\nb"))->plain_text->str(), "a\nb\n");
}

TEST(ParseContent, ImageCellsCutTheParagraph) {
    // An image item's cell covers the text since the previous image; the paragraph's the rest.
    ParseCache cache;
    auto doc = parse(cache, TextSource::markdown("see ![img](i.png) here"));
    const auto& text = doc->root.as<Group>()->children[0].as<Paragraph>()->text;
    ASSERT_EQ(text.items.size(), 3u);
    EXPECT_EQ(text.items[1].cell->range(), (ByteRange{0, 4}));
    EXPECT_EQ(text.cell->range(), (ByteRange{4, 9}));
}

TEST(ParseContent, StreamingReusesEarlyBlocks) {
    // A text that grows re-parses from its last blocks; earlier blocks are reused as they were.
    ParseCache cache;
    TextSource source = TextSource::markdown("# A\n\n- x\n\nsome text");
    auto first = parse(cache, source);
    EXPECT_EQ(cache.resume, 5u);  // the line "- x"
    ASSERT_EQ(cache.blocks.size(), 1u);
    source.push_str(" more");
    auto second = parse(cache, source);
    const auto& a = first->root.as<Group>()->children;
    const auto& b = second->root.as<Group>()->children;
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(a[0].as<Heading>()->text.cell, b[0].as<Heading>()->text.cell);
    EXPECT_NE(a[2].as<Paragraph>()->text.cell, b[2].as<Paragraph>()->text.cell);
    EXPECT_EQ(second->plain_text->str(), "A\nx\nsome text more\n");
}

TEST(ParseContent, WhetherTheDocumentHoldsAPictureFollowsTheStreamedText) {
    // Settled blocks are looked at once, when they settle; reused, what they hold is still known.
    auto holds = [](ParseCache& cache, const TextSource& source) {
        auto doc = parse(cache, source);
        EXPECT_EQ(doc->contains_image, doc->root.contains_image());
        return doc->contains_image;
    };
    ParseCache cache;
    TextSource source = TextSource::markdown("# A\n\n![img](i.png)\n\n- x\n\nsome text");
    EXPECT_TRUE(holds(cache, source));
    ASSERT_EQ(cache.blocks.size(), 2u);  // the heading and the picture's paragraph
    source.push_str(" more\n\n- y\n\nand more");
    EXPECT_TRUE(holds(cache, source));
    EXPECT_GT(cache.blocks.size(), 2u);
    // Another text, not a longer one, starts afresh.
    EXPECT_FALSE(holds(cache, TextSource::markdown("# B\n\n- x\n\nno picture")));

    // A picture that arrives in the last block.
    ParseCache grows_cache;
    TextSource grows = TextSource::markdown("# A\n\n- x\n\nsome text");
    EXPECT_FALSE(holds(grows_cache, grows));
    grows.push_str(" and ![img](i.png)");
    EXPECT_TRUE(holds(grows_cache, grows));
}

TEST(ParseContent, WhenTheCacheIsDropped) {
    // Only paragraphs, a definition marker, a shortened text or another style parse from the start.
    ParseCache cache;
    parse(cache, TextSource::markdown("a\n\nb\n\nc"));
    EXPECT_EQ(cache.resume, 0u);
    EXPECT_TRUE(cache.blocks.empty());

    ParseCache with_marker;
    parse(with_marker, TextSource::markdown("# A\n\n# B\n\n`x]:`\n\nc"));
    EXPECT_EQ(with_marker.resume, 0u);

    ParseCache shrink;
    parse(shrink, TextSource::markdown("# A\n\n# B\n\n# C"));
    EXPECT_GT(shrink.resume, 0u);
    auto doc = parse(shrink, TextSource::markdown("# A\n\n# B\n\n# "));
    EXPECT_EQ(doc->plain_text->str(), "A\nB\n\n");

    ParseCache styled;
    parse(styled, TextSource::markdown("# A\n\n# B\n\n# C"));
    TextViewStyle other;
    other.block_spacing = 7;
    parse(styled, TextSource::markdown("# A\n\n# B\n\n# C!"), other);
    EXPECT_EQ(*styled.style, other);
}

TEST(ParseContent, Citations) {
    // File citations become links to the file, unless escaped, relative or inside code.
    struct Case {
        const char* md;
        const char* outline;
    };
    std::vector<Case> cases = {
        {"x :codex-file-citation{path=\"/home/u/a b.md\"} y",
         "Group[P('x '{-} 'a b.md'{-,l<file:///home/u/a%20b.md>} ' y'{-})]"},
        {":codex-file-citation{line_range_start=\"1\" path='/a/_b.md'}",
         "Group[P('_b.md'{-,l<file:///a/_b.md>})]"},
        {":codex-file-citation{path=\"rel.md\"}",
         "Group[P(':codex-file-citation{path=\"rel.md\"}'{-})]"},
        {"`:codex-file-citation{path=\"/a.md\"}`",
         "Group[P(':codex-file-citation{path=\"/a.md\"}'{c})]"},
        {"\\:codex-file-citation{path=\"/a.md\"}",
         "Group[P(':codex-file-citation{path=\"/a.md\"}'{-})]"},
        {"\\\\:codex-file-citation{path=\"/a.md\"}", "Group[P('\\'{-} 'a.md'{-,l<file:///a.md>})]"},
    };
    for (const Case& c : cases) {
        ParseCache cache;
        EXPECT_EQ(outline(parse(cache, TextSource::markdown(c.md))->root), c.outline) << c.md;
    }
}

// Every cell's range in the plain text, in tree order.
void collect_ranges(const InlineText& text, std::vector<ByteRange>& out) {
    for (const InlineItem& item : text.items)
        if (item.image)
            out.push_back(item.cell->range());
    out.push_back(text.cell->range());
}

void collect_ranges(const Node& node, std::vector<ByteRange>& out) {
    auto all = [&](const auto& nodes) {
        for (const Node& n : nodes)
            collect_ranges(n, out);
    };
    if (auto* g = node.as<Group>())
        all(g->children);
    if (auto* q = node.as<Blockquote>())
        all(q->children);
    if (auto* l = node.as<List>())
        all(l->items);
    if (auto* li = node.as<ListItem>())
        all(li->children);
    if (auto* p = node.as<Paragraph>())
        collect_ranges(p->text, out);
    if (auto* h = node.as<Heading>())
        collect_ranges(h->text, out);
    if (auto* c = node.as<CodeBlock>())
        out.push_back(c->cell->range());
    if (auto* t = node.as<Table>())
        for (const auto& row : t->rows)
            for (const InlineText& cell : row)
                collect_ranges(cell, out);
}

std::vector<ByteRange> ranges_of(const Node& node) {
    std::vector<ByteRange> out;
    collect_ranges(node, out);
    return out;
}

TEST(ParseContent, IncrementalEqualsFull) {
    // Streaming a text chunk by chunk, appended or handed over whole each time, ends with the same
    // document as parsing it whole: same tree, same plain text, same cell ranges. The texts hold a
    // definition and a citation arriving late, whose markers chunks can cut in two, and byte order
    // marks where a parse can resume, and paragraphs whose last line a table takes for its header.
    std::vector<std::string> texts = {
        "# Title\n\nSome *text* here.\n\n- one\n- two\n  1. nested\n\n| a | b |\n|---|---|\n| 1 | "
        "2 |\n\n"
        "```cpp\nint x = 1;\n```\n\n> quote\n\n![pic](p.png) after the picture\n\nlast paragraph "
        "with `code`.\n",
        "See [the ref][r].\n\n# A\n\n# B\n\n- item\n\n[r]: https://example.com/r\n",
        "# A\n\n# B\n\ntext\n\n# C\n\nsee :codex-file-citation{path=\"/a/b.md\"} here\n",
        // A byte order mark is text everywhere but at the very start, where blocks resume too.
        "\n\xEF\xBB\xBF",
        "\xEF\xBB\xBF\x1b\n4/",
        "# A\n\n# B\n\n\xEF\xBB\xBF"
        "after a byte order mark\n\n# C\n",
        "Intro:\n| a | b |\n|---|---|\n| 1 | 2 |\n\nMore\n\nEnd\n\nLast\n",
        "First\n\nIntro\n| a |\n|---|\n\nMore\n\nEnd\n",
        std::string("\0\n\0\n-:\n\xDE-", 9),
        std::string(" \x06\0a\0\0\ne<mailto:>\n\n`\xFF\n==\n\0\0\x06\0", 29),
    };
    for (const std::string& text : texts) {
        ParseCache fresh;
        auto whole = parse(fresh, TextSource::markdown(text));
        for (size_t chunk : {1u, 2u, 3u, 7u, 100u}) {
            for (bool appended : {true, false}) {
                ParseCache cache;
                TextSource source = TextSource::markdown("");
                std::shared_ptr<const ParsedContent> doc;
                for (size_t i = 0; i < text.size(); i += chunk) {
                    if (appended)
                        source.push_str(std::string_view(text).substr(i, chunk));
                    else
                        source = TextSource::markdown(text.substr(0, i + chunk));
                    doc = parse(cache, source);
                }
                std::string label = text.substr(0, 12) + " chunk " + std::to_string(chunk) +
                                    (appended ? " appended" : " whole");
                EXPECT_EQ(outline(doc->root), outline(whole->root)) << label;
                EXPECT_EQ(doc->plain_text->str(), whole->plain_text->str()) << label;
                EXPECT_EQ(ranges_of(doc->root), ranges_of(whole->root)) << label;
            }
        }
    }
}

TEST(ParseContent, EarlierDocumentsKeepTheirBlocksWhileTheTextGrows) {
    // Documents of a streamed text share their settled blocks and plain text with the ones parsed
    // after them. Each stays as it was parsed while later ones outgrow the storage they share.
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += "# Heading " + std::to_string(i) + "\n\npara " + std::to_string(i) + "\n\n";
    ParseCache cache;
    TextSource source = TextSource::markdown("");
    std::vector<std::pair<std::string, std::shared_ptr<const ParsedContent>>> docs;
    for (size_t i = 0; i < text.size(); i += 40) {
        source.push_str(std::string_view(text).substr(i, 40));
        docs.emplace_back(source.text(), parse(cache, source));
    }
    ASSERT_GT(cache.blocks.size(), 200u);
    for (size_t i = 0; i < docs.size(); i += 7) {
        ParseCache fresh;
        auto whole = parse(fresh, TextSource::markdown(docs[i].first));
        EXPECT_EQ(outline(docs[i].second->root), outline(whole->root)) << i;
        EXPECT_EQ(docs[i].second->plain_text->str(), whole->plain_text->str()) << i;
    }
}

}  // namespace
}  // namespace zephrin::components::text
