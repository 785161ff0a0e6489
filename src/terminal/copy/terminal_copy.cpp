/*
 * Turns a terminal's whole text, history included, into text for copying, leaving out the input
 * frame and status rows that a known agent draws at the bottom. The last rows of the screen, at
 * most 64, become a Screen of plain strings, in which one rule function per agent looks for that
 * agent's layout around the cursor. It returns the rows to skip, or none when the layout does not
 * match, and the runs of lines between them are joined.
 */
#include "terminal/copy/terminal_copy.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "base/utf8.h"

namespace zephrin::terminal_copy {

namespace {

using terminal_core::CellColor;
using terminal_core::Line;

constexpr char32_t kRule = U'\u2500';

// A cell without characters becomes a space, so words keep their distance. Dropping the space at
// the end makes a blank row an empty string, which is how the last used row is found.
std::u32string row_chars(const Line& line) {
    std::u32string out;
    for (const auto& cell : line) {
        if (cell.width == 0)
            continue;
        if (cell.chars.empty())
            out += U' ';
        else
            out += cell.chars;
    }
    while (!out.empty() && utf8::is_space(out.back()))
        out.pop_back();
    return out;
}

std::u32string trim(std::u32string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && utf8::is_space(s[a]))
        ++a;
    while (b > a && utf8::is_space(s[b - 1]))
        --b;
    return std::u32string(s.substr(a, b - a));
}

bool starts_with(std::u32string_view s, std::u32string_view p) {
    return s.substr(0, p.size()) == p;
}
// The size check must come first, since the subtraction would wrap around for a text shorter than
// the suffix.
bool ends_with(std::u32string_view s, std::u32string_view p) {
    return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}
bool contains(std::u32string_view s, std::u32string_view p) {
    return s.find(p) != std::u32string_view::npos;
}

// Counts the bytes the text would take in UTF-8, not its characters: U+276F followed by " a" is 3
// + 1 + 1 = 5.
size_t utf8_length(std::u32string_view s) {
    size_t n = 0;
    for (char32_t c : s)
        n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    return n;
}

bool full_rule(std::u32string_view s, size_t columns) {
    return s.size() == columns &&
           std::all_of(s.begin(), s.end(), [](char32_t c) { return c == kRule; });
}

// Both vectors share one index, where 0 is the first row of the window and not of the screen.
struct Screen {
    std::vector<std::u32string> lines;  // S
    std::vector<Line> cells;            // the rows behind S
    int rel;                            // the cursor's index in S
    int last;                           // L: the last non-empty line, -1 when none
    size_t columns;
};

// Expects a footer in the last used row, a blank row above it, and a prompt at or above the
// cursor. The footer is skipped, and the prompt row too if nothing is typed: with a bare prompt at
// 10, a blank row 11 and the footer at 12, the result is {12, 10}. Typed input stays in the copy.
std::vector<int> codex_rules(const Screen& s) {
    int L = s.last, rel = s.rel;
    if (L < 2 || L - 1 <= rel || !s.lines[L - 1].empty())
        return {};
    std::u32string t = trim(s.lines[L]);
    bool footer =
        starts_with(t, U"? for shortcuts") || ends_with(t, U"context left") ||
        (contains(t, U" \u00b7 ") && (starts_with(t, U"GPT-") || starts_with(t, U"gpt-")) &&
         (contains(t, U" \u00b7 /") || contains(t, U" \u00b7 ~")));
    if (!footer)
        return {};
    int prompt = -1;
    for (int i = std::min(rel, L); i >= 0; --i) {
        const auto& line = s.lines[i];
        // A prompt without input has lost its trailing space in row_chars, so the bare sign must
        // match as well.
        if (line == U"\u203a" || starts_with(line, U"\u203a ")) {
            prompt = i;
            break;
        }
    }
    if (prompt < 0)
        return {};
    std::vector<int> skipped = {L};
    if (L == rel + 2 && prompt == rel && trim(s.lines[rel]) == U"\u203a")
        skipped.push_back(rel);
    return skipped;
}

// Expects a status row at the end with a full-width rule above it, and another rule above the
// cursor with the prompt sign right below. With rules at 20 and 22 and the status at 23, those
// three are skipped, and row 21 too if it holds the bare prompt.
std::vector<int> claude_rules(const Screen& s) {
    int L = s.last, rel = s.rel;
    std::u32string t = trim(s.lines[L]);
    bool status = (starts_with(t, U"\u23f5\u23f5") && contains(t, U"(shift+tab to cycle)")) ||
                  starts_with(t, U"? for shortcuts") ||
                  (starts_with(t, U"\u23f8") && contains(t, U"plan mode"));
    if (!status || L < 3 || L - 1 <= rel || s.columns < 8 || !full_rule(s.lines[L - 1], s.columns))
        return {};
    int upper = -1, found = 0;
    for (int i = 0; i < rel && i + 1 < static_cast<int>(s.lines.size()); ++i) {
        const auto& next = s.lines[i + 1];
        if (full_rule(s.lines[i], s.columns) && utf8_length(next) > 2 &&
            starts_with(next, U"\u276f")) {
            upper = i;
            ++found;
        }
    }
    // With several candidates there is no telling which rule opens the input frame, so nothing is
    // skipped.
    if (found != 1)
        return {};
    std::vector<int> skipped = {upper, L - 1, L};
    if (upper + 1 == rel && L == upper + 3 && trim(s.lines[rel]) == U"\u276f")
        skipped.push_back(rel);
    return skipped;
}

// Accepts a word such as "42.1%/200k": a complete number before "%/" and a digit right after it.
// "x%/2" fails because strtod does not consume the "x".
bool statistics_word(std::u32string_view word) {
    auto at = word.find(U"%/");
    if (at == std::u32string_view::npos || at == 0)
        return false;
    std::string number;
    for (char32_t c : word.substr(0, at)) {
        // Must precede the cast, which could turn another character into a digit: U+0131 would
        // become 0x31, "1".
        if (c > 0x7F)
            return false;
        number += static_cast<char>(c);
    }
    char* end = nullptr;
    std::strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size())
        return false;
    auto rest = word.substr(at + 2);
    return !rest.empty() && rest[0] >= U'0' && rest[0] <= U'9';
}

