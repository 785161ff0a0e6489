#include "components/input/text_wrapper.h"

#include <gtest/gtest.h>

namespace zephrin::components {
namespace {

// A wrap function breaking every `width` bytes (one pixel per byte), like a monospace font.
WrapFn every(size_t) {
    return [](std::string_view line, float width) {
        std::vector<size_t> out;
        auto w = static_cast<size_t>(width);
        for (size_t i = w; i < line.size(); i += w)
            out.push_back(i);
        return out;
    };
}

std::string repeat(std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += piece;
    return out;
}

TextWrapper wrapped(const std::string& text, std::optional<float> width = std::nullopt) {
    TextWrapper w;
    w.configure(gui::Font{}, 14, width, width ? every(0) : WrapFn{});
    w.rebuild(Rope(text));
    return w;
}

std::vector<std::pair<size_t, size_t>> rows_of(const TextWrapper& w, size_t line) {
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t k = 0; k < w.line_row_count(line); ++k) {
        auto r = w.row_range(line, k);
        out.emplace_back(r.start, r.end);
    }
    return out;
}

// Lines break into rows at the wrap width and always every 16 KiB, at character boundaries.
TEST(TextWrapper, RowsOfLines) {
    struct Case {
        std::string text;
        std::optional<float> width;
        std::vector<std::pair<size_t, size_t>> rows;
    };
    const Case cases[] = {
        {"", std::nullopt, {{0, 0}}},
        {std::string(16384, 'a'), std::nullopt, {{0, 16384}}},
        {std::string(16385, 'a'), std::nullopt, {{0, 16384}, {16384, 16385}}},
        {std::string(16383, 'a') + "é", std::nullopt, {{0, 16383}, {16383, 16385}}},
        {"abcdefgh", 3.f, {{0, 3}, {3, 6}, {6, 8}}},
        {"ab\xCC\x81"
         "cdef",
         2.f,
         {{0, 4}, {4, 6}, {6, 8}}},  // a break inside e+accent moves past it
        // A cluster across the 16 KiB mark starts the next row.
        {std::string(16383, 'a') + "e\xCC\x81", std::nullopt, {{0, 16383}, {16383, 16386}}},
        // One cluster longer than 16 KiB is a row of its own.
        {"e" + repeat("\xCC\x81", 8200) + "x", std::nullopt, {{0, 16401}, {16401, 16402}}},
        // Breaks at the row start or at the chunk end add no row.
        {"abc", 3.f, {{0, 3}}},
    };
    for (const auto& c : cases) {
        auto w = wrapped(c.text, c.width);
        EXPECT_EQ(rows_of(w, 0), c.rows) << c.text.size();
    }
}

// An offset at a wrap point belongs to the following row; the line end to the last row.
TEST(TextWrapper, OffsetsAtWrapPointsBelongToTheNextRow) {
    auto w = wrapped("abcdef\nxy", 3.f);
    EXPECT_EQ(w.total_rows(), 3u);
    EXPECT_EQ(w.row_for_offset(3).row, 1u);
    EXPECT_EQ(w.row_for_offset(6).row, 1u);
    EXPECT_EQ(w.row_for_offset(7).row, 2u);
    EXPECT_EQ(w.row_start(1).first, 3u);
    EXPECT_EQ(w.line_for_row(2), 1u);
}

// A collapsed range shows as one row; spacer rows stand above their line and add up.
TEST(TextWrapper, CollapsedRangesAndSpacerRows) {
    auto w = wrapped("0\n1\n2\n3\n4\n5\n6\n7\n8\n9");
    w.set_collapsed_ranges({{3, 7}, {5, 6}, {9, 10}});
    EXPECT_EQ(w.collapsed_ranges(), (std::vector<LineRange>{{3, 7}}))
        << "overlapping and one-line ranges go";
    EXPECT_EQ(w.line_row_count(3), 1u);
    EXPECT_EQ(w.line_row_count(4), 0u);
    EXPECT_EQ(w.total_rows(), 7u);
    EXPECT_EQ(w.line_for_row(4), 7u);
    EXPECT_EQ(w.line_for_row(3), 3u);
    EXPECT_EQ(w.row_for_offset(w.text().line_start(5)).row, 3u)
        << "a hidden line answers the range's row";

    EXPECT_TRUE(w.set_spacer_rows({{1, 2}, {1, 1}, {2, 0}, {10, 1}}));
    EXPECT_EQ(w.spacer_rows(), (std::vector<std::pair<size_t, size_t>>{{1, 3}, {10, 1}}));
    EXPECT_FALSE(w.set_spacer_rows({{1, 3}, {10, 1}}));
    EXPECT_FALSE(w.set_spacer_rows({{10, 1}, {1, 3}})) << "the order given plays no part";
    EXPECT_EQ(w.line_first_row(1), 4u);
    EXPECT_EQ(w.total_rows(), 11u);
    EXPECT_EQ(w.wrapped_rows_between(0, 3), 3u) << "spacer rows are not counted";
    EXPECT_EQ(w.wrapped_rows_between(2, 2), 0u);
    EXPECT_EQ(w.wrapped_rows_between(0, 99), 7u);

    // Lines 4 to 9 deleted: the range is left with one line and goes.
    Rope shorter = w.text();
    size_t from = shorter.line_end(3), to = shorter.len();
    shorter.remove(from, to);
    w.update(shorter, from, to, 0);
    EXPECT_TRUE(w.collapsed_ranges().empty());
    EXPECT_EQ(w.total_rows(), 4u + 3u);
}

// A new font, font size or wrap width wraps the text anew with it; the same three keep the rows.
TEST(TextWrapper, ANewFontSizeOrWidthWrapsAnew) {
    struct Case {
        const char* name;
        gui::Font font;
        float size;
        float width;
    };
    const Case cases[] = {
        {"another font", gui::font("Wide"), 14, 3.f},
        {"another size", gui::Font{}, 20, 3.f},
        {"another width", gui::Font{}, 14, 1.f},
    };
    // The measure after the change: every character is as wide as the width.
    WrapFn wide = [](std::string_view, float) { return std::vector<size_t>{1, 2, 3, 4, 5}; };
    for (const auto& c : cases) {
        auto w = wrapped("abcdef", 3.f);
        ASSERT_EQ(w.line_row_count(0), 2u);
        w.set_font(c.font, true, c.size, c.width, wide);
        EXPECT_EQ(w.font(), c.font) << c.name;
        EXPECT_EQ(w.font_size(), c.size) << c.name;
        EXPECT_EQ(w.wrap_width(), c.width) << c.name;
        EXPECT_EQ(w.line_row_count(0), 6u) << c.name;
    }
}

// Edits re-wrap only the touched lines and keep row starts in step with a full rebuild.
TEST(TextWrapper, EditsMatchAFullRebuild) {
    Rope text("one two three\nfour\nfive six seven eight\n");
    auto w = wrapped(text.to_string(), 5.f);
    struct Edit {
        size_t start, end;
        std::string insert;
    };
    const Edit edits[] = {{0, 3, "1"}, {5, 5, "\nnew line here\n"}, {20, 30, ""}, {0, 0, "x"}};
    for (const auto& e : edits) {
        text.replace(e.start, e.end, e.insert);
        w.update(text, e.start, e.end, e.insert.size());
        auto fresh = wrapped(text.to_string(), 5.f);
        ASSERT_EQ(w.total_rows(), fresh.total_rows());
        for (size_t l = 0; l < text.line_count(); ++l) {
            EXPECT_EQ(rows_of(w, l), rows_of(fresh, l));
            EXPECT_EQ(w.line_first_row(l), fresh.line_first_row(l));
        }
    }
}

// A text of many rope chunks: every line is one row from its own start to its end, wherever the
// chunks cut it, and an edit in the middle keeps every line in step.
TEST(TextWrapper, EveryLineOfALongTextIsItsOwnRow) {
    std::string text;
    for (size_t i = 0; i < 900; ++i)
        text +=
            (i % 7 == 0 ? std::string() : std::string(i % 53, static_cast<char>('a' + i % 26))) +
            (i % 5 ? "\n" : "\r\n");
    text += "last, without a line feed";
    auto check = [](const TextWrapper& w, const Rope& rope) {
        ASSERT_EQ(w.lines().size(), rope.line_count());
        for (size_t l = 0; l < rope.line_count(); ++l) {
            const size_t len = rope.line_end(l) - rope.line_start(l);
            EXPECT_EQ(rows_of(w, l), (std::vector<std::pair<size_t, size_t>>{{0, len}})) << l;
            EXPECT_EQ(w.lines()[l].len, len) << l;
            EXPECT_EQ(w.line_first_row(l), l);
        }
    };
    Rope rope(text);
    auto w = wrapped(text);
    check(w, rope);
    // Lines joined across a chunk's end, then a run of new lines put in the middle.
    const size_t from = rope.line_start(300) - 1, to = rope.line_start(520) + 2;
    rope.replace(from, to, "joined\n\nand\n");
    w.update(rope, from, to, 13);
    check(w, rope);
}

gui::Font other_font() {
    gui::Font f;
    f.family = "Other";
    return f;
}

// A new font moves rows only when a wrap width applies before or after it.
TEST(TextWrapper, ANewFontRewrapsWhenAWidthAppliesBeforeOrAfter) {
    const std::string text = "abcdefgh\nxy";
    struct Case {
        std::optional<float> before, after;
        size_t rows;
    };
    const Case cases[] = {{std::nullopt, 3.f, 4},
                          {3.f, std::nullopt, 2},
                          {3.f, 2.f, 5},
                          {std::nullopt, std::nullopt, 2}};
    for (const auto& c : cases) {
        auto w = wrapped(text, c.before);
        w.set_font(other_font(), c.after.has_value(), 15, c.after, every(0));
        EXPECT_EQ(w.total_rows(), c.rows) << c.before.value_or(0) << " " << c.after.value_or(0);
        EXPECT_EQ(w.font_size(), 15);
    }
    TextWrapper unbuilt;
    unbuilt.set_font(other_font(), false, 15, std::nullopt, WrapFn{});
    EXPECT_TRUE(unbuilt.built()) << "a first font builds the rows of the empty text";
    EXPECT_EQ(unbuilt.total_rows(), 1u);
}

// Over 8 MiB only lines longer than 16 KiB get extra rows; going back under re-wraps.
TEST(TextWrapper, LargeTextMode) {
    std::string exact(kLargeTextBytes, 'a');
    for (size_t i = 100; i < exact.size(); i += 100)
        exact[i] = '\n';
    TextWrapper normal;
    normal.configure(gui::Font{}, 14, std::nullopt, {});
    normal.update(Rope(exact), 0, 0, exact.size());
    EXPECT_FALSE(normal.large_text()) << "exactly 8 MiB is wrapped as usual";

    std::string big(kLargeTextBytes + 1, 'a');
    for (size_t i = 100; i < big.size(); i += 100)
        big[i] = '\n';
    big.replace(50000, 40000, std::string(40000, 'b'));  // one 40,000-byte line
    big.replace(66284, 2, "\xC3\xA9");  // a character across the line's 16 KiB mark
    TextWrapper w;
    w.configure(gui::Font{}, 14, std::nullopt, {});
    w.set_collapsed_ranges({{0, 5}});
    Rope r(big);
    w.update(r, 0, 0, r.len());
    EXPECT_TRUE(w.large_text());
    EXPECT_TRUE(w.collapsed_ranges().empty());
    size_t long_line = r.line_of_offset(60000);
    EXPECT_EQ(w.line_row_count(long_line),
              1 + (r.line_end(long_line) - r.line_start(long_line) - 1) / 16384);
    EXPECT_EQ(w.total_rows(), r.line_count() + 2);
    EXPECT_EQ(w.line_first_row(long_line + 1), long_line + 3)
        << "the long line's extra rows move the lines after it down";
    for (size_t line : {long_line - 1, long_line}) {
        EXPECT_EQ(w.row_for_offset(r.line_end(line)).row,
                  w.line_first_row(line) + w.line_row_count(line) - 1)
            << "the end of line " << line << " is on its last row";
    }
    EXPECT_EQ(w.row_for_offset(66284).row, w.line_first_row(long_line) + 1)
        << "a character cut by the 16 KiB mark starts the next row";
    r.remove(0, 10);
    w.update(r, 0, 10, 0);
    EXPECT_FALSE(w.large_text());
    EXPECT_EQ(w.total_rows(), r.line_count() + 2);
}

// Over 8 MiB an edit probes only the lines it touched: rows after any edit are those of an index
// built afresh.
TEST(TextWrapper, LargeTextEditsMatchAFreshIndex) {
    std::string big(kLargeTextBytes + 60000, 'a');
    for (size_t i = 100; i < big.size(); i += 100)
        big[i] = '\n';
    big.replace(50000, 40000, std::string(40000, 'b'));
    big.replace(5000000, 20000, std::string(20000, 'c'));
    Rope r(big);
    TextWrapper w;
    w.configure(gui::Font{}, 14, std::nullopt, {});
    w.update(r, 0, 0, r.len());
    struct Edit {
        const char* name;
        size_t start, end;
        std::string insert;
    };
    const Edit edits[] = {
        {"a line feed splits a long line", 70000, 70000, "\n"},
        {"a short line grows long", 3000050, 3000050, std::string(30000, 'd')},
        {"lines and a long one removed", 4990000, 5030000, ""},
        {"lines added above the long lines", 10, 10, "x\ny\nz\n"},
        {"a long line shortened", 50010, 75000, "short"},
    };
    for (const Edit& e : edits) {
        r.replace(e.start, e.end, e.insert);
        w.update(r, e.start, e.end, e.insert.size());
        ASSERT_TRUE(w.large_text()) << e.name;
        TextWrapper fresh;
        fresh.configure(gui::Font{}, 14, std::nullopt, {});
        fresh.update(r, 0, 0, r.len());
        EXPECT_EQ(w.total_rows(), fresh.total_rows()) << e.name;
        for (size_t line = 0; line < r.line_count(); line += 997)
            ASSERT_EQ(w.line_first_row(line), fresh.line_first_row(line))
                << e.name << " line " << line;
        for (size_t at : {size_t{50005}, size_t{3000060}, size_t{4990000}, r.len() - 1}) {
            size_t line = r.line_of_offset(std::min(at, r.len()));
            EXPECT_EQ(w.line_row_count(line), fresh.line_row_count(line)) << e.name << " at " << at;
            EXPECT_EQ(w.line_first_row(line), fresh.line_first_row(line)) << e.name << " at " << at;
        }
    }
}

}  // namespace
}  // namespace zephrin::components
