#include <gtest/gtest.h>

#include <numeric>

#include "components/highlighter/syntax_highlighter.h"

namespace zephrin::components {
namespace {

struct LineHighlightCacheTest : ::testing::Test {
    static void SetUpTestSuite() { register_highlight_languages(); }
};

SyntaxTheme colours() {
    SyntaxTheme t;
    t.name = "test";
    const char* names[] = {"keyword", "function", "string",   "number",   "comment",
                           "type",    "variable", "constant", "property", "punctuation"};
    float hue = 0;
    for (const char* name : names)
        t.styles[name] = gui::hsla(hue += 0.09f, 0.5f, 0.5f, 1);
    return t;
}

SyntaxHighlighter parsed(std::string_view language, const std::string& text) {
    auto h = LanguageRegistry::language_or_text(language);
    h.update(Rope(text), std::nullopt);
    return h;
}

std::vector<size_t> every_line(const SyntaxHighlighter& h) {
    std::vector<size_t> lines(h.text().line_count());
    std::iota(lines.begin(), lines.end(), 0);
    return lines;
}

// The colours of every line made afresh, one query per line, as highlight_lines gives them.
std::vector<HighlightSpan> recomputed(const SyntaxHighlighter& h) {
    std::vector<HighlightSpan> out;
    const Rope& text = h.text();
    for (size_t line = 0; line < text.line_count(); ++line) {
        const size_t start = text.line_start(line), end = text.line_end(line);
        for (auto span : h.highlight_range(start, end, colours())) {
            span.range = {std::max(start, span.range.start), std::min(end, span.range.end)};
            if (span.range.start < span.range.end)
                out.push_back(span);
        }
    }
    return out;
}

// Replaces [start, end) of the highlighter's text with `inserted` as the code editor does: the
// text and the trees at once, the reparse later.
void edit(SyntaxHighlighter& h, size_t start, size_t end, std::string_view inserted) {
    Rope& text = h.text();
    auto point = [&](size_t at) {
        const size_t line = text.line_of_offset(at);
        return std::pair<size_t, size_t>{line, at - text.line_start(line)};
    };
    TextEdit e;
    e.start_byte = start;
    e.old_end_byte = end;
    e.new_end_byte = start + inserted.size();
    e.start_point = point(start);
    e.old_end_point = point(end);
    text.replace(start, end, inserted);
    e.new_end_point = point(e.new_end_byte);
    h.edit_trees(e);
}

// The code editor's reparse: on a snapshot taken after the edit, which then takes the place of
// the highlighter.
SyntaxHighlighter reparsed(const SyntaxHighlighter& h) {
    SyntaxHighlighter next = h.snapshot();
    SyntaxTree previous = next.take_tree();
    std::atomic<bool> never{false};
    next.parse(h.text(), std::move(previous), never);
    return next;
}

struct Edit {
    std::string find;  // the edit starts where this is first found
    size_t removed;
    std::string inserted;
};

struct EditCase {
    const char* why;
    const char* language;
    std::string text;
    std::vector<Edit> edits;
};

const std::string kRust =
    "fn main() {\n"
    "    let value = compute(1);\n"
    "    // a comment\n"
    "    let text = \"a string\";\n"
    "}\n"
    "\n"
    "struct Point { x: i32 }\n";

// Lines coloured from the cache read as every line coloured afresh, after each edit (on the
// edited tree) and after each reparse (against a highlighter parsed from scratch).
TEST_F(LineHighlightCacheTest, LinesReadAsAFullRecomputeThroughEdits) {
    const EditCase cases[] = {
        {"a key typed inside a line", "rust", kRust, {{"value", 0, "x"}, {"xvalue", 1, ""}}},
        {"a keyword no longer one", "rust", kRust, {{"let value", 3, "lex"}}},
        {"a line broken in two and joined again",
         "rust",
         kRust,
         {{" = compute", 0, "\n"}, {"\n = compute", 1, ""}}},
        {"a comment opened over the lines below and closed",
         "rust",
         kRust,
         {{"    // a comment", 0, "/*"}, {"}\n\nstruct", 0, "*/"}}},
        {"a string left open", "rust", kRust, {{"a string\"", 9, "a string"}}},
        {"lines taken away and put back",
         "rust",
         kRust,
         {{"    // a comment\n", 17, ""}, {"    let text", 0, "    // again\n"}}},
        {"a local name renamed, whose uses are coloured by it",
         "javascript",
         "function f(console) {\n  console.log(1);\n}\nconsole.log(2);\n",
         {{"console)", 7, "other"}, {"  console.log(1)", 9, "  other"}}},
        {"an injected language edited",
         "html",
         "<p>text</p>\n<script>\nlet a = 1;\n</script>\n<style>p { color: red; }</style>\n",
         {{"let a", 3, "var"}, {"color: red", 0, "margin: 0; "}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SyntaxHighlighter h = parsed(c.language, c.text);
        ASSERT_EQ(h.highlight_lines(every_line(h), 1 << 14, colours()), recomputed(h));
        for (const Edit& e : c.edits) {
            const size_t at = h.text().to_string().find(e.find);
            ASSERT_NE(at, std::string::npos) << e.find;
            edit(h, at, at + e.removed, e.inserted);
            EXPECT_EQ(h.highlight_lines(every_line(h), 1 << 14, colours()), recomputed(h))
                << "on the edited tree, after " << e.find;
            h = reparsed(h);
            const SyntaxHighlighter fresh = parsed(c.language, h.text().to_string());
            EXPECT_EQ(h.highlight_lines(every_line(h), 1 << 14, colours()), recomputed(fresh))
                << "after the reparse, after " << e.find;
        }
    }
}

// A frame queries only the lines not coloured before: an edit queries the lines it touched,
// the lines after it keep theirs under their new numbers, and a reparse colours the lines it
// finds coloured again itself (in the background, in the app), so the frame after it queries none.
TEST_F(LineHighlightCacheTest, OnlyTheLinesAnEditChangedAreQueriedAgainAndAReparseColoursTheRest) {
    SyntaxHighlighter h = parsed("rust", kRust);
    const auto all = [&] { return every_line(h); };
    h.highlight_lines(all(), 1 << 14, colours());
    EXPECT_EQ(h.lines_queried(), h.text().line_count()) << "all of them at first";
    h.highlight_lines(all(), 1 << 14, colours());
    EXPECT_EQ(h.lines_queried(), 0u) << "none when nothing changed";

    const size_t value = h.text().to_string().find("value");
    edit(h, value, value, "x");
    h.highlight_lines(all(), 1 << 14, colours());
    EXPECT_EQ(h.lines_queried(), 1u) << "a key typed into a line";
    h = reparsed(h);
    EXPECT_EQ(h.lines_queried(), h.text().line_count()) << "the reparse colours the lines again";
    h.highlight_lines(all(), 1 << 14, colours());
    EXPECT_EQ(h.lines_queried(), 0u) << "the frame after the reparse";

    const size_t comment = h.text().to_string().find("    // a comment");
    edit(h, comment, comment, "\n");
    h.highlight_lines(all(), 1 << 14, colours());
    EXPECT_EQ(h.lines_queried(), 2u) << "a line broken in two: both halves, none below them";
    h = reparsed(h);
    h.highlight_lines(all(), 1 << 14, colours());
    EXPECT_EQ(h.lines_queried(), 0u);

    const std::vector<size_t> last{h.text().line_of_offset(h.text().to_string().find("struct"))};
    h.highlight_lines(last, 1 << 14, colours());
    EXPECT_EQ(h.lines_queried(), 0u);
    SyntaxTheme other = colours();
    other.styles["type"] = gui::hsla(0, 1, 0.5f, 1);
    const auto spans = h.highlight_lines(last, 1 << 14, other);
    EXPECT_EQ(h.lines_queried(), 1u) << "another theme colours every line again";
    EXPECT_TRUE(std::any_of(spans.begin(), spans.end(), [&](const HighlightSpan& s) {
        return s.style.color == other.styles["type"];
    }));
}

// A reparse colours again only the cached lines nearest its edit, at most kRecolouredLines of
// them; the others are queried by the frame that shows them, and every line reads as afresh.
TEST_F(LineHighlightCacheTest, AReparseColoursAgainTheCachedLinesNearestItsEdit) {
    std::string text;
    for (int i = 0; i < 1200; ++i)
        text += "let v" + std::to_string(i) + " = " + std::to_string(i) + "; // n\n";
    SyntaxHighlighter h = parsed("rust", text);
    h.highlight_lines(every_line(h), 1 << 14, colours());
    const size_t at = h.text().line_start(1000) + 4;
    edit(h, at, at, "/*");
    // The frame after the key colours the edited line on the edited tree.
    h.highlight_lines(every_line(h), 1 << 14, colours());
    h = reparsed(h);
    EXPECT_EQ(h.lines_queried(), SyntaxHighlighter::kRecolouredLines);
    const auto around = [](size_t first, size_t last) {
        std::vector<size_t> lines;
        for (size_t l = first; l <= last; ++l)
            lines.push_back(l);
        return lines;
    };
    const size_t half = SyntaxHighlighter::kRecolouredLines / 2;
    h.highlight_lines(around(1000 - half + 1, 1000 + half - 1), 1 << 14, colours());
    EXPECT_EQ(h.lines_queried(), 0u) << "the lines nearest the edit are ready";
    h.highlight_lines(around(0, 9), 1 << 14, colours());
    EXPECT_EQ(h.lines_queried(), 10u) << "lines far from it are queried when shown";
    const SyntaxHighlighter fresh = parsed("rust", h.text().to_string());
    EXPECT_EQ(h.highlight_lines(every_line(h), 1 << 14, colours()), recomputed(fresh));
}

// A line is coloured only up to the limit given, and the line breaks between lines are left out.
TEST_F(LineHighlightCacheTest, LinesStopAtTheLimitAndLeaveTheBreaksOut) {
    SyntaxHighlighter h =
        parsed("rust", "let a = \"" + std::string(100, 'x') + "\";\nlet b = 1;\n");
    const std::vector<size_t> lines{0, 1};
    const auto spans = h.highlight_lines(lines, 20, colours());
    ASSERT_FALSE(spans.empty());
    const size_t second = h.text().line_start(1);
    size_t covered_first = 0;
    for (const auto& s : spans) {
        EXPECT_FALSE(s.range.start < second && s.range.end > 20) << "past the limit";
        EXPECT_NE(s.range.start, second - 1) << "the line break";
        if (s.range.end <= 20)
            covered_first = std::max(covered_first, s.range.end);
    }
    EXPECT_EQ(covered_first, 20u);
    EXPECT_EQ(spans.back().range.end, h.text().line_end(1));
}

}  // namespace
}  // namespace zephrin::components
