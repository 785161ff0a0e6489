// Rows of markdown text: kinds, prefixes, hidden ranges, markers, tables, code fences, blocks,
// and what a row shows around the caret.

#include "markdown_preview/rows.h"

#include <gtest/gtest.h>

namespace zephrin::markdown_preview {
namespace {

// Base 0 makes every offset in a row an index into `text`, which the tests below compare against
// literal numbers. It also lets a leading `---` block count as front matter.
std::vector<MarkdownRow> build(std::string_view text) {
    return markdown_build_rows(text, 0, {}, nullptr).rows;
}

// `row_visible_text` wants the row's own source, not the document's, so the text is cut to the row
// first. `caret` stays a document offset. A `row` past the end throws from `at` and fails the test
// instead of reading out of bounds.
std::string shown(std::string_view text, size_t row, std::optional<size_t> caret) {
    auto rows = build(text);
    const MarkdownRow& r = rows.at(row);
    return row_visible_text(r, text.substr(r.start, r.end - r.start), caret).text;
}

TEST(MarkdownRows, KindsOfBlocks) {
    struct Case {
        std::string text;
        std::vector<RowKindTag> kinds;
    };
    // Empty text still yields one `Line` row, so a preview has a row to hold the caret. An image
    // makes an `Image` row only when nothing but spaces shares its paragraph, and a link
    // definition keeps a `Text` row of its own.
    const std::vector<Case> cases = {
        {"", {RowKindTag::Line}},
        {"a\n\nb", {RowKindTag::Text, RowKindTag::Line, RowKindTag::Text}},
        {"# Title #", {RowKindTag::Heading}},
        {"Title\n===", {RowKindTag::Heading}},
        {"```rust\nfn x() {}\n```", {RowKindTag::Code}},
        {"---", {RowKindTag::Rule}},
        {"---\ntitle: x\n---\n\ntext",
         {RowKindTag::FrontMatter, RowKindTag::Line, RowKindTag::Text}},
        {"| a | b |\n|---|---|\n| 1 | 2 |",
         {RowKindTag::TableRow, RowKindTag::TableDelimiter, RowKindTag::TableRow}},
        {"<div>\nx\n</div>", {RowKindTag::Html}},
        {"  ![x](a.png)  ", {RowKindTag::Image}},
        {"text ![x](a.png)", {RowKindTag::Text}},
        {"[^1]: one\n    two\n    three", {RowKindTag::Text}},
        {"[a]: https://example.com\n\n[a]", {RowKindTag::Text, RowKindTag::Line, RowKindTag::Text}},
    };
    for (const Case& c : cases) {
        auto rows = build(c.text);
        std::vector<RowKindTag> kinds;
        for (const auto& r : rows)
            kinds.push_back(r.kind.tag);
        // Streaming the text names the failing case, since the loop goes on after a mismatch.
        EXPECT_EQ(kinds, c.kinds) << c.text;
    }
}

TEST(MarkdownRows, BlankLineIsItsOwnBlock) {
    auto rows = build("a\n\nb");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].block_start, 0u);
    // The blank line is the empty one between the newlines at 1 and 2, so it starts at 2.
    EXPECT_EQ(rows[1].block_start, 2u);
    EXPECT_EQ(rows[2].block_start, 3u);
}

TEST(MarkdownRows, ListItems) {
    auto rows = build("- foo");
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].prefixes.size(), 1u);
    EXPECT_EQ(rows[0].prefixes[0].kind, PrefixKind::ListItem);
    EXPECT_EQ(rows[0].prefixes[0].marker.kind, ListMarkerKind::Bullet);
    EXPECT_TRUE(rows[0].prefixes[0].first_line);
    EXPECT_EQ(rows[0].hidden, (std::vector<Range>{{0, 2}}));

    rows = build("-\n  foo");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].kind.tag, RowKindTag::Line);
    // A bare marker has no space after it to hide, so the range is one byte, not two as for `-
    // foo`.
    EXPECT_EQ(rows[0].hidden, (std::vector<Range>{{0, 1}}));
    EXPECT_TRUE(rows[0].prefixes.at(0).first_line);
    EXPECT_EQ(rows[1].kind.tag, RowKindTag::Text);
    EXPECT_FALSE(rows[1].prefixes.at(0).first_line);

    rows = build("1. a\n10. b");
    ASSERT_EQ(rows.size(), 2u);
    // The width is that of the widest marker in the list: `10.` takes three characters, so the
    // `1.` item reports 3 as well.
    EXPECT_EQ(rows[0].prefixes[0].marker_width, 3u);
    EXPECT_EQ(rows[0].prefixes[0].marker.text, "1.");
    EXPECT_EQ(rows[1].prefixes[0].marker.text, "10.");

    rows = build("- [x] done");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].prefixes[0].marker.kind, ListMarkerKind::Task);
    EXPECT_EQ(rows[0].prefixes[0].marker.checked, 1);
    EXPECT_EQ(rows[0].prefixes[0].marker.offset, 3u);
    EXPECT_EQ(shown("- [x] done", 0, std::nullopt), "done");

    rows = build("- a\n- b\n- c\n- d");
    // The whole list is one block, so all its items carry the offset of the first.
    for (const auto& r : rows)
        EXPECT_EQ(r.block_start, 0u);
}

