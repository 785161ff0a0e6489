#include "components/text/node.h"

#include <gtest/gtest.h>

#include "components/text/parse.h"

namespace zephrin::components::text {
namespace {

std::shared_ptr<const ParsedContent> parse(std::string_view md) {
    ParseCache cache;
    return std::get<0>(parse_content(cache, TextSource::markdown(std::string(md)), {}, {}));
}

// Selects each cell's whole text, as painting a fully selected document would.
void select_all(const Node& node) {
    auto inline_all = [](const InlineText& t) {
        for (const InlineItem& i : t.items) {
            i.cell->set_text(i.text);
            i.cell->set_selection(ByteRange{0, i.text.size()});
        }
    };
    if (auto* g = node.as<Group>())
        for (const Node& c : g->children)
            select_all(c);
    if (auto* p = node.as<Paragraph>())
        inline_all(p->text);
    if (auto* h = node.as<Heading>())
        inline_all(h->text);
    if (auto* c = node.as<CodeBlock>())
        c->cell->set_selection(ByteRange{0, c->cell->text().size()});
    if (auto* t = node.as<Table>())
        for (const auto& row : t->rows)
            for (const auto& cell : row)
                inline_all(cell);
}

TEST(Node, InlineBuilders) {
    // Every item gets its own cell; an empty text still makes an item with a 0..0 span.
    InlineText t;
    t.push_text("");
    t.push_image(InlineImage{.src = "p.png"});
    t.push_item(InlineItem::from_text("x"));
    ASSERT_EQ(t.items.size(), 3u);
    EXPECT_EQ(t.items[0].spans.size(), 1u);
    EXPECT_EQ(t.items[0].spans[0].range, (ByteRange{0, 0}));
    EXPECT_TRUE(t.items[1].spans.empty());
    EXPECT_TRUE(t.items[2].spans.empty());
    EXPECT_NE(t.items[0].cell, t.items[1].cell);
    EXPECT_NE(t.items[1].cell, t.items[2].cell);
    EXPECT_NE(t.cell, t.items[0].cell);
}

TEST(Node, ContainsImage) {
    // Images anywhere below a block count, table cells included.
    EXPECT_TRUE(parse("- a ![i](p.png)")->root.contains_image());
    EXPECT_TRUE(parse("|a|\n|-|\n|![i](p.png)|")->root.contains_image());
    EXPECT_FALSE(parse("# a\n\n```\n![i](p.png)\n```")->root.contains_image());
}

TEST(Node, SelectedText) {
    // Blocks come out one per line; the root group adds a line feed; tables join cells by spaces.
    auto doc = parse("# Title\n\nHello world\n\n```\nx = 1\n```");
    select_all(doc->root);
    EXPECT_EQ(doc->root.selected_text(), "Title\nHello world\nx = 1\n\n");

    auto table = parse("|A|B|\n|-|-|\n|1|2|");
    select_all(table->root);
    EXPECT_EQ(table->root.selected_text(), "A B\n1 2\n\n\n");

    auto nothing = parse("a\n\n|x|y|\n|-|-|\n|1|2|");
    EXPECT_EQ(nothing->root.selected_text(), " \n \n\n\n");
    EXPECT_EQ(parse("---\n\nplain")->root.selected_text(), "");
}

TEST(Node, PartialAndSplitSelections) {
    // A cell contributes its selected bytes; a paragraph split by an image joins both parts.
    auto doc = parse("Hello world");
    const auto& text = doc->root.as<Group>()->children[0].as<Paragraph>()->text;
    text.cell->set_text("Hello world");
    text.cell->set_selection(ByteRange{2, 9});
    EXPECT_EQ(doc->root.selected_text(), "llo wor\n\n");

    auto split = parse("ab ![i](p.png) cd");
    const auto& t = split->root.as<Group>()->children[0].as<Paragraph>()->text;
    t.items[1].cell->set_text("ab ");
    t.items[1].cell->set_selection(ByteRange{1, 3});
    t.cell->set_text(" cd");
    t.cell->set_selection(ByteRange{0, 2});
    EXPECT_EQ(t.selected_text(), "b  c");
}

TEST(Node, OutOfRangeSelectionIsClamped) {
    // A selection left over from a longer text is cut to the text and to character boundaries.
    TextCell cell;
    cell.set_text("héllo");
    cell.set_selection(ByteRange{2, 40});
    EXPECT_EQ(cell.selected_part(), "éllo");
    cell.set_selection(ByteRange{9, 3});
    EXPECT_EQ(cell.selected_part(), "");
    cell.set_selection(ByteRange{0, 2});
    EXPECT_EQ(cell.selected_part(), "h");
}

}  // namespace
}  // namespace zephrin::components::text
