// The compact storage of a row: its lists behave as vectors do, and its 32-bit ranges read and
// move as the document's offsets, refusing one they cannot hold.

#include "markdown_preview/row_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "markdown_preview/rows.h"

namespace zephrin::markdown_preview {
namespace {

// Every change the rows' code makes to a list leaves it holding what a vector would.
TEST(RowList, ChangesMatchAVector) {
    using Change = std::function<void(RowList<std::string>&, std::vector<std::string>&)>;
    struct Case {
        const char* name;
        Change change;
        bool fits{false};  // it leaves no room past the last element
    };
    const std::vector<Case> cases = {
        {"push past the first block",
         [](auto& l, auto& v) {
             for (int i = 0; i < 9; ++i) {
                 l.push_back(std::to_string(i));
                 v.push_back(std::to_string(i));
             }
         }},
        {"push an element of its own while growing",
         [](auto& l, auto& v) {
             l.shrink_to_fit();
             l.push_back(l.front());
             v.push_back(v.front());
         }},
        {"insert in the middle",
         [](auto& l, auto& v) {
             l.insert(l.begin() + 1, "x");
             v.insert(v.begin() + 1, "x");
         }},
        {"insert a run at the start",
         [](auto& l, auto& v) {
             const std::vector<std::string> run = {"p", "q"};
             l.insert(l.begin(), run.begin(), run.end());
             v.insert(v.begin(), run.begin(), run.end());
         }},
        {"erase one",
         [](auto& l, auto& v) {
             l.erase(l.begin() + 2);
             v.erase(v.begin() + 2);
         }},
        {"erase a run",
         [](auto& l, auto& v) {
             l.erase(l.begin() + 1, l.begin() + 4);
             v.erase(v.begin() + 1, v.begin() + 4);
         }},
        {"pop",
         [](auto& l, auto& v) {
             l.pop_back();
             v.pop_back();
         }},
        {"resize down",
         [](auto& l, auto& v) {
             l.resize(3);
             v.resize(3);
         }},
        {"resize up",
         [](auto& l, auto& v) {
             l.resize(5, "f");
             v.resize(5, "f");
         }},
        {"shrink", [](auto& l, auto&) { l.shrink_to_fit(); }, true},
        {"assign",
         [](auto& l, auto& v) {
             l.assign(2, "a");
             v.assign(2, "a");
         }},
        {"clear",
         [](auto& l, auto& v) {
             l.clear();
             v.clear();
         }},
    };
    RowList<std::string> list;
    std::vector<std::string> vector;
    for (const Case& c : cases) {
        c.change(list, vector);
        EXPECT_EQ(list, vector) << c.name;
        EXPECT_EQ(list.size(), vector.size()) << c.name;
        EXPECT_EQ(std::vector<std::string>(list), vector) << c.name;
        if (c.fits) {
            EXPECT_EQ(list.capacity(), list.size()) << c.name;
        }
    }
    list.shrink_to_fit();
    EXPECT_EQ(list.capacity(), 0u);
}

// Copies are deep and moves leave the source empty.
TEST(RowList, CopiesAndMoves) {
    RowList<std::string> a = {"one", "two"};
    RowList<std::string> b = a;
    b.front() = "changed";
    EXPECT_EQ(a, (std::vector<std::string>{"one", "two"}));
    RowList<std::string> c = std::move(a);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(c, (std::vector<std::string>{"one", "two"}));
    c = b;
    EXPECT_EQ(c, b);
    EXPECT_FALSE(c == RowList<std::string>{"one"});
}

// A row's spans and markers keep offsets in 32 bits: they read back as the document's offsets,
// up to the last one 32 bits hold, and move with an edit like every other offset of the row.
TEST(RowRanges, ReadAndMoveAsDocumentOffsets) {
    const size_t top = UINT32_MAX;
    MarkdownRow row;
    row.spans.push_back({Range{top - 9, top}, SpanStyle::Code});
    row.markers.push_back({Range{top - 9, top - 8}, Range{top - 9, top}});
    EXPECT_EQ(Range(row.spans[0].range), (Range{top - 9, top}));
    row.shift(-4);
    EXPECT_EQ(Range(row.spans[0].range), (Range{top - 13, top - 4}));
    EXPECT_EQ(Range(row.markers[0].range), (Range{top - 13, top - 12}));
    EXPECT_EQ(Range(row.markers[0].owner), (Range{top - 13, top - 4}));
}

// A row keeps each marker once: it is drawn as a marker span at the place among the row's spans
// where it was set down, except in a code block, whose fences carry spans of their own.
TEST(RowSpans, MarkersAreDrawnWhereTheyWereSetDown) {
    struct Drawn {
        Range range;
        SpanStyle style;
        bool operator==(const Drawn&) const = default;
    };
    struct Case {
        std::string text;
        std::vector<Drawn> drawn;  // of the first row
    };
    const auto M = SpanStyle::Marker;
    const std::vector<Case> cases = {
        {"**a**", {{{0, 5}, SpanStyle::Strong}, {{0, 2}, M}, {{3, 5}, M}}},
        {"*a* `b`",
         {{{0, 3}, SpanStyle::Emphasis},
          {{0, 1}, M},
          {{2, 3}, M},
          {{4, 7}, SpanStyle::Code},
          {{4, 5}, M},
          {{6, 7}, M}}},
        {"[**b**](u)",
         {{{0, 10}, SpanStyle::Link},
          {{0, 1}, M},
          {{6, 10}, M},
          {{1, 6}, SpanStyle::Strong},
          {{1, 3}, M},
          {{4, 6}, M}}},
        {"# T #", {{{0, 2}, M}, {{3, 5}, M}}},
        {"```py\nx\n```", {{{0, 5}, M}, {{8, 11}, M}}},
    };
    for (const Case& c : cases) {
        const auto rows = markdown_build_rows(c.text, 0, {}, nullptr).rows;
        ASSERT_FALSE(rows.empty()) << c.text;
        std::vector<Drawn> drawn;
        for_each_drawn_span(rows[0], [&](Range r, SpanStyle st) { drawn.push_back({r, st}); });
        EXPECT_EQ(drawn, c.drawn) << c.text;
    }
}

TEST(RowRangesDeathTest, AnOffsetPastFourGibibytesIsRefused) {
    const size_t past = size_t{UINT32_MAX} + 1;
    EXPECT_DEATH(RowRange(0, past), "past 4 GiB");
    MarkdownRow row;
    row.spans.push_back({Range{10, 20}, SpanStyle::Code});
    EXPECT_DEATH(row.shift(static_cast<long long>(past)), "past 4 GiB");
}

}  // namespace
}  // namespace zephrin::markdown_preview