TEST(MarkdownRows, QuotesAndContinuations) {
    auto rows = build("> a\n>\n> b");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].kind.tag, RowKindTag::Line);
    EXPECT_EQ(rows[1].prefixes.at(0).kind, PrefixKind::Quote);

    // The second line continues the quoted paragraph without a marker of its own, so only the
    // first line's `> ` is hidden.
    rows = build("> a\nb");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].hidden, (std::vector<Range>{{0, 2}}));

    rows = build("- a\n\n\tb");
    ASSERT_GE(rows.size(), 3u);
    // The tab at byte 5 is hidden whole, although it reaches past the item's content column.
    EXPECT_EQ(rows.back().hidden, (std::vector<Range>{{5, 6}}));
}

// A quote's marker on a later line may stand after up to three spaces, all hidden with it; after
// four the line goes on with the paragraph, its '>' shown as text.
TEST(MarkdownRows, AQuoteMarkerStandsAfterAtMostThreeSpaces) {
    const std::pair<const char*, std::vector<Range>> cases[] = {
        {"> a\n   > b", {{0, 2}, {4, 9}}},
        {"> a\n    > b", {{0, 2}}},
    };
    for (const auto& [text, hidden] : cases) {
        auto rows = build(text);
        ASSERT_EQ(rows.size(), 1u) << text;
        EXPECT_EQ(rows[0].hidden, hidden) << text;
    }
}

TEST(MarkdownRows, MarkersShowAroundTheCaret) {
    EXPECT_EQ(shown("**a**", 0, std::nullopt), "a");
    EXPECT_EQ(shown("x **a** y", 0, 0), "x a y");
    // The construct covers 2 to 7, and a caret on either edge counts as inside: both 2 and 7 bring
    // the asterisks back.
    EXPECT_EQ(shown("x **a** y", 0, 2), "x **a** y");
    EXPECT_EQ(shown("x **a** y", 0, 7), "x **a** y");
    EXPECT_EQ(shown("``a``", 0, std::nullopt), "a");
    EXPECT_EQ(shown("# Title #", 0, std::nullopt), "Title");
    // Only the underline is cut, so the newline before it stays in the shown text.
    EXPECT_EQ(shown("Title\n===", 0, std::nullopt), "Title\n");
    // The link ends at 21, so a caret at 22 is clear of it and its syntax stays hidden.
    EXPECT_EQ(shown("[link](https://x.org) z", 0, 22), "link z");
    EXPECT_EQ(shown("~~gone~~ x", 0, 10), "gone x");

    auto rows = build("**a**");
    // The comparison includes `markers_before`, here 0: the strong span is set down ahead of its
    // own markers and so is drawn before them.
    EXPECT_EQ(rows[0].spans[0], (InlineSpan{{0, 5}, SpanStyle::Strong}));
    EXPECT_EQ(rows[0].markers.size(), 2u);
    // Both markers name the same owner, 0 to 5, which is what makes them show and hide together.
    EXPECT_EQ(rows[0].markers[0], (SyntaxMarker{{0, 2}, {0, 5}}));
    EXPECT_EQ(rows[0].markers[1], (SyntaxMarker{{3, 5}, {0, 5}}));
}

TEST(MarkdownRows, ReferenceLinksResolveThroughTheSuffix) {
    // A slice holding only the link finds the definition behind it.
    auto built = markdown_build_rows("see [a]", 40, "[a]: https://example.com", nullptr);
    // One row proves that the suffix was parsed but left no row behind.
    ASSERT_EQ(built.rows.size(), 1u);
    ASSERT_EQ(built.rows[0].links.size(), 1u);
    EXPECT_EQ(built.rows[0].links[0].url, "https://example.com");
    // The link stands at 4 to 7 in the slice; adding the base of 40 gives document offsets.
    EXPECT_EQ(built.rows[0].links[0].range, (Range{44, 47}));
    EXPECT_TRUE(built.definitions.empty());

    auto whole = markdown_build_rows("[a]: /x\n\n[a]", 0, {}, nullptr);
    EXPECT_EQ(whole.definitions, "[a]: /x");
}

