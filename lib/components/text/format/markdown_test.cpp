#include "components/text/format/markdown.h"

#include <gtest/gtest.h>

#include "components/highlighter/language_registry.h"
#include "components/text/source.h"
#include "components/text/test_support/tree_text.h"

namespace zephrin::components::text {
namespace {

using components::register_highlight_languages;

using testing::outline;

Node convert(std::string_view md, const SyntaxTheme& syntax = {}) {
    auto tree = parse_markdown(md);
    EXPECT_TRUE(tree.ok());
    ConvertContext context{{}, std::make_shared<const TextViewStyle>()};
    return convert_markdown_block(std::move(tree).value(), context, syntax);
}

struct MarkdownCase {
    const char* markdown;
    const char* outline;
};

void expect_outlines(const std::vector<MarkdownCase>& cases) {
    for (const MarkdownCase& c : cases)
        EXPECT_EQ(outline(convert(c.markdown)), c.outline) << c.markdown;
}

TEST(Markdown, BlockKinds) {
    // Each block construct becomes its node kind.
    expect_outlines({
        {"# A", "Group[H1('A'{-})]"},
        {"Title\n-", "Group[H2('Title'{-})]"},
        {"> q", "Group[Quote[P('q'{-})]]"},
        {"---", "Group[Divider]"},
        {"1. a\n2. b", "Group[OL[LI[P('a'{-})], LI[P('b'{-})]]]"},
        {"5. a\n6. b", "Group[OL[LI[P('a'{-})], LI[P('b'{-})]]]"},
        {"```\nx = 1\n```", "Group[Code('x = 1')]"},
        {"$x$", "Group[P('$x$'{-})]"},
    });
}

TEST(Markdown, LoneDashInListItemIsNoHeading) {
    // A lone "-" under a list item's paragraph would make it a heading; it reads as text.
    expect_outlines({
        {"- item\n  -", "Group[UL[LI[P('item\\n*'{-})]]]"},
    });
}

// A tree in a form two parses can be compared by: kinds, positions, texts and links.
std::string tree_dump(const MdNode& n) {
    std::string out = std::to_string(static_cast<int>(n.kind));
    if (n.position)
        out += "@" + std::to_string(n.position->start) + "-" + std::to_string(n.position->end);
    out += "'" + n.value + "'<" + n.url + ">";
    if (n.checked)
        out += *n.checked ? "[x]" : "[ ]";
    out += "[";
    for (const MdNode& c : n.children)
        out += tree_dump(c) + ",";
    return out + "]";
}

TEST(Markdown, ParseThenHandsItsUseTheTreeOfAParse) {
    // Whatever the parse corrects (a reparse for lone dashes, task boxes, definitions, front
    // matter), the tree handed over is the one `parse_markdown` returns, once.
    MarkdownOptions all;
    all.definitions = true;
    all.exact_positions = true;
    all.front_matter = true;
    for (const char* md :
         {"# A\n\ntext *em* `code`\n", "- item\n  -\n\nafter\n", "- [ ]\n- [x] done\n",
          "[a]: https://x.org\n\nsee [a]\n", "---\nk: v\n---\n# T\n"}) {
        auto expected = parse_markdown(md, all);
        ASSERT_TRUE(expected.ok()) << md;
        int calls = 0;
        parse_markdown_then(md, all, [&](Result<MdNode>& tree) {
            ++calls;
            ASSERT_TRUE(tree.ok()) << md;
            EXPECT_EQ(tree_dump(*tree), tree_dump(*expected)) << md;
        });
        EXPECT_EQ(calls, 1) << md;
    }
}

TEST(Markdown, ParseThenOfALongTextHandsItsUseTheTreeOfAParse) {
    // A long text's parser tree is held in memory of its own, where the parser's buffers grow,
    // shrink and are freed and taken again: the tree handed over is still the parse's.
    MarkdownOptions all;
    all.definitions = true;
    all.exact_positions = true;
    std::string md;
    for (int i = 0; md.size() < 300 * 1024; ++i) {
        // A paragraph of many lines grows one buffer line by line.
        for (int line = 0; line < i % 40; ++line)
            md += "line " + std::to_string(line) + " of a *long* paragraph\n";
        md += "\n## Part " + std::to_string(i) + "\n\ntext *em* `code` [a] and **" +
              std::string(static_cast<size_t>(i % 700), 'w') +
              "**\nnext line ~~gone~~ https://x.org/" + std::to_string(i) +
              "\n\n- [ ] task\n- item\n  -\n\n| a | b |\n|---|:-:|\n| 1 | " +
              std::string(static_cast<size_t>(i % 300), 'c') +
              " |\n\n```cpp\nint x;\n```\n\n> quote\n\n[a]: https://x.org\n\n";
    }
    auto expected = parse_markdown(md, all);
    ASSERT_TRUE(expected.ok());
    int calls = 0;
    parse_markdown_then(md, all, [&](Result<MdNode>& tree) {
        ++calls;
        ASSERT_TRUE(tree.ok());
        EXPECT_EQ(tree_dump(*tree), tree_dump(*expected));
    });
    EXPECT_EQ(calls, 1);
}

TEST(Markdown, TaskItems) {
    // Empty task boxes the parser leaves as text become task items; "[ ]" on the next line stays.
    expect_outlines({
        {"- [ ]", "Group[UL[LI[ ][]]]"},
        {"- [x]", "Group[UL[LI[x][]]]"},
        {"- [X]", "Group[UL[LI[x][]]]"},
        {"- [ ] buy milk", "Group[UL[LI[ ][P('buy milk'{-})]]]"},
        {"- \n  [ ]", "Group[UL[LI[P('[ ]'{-})]]]"},
    });
}

TEST(Markdown, EmailAutolinks) {
    // Bare addresses stay text; in angle brackets or with "mailto:" they are links.
    expect_outlines({
        {"write a@b.com now", "Group[P('write a@b.com now'{-})]"},
        {"write <a@b.com> now", "Group[P('write '{-} 'a@b.com'{-,l<mailto:a@b.com>} ' now'{-})]"},
        {"write mailto:a@b.com now",
         "Group[P('write '{-} 'mailto:a@b.com'{-,l<mailto:a@b.com>} ' now'{-})]"},
        {"[x](mailto:a@b.com)", "Group[P('x'{-,l<mailto:a@b.com>})]"},
        // The parser misplaces an angle-bracket autolink on a paragraph's later line.
        {"write\n<a@b.com> now",
         "Group[P('write\\n'{-} 'a@b.com'{-,l<mailto:a@b.com>} ' now'{-})]"},
        {"> quoted\n> <a@b.com>", "Group[Quote[P('quoted\\n'{-} 'a@b.com'{-,l<mailto:a@b.com>})]]"},
        {"see www.example.com",
         "Group[P('see '{-} 'www.example.com'{-,l<http://www.example.com>})]"},
    });
}

TEST(Markdown, Strikethrough) {
    // Only a double tilde strikes through.
    expect_outlines({
        {"~gone~", "Group[P('~gone~'{-})]"},
        {"~~gone~~", "Group[P('gone'{-,s})]"},
    });
}

TEST(Markdown, Tables) {
    // Alignments map left, right, center and none (left).
    auto node = convert("|a|b|c|d|\n|:-|-:|:-:|-|\n|1|2|3|4|5|");
    const Table* t = node.as<Group>()->children[0].as<Table>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->alignments,
              (std::vector<TableAlignment>{TableAlignment::Left, TableAlignment::Right,
                                           TableAlignment::Center, TableAlignment::Left}));
    EXPECT_EQ(
        outline(node),
        "Group[Table['a'{-} | 'b'{-} | 'c'{-} | 'd'{-} / '1'{-} | '2'{-} | '3'{-} | '4'{-}]]");
}

TEST(Markdown, Footnotes) {
    // A definition stays where it was written, reads "[id]: " in italics and joins its paragraphs;
    // a reference reads "[id]" in italics.
    expect_outlines({
        {"x[^n]\n\n[^n]: see\n\n    more\n\ntail",
         "Group[P('x'{-} '[n]'{i}), P('[n]: '{i} 'see'{-} 'more'{-}), P('tail'{-})]"},
        {"a[^b] c[^a]\n\n[^a]: first\n\n[^b]: second",
         "Group[P('a'{-} '[b]'{i} ' c'{-} '[a]'{i}), P('[a]: '{i} 'first'{-}), P('[b]: '{i} "
         "'second'{-})]"},
    });
}

TEST(Markdown, InlineStyles) {
    // Spans of inner markup come first, then those of the enclosing markup.
    expect_outlines({
        {"**a *b***", "Group[P('a '{-,b} 'b'{-,i,b})]"},
        {"`c`", "Group[P('c'{c})]"},
        {"[x](u \"t\")", "Group[P('x'{-,l<u>})]"},
        {"a  \nb", "Group[P('a'{-} '\\n' 'b'{-})]"},
        {"a\\\nb", "Group[P('a'{-} '\\n' 'b'{-})]"},
        {"a<br>b", "Group[P('a'{-} '\\n' 'b'{-})]"},
        {"a <b>x</b> c", "Group[P('a '{-} 'x'{-} ' c'{-})]"},
        {"![alt](p.png)", "Group[P(img(p.png))]"},
    });
}

TEST(Markdown, ImagesInLinks) {
    // An image in a direct link carries the link; in a reference link (already resolved) too.
    auto node = convert("[![i](p.png)](http://x)");
    const auto& items = node.as<Group>()->children[0].as<Paragraph>()->text.items;
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0].image);
    ASSERT_TRUE(items[0].image->link);
    EXPECT_EQ(items[0].image->link->url, "http://x");
    EXPECT_EQ(items[0].image->alt, "i");
}

