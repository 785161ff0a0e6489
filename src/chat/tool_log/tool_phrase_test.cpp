/*
 * Checks the phrase and display text functions through tables of calls and expected results. The
 * phrase tests go through phrase_of, which builds the display text first and then the phrase, so
 * they cover both steps together. The remaining tests call the byte conversion, the line index and
 * the shell splitter directly. No test needs a fixture or depends on another.
 */
#include "chat/tool_log/tool_phrase.h"

#include <gtest/gtest.h>

namespace zephrin::chat::tool_log {
namespace {

// Owns its strings, so the view that phrase_of passes on stays valid during the call. The tables
// fill it by position, so the order of the fields matters; the two flags may be left out and are
// then false.
struct Call {
    ToolKind kind;
    std::string target;
    std::string name;
    bool running = false;
    bool unconfirmed = false;
};

// The display text is a local that the input only points at. The result can outlive it because the
// phrase holds its own copy of the target and suffix, and its verb is static text.
ToolPhrase phrase_of(const Call& c) {
    LineIndexedText display = tool_display_text(c.kind, c.target, c.name);
    return tool_call_phrase({c.kind, c.target, c.running, c.unconfirmed, &display});
}

// The verb follows the kind and whether the call still runs; an unconfirmed call says so
// whatever its kind.
TEST(ToolPhrase, VerbByKindAndState) {
    // Each kind appears finished and running. Read has two pairs, since a title beginning with
    // "List files" changes its verb. The last two rows set the unconfirmed flag, once with a
    // running call and once with a finished one, and expect the same verb.
    struct Case {
        Call call;
        std::string_view verb;
    } cases[] = {
        {{ToolKind::Read, "List files in '/tmp'", "", false}, "Listed"},
        {{ToolKind::Read, "List files", "", true}, "Listing"},
        {{ToolKind::Read, "src/main.rs", "", false}, "Read"},
        {{ToolKind::Read, "src/main.rs", "", true}, "Reading"},
        {{ToolKind::Search, "Search for x", "", false}, "Searched"},
        {{ToolKind::Search, "Search for x", "", true}, "Searching"},
        {{ToolKind::Edit, "a.txt", "", false}, "Edited"},
        {{ToolKind::Edit, "a.txt", "", true}, "Editing"},
        {{ToolKind::Run, "ls", "", false}, "Ran"},
        {{ToolKind::Run, "ls", "", true}, "Running"},
        {{ToolKind::Other, "fetch", "", false}, "Called"},
        {{ToolKind::Other, "fetch", "", true}, "Calling"},
        {{ToolKind::Run, "ls", "", true, true}, "Unconfirmed"},
        {{ToolKind::Search, "Search for x", "", false, true}, "Unconfirmed"},
    };
    // The target is printed on failure to tell which row broke, though rows that differ only in
    // their flags share it.
    for (const auto& c : cases)
        EXPECT_EQ(phrase_of(c.call).verb, c.verb) << c.call.target;
}

// Search, list and other titles give their target and, for a quoted pattern with a place, the
// place as a suffix.
TEST(ToolPhrase, TargetAndSuffix) {
    // The near misses matter as much as the matches. x' in y has no opening quote and ' in y has
    // only one quote, so neither is split into pattern and place. For Run, env is not a listed
    // shell, -x is not an accepted flag, an extra word makes four, and an open quote fails the
    // split; each keeps its whole text. The Edit row shows that a "List files in" title is special
    // only for Read.
    struct Case {
        ToolKind kind;
        std::string target;
        std::string want;
        std::optional<std::string> suffix;
    } cases[] = {
        {ToolKind::Search, "Search for 'needle' in src/app", "needle", "in src/app"},
        {ToolKind::Search, "Search for 'a' in 'lib'", "a", "in 'lib'"},
        {ToolKind::Search, "Search for foo", "foo", std::nullopt},
        {ToolKind::Search, "Search for 'foo'", "foo", std::nullopt},
        {ToolKind::Search, "Search for ", "", std::nullopt},
        {ToolKind::Search, "Search for x' in y", "x' in y", std::nullopt},
        {ToolKind::Search, "Search for ' in y", "' in y", std::nullopt},
        {ToolKind::Search, "Search in 'docs'", "docs", std::nullopt},
        {ToolKind::Search, "Search in '", "'", std::nullopt},
        {ToolKind::Search, "grep -r x", "grep -r x", std::nullopt},
        {ToolKind::Read, "List files in '/tmp'", "/tmp", std::nullopt},
        {ToolKind::Read, "List files", "files", std::nullopt},
        {ToolKind::Read, "List files in ", "", std::nullopt},
        {ToolKind::Read, "src/lib.rs", "src/lib.rs", std::nullopt},
        {ToolKind::Run, "/bin/zsh -lc 'npm test'", "npm test", std::nullopt},
        {ToolKind::Run, "bash -c ls", "ls", std::nullopt},
        {ToolKind::Run, "bash -cl 'a b'", "a b", std::nullopt},
        {ToolKind::Run, "env -c x", "env -c x", std::nullopt},
        {ToolKind::Run, "zsh -lc 'a' extra", "zsh -lc 'a' extra", std::nullopt},
        {ToolKind::Run, "sh -lc 'unclosed", "sh -lc 'unclosed", std::nullopt},
        {ToolKind::Run, "bash -x ls", "bash -x ls", std::nullopt},
        {ToolKind::Run, "make\nmake install\n", "make", std::nullopt},
        {ToolKind::Run, "bash -lc 'cd a\nmake'", "cd a", std::nullopt},
        {ToolKind::Edit, "List files in 'x'", "List files in 'x'", std::nullopt},
    };
    for (const auto& c : cases) {
        // The name is left empty because each target here has text, and the flags stay false
        // because target and suffix do not depend on them.
        ToolPhrase p = phrase_of({c.kind, c.target, ""});
        EXPECT_EQ(p.target, c.want) << c.target;
        EXPECT_EQ(p.suffix, c.suffix) << c.target;
    }
}

// A call without a target is shown by the first line of its tool name.
TEST(ToolPhrase, EmptyTargetUsesName) {
    EXPECT_EQ(phrase_of({ToolKind::Other, "", "mcp_tool\nsecond"}).target, "mcp_tool");
    // With both empty the display text has no lines, so the phrase falls back to the empty target.
    EXPECT_EQ(phrase_of({ToolKind::Other, "", ""}).target, "");
}

// Any kind byte past Run reads as Other.
TEST(ToolPhrase, KindByte) {
    // 0 and 3 are the ends of the range that is cast, and 4 is the first byte beyond it.
    EXPECT_EQ(tool_kind_from_byte(0), ToolKind::Read);
    EXPECT_EQ(tool_kind_from_byte(3), ToolKind::Run);
    EXPECT_EQ(tool_kind_from_byte(4), ToolKind::Other);
    EXPECT_EQ(tool_kind_from_byte(200), ToolKind::Other);
}

// Lines of a display text: a final line break starts no line, CR LF endings are cut.
TEST(ToolPhrase, LineIndex) {
    LineIndexedText t("a\r\nb\n");
    EXPECT_EQ(t.line_count(), 2u);
    EXPECT_EQ(t.nth_line(0), "a");
    EXPECT_EQ(t.nth_line(1), "b");
    // Asking past the last line gives an empty view, which alone cannot be told from an empty
    // line; line_count tells them apart.
    EXPECT_EQ(t.nth_line(2), "");
    EXPECT_EQ(LineIndexedText("").line_count(), 0u);
    // A lone line feed is one empty line, while empty text has none.
    EXPECT_EQ(LineIndexedText("\n").line_count(), 1u);
}

// Shell words follow POSIX quoting; an open quote or a trailing backslash fails the split.
TEST(ToolPhrase, ShellWords) {
    using W = std::vector<std::string>;
    // The expected words are written as C++ literals, so one level of backslashes belongs to the
    // compiler. The input "a\"b\n", quotes included, gives a"b\n: the escaped quote loses its
    // backslash, while the one before n stays. An empty optional stands for a failed split, which
    // differs from a list holding one empty word.
    struct Case {
        std::string line;
        std::optional<W> words;
    } cases[] = {
        {"a b  c", W{"a", "b", "c"}}, {"'a b' \"c d\"", W{"a b", "c d"}},
        {"a\\ b", W{"a b"}},          {"\"a\\\"b\\n\"", W{"a\"b\\n"}},
        {"x'y'\"z\"", W{"xyz"}},      {"''", W{""}},
        {"a # comment", W{"a"}},      {"'open", std::nullopt},
        {"\"open", std::nullopt},     {"end\\", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split_shell_words(c.line), c.words) << c.line;
}

}  // namespace
}  // namespace zephrin::chat::tool_log