TEST(MarkdownRows, FrontMatterOnlyForTheWholeText) {
    const std::string text = "---\nk: v\n---";
    auto whole = markdown_build_rows(text, 0, {}, nullptr).rows;
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].kind.tag, RowKindTag::FrontMatter);
    // At a base other than 0 the same text is ordinary markdown: the first `---` is a rule, and
    // the second underlines `k: v` into a heading.
    auto slice = markdown_build_rows(text, 10, {}, nullptr).rows;
    ASSERT_EQ(slice.size(), 2u);
    EXPECT_EQ(slice[0].kind.tag, RowKindTag::Rule);
    EXPECT_EQ(slice[1].kind.tag, RowKindTag::Heading);
}

TEST(MarkdownRows, TableCellsPipesAndHidden) {
    auto rows = build("| a | b |\n|---|---|");
    ASSERT_EQ(rows.size(), 2u);
    const auto& t = rows[0].kind.table;
    EXPECT_EQ(t.cells, (std::vector<Range>{{2, 3}, {6, 7}}));
    // Only pipes between cells are listed; the outer ones at 0 and 8 fall into the hidden ranges
    // with the padding.
    EXPECT_EQ(t.pipes, (std::vector<size_t>{4}));
    EXPECT_TRUE(t.header);
    EXPECT_EQ(rows[0].hidden, (std::vector<Range>{{0, 2}, {3, 4}, {5, 6}, {7, 9}}));

    rows = build("a | b\n--|--");
    EXPECT_EQ(rows[0].kind.table.cells, (std::vector<Range>{{0, 1}, {4, 5}}));
    EXPECT_EQ(rows[0].kind.table.pipes, (std::vector<size_t>{2}));

    rows = build("| a \\| b | c |\n|---|---|");
    EXPECT_EQ(rows[0].kind.table.cells.size(), 2u);
    // The escaped pipe at 5 does not split the cell, which runs from `a` at 2 through `b` at 7.
    EXPECT_EQ(rows[0].kind.table.cells[0], (Range{2, 8}));

    rows = build("| a | b |\n|---|---|\n| 1 | 2 | 3 |");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].kind.table.cells.size(), 2u);
    // The header sets the column count, so the surplus third cell is hidden together with the
    // padding after `2` and the pipes, in one range to the row's end.
    EXPECT_EQ(rows[2].hidden.back(), (Range{27, 33}));

    rows = build("| a || c |\n|---|---|---|");
    ASSERT_EQ(rows[0].kind.table.cells.size(), 3u);
    // An empty cell still needs a place for the caret: a zero-length range right after its opening
    // pipe, or one space further in when the cell holds spaces, as in the next case.
    EXPECT_EQ(rows[0].kind.table.cells[1], (Range{5, 5}));

    rows = build("| a |   | c |\n|---|---|---|");
    EXPECT_EQ(rows[0].kind.table.cells[1], (Range{6, 6}));

    std::string wide = "| " + std::string(500, 'w') + " |\n|---|";
    rows = build(wide);
    // The weight grows far more slowly than the text: 500 characters weigh about 11.
    EXPECT_NEAR((*rows[0].kind.table.columns)[0].weight, 10.954f, 0.01f);
}

TEST(MarkdownRows, CodeFences) {
    // A closing fence may be longer than the opening one, and each fence is a marker. A shorter
    // one, as in the next case, closes nothing, leaving the opening fence as the only marker.
    auto rows = build("~~~\ncode\n~~~~");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].markers.size(), 2u);
    rows = build("~~~\ncode\n~~");
    EXPECT_EQ(rows[0].markers.size(), 1u);
    rows = build("```Python, linenos\nx\n```");
    // The language ends at the comma and is lowercased.
    EXPECT_EQ(rows[0].kind.language, "python");
    rows = build("```{.python}\nx\n```");
    EXPECT_EQ(rows[0].kind.language, ".python}");
}

TEST(MarkdownRows, Graphemes) {
    const std::string thumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!";  // thumbs up, skin tone
    // Two code points of four bytes each form one cluster, so a step crosses all 8 bytes. At the
    // end of the text, 9, the next boundary is the end itself.
    EXPECT_EQ(next_grapheme_boundary(thumb, 0), 8u);
    EXPECT_EQ(next_grapheme_boundary(thumb, 9), 9u);
    EXPECT_EQ(prev_grapheme_boundary(thumb, 8), 0u);
}

}  // namespace
}  // namespace zephrin::markdown_preview