TEST(Markdown, ReferencesArriveResolved) {
    // Definitions vanish from the tree; their references carry the destination.
    expect_outlines({
        {"[x][r]\n\n[r]: /url", "Group[P('x'{-,l</url>})]"},
        {"![i][r]\n\n[r]: /p.png", "Group[P(img(/p.png))]"},
        {"![i][missing]", "Group[P('![i][missing]'{-})]"},
    });
}

TEST(Markdown, CodeBlockLanguages) {
    // No info string gives no runs; an unknown language falls back to plain text.
    expect_outlines({
        {"```python linenos\nx\n```", "Group[Code('x')]"},
        {"```js\nx\n```", "Group[Code('x')]"},
    });
    EXPECT_EQ(language_or_text("no-such-language"), "text");
}

TEST(Markdown, CodeBlocksAreColouredByTheLanguageTheirFenceNames) {
    register_highlight_languages();
    const gui::Hsla number = gui::rgb(0xF78C6C);
    const SyntaxTheme syntax{"dark", {{"number", number}}};
    auto runs = [&](std::string_view md) {
        Node node = convert(md, syntax);
        return node.as<Group>()->children[0].as<CodeBlock>()->highlights;
    };
    // The first word of the info string names the language exactly; the number is coloured.
    for (const char* md : {"```python\nx = 12\n```", "```python linenos\nx = 12\n```"}) {
        auto python = runs(md);
        ASSERT_EQ(python.size(), 1u) << md;
        EXPECT_EQ(python[0].range, (ByteRange{4, 6}));
        EXPECT_EQ(python[0].style.color, number);
    }
    // No alias table, no case folding, no info string: no colours.
    for (const char* md : {"```js\nlet x = 12\n```", "```Python\nx = 12\n```", "```\nx = 12\n```"})
        EXPECT_TRUE(runs(md).empty()) << md;
    EXPECT_EQ(language_or_text("python"), "python");
    EXPECT_EQ(language_or_text("js"), "text");
}