// Expects three rows below the cursor: a full-width rule, a path starting with "/" or "~", and a
// row with a statistics word. These are skipped even if no matching upper rule is found.
std::vector<int> pi_rules(const Screen& s) {
    int L = s.last, rel = s.rel;
    if (L < 3 || L - 2 <= rel || s.columns < 8 || !full_rule(s.lines[L - 2], s.columns))
        return {};
    std::u32string path = trim(s.lines[L - 1]);
    if (path.empty() || (path[0] != U'/' && path[0] != U'~'))
        return {};
    bool stats = false;
    const auto& line = s.lines[L];
    for (size_t i = 0; i < line.size() && !stats;) {
        while (i < line.size() && utf8::is_space(line[i]))
            ++i;
        size_t j = i;
        while (j < line.size() && !utf8::is_space(line[j]))
            ++j;
        if (j > i)
            stats = statistics_word(std::u32string_view(line).substr(i, j - i));
        i = j;
    }
    if (!stats)
        return {};
    std::vector<int> skipped = {L - 2, L - 1, L};
    const Line& lower = s.cells[L - 2];
    CellColor reference = lower.empty() ? CellColor{} : lower[0].fg;
    // The upper rule is recognised by having the lower one's colour. The default colour would not
    // set it apart from ordinary output, so no search is made then.
    if (reference.kind != CellColor::Kind::Default) {
        int upper = -1, found = 0;
        for (int i = 0; i < rel; ++i) {
            const auto& text = s.lines[i];
            if (utf8_length(text) <= 5 || !starts_with(text, U"\u2500\u2500") ||
                !ends_with(text, U"\u2500\u2500") || text.size() != s.columns)
                continue;
            bool coloured = true;
            // Other characters within the rule may have their own colour, so just the rule's own
            // cells are compared.
            for (const auto& cell : s.cells[i])
                if (cell.chars == std::u32string(1, kRule) && !(cell.fg == reference))
                    coloured = false;
            if (coloured) {
                upper = i;
                ++found;
            }
        }
        if (found == 1)
            skipped.push_back(upper);
    }
    return skipped;
}

}  // namespace

std::string clean_copied_terminal_text(const terminal_core::Term& term,
                                       std::optional<terminal_title::AgentHarness> agent) {
    std::vector<size_t> skipped;
    if (agent) {
        int lines = term.lines();
        int n = std::min(64, lines);
        // A screen of 80 lines gives a window from row 16 to 79; one of 24 lines is taken whole.
        int f = std::max(0, lines - 64);
        Screen s;
        s.columns = term.columns();
        s.rel = term.cursor().line - f;
        s.last = -1;
        for (int i = 0; i < n; ++i) {
            s.cells.push_back(term.screen_line(f + i));
            s.lines.push_back(row_chars(s.cells.back()));
            if (!s.lines.back().empty())
                s.last = i;
        }
        // A cursor above the window makes rel negative, and a blank window leaves last at -1; the
        // rule functions index rows by both.
        if (s.rel >= 0 && s.last >= 0) {
            std::vector<int> rows;
            switch (*agent) {
                case terminal_title::AgentHarness::Codex:
                    rows = codex_rules(s);
                    break;
                case terminal_title::AgentHarness::Claude:
                    rows = claude_rules(s);
                    break;
                case terminal_title::AgentHarness::Pi:
                    rows = pi_rules(s);
                    break;
            }
            for (int r : rows)
                skipped.push_back(term.history_size() + static_cast<size_t>(f + r));
            // The rules return rows out of order, and the loop below moves start forward from each
            // skip to the next, so it needs them ascending.
            std::sort(skipped.begin(), skipped.end());
            skipped.erase(std::unique(skipped.begin(), skipped.end()), skipped.end());
        }
    }
    std::string out;
    bool empty = true;
    size_t start = 0;
    auto add_run = [&](size_t from, size_t to) {
        // Neighbouring skipped rows leave an empty range, which must not add a line break.
        if (from >= to)
            return;
        std::string run = term.lines_text(from, to);
        // Until some text has been added, a run replaces the output, so the copy does not begin
        // with a separator.
        if (empty) {
            out = std::move(run);
            empty = out.empty();
        } else {
            out += '\n';
            out += run;
        }
    };
    for (size_t skip : skipped) {
        add_run(start, skip);
        start = skip + 1;
    }
    // Adds what follows the last skipped row, or the whole text when nothing was skipped.
    add_run(start, term.total_lines());
    return out;
}

}  // namespace zephrin::terminal_copy
