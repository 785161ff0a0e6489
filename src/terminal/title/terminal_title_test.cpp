/*
 * Checks title and screen reading by comparing cleaned text, session names, glyphs and activities
 * with expected values. Activity depends on earlier input kept in an AgentTracker, so those tests
 * feed one tracker a sequence and check the answer after each step. Window titles go through
 * run_titles, while Pi status lines are built cell by cell or fed to a small Term as escape
 * sequences. Time is passed in as a value, so nothing here sleeps.
 */
#include "terminal/title/terminal_title.h"

#include <gtest/gtest.h>

namespace zephrin::terminal_title {
namespace {

using namespace std::chrono_literals;

TEST(TerminalTitle, SanitizeDropsMarksAndCollapsesBlanks) {
    // Tabs are control characters: dropped before blanks are collapsed.
    EXPECT_EQ(sanitize_title("  Fix\u200B the  \u00A0login\t\tpage \x1b[0m form  "),
              "Fix the loginpage [0m form");
    EXPECT_EQ(sanitize_title("a\u202Eb\uFEFFc\u2066d"), "abcd");
    EXPECT_EQ(sanitize_title(""), "");
    // Only the first 256 characters are looked at, dropped ones included.
    std::string long_title(250, '\x01');
    // The 250 dropped characters use up all but six of the 256 places, so a to f survive and g to
    // j are cut.
    long_title += "abcdefghij";
    EXPECT_EQ(sanitize_title(long_title), "abcdef");
}

// The session title an agent's window title names, in the folder the agent works in.
TEST(TerminalTitle, SessionTitles) {
    struct Case {
        AgentHarness agent;
        const char* directory;
        const char* title;
        std::optional<std::string> expected;
    };
    // For Codex and Claude the first piece that names a session wins, so the product and folder
    // pieces before "Refactor parser" are passed over. A Pi title must have the whole shape of
    // mark, name and folder: a missing folder or a blank name gives no result.
    const Case cases[] = {
        {AgentHarness::Claude, "/home/dev/app", "\u2733 Fix the login form", "Fix the login form"},
        {AgentHarness::Codex, "/home/dev/app", "OpenAI Codex | app \u00B7 Refactor parser",
         "Refactor parser"},
        {AgentHarness::Codex, "/home/dev/app", "Codex: Working", std::nullopt},
        {AgentHarness::Claude, "/home/dev/app", "Claude Code v2.1", std::nullopt},
        {AgentHarness::Claude, "/home/dev/app", "~/app \u00B7 Thinking", std::nullopt},
        {AgentHarness::Claude, "/home/dev/app", "/home/dev/app | \u280B Working", std::nullopt},
        {AgentHarness::Codex, "/home/dev/app", "Codex - Tidy imports", "Tidy imports"},
        {AgentHarness::Codex, "/home/dev/app/", "app | [ ! ] Action Required", std::nullopt},
        {AgentHarness::Claude, "/home/dev/app", "Claude\u200B  Code  |  two   words", "two words"},
        {AgentHarness::Pi, "/home/u/proj", "\u03C0 - add tests - proj", "add tests"},
        {AgentHarness::Pi, "/home/u/proj", "pi - add tests - proj", "add tests"},
        {AgentHarness::Pi, "/home/u/proj", "\u03C0 - add tests", std::nullopt},
        {AgentHarness::Pi, "/home/u/proj", "\u03C0 -  - proj", std::nullopt},
        {AgentHarness::Pi, "/", "\u03C0 - add tests - ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(session_title_of(c.agent, c.title, c.directory), c.expected) << c.title;

    // With no separator the 200 characters form one piece, which is then cut.
    std::string long_piece(200, 'x');
    auto cut = session_title_of(AgentHarness::Claude, long_piece, "/home/dev/app");
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 120u);
}

struct Step {
    const char* title;
    AgentActivity expected;
};

// One tracker serves the whole list, so an expected value can depend on the titles before it and
// the order of steps matters. reset(true) starts the tracker at Idle, as for an agent just
// detected.
void run_titles(AgentHarness agent, std::initializer_list<Step> steps) {
    AgentTracker tracker;
    tracker.reset(true);
    for (const auto& s : steps)
        EXPECT_EQ(title_activity(tracker, agent, s.title), s.expected) << s.title;
}

// Spinners mean work; Claude's star and Codex's last spinner text without the spinner mean done.
TEST(TerminalTitle, ClaudeActivityFromTitles) {
    // The mark decides, not the words: the same text is Working with a spinner, Finished with a
    // star and Idle with neither, even straight after work.
    run_titles(AgentHarness::Claude, {{"\u2819 Fixing the parser", AgentActivity::Working},
                                      {"\u2733 Fixing the parser", AgentActivity::Finished},
                                      {"\u2731 Done", AgentActivity::Finished},
                                      {"Fixing the parser", AgentActivity::Idle},
                                      {"\u25D0 Reading files", AgentActivity::Working},
                                      {"\u25CF \u280B Working", AgentActivity::Working},
                                      {"[ ! ] Action Required | x", AgentActivity::Idle}});
}

// A spinner already in the title when the agent is first seen is the baseline, not work.
TEST(TerminalTitle, CodexActivityFromTitles) {
    // The first spinner text, myproject, becomes the baseline, and a new glyph with the same text
    // stays Idle. "Running tests" differs from it, so work starts, and from then on myproject with
    // a spinner counts as work too.
    run_titles(AgentHarness::Codex,
               {{"\u280B myproject", AgentActivity::Idle},
                {"\u2819 myproject", AgentActivity::Idle},
                {"\u2839 Running tests", AgentActivity::Working},
                {"Running tests", AgentActivity::Finished},
                {"\u2838 myproject", AgentActivity::Working},
                {"\u25D0 Reading files", AgentActivity::Idle},
                {"[ ! ] Action Required | myproject", AgentActivity::NeedsInput},
                {"[ . ] Action Required \u00B7 review", AgentActivity::NeedsInput},
                {"[ ! ] Action Required", AgentActivity::NeedsInput},
                {"[ ! ] Action Required!", AgentActivity::Idle}});
    // A title without spinner ends the baseline's protection.
    run_titles(AgentHarness::Codex, {{"\u280B myproject", AgentActivity::Idle},
                                     {"myproject", AgentActivity::Finished},
                                     {"\u2819 myproject", AgentActivity::Working}});

    // Separators between the spinner and the words are left out of the stored text.
    AgentTracker tracker;
    tracker.reset(true);
    title_activity(tracker, AgentHarness::Codex, "\u280B | \u00B7 Compiling");
    EXPECT_EQ(tracker.activity_text, "Compiling");
}

terminal_core::Line line_of(std::u32string_view text) {
    terminal_core::Line line;
    for (char32_t c : text) {
        terminal_core::Cell cell;
        // A space leaves the cell's chars as constructed, so blanks reach the function as cells
        // without text.
        if (c != U' ')
            cell.chars = std::u32string(1, c);
        line.push_back(cell);
    }
    return line;
}

TEST(TerminalTitle, PiStatusLines) {
    struct Case {
        std::u32string_view line;
        std::optional<char32_t> glyph;
    };
    // A status word must end cleanly: "Working..." matches but "Workingman" does not. After a
    // glyph set in a rule, more rule characters or blanks may follow, but not text.
    const Case cases[] = {
        {U"\u280B Working...", U'\u280B'},
        {U"  \u2819 Retrying in 3s", U'\u2819'},
        {U"\u280B Workingman", std::nullopt},
        {U"\u280B Summarizing branch.", U'\u280B'},
        {U"\u2500\u2500\u280F", U'\u280F'},
        {U"\u2500\u2500\u280F\u2500\u2500\u2500  ", U'\u280F'},
        {U"\u2500\u2500\u280F hello", std::nullopt},
        {U"        \u280B Working", std::nullopt},  // the ninth cell is not looked at
        {U"x \u280B Working", std::nullopt},
        {U"\u25D0 Working", std::nullopt},
        {U"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pi_status_glyph(line_of(c.line)), c.glyph);

    // Text past the 128th cell does not count.
    std::u32string wide = U"\u280B" + std::u32string(130, U' ') + U"Working";
    // The word starts at index 131, after the glyph and 130 blanks.
    EXPECT_EQ(pi_status_glyph(line_of(wide)), std::nullopt);
}

// Working only while the spinner keeps turning; scans at most every 100 ms.
TEST(TerminalTitle, PiActivityFromTheScreen) {
    terminal_core::Term term(40, 5, {});
    AgentTracker tracker;
    tracker.reset(true);
    auto t0 = Clock::time_point{} + 10s;

    // Row 5 is the bottom of this five-row screen, and the three bytes encode U+280B. The first
    // glyph seen has nothing to differ from, so it does not yet count as turning.
    term.feed("$ pi\r\n\x1b[5;1H\xe2\xa0\x8b Working...");
    EXPECT_EQ(pi_screen_activity(tracker, term, t0), AgentActivity::Idle);
    term.feed("\x1b[5;1H\xe2\xa0\x99");
    // 50 ms later the first scan's answer is reused.
    EXPECT_EQ(pi_screen_activity(tracker, term, t0 + 50ms), AgentActivity::Idle);
    // This scan finds U+2819 where U+280B was, so the change is dated t0 + 100 ms.
    EXPECT_EQ(pi_screen_activity(tracker, term, t0 + 100ms), AgentActivity::Working);
    // The change is 1400 ms old here, inside the 1.5 s window; at the next check it is 1600 ms old
    // and outside.
    EXPECT_EQ(pi_screen_activity(tracker, term, t0 + 1500ms), AgentActivity::Working);
    EXPECT_EQ(pi_screen_activity(tracker, term, t0 + 1700ms), AgentActivity::Idle);
    term.feed("\x1b[2J");
    EXPECT_EQ(pi_screen_activity(tracker, term, t0 + 1800ms), AgentActivity::Idle);
    // A scan that finds no status line also forgets the last glyph.
    EXPECT_FALSE(tracker.last_glyph);
}

}  // namespace
}  // namespace zephrin::terminal_title
