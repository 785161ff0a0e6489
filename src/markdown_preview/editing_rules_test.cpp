// The editing rules asked directly, over a text and its rows: what each key makes of the text
// and where the caret goes, without an editor, a model or a window.

#include "markdown_preview/editing_rules.h"

#include <gtest/gtest.h>

#include "markdown_preview/test_support/editing_cases.h"

namespace zephrin::markdown_preview {
namespace {

// A text with its rows built whole, as the rules read them.
struct RulesText {
    explicit RulesText(std::string t)
        : text(std::move(t)), rows(markdown_build_rows(text, 0, {}, nullptr).rows) {}
    TextRows view() { return TextRows(text, rows); }
    // Where the caret may stand nearest `offset`, as a click there would put it.
    size_t caret(size_t offset) { return snap_offset(view(), offset); }
    std::string text;
    std::vector<MarkdownRow> rows;
};

// The text after `edit`, and the caret where the preview puts it: snapped in the new text.
struct Applied {
    std::string text;
    size_t caret;
};

Applied apply_edit(const std::string& text, const std::optional<Edit>& edit) {
    if (!edit)
        return {text, std::string::npos};
    std::string out = text;
    out.replace(edit->range.start, edit->range.length(), edit->text);
    RulesText after(out);
    return {out, after.caret(edit->caret)};
}

size_t offset_of(const std::string& text, std::string_view needle, size_t extra = 0) {
    const size_t p = text.find(needle);
    EXPECT_NE(p, std::string::npos) << needle;
    return p + extra;
}

// Typed text in a table escapes its pipes, turns line breaks into spaces and keeps the borders
// of the cells it spans.
TEST(EditingRules, TypingInTableCells) {
    for (const auto& c : editing_cases::typing_in_table_cells()) {
        RulesText doc(c.text);
        const Range sel{doc.caret(c.caret_a), doc.caret(c.caret_b)};
        EXPECT_EQ(apply_edit(c.text, rules::typing(doc.view(), sel, c.typed)).text, c.expected)
            << c.name;
    }
}

// Enter continues a list (numbered on, boxes open), a quote and a code line's indentation, and
// ends an empty item or quote line.
TEST(EditingRules, EnterContinuesListsQuotesAndCode) {
    for (const auto& c : editing_cases::enter_continues_lists_quotes_and_code()) {
        RulesText doc(c.text);
        const size_t caret = doc.caret(c.caret);
        const Applied after = apply_edit(c.text, rules::enter(doc.view(), {caret, caret}, caret));
        EXPECT_EQ(after.text, c.expected) << c.name;
        EXPECT_EQ(after.caret, c.expected_caret) << c.name;
    }
}

// Backspace just after hidden markup takes the markup, at a cell's edge keeps the borders, else
// takes one grapheme.
TEST(EditingRules, BackspaceAtMarkupAndCells) {
    for (const auto& c : editing_cases::backspace_at_markup_and_cells()) {
        RulesText doc(c.text);
        const size_t caret = doc.caret(c.caret);
        EXPECT_EQ(apply_edit(c.text, rules::backspace(doc.view(), {caret, caret}, caret)).text,
                  c.expected)
            << c.name;
    }
}

// The third backtick closes the fence under the same prefix; where the rule does not apply it
// answers nothing, and the backtick is typed as it is.
TEST(EditingRules, TheThirdBacktickClosesTheCodeFence) {
    for (const auto& c : editing_cases::third_backtick_closes_the_fence()) {
        RulesText doc(c.text);
        const Range sel{doc.caret(c.anchor), doc.caret(c.head)};
        std::optional<Edit> edit = rules::closing_fence(doc.view(), sel, "`");
        if (!edit)
            edit = rules::typing(doc.view(), sel, "`");
        const Applied after = apply_edit(c.text, edit);
        EXPECT_EQ(after.text, c.expected) << c.name;
        EXPECT_EQ(after.caret, c.expected_caret) << c.name;
    }
}

// Deleting at a table cell's edge: the rule applies only at the edge, and there it changes
// nothing unless the whole body row is empty.
TEST(EditingRules, DeletingAtACellEdge) {
    struct Case {
        const char* name;
        std::string text;
        size_t head;
        Direction direction;
        bool applies;
        std::string expected;
    };
    const std::string table = "| a | b |\n|---|---|\n| one | two |";
    const std::vector<Case> cases = {
        {"inside a cell", table, offset_of(table, "ne"), Direction::Backward, false, table},
        {"start of a filled cell", table, offset_of(table, "two"), Direction::Backward, true,
         table},
        {"end of a filled cell", table, offset_of(table, "one", 3), Direction::Forward, true,
         table},
        {"not a table", "ab", 1, Direction::Backward, false, "ab"},
        {"empty body row goes", "| a |\n|---|\n|  |", 15, Direction::Backward, true,
         "| a |\n|---|"},
        {"empty body row kept forward", "| a |\n|---|\n|  |", 15, Direction::Forward, true,
         "| a |\n|---|\n|  |"},
    };
    for (const Case& c : cases) {
        RulesText doc(c.text);
        const auto effect = rules::cell_edge_delete(doc.view(), doc.caret(c.head), c.direction);
        EXPECT_EQ(effect.has_value(), c.applies) << c.name;
        EXPECT_EQ(apply_edit(c.text, effect ? effect->edit : std::nullopt).text, c.expected)
            << c.name;
    }
}

// Tab steps through a table's cells (a new row after the last), nests an item under its
// sibling and indents code; Shift-Tab undoes each.
TEST(EditingRules, TabInListsTablesAndCode) {
    struct Case {
        const char* name;
        std::string text;
        size_t head;
        bool backward;
        std::string expected;
        std::optional<size_t> caret_only;
    };
    const std::string table = "| a | b |\n|---|---|\n| 1 | 2 |";
    const std::vector<Case> cases = {
        {"next cell", table, offset_of(table, "1", 1), false, table, offset_of(table, "2", 1)},
        {"header to the first body cell", table, offset_of(table, "b", 1), false, table,
         offset_of(table, "1", 1)},
        {"after the last cell a new row", table, offset_of(table, "2", 1), false,
         table + "\n|  |  |", std::nullopt},
        {"cell before", table, offset_of(table, "2", 1), true, table, offset_of(table, "1", 1)},
        {"item nests", "- a\n- b", 6, false, "- a\n  - b", std::nullopt},
        {"first item stays", "- a\n- b", 2, false, "- a\n- b", std::nullopt},
        {"task nests by its marker", "- first\n- [x] done", 14, false, "- first\n  - [x] done",
         std::nullopt},
        {"item unnests", "- a\n  - b", 8, true, "- a\n- b", std::nullopt},
        {"code indents", "```\nx\n```", 4, false, "```\n    x\n```", std::nullopt},
        {"code outdents", "```\n    x\n```", 8, true, "```\nx\n```", std::nullopt},
    };
    for (const Case& c : cases) {
        RulesText doc(c.text);
        const size_t head = doc.caret(c.head);
        const KeyEffect effect = c.backward ? rules::shift_tab(doc.view(), head)
                                            : rules::tab(doc.view(), {head, head}, head);
        EXPECT_EQ(apply_edit(c.text, effect.edit).text, c.expected) << c.name;
        EXPECT_EQ(effect.caret, c.caret_only) << c.name;
    }
}

// Shifting an item's lines moves every line of it at the item's column, the caret with its
// text; blank lines are left alone.
TEST(EditingRules, ShiftingAnItemMovesItsLinesAndTheCaret) {
    const std::string text = "- a\n- b\n\n  more\n- c";
    RulesText doc(text);
    const RowPrefix* item = doc.rows[doc.view().row_of(offset_of(text, "b"))].item();
    ASSERT_NE(item, nullptr);
    const std::optional<Edit> edit =
        rules::line_shift(doc.view(), *item, 2, offset_of(text, "more", 2));
    ASSERT_TRUE(edit);
    EXPECT_EQ(apply_edit(text, edit).text, "- a\n  - b\n\n    more\n- c");
    EXPECT_EQ(edit->caret, offset_of(text, "more", 2) + 4);
    EXPECT_FALSE(rules::line_shift(doc.view(), *item, 0, 0));
}

// A task's box toggles between ticked (either case) and open; the caret stays.
TEST(EditingRules, TaskBoxToggles) {
    struct Case {
        std::string text;
        size_t offset;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {"- [ ] a", 3, "- [x] a"}, {"- [x] a", 3, "- [ ] a"}, {"- [X] a", 3, "- [ ] a"}}) {
        RulesText doc(c.text);
        const Edit edit = rules::task_toggle(doc.view(), c.offset, 7);
        EXPECT_EQ(apply_edit(c.text, edit).text, c.expected) << c.text;
        EXPECT_EQ(edit.caret, 7u) << c.text;
    }
}

// Without rows (a preview not yet synced) no rule changes anything.
TEST(EditingRules, NoRowsNoEdit) {
    std::string text;
    std::vector<MarkdownRow> rows;
    const TextRows doc(text, rows);
    EXPECT_FALSE(rules::typing(doc, {0, 0}, "x"));
    EXPECT_FALSE(rules::enter(doc, {0, 0}, 0));
    EXPECT_FALSE(rules::backspace(doc, {0, 0}, 0));
    EXPECT_FALSE(rules::forward_delete(doc, {0, 0}, 0));
    EXPECT_FALSE(rules::tab(doc, {0, 0}, 0).edit);
}

TEST(EditingRules, BreaksAndContinuationPrefixes) {
    EXPECT_EQ(normalize_breaks("a\r\nb\rc\n"), "a\nb\nc\n");
    struct Case {
        std::string line;
        std::string prefix;
    };
    for (const Case& c : std::vector<Case>{{"> - ", ">   "},
                                           {"\t1. ", "\t   "},
                                           {"\xC2\xA0> x", "\xC2\xA0>  "},
                                           {"\xE3\x80\x80"
                                            "ab",
                                            "\xE3\x80\x80  "}})
        EXPECT_EQ(continuation_prefix(c.line), c.prefix) << c.line;
}

}  // namespace
}  // namespace zephrin::markdown_preview