TEST(Markdown, RejectedHtmlShowsLiterally) {
    // An HTML block the HTML converter refuses is shown as its source text.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<div>";
    auto node = convert(deep);
    const auto* p = node.as<Group>()->children[0].as<Paragraph>();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->text.items[0].text.substr(0, 10), "<div><div>");
}

TEST(Markdown, Positions) {
    // Positions are byte offsets into the text; a paragraph's source is its last inline child's.
    auto tree = parse_markdown("é\n\n# hé *x*\n\r\nz");
    ASSERT_TRUE(tree.ok());
    ASSERT_EQ(tree->children.size(), 3u);
    EXPECT_EQ(tree->children[0].position, (ByteRange{0, 2}));
    EXPECT_EQ(tree->children[1].position, (ByteRange{4, 13}));
    EXPECT_EQ(tree->children[2].position, (ByteRange{16, 17}));
    ConvertContext context{{}, std::make_shared<const TextViewStyle>()};
    Node node = convert_markdown_block(std::move(tree).value(), context, SyntaxTheme{});
    EXPECT_EQ(node.as<Group>()->children[1].as<Heading>()->text.source, (ByteRange{10, 13}));
    // A leading byte order mark is no text, and what follows keeps its own offsets.
    auto marked = parse_markdown("\xEF\xBB\xBFx\n\n# y\n");
    ASSERT_TRUE(marked.ok());
    ASSERT_EQ(marked->children.size(), 2u);
    EXPECT_EQ(marked->children[0].position, (ByteRange{3, 4}));
    EXPECT_EQ(marked->children[1].position, (ByteRange{6, 9}));
}

TEST(Markdown, PositionsPastNulBytes) {
    // The parser reads a NUL as U+FFFD, three bytes long; offsets still count the NUL as one.
    using namespace std::string_literals;
    std::string text = "a\0b <n@r>\n\0\0\n<m@r>"s;
    auto tree = parse_markdown(text);
    ASSERT_TRUE(tree.ok());
    ASSERT_EQ(tree->children.size(), 1u);
    const MdNode& para = tree->children[0];
    std::vector<std::string> links;
    for (const MdNode& c : para.children)
        if (c.kind == MdKind::Link && c.position)
            links.emplace_back(
                std::string_view(text).substr(c.position->start, c.position->length()));
    EXPECT_EQ(links, (std::vector<std::string>{"<n@r>", "<m@r>"}));
    EXPECT_EQ(para.position, (ByteRange{0, text.size()}));
    // A link the parser misplaces stays a link and never shows bytes from elsewhere.
    EXPECT_EQ(outline(convert(std::string("\0a\0\0\ne<mailto:>\n\n`x\n==\n", 23))),
              "Group[P('\xEF\xBF\xBD"
              "a\xEF\xBF\xBD\xEF\xBF\xBD\\ne'{-} 'mailto:'{-,l<mailto:>}), H1('`x'{-})]");
}

TEST(Markdown, DeepNestingIsCapped) {
    // Any nesting depth converts without exhausting the stack.
    std::string quotes(20000, '>');
    auto node = convert(quotes + " deep");
    EXPECT_EQ(node.kind(), NodeKind::Group);
}

TEST(Markdown, LiteralRanges) {
    // Code, links and images are literal; containers are searched.
    auto tree = parse_markdown("a `c` [l](u) b");
    ASSERT_TRUE(tree.ok());
    auto ranges = collect_literal_ranges(*tree);
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].start, 3u);
    EXPECT_EQ(ranges[1], (ByteRange{6, 12}));
}

}  // namespace
}  // namespace zephrin::components::text
