/*
 * Draws small screens on a real `Term` and checks which lines `clean_copied_terminal_text` leaves
 * in the copied text for each agent. `screen` writes the rows and places the cursor, and `kept`
 * turns the result into lines for comparison. The cursor matters as much as the rows, since the
 * same drawing is expected to be trimmed or left whole depending on where it stands. Cases in
 * which nothing may be dropped compare with `text()` directly, so that trailing blank lines count
 * too.
 */
#include "terminal/copy/terminal_copy.h"

#include <gtest/gtest.h>

namespace zephrin::terminal_copy {
namespace {

using terminal_core::Term;
using terminal_title::AgentHarness;

// `n` counts characters, not bytes: rule(40) is 120 bytes long and fills one row of the default 40
// columns.
std::string rule(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "\xe2\x94\x80";
    return s;
}

// Draws `rows` from the top of a fresh screen and puts the cursor at (line, column).
std::unique_ptr<Term> screen(const std::vector<std::string>& rows, int cursor_line,
                             int cursor_column, uint16_t columns = 40, uint16_t lines = 10) {
    auto term = std::make_unique<Term>(columns, lines, terminal_core::TermEvents{});
    // Each row is placed by its own cursor movement, not by newlines, so no row is marked as
    // wrapping into the next unless its text is too long for the width.
    for (size_t i = 0; i < rows.size(); ++i)
        term->feed("\x1b[" + std::to_string(i + 1) + ";1H" + rows[i]);
    // Comes last because drawing moves the cursor. Escape sequences count from 1 and the
    // parameters from 0: (2, 15) is sent as 3;16.
    term->feed("\x1b[" + std::to_string(cursor_line + 1) + ";" + std::to_string(cursor_column + 1) +
               "H");
    return term;
}

// Splits the cleaned text at its newlines and drops the empty lines at the end, which the unused
// rows of the 10-line screen leave behind.
std::vector<std::string> kept(const Term& term, std::optional<AgentHarness> agent) {
    std::string text = clean_copied_terminal_text(term, agent);
    std::vector<std::string> out;
    size_t start = 0;
    // `<=` lets the text after a final newline count as a line: "a\n" gives "a" and "", then
    // `start` is 3, past the size of 2, and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

using Lines = std::vector<std::string>;

TEST(TerminalCopy, WithoutAnAgentEverythingIsKept) {
    auto term = screen({"one", "two"}, 2, 0);
    EXPECT_EQ(clean_copied_terminal_text(*term, std::nullopt), term->text());
}

TEST(TerminalCopy, ClaudeInputBoxAndStatusLine) {
    std::string status = "\xe2\x8f\xb5\xe2\x8f\xb5 auto mode (shift+tab to cycle)";
    std::string prompt = "\xe2\x9d\xaf ";
    auto empty = screen({"answer", rule(40), prompt, rule(40), status}, 2, 2);
    EXPECT_EQ(kept(*empty, AgentHarness::Claude), (Lines{"answer"}));

    // With input typed, the prompt's row is content and stays, while the rules around it and the
    // status line still go.
    auto typed = screen({"answer", rule(40), prompt + "fix the tests", rule(40), status}, 2, 15);
    EXPECT_EQ(kept(*typed, AgentHarness::Claude), (Lines{"answer", prompt + "fix the tests"}));

    auto plan = screen({"answer", rule(40), prompt, rule(40), "\xe2\x8f\xb8 plan mode on"}, 2, 2);
    EXPECT_EQ(kept(*plan, AgentHarness::Claude), (Lines{"answer"}));

    // The cursor below the box, on its lower rule, or two boxes above it: nothing is left out.
    for (int line : {3, 4}) {
        auto below = screen({"answer", rule(40), prompt, rule(40), status}, line, 0);
        EXPECT_EQ(clean_copied_terminal_text(*below, AgentHarness::Claude), below->text()) << line;
    }
    auto two = screen({rule(40), prompt + "old", rule(40), prompt, rule(40), status}, 3, 2);
    EXPECT_EQ(clean_copied_terminal_text(*two, AgentHarness::Claude), two->text());
    // Too narrow for the rules.
    auto narrow = screen({"a", rule(7), prompt, rule(7), "? for shortcuts"}, 2, 2, 7);
    // At 7 columns the 15-character status line wraps over three rows; comparing with `text()`
    // keeps the expectation independent of that.
    EXPECT_EQ(clean_copied_terminal_text(*narrow, AgentHarness::Claude), narrow->text());
}

// An empty prompt row is dropped, one with input is kept, and the footer goes in both cases. The
// `rfind` at position 0 is a prefix test.
TEST(TerminalCopy, CodexPromptAndFooter) {
    std::string prompt = "\xe2\x80\xba";
    auto empty = screen({"answer", prompt, "", "? for shortcuts"}, 1, 2);
    // The empty line above the footer stays (it trails, so `kept` does not show it).
    EXPECT_EQ(clean_copied_terminal_text(*empty, AgentHarness::Codex).rfind("answer\n\n", 0), 0u);
    EXPECT_EQ(kept(*empty, AgentHarness::Codex), (Lines{"answer"}));
    auto model = screen(
        {"answer", prompt + " hi", "", "gpt-x high \xc2\xb7 62% context left \xc2\xb7 ~/p"}, 1, 5);
    EXPECT_EQ(kept(*model, AgentHarness::Codex), (Lines{"answer", prompt + " hi"}));
    // The footer alone is not enough: with an ASCII ">" in place of the prompt character, the text
    // has to stay complete.
    auto no_prompt = screen({"answer", "> hi", "", "? for shortcuts"}, 1, 4);
    EXPECT_EQ(clean_copied_terminal_text(*no_prompt, AgentHarness::Codex), no_prompt->text());
}

TEST(TerminalCopy, PiEditorBetweenColouredRules) {
    std::string red = "\x1b[31m", reset = "\x1b[0m";
    // The colour is reset after each rule, so the typed row and the lines below are drawn in the
    // default colour and the rules alone are red.
    auto term = screen({"answer", red + rule(40) + reset, "typing", red + rule(40) + reset,
                        "~/code/app", "3.1%/200k model-x"},
                       2, 6);
    EXPECT_EQ(kept(*term, AgentHarness::Pi), (Lines{"answer", "typing"}));
    // The upper rule in another colour stays.
    auto other = screen({"answer", "\x1b[32m" + rule(40) + reset, "typing", red + rule(40) + reset,
                         "~/code/app", "3.1%/200k model-x"},
                        2, 6);
    // The lower rule and the two lines under it are still dropped; a mismatch in colour saves the
    // upper rule alone.
    EXPECT_EQ(kept(*other, AgentHarness::Pi), (Lines{"answer", rule(40), "typing"}));
    // The editor's row at the top of the screen, its upper rule gone with the history.
    auto top = screen({"typing", red + rule(40) + reset, "~/code/app", "3.1%/200k model-x"}, 0, 6);
    EXPECT_EQ(kept(*top, AgentHarness::Pi), (Lines{"typing"}));
    // A number needs ASCII digits: U+0133 is no "3", whatever its low byte.
    for (const char* bad : {"%/200k x", "3.1%/k x", "\xc4\xb3.1%/200k x"}) {
        // The rows above are those the first case trims; the last line is what differs, so it
        // alone must keep the whole text.
        auto t = screen(
            {"answer", red + rule(40) + reset, "typing", red + rule(40) + reset, "~/code/app", bad},
            2, 6);
        EXPECT_EQ(clean_copied_terminal_text(*t, AgentHarness::Pi), t->text()) << bad;
    }
}

}  // namespace
}  // namespace zephrin::terminal_copy
