// The preview's model against an editor over a string: sync, incremental updates, caret
// snapping, and every editing operation as the byte-exact change it makes to the document.

#include "markdown_preview/preview.h"

#include <gtest/gtest.h>

#include "markdown_preview/test_support/editing_cases.h"
#include "markdown_preview/test_support/string_editor.h"

namespace zephrin::markdown_preview {
namespace {

struct Fixture {
    explicit Fixture(std::string text) : editor(std::move(text)), preview(editor, nullptr, {}) {
        preview.sync_from_document();
    }
    // Places the caret at the n-th occurrence of "^" removed from... simpler: at an offset.
    void caret(size_t at) { preview.set_selection(at, at); }
    void select(size_t a, size_t b) { preview.set_selection(a, b); }
    std::string text() const { return editor.text(); }
    StringEditor editor;
    MarkdownPreview preview;
};

size_t at(const std::string& text, std::string_view needle, size_t extra = 0) {
    size_t p = text.find(needle);
    EXPECT_NE(p, std::string::npos) << needle;
    return p + extra;
}

TEST(MarkdownPreviewEdit, TypingInTableCells) {
    for (const auto& c : editing_cases::typing_in_table_cells()) {
        Fixture f(c.text);
        f.select(c.caret_a, c.caret_b);
        f.preview.type_text(c.typed);
        EXPECT_EQ(f.text(), c.expected) << c.name;
    }
}

TEST(MarkdownPreviewEdit, PastedLineBreaksOutsideTables) {
    Fixture f("ab");
    f.caret(1);
    f.preview.paste("x\r\ny");
    EXPECT_EQ(f.text(), "ax\nyb");
}

TEST(MarkdownPreviewEdit, EnterContinuesListsQuotesAndCode) {
    for (const auto& c : editing_cases::enter_continues_lists_quotes_and_code()) {
        Fixture f(c.text);
        f.caret(c.caret);
        f.preview.newline();
        EXPECT_EQ(f.text(), c.expected) << c.name;
        EXPECT_EQ(f.preview.head(), c.expected_caret) << c.name;
    }
}

TEST(MarkdownPreviewEdit, EnterInTables) {
    Fixture f("| a | b |\n|---|---|\n| 1 | 2 |");
    f.caret(at(f.text(), "b"));
    f.preview.newline();
    EXPECT_EQ(f.text(), "| a | b |\n|---|---|\n|  |  |\n| 1 | 2 |");
    EXPECT_EQ(f.preview.head(), 25u);
}

TEST(MarkdownPreviewEdit, TabNestsAndUnnestsItems) {
    Fixture f("- a\n- b");
    f.caret(6);
    f.preview.indent();
    EXPECT_EQ(f.text(), "- a\n  - b");
    f.preview.outdent();
    EXPECT_EQ(f.text(), "- a\n- b");

    // A task item nests by its marker, not by its content's column (which lies after the box).
    Fixture task("- first\n- [x] done\n- [ ] open");
    task.caret(task.text().find("done"));
    task.preview.indent();
    EXPECT_EQ(task.text(), "- first\n  - [x] done\n- [ ] open");
    ASSERT_NE(task.preview.rows()[1].item(), nullptr);
    EXPECT_EQ(task.preview.rows()[1].item()->depth, 1u);

    Fixture first("- a\n- b");
    first.caret(2);
    first.preview.indent();
    EXPECT_EQ(first.text(), "- a\n- b");

    Fixture nested("- a\n  - [ ]");
    nested.caret(11);
    nested.preview.newline();
    EXPECT_EQ(nested.text(), "- a\n- [ ]");
}

TEST(MarkdownPreviewEdit, TabInTablesAndCode) {
    Fixture f("| a | b |\n|---|---|\n| 1 | 2 |");
    f.caret(at(f.text(), "2", 1));
    f.preview.indent();
    EXPECT_EQ(f.text(), "| a | b |\n|---|---|\n| 1 | 2 |\n|  |  |");
    EXPECT_EQ(f.preview.head(), 32u);

    Fixture header("| a | b |\n|---|---|\n| 1 | 2 |");
    header.caret(at(header.text(), "b", 1));
    header.preview.indent();
    EXPECT_EQ(header.preview.head(), at(header.text(), "1", 1));

    Fixture code("```\nx\n```");
    code.caret(4);
    code.preview.indent();
    EXPECT_EQ(code.text(), "```\n    x\n```");
    code.preview.outdent();
    EXPECT_EQ(code.text(), "```\nx\n```");
    EXPECT_EQ(code.preview.head(), 4u);
}

TEST(MarkdownPreviewEdit, BackspaceAtMarkupAndCells) {
    for (const auto& c : editing_cases::backspace_at_markup_and_cells()) {
        Fixture f(c.text);
        f.caret(c.caret);
        f.preview.delete_backward();
        EXPECT_EQ(f.text(), c.expected) << c.name;
    }
}

TEST(MarkdownPreviewEdit, TaskBoxToggles) {
    Fixture f("- [ ] a\n- [X] b");
    f.preview.toggle_task(3);
    EXPECT_EQ(f.text(), "- [x] a\n- [X] b");
    f.preview.toggle_task(11);
    EXPECT_EQ(f.text(), "- [x] a\n- [ ] b");
}

TEST(MarkdownPreviewEdit, LineBreaksAreUndoneOnTheirOwn) {
    Fixture f("ab");
    f.caret(2);
    f.preview.type_text("c");
    f.preview.newline();
    f.preview.undo_redo(false);
    EXPECT_EQ(f.text(), "abc");
    f.preview.undo_redo(false);
    EXPECT_EQ(f.text(), "ab");
}

// A read-only document keeps its text, but the preview moves as if the edit had been made: the
// caret goes where the edit puts it, a composition is marked over what it would cover, and a
// task click leaves the selection as it was.
TEST(MarkdownPreviewEdit, ReadOnlyMovesTheCaretAndMarksTheComposition) {
    Fixture f("abcdef");
    f.editor.read_only = true;
    f.caret(1);
    f.preview.type_text("z");
    EXPECT_EQ(f.text(), "abcdef");
    EXPECT_EQ(f.preview.head(), 2u);
    EXPECT_EQ(f.preview.anchor(), 2u);
    EXPECT_EQ(f.preview.set_marked_text("ni"), 2u);
    EXPECT_EQ(f.text(), "abcdef");
    EXPECT_EQ(f.preview.marked_range(), (Range{2, 4}));
    EXPECT_EQ(f.preview.head(), 4u);
    f.preview.type_text("x");
    EXPECT_EQ(f.preview.marked_range(), std::nullopt);
    EXPECT_EQ(f.preview.head(), 3u) << "the commit replaces the marked range";

    Fixture task("- [ ] open");
    task.editor.read_only = true;
    task.select(6, 10);
    task.preview.toggle_task(3);
    EXPECT_EQ(task.text(), "- [ ] open");
    EXPECT_EQ(task.preview.anchor(), 6u);
    EXPECT_EQ(task.preview.head(), 10u);
}

// Every edit leaves a collapsed caret after the change, downstream, and ends a composition; cut
// takes the selection out of the document; undo puts the caret where the editor's is.
TEST(MarkdownPreviewEdit, EditsPlaceTheCaretAndEndTheComposition) {
    Fixture f("abcd");
    f.preview.set_selection(2, 2, Affinity::Upstream);
    f.preview.type_text("x");
    EXPECT_EQ(f.preview.affinity(), Affinity::Downstream);
    f.caret(1);
    f.preview.set_marked_text("n");
    ASSERT_EQ(f.preview.marked_range(), (Range{1, 2}));
    f.preview.delete_backward();
    EXPECT_EQ(f.text(), "abxcd");
    EXPECT_EQ(f.preview.marked_range(), std::nullopt);

    const uint64_t before = f.editor.version();
    EXPECT_EQ(f.preview.cut(), "");
    EXPECT_EQ(f.editor.version(), before) << "nothing selected, nothing cut";
    f.select(1, 3);
    EXPECT_EQ(f.preview.cut(), "bx");
    EXPECT_EQ(f.text(), "acd");
    EXPECT_EQ(f.preview.head(), 1u);

    Fixture u("abc");
    u.select(0, 3);
    u.preview.delete_backward();
    ASSERT_EQ(u.text(), "");
    u.preview.undo_redo(false);
    EXPECT_EQ(u.text(), "abc");
    EXPECT_EQ(u.preview.anchor(), 3u);
    EXPECT_EQ(u.preview.head(), 3u);
}

TEST(MarkdownPreviewEdit, CompositionMarksItsText) {
    Fixture f("ab");
    f.caret(1);
    f.preview.set_marked_text("n", std::nullopt);
    EXPECT_EQ(f.preview.marked_range(), (Range{1, 2}));
    f.preview.set_marked_text("\xE3\x81\xAB", std::nullopt);
    EXPECT_EQ(f.text(),
              "a\xE3\x81\xAB"
              "b");
    EXPECT_EQ(f.preview.marked_range(), (Range{1, 4}));
    f.preview.type_text("\xE4\xBA\x8C");
    EXPECT_EQ(f.text(),
              "a\xE4\xBA\x8C"
              "b");
    EXPECT_EQ(f.preview.marked_range(), std::nullopt);
    EXPECT_EQ(f.preview.head(), 4u);
    // An empty composition leaves none, so the next typing goes over the selection.
    f.preview.set_marked_text("");
    EXPECT_EQ(f.preview.marked_range(), std::nullopt);
    f.select(0, 1);
    f.preview.type_text("z");
    EXPECT_EQ(f.text(),
              "z\xE4\xBA\x8C"
              "b");
}

// The third backtick typed at the end of a line holding two (after its indentation, quote or
// list markers) closes the fence on the next line under the same prefix; anywhere else, and
// over a selection or a composition, it is a plain backtick.
TEST(MarkdownPreviewEdit, TheThirdBacktickClosesTheCodeFence) {
    for (const auto& c : editing_cases::third_backtick_closes_the_fence()) {
        Fixture f(c.text);
        f.select(c.anchor, c.head);
        f.preview.commit_text(std::nullopt, "`");
        EXPECT_EQ(f.text(), c.expected) << c.name;
        EXPECT_EQ(f.preview.head(), c.expected_caret) << c.name;
    }
    // During a composition the backtick is committed as it is.
    Fixture f("``");
    f.caret(0);
    f.preview.set_marked_text("y");
    f.preview.commit_text(Range{3, 3}, "`");
    EXPECT_EQ(f.text(), "y```");
    EXPECT_EQ(f.preview.marked_range(), std::nullopt);
}

// Composition text typed into a table cell is escaped like typed text, and its marked range
// covers what the document holds now; a selection the input method gives is placed inside it.
TEST(MarkdownPreviewEdit, ACompositionInATableCellMarksItsEscapedText) {
    const std::string table = "| a | b |\n|---|---|\n| one | two |";
    Fixture f(table);
    const size_t one = at(table, "one");
    f.caret(one + 3);
    EXPECT_EQ(f.preview.set_marked_text("x|y"), one + 3);
    EXPECT_EQ(f.text(), "| a | b |\n|---|---|\n| onex\\|y | two |");
    EXPECT_EQ(f.preview.marked_range(), (Range{one + 3, one + 7}));
    EXPECT_EQ(f.preview.head(), one + 7);
    f.preview.select_in_composition(one + 4, one + 5);
    EXPECT_EQ(f.preview.anchor(), one + 4);
    EXPECT_EQ(f.preview.head(), one + 5);
    // Offsets inside a character fall back to its start.
    Fixture g("\xC3\xA9");
    g.preview.select_in_composition(1, 2);
    EXPECT_EQ(g.preview.anchor(), 0u);
    EXPECT_EQ(g.preview.head(), 2u);
}

TEST(MarkdownPreviewMove, WordsPassTheirMarkup) {
    struct Case {
        const char* name;
        std::string text;
        size_t caret;
        Direction direction;
        size_t expected;
    };
    const std::string bold = "one **bold** two";
    const std::string rows = "ab\n\ncd";  // the blank line is a row of its own
    const std::vector<Case> cases = {
        {"forward past closing markers", bold, 3, Direction::Forward, at(bold, " two")},
        {"backward before opening markers", bold, at(bold, " two"), Direction::Backward, 4},
        {"forward to the row's last word", bold, at(bold, " two"), Direction::Forward, bold.size()},
        {"backward to the row start", bold, 2, Direction::Backward, 0},
        {"forward at the row end crosses rows", rows, 2, Direction::Forward, 3},
        {"backward at the row start crosses rows", rows, at(rows, "cd"), Direction::Backward, 3},
        {"punctuation is not a word", "a, b", 1, Direction::Forward, 4},
    };
    for (const Case& c : cases) {
        Fixture f(c.text);
        f.caret(c.caret);
        f.preview.move_by_word(c.direction, Selecting::No);
        EXPECT_EQ(f.preview.head(), c.expected) << c.name;
        EXPECT_EQ(f.preview.anchor(), c.expected) << c.name;
    }
    Fixture f("alpha beta gamma");
    f.select(0, 2);
    f.preview.move_by_word(Direction::Forward, Selecting::Yes);
    EXPECT_EQ(f.preview.anchor(), 0u);
    EXPECT_EQ(f.preview.head(), 5u);
    f.preview.move_by_word(Direction::Forward, Selecting::Yes);
    EXPECT_EQ(f.preview.head(), 10u);
}

TEST(MarkdownPreviewMove, DeletionsByWordAndLineEdge) {
    enum class Op { WordBack, WordForward, LineStart, LineEnd };
    struct Case {
        const char* name;
        std::string text;
        size_t caret;
        Op op;
        std::string expected;
    };
    const std::string table = "| a | b |\n|---|---|\n| one two | x |";
    const std::vector<Case> cases = {
        {"word back", "alpha beta", 10, Op::WordBack, "alpha "},
        {"word forward", "alpha beta", 0, Op::WordForward, " beta"},
        {"word back stops at the cell border", table, at(table, "x"), Op::WordBack, table},
        {"word back inside a cell", table, at(table, "two", 3), Op::WordBack,
         "| a | b |\n|---|---|\n| one  | x |"},
        {"to line end", "hello world", 5, Op::LineEnd, "hello"},
        {"to line start", "hello world", 5, Op::LineStart, " world"},
        {"line end at the end joins", "ab\ncd", 2, Op::LineEnd, "abcd"},
        {"line start at the start joins", "ab\ncd", 3, Op::LineStart, "abcd"},
        {"word forward at the end does nothing", "ab", 2, Op::WordForward, "ab"},
    };
    for (const Case& c : cases) {
        Fixture f(c.text);
        f.caret(c.caret);
        switch (c.op) {
            case Op::WordBack:
                f.preview.delete_by_word(Direction::Backward);
                break;
            case Op::WordForward:
                f.preview.delete_by_word(Direction::Forward);
                break;
            case Op::LineStart:
                f.preview.delete_to_line_edge(Edge::Start);
                break;
            case Op::LineEnd:
                f.preview.delete_to_line_edge(Edge::End);
                break;
        }
        EXPECT_EQ(f.text(), c.expected) << c.name;
    }
    Fixture f("alpha beta");
    f.select(2, 7);
    f.preview.delete_by_word(Direction::Forward);
    EXPECT_EQ(f.text(), "aleta");
}

// A line break inside a block quote takes the next line's quote marker with it, so the two
// lines join as one line of the quote.
TEST(MarkdownPreviewMove, DeleteAtALineBreakInAQuoteTakesTheNextMarker) {
    Fixture f("> a\n> b\n");
    f.caret(3);
    f.preview.delete_forward();
    EXPECT_EQ(f.text(), "> ab\n");
}

TEST(MarkdownPreviewMove, UpAndDownCollapseASelectionWithoutChangingRows) {
    const std::string text = "- one\n- two\n- three";
    struct Case {
        const char* name;
        long delta;
        size_t expected;
    };
    for (const Case& c : std::vector<Case>{{"up to the start", -1, at(text, "wo")},
                                           {"down to the end", 1, at(text, "o\n")}}) {
        Fixture f(text);
        f.select(at(text, "wo"), at(text, "o\n"));
        f.preview.move_vertically(c.delta, Selecting::No);
        EXPECT_EQ(f.preview.head(), c.expected) << c.name;
        EXPECT_TRUE(f.preview.selection().empty()) << c.name;
    }
}

TEST(MarkdownPreviewMove, PagesStepByTheViewport) {
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "- l" + std::to_string(i) + (i + 1 < 20 ? "\n" : "");
    const float line = 21;
    Fixture f(text);
    f.caret(0);
    f.preview.move_by_page(Direction::Forward, Selecting::No, line * 5,
                           line);  // five lines shown: three steps
    EXPECT_EQ(f.preview.head(), at(text, "l3"));
    f.preview.move_by_page(Direction::Backward, Selecting::No, 0,
                           line);  // not laid out yet: one step
    EXPECT_EQ(f.preview.head(), at(text, "l2"));
    f.select(at(text, "l5"), at(text, "l8"));
    f.preview.move_by_page(Direction::Backward, Selecting::No, line * 4,
                           line);  // collapses to the start, then moves
    EXPECT_EQ(f.preview.head(), at(text, "l3"));
    EXPECT_TRUE(f.preview.selection().empty());
    f.preview.move_by_page(Direction::Forward, Selecting::Yes, line * 100, line);
    EXPECT_EQ(f.preview.anchor(), at(text, "l3"));
    EXPECT_EQ(f.preview.head(), text.size());
}

// Left from just after a list item's hidden marker goes into the marker (which then shows), not
// to the end of the row before; a step across rows passes over a table's delimiter row.
TEST(MarkdownPreviewMove, LeftStepsIntoAHiddenListMarker) {
    const std::string text = "intro\n\n- item\n";
    Fixture f(text);
    f.caret(at(text, "item"));
    f.preview.move_horizontally(Direction::Backward, Selecting::No);
    EXPECT_EQ(f.preview.head(), at(text, " item"));
    f.preview.move_horizontally(Direction::Backward, Selecting::No);
    EXPECT_EQ(f.preview.head(), at(text, "- item"));

    const std::string table = "| a |\n|---|\n| b |\n";
    Fixture t(table);
    t.caret(at(table, "a", 1));
    t.preview.move_horizontally(Direction::Forward, Selecting::No);
    EXPECT_EQ(t.preview.head(), at(table, "b"));
    t.preview.move_horizontally(Direction::Backward, Selecting::No);
    EXPECT_EQ(t.preview.head(), at(table, "a", 1));
    // Within a row a step is one character; up into the first row keeps the column.
    const std::string plain = "# def\nghi";
    Fixture p(plain);
    p.caret(at(plain, "hi"));
    p.preview.move_horizontally(Direction::Forward, Selecting::No);
    EXPECT_EQ(p.preview.head(), at(plain, "i"));
    p.caret(at(plain, "hi"));
    p.preview.move_vertically(-1, Selecting::No);
    EXPECT_EQ(p.preview.head(), at(plain, "ef"));
    p.preview.move_vertically(-1, Selecting::No);
    EXPECT_EQ(p.preview.head(), 0u) << "up from the first row goes to the start";
}

// What double and triple clicks select: a word-boundary segment of what the row shows, with
// the markup around it, or a space run; a line past its hidden prefix, without its line break.
TEST(MarkdownPreviewSelect, WordAndLineUnits) {
    const std::string text = "# My Heading\n\nsay **bold** now\n";
    Fixture f(text);
    struct Case {
        const char* name;
        size_t offset;
        Range expected;
    };
    const size_t bold = at(text, "**bold");
    for (const Case& c : std::vector<Case>{
             {"a bold word with its markers", at(text, "old"), {bold, bold + 8}},
             // Its end passes the markup that follows, as every unit's end does.
             {"between a word and a space: the space",
              at(text, " **"),
              {at(text, " **"), bold + 2}},
             {"a plain word", at(text, "ay"), {at(text, "say"), at(text, " **")}},
         })
        EXPECT_EQ(f.preview.word_range_at(c.offset), c.expected) << c.name;
    EXPECT_EQ(f.preview.line_range_at(at(text, "Head")), (Range{2, at(text, "\n")}));
    EXPECT_EQ(f.preview.line_range_at(at(text, "now")),
              (Range{at(text, "say"), at(text, "now\n", 3)}));
}

// A key typed early in the document moves every later row; each row read afterwards, and the
// whole list, equals a fresh build of the new text.
TEST(MarkdownPreviewSync, LaterRowsMoveWithAnEdit) {
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "Para *" + std::to_string(i) + "* [l](u) `c`\n\n- [ ] task " + std::to_string(i) +
                "\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n";
    Fixture f(text);
    f.caret(at(text, "Para", 2));
    f.preview.type_text("xyz");
    f.preview.type_text("\n\n");
    const auto fresh = markdown_build_rows(f.text(), 0, {}, nullptr).rows;
    ASSERT_EQ(f.preview.row_count(), fresh.size());
    for (size_t k = fresh.size(); k-- > 0;)
        EXPECT_EQ(f.preview.row(k), fresh[k]) << k;
    f.caret(at(f.text(), "task 20"));
    f.preview.type_text("!");
    // The rows rebuilt around the change may differ from a whole build in their item's extent
    // until the document settles; every other row must be exact.
    const size_t edited = f.preview.row_of(f.preview.head());
    const auto again = markdown_build_rows(f.text(), 0, {}, nullptr).rows;
    ASSERT_EQ(f.preview.row_count(), again.size());
    for (size_t k = 0; k < again.size(); ++k)
        if (k + 1 < edited || k > edited + 1) {
            EXPECT_EQ(f.preview.row(k), again[k]) << k;
        }
}

// A key in a long list rebuilds the items around it, not the list: only those rows are
// replaced (the others keep their measured heights), and every row is what a fresh build of the
// new text gives, the items around them and the list's marker width included.
TEST(MarkdownPreviewSync, AKeyInALongListRebuildsTheItemsAroundIt) {
    auto lines = [](const std::string& pattern, size_t count) {
        std::string out;
        for (size_t i = 0; i < count; ++i) {
            std::string line = pattern;
            for (size_t at; (at = line.find('#')) != std::string::npos;)
                line.replace(at, 1, std::to_string(i));
            for (size_t at; (at = line.find('%')) != std::string::npos;)
                line.replace(at, 1, std::string(2 * (i % 10), ' '));
            out += line;
        }
        return out;
    };
    struct Case {
        const char* name;
        std::string text;
        std::string at;  // the key goes just before this
        std::string typed;
        // A key the item rebuild cannot confirm rebuilds the whole list.
        bool whole_list = false;
        // Enter pressed this often at the caret instead of the typed text.
        int enters = 0;
    };
    const std::vector<Case> cases = {
        {"flat", lines("- item #\n", 300), "tem 150\n", "x"},
        {"staircase", lines("%- item #\n", 300), "tem 157\n", "x"},
        {"ordered", lines("#. item\n", 300), "tem\n151.", "x"},
        {"loose", lines("- item #\n\n", 300), "tem 150\n", "x"},
        {"between loose items", lines("- item #\n\n", 300), "\n- item 151\n", "x"},
        {"tasks", lines("- [ ] task #\n", 300), "ask 150\n", "x"},
        {"a new item", lines("- item #\n", 300), "\n- item 151\n", "\n- "},
        {"under one item", "- root\n" + lines("  - child #\n", 300), "hild 150\n", "x"},
        {"under a numbered item",
         "1. root\n" + lines("   1. child #\n      - leaf\n", 150) + "2. after\n", "hild 70\n",
         "x"},
        {"an item nested", lines("%- item #\n", 300), "\n  - item 151\n", "\n      - "},
        {"the last item", lines("- item #\n", 300) + "\nAfter.\n", "tem 299\n", "x"},
        {"the last run down", lines("%- item #\n", 300), "tem 298\n", "x"},
        {"a number with a digit more", lines("#. item\n", 300), "9. item\n10.", "100. new\n", true},
        {"another bullet", lines("- item #\n", 300), "- item 150\n", "* new\n", true},
        {"a lazy line under a nested item", "- root\n" + lines("  - child #\n", 300), "hild 150\n",
         "\nlazy"},
        {"a paragraph out of a nested item", "- root\n" + lines("  - child #\n", 300), "hild 150\n",
         "\n\nout", true},
        {"a line out of a staircase", lines("%- item #\n", 300), "tem 157\n", "\n\n  out"},
        {"another bullet among the last items", lines("- item #\n", 300), "- item 298\n", "* new\n",
         true},
        {"the last numbered items", lines("#. item\n", 300), "tem\n299.", "x"},
        {"a number with a digit more among the last", lines("#. item\n", 300), "299. item",
         "1000. new\n", true},
        {"an item opened after one narrower than the list", lines("#. item\n", 300), "\n51. item",
         "", false, 1},
        {"an item opened and ended", lines("#. item\n", 300), "\n51. item", "", false, 2},
        {"a line after an ended item", lines("#. item\n", 300), "\n51. item", "", false, 3},
        {"an item opened after the widest", lines("#. item\n", 300), "\n101. item", "", false, 1},
    };
    for (const Case& c : cases) {
        Fixture f(c.text);
        const size_t rows = f.preview.row_count();
        f.caret(at(c.text, c.at));
        if (c.enters == 0)
            f.preview.type_text(c.typed);
        for (int k = 0; k < c.enters; ++k)
            f.preview.newline();
        const Range changed = f.preview.changed_rows();
        // At most the items of two runs down the staircase (ten rows each), of some 300, and
        // the row the key went into among them.
        if (!c.whole_list) {
            EXPECT_LE(changed.length(), 24u) << c.name << " of " << rows << " rows";
        }
        const size_t key_at = at(c.text, c.at);
        EXPECT_TRUE(changed.start < changed.end &&
                    f.preview.rows()[changed.start].start <= key_at &&
                    key_at <= f.preview.rows()[changed.end - 1].end)
            << c.name << ": rows " << changed.start << " to " << changed.end;
        EXPECT_TRUE(f.preview.rows() == markdown_build_rows(f.text(), 0, {}, nullptr).rows)
            << c.name;
    }
}

// A key that changes a link reference definition inside a list item rebuilds only the items
// around it, so links elsewhere keep the old target until the document settles: the settled
// build then puts the new one in, though the rows the key left were otherwise exact.
TEST(MarkdownPreviewSync, ASettledBuildRelinksWhatAnEditedDefinitionNames) {
    std::string text = "See [the site][r].\n\n";
    for (int i = 0; i < 40; ++i)
        text += "- item " + std::to_string(i) + "\n";
    text += "- item with [r]\n\n  [r]: https://old.example\n";
    for (int i = 40; i < 80; ++i)
        text += "- item " + std::to_string(i) + "\n";
    Fixture f(text);
    f.caret(at(text, "old.example"));
    f.preview.type_text("x");
    const BuildResult fresh = markdown_build_rows(f.text(), 0, {}, nullptr);
    ASSERT_EQ(fresh.rows.front().links.size(), 1u);
    EXPECT_EQ(fresh.rows.front().links.front().url, "https://xold.example");
    f.preview.apply_settled(fresh, f.editor.version());
    EXPECT_TRUE(f.preview.rows() == fresh.rows);
}

TEST(MarkdownPreviewSync, SnapsCaretOutOfHiddenText) {
    Fixture f("> a\n> b\n\n| a | b |\n|---|---|\n\n- item");
    EXPECT_EQ(f.preview.snap_offset(4), 6u);  // inside "> " of the continuation line
    size_t pipe = f.text().find("| b");
    EXPECT_EQ(f.preview.snap_offset(pipe), pipe - 1);  // between cells: end of the left one
    size_t end = f.text().find("b |") + 3;
    EXPECT_EQ(f.preview.snap_offset(end), end - 2);  // past the last cell
    size_t item = f.text().find("- item");
    EXPECT_EQ(f.preview.snap_offset(item + 1), item + 1);  // a list item's own marker area
    Fixture utf("a\xC3\xA9");
    EXPECT_EQ(utf.preview.snap_offset(2), 1u);
}

TEST(MarkdownPreviewSync, TwoChangesAtOnceSyncFully) {
    Fixture f("a\n\nb");
    f.editor.replace_silently({0, 1}, "x");
    f.editor.replace_silently({3, 4}, "y");
    f.preview.on_document_changed();
    EXPECT_EQ(f.preview.text(), "x\n\ny");
    EXPECT_EQ(f.preview.rows(), markdown_build_rows("x\n\ny", 0, {}, nullptr).rows);
}

// Matches follow the text however it changed: one edit or several at once.
TEST(MarkdownPreviewFind, MatchesFollowAnOutsideChange) {
    Fixture f("one\n\ntwo");
    f.preview.open_find();
    f.preview.search("one");
    ASSERT_EQ(f.preview.matches().size(), 1u);
    f.editor.replace_silently({5, 8}, "one");
    f.preview.on_document_changed();
    EXPECT_EQ(f.preview.matches(), (std::vector<Range>{{0, 3}, {5, 8}}));
    f.editor.replace_silently({0, 3}, "xyz");
    f.editor.replace_silently({5, 5}, "one ");
    f.preview.on_document_changed();
    EXPECT_EQ(f.preview.matches(), (std::vector<Range>{{5, 8}, {9, 12}}));
    // Closed, the find bar's last words are no longer lit, whatever the text does.
    f.preview.select_match(Step::Close);
    f.editor.replace_silently({0, 3}, "one");
    f.editor.replace_silently({5, 5}, "one ");
    f.preview.on_document_changed();
    EXPECT_TRUE(f.preview.matches().empty());
}

TEST(MarkdownPreviewSync, EqualBuildChangesNothing) {
    Fixture f("# a\n\nb");
    Range before = f.preview.changed_rows();
    f.preview.apply_rows(markdown_build_rows(f.text(), 0, {}, nullptr));
    EXPECT_EQ(f.preview.changed_rows(), before);
}

// An edit made in the source editor moves the preview's selection: an end at or before the
// edit's start stays, one inside the replaced text goes to the end of what replaced it, one
// after it moves by the change in length.
TEST(MarkdownPreviewSync, OutsideEditsMoveTheSelection) {
    struct Case {
        const char* name;
        size_t anchor, head;
        Range replaced;
        const char* with;
        size_t anchor_after, head_after;
    };
    const Case cases[] = {
        {"insert at the caret", 2, 2, {2, 2}, "XY", 2, 2},
        {"insert before the caret", 3, 3, {1, 1}, "XY", 5, 5},
        {"replace around the anchor", 2, 5, {1, 3}, "Z", 2, 4},
        {"replace ending at the caret", 4, 4, {2, 4}, "", 2, 2},
        {"delete after the caret", 1, 1, {2, 5}, "", 1, 1},
    };
    for (const Case& c : cases) {
        Fixture f("abcdefgh");
        f.select(c.anchor, c.head);
        f.editor.replace(c.replaced, c.with);
        f.preview.on_document_changed();
        EXPECT_EQ(f.preview.anchor(), c.anchor_after) << c.name;
        EXPECT_EQ(f.preview.head(), c.head_after) << c.name;
    }
}

// A document of exactly 8 MiB is previewed and one byte more is not: typing up to the limit
// keeps the rows in step, the byte past it leaves them as they were, and coming back within it
// syncs the whole text again.
TEST(MarkdownPreviewSync, TheEightMebibyteLimit) {
    constexpr size_t kLimit = 8'388'608;
    Fixture whole(std::string(kLimit, 'a'));
    EXPECT_EQ(whole.preview.text().size(), kLimit);
    EXPECT_TRUE(whole.preview.has_rows());
    Fixture over(std::string(kLimit + 1, 'a'));
    EXPECT_EQ(over.preview.synced_version(), kNeverSynced);
    EXPECT_FALSE(over.preview.has_rows());

    Fixture f(std::string(kLimit - 1, 'a'));
    ASSERT_TRUE(f.preview.has_rows());
    f.caret(kLimit - 1);
    f.preview.type_text("b");
    EXPECT_EQ(f.preview.text().size(), kLimit);
    EXPECT_EQ(f.preview.synced_version(), f.editor.version());
    EXPECT_EQ(f.preview.row(f.preview.row_count() - 1).end, kLimit);
    const uint64_t at_limit = f.editor.version();
    f.preview.type_text("c");
    EXPECT_EQ(f.editor.length(), kLimit + 1);
    EXPECT_EQ(f.preview.text().size(), kLimit) << "past the limit the preview keeps its copy";
    EXPECT_EQ(f.preview.synced_version(), at_limit);
    f.editor.replace({0, 2}, "");
    f.preview.on_document_changed();
    EXPECT_EQ(f.preview.text(), f.editor.text());
    EXPECT_EQ(f.preview.synced_version(), f.editor.version());
    EXPECT_EQ(f.preview.row(f.preview.row_count() - 1).end, kLimit - 1);
}

TEST(MarkdownPreviewSync, HidingHandsTheSelectionToTheEditor) {
    Fixture f("hello world");
    f.select(2, 7);
    f.preview.set_active(false);
    EXPECT_EQ(f.editor.anchor(), 2u);
    EXPECT_EQ(f.editor.head(), 7u);
    EXPECT_TRUE(f.preview.rows().empty());
    f.preview.set_active(true);
    EXPECT_EQ(f.preview.head(), 7u);
    // Shown again, it follows the editor's changes.
    EXPECT_TRUE(f.preview.active());
    f.editor.replace({0, 0}, "# ");
    f.preview.on_document_changed();
    EXPECT_EQ(f.preview.text(), "# hello world");
}

TEST(MarkdownPreviewFind, StepsWrapAround) {
    Fixture f("one two one two one");
    f.preview.open_find();
    f.preview.search("one");
    ASSERT_EQ(f.preview.matches().size(), 3u);
    f.caret(19);
    f.preview.select_match(Step::Next);  // after the last match: the first
    EXPECT_EQ(f.preview.selection(), (Range{0, 3}));
    f.preview.select_match(Step::Next);  // at a match's start: the following one
    EXPECT_EQ(f.preview.selection(), (Range{8, 11}));
    f.caret(0);
    f.preview.select_match(Step::Previous);  // before the first: the last
    EXPECT_EQ(f.preview.selection(), (Range{16, 19}));
    EXPECT_EQ(f.preview.current_match(), 2u);
    f.preview.select_match(Step::Close);
    EXPECT_FALSE(f.preview.find_open());

    Fixture typed("One one ONE two");
    typed.caret(2);
    typed.preview.open_find();
    typed.preview.on_find_query_changed("ONE");  // ASCII letters fold; from the caret on
    EXPECT_EQ(typed.preview.matches().size(), 3u);
    EXPECT_EQ(typed.preview.selection(), (Range{4, 7}));
    typed.preview.on_find_query_changed("ONEx");  // the selected match is gone: collapsed
    EXPECT_EQ(typed.preview.selection(), (Range{4, 4}));
    Fixture accents("\xC3\x89t\xC3\xA9 \xC3\xA9t\xC3\xA9");
    accents.preview.open_find();
    accents.preview.on_find_query_changed("\xC3\x89t\xC3\xA9");  // non-ASCII finds only itself
    EXPECT_EQ(accents.preview.matches().size(), 1u);
}

}  // namespace
}  // namespace zephrin::markdown_preview
