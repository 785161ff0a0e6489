#include "project_search/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "components/highlighter/language_registry.h"
#include "components/theme/theme.h"

namespace zephrin::project_search {
namespace {

namespace fs = std::filesystem;
using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;
using zephrin::testing::write_file;

Matcher matcher(std::string_view query) {
    auto m = Matcher::compile(query);
    EXPECT_TRUE(std::holds_alternative<Matcher>(m)) << query;
    return std::move(std::get<Matcher>(m));
}

// "n:text" for a match line, "n-text" for a context line, as grep prints them (1-based).
std::vector<std::string> lines_of(const fs::path& file, std::string_view query,
                                  bool* limited = nullptr) {
    SearchBudget budget;
    gui::CancelToken walk;
    FileMatches out;
    search_file(file, matcher(query), budget, walk, out);
    if (limited)
        *limited = budget.limited;
    std::vector<std::string> shown;
    for (const MatchLine& l : out.lines)
        shown.push_back(std::to_string(l.line + 1) + (l.is_match() ? ":" : "-") + l.text);
    return shown;
}

struct EngineTest : ::testing::Test {
    TempDir dir{"project-search"};
    ScopedEnv home{"HOME", (dir.path() / "home").string()};
    ScopedEnv xdg{"XDG_CONFIG_HOME", (dir.path() / "xdg").string()};
    fs::path root = dir.path() / "project";
};

// Literal text with smart case: lower case matches any case, an upper-case letter makes it exact;
// "." is a dot; a leading space is part of the query.
TEST_F(EngineTest, LiteralSmartCaseMatching) {
    write_file(root / "f.txt", "README\nReadme\nreadme\na.b\naxb\nx foo\nfoo\n");
    EXPECT_EQ(lines_of(root / "f.txt", "readme"),
              (std::vector<std::string>{"1:README", "2:Readme", "3:readme", "4-a.b"}));
    EXPECT_EQ(lines_of(root / "f.txt", "Readme"),
              (std::vector<std::string>{"1-README", "2:Readme", "3-readme"}));
    EXPECT_EQ(lines_of(root / "f.txt", "a.b"),
              (std::vector<std::string>{"3-readme", "4:a.b", "5-axb"}));
    EXPECT_EQ(lines_of(root / "f.txt", " foo"),
              (std::vector<std::string>{"5-axb", "6:x foo", "7-foo"}));
    auto ranges = [&](std::string_view q, std::string_view text) {
        std::vector<std::pair<std::size_t, std::size_t>> out;
        const Matcher m = matcher(q);
        for (auto r = m.find(text, 0); r; r = m.find(text, r->second)) {
            // A range that does not move past where the last one ended would be found for ever.
            const std::size_t from = out.empty() ? 0 : out.back().second;
            if (r->first < from || r->second <= r->first) {
                ADD_FAILURE() << "\"" << q << "\" in \"" << text << "\" found [" << r->first << ", "
                              << r->second << ") searching from " << from;
                break;
            }
            out.push_back(*r);
        }
        return out;
    };
    using R = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(ranges("é", "É é"), (R{{0, 2}, {3, 5}})) << "case folding beyond ASCII";
    EXPECT_EQ(ranges("É", "É é"), (R{{0, 2}}));
    // An ASCII capital after a letter beyond ASCII still makes the search case-sensitive.
    EXPECT_EQ(ranges("éA", "éa éA"), (R{{4, 7}}));
    EXPECT_EQ(ranges("aB", "ab aB"), (R{{3, 5}})) << "a capital after any letter";
}

// One line of context on each side; neighbouring matches share their context; a context line
// is never repeated.
TEST_F(EngineTest, ContextLinesAroundMatches) {
    write_file(root / "f.txt", "a\nhit\nb\nc\nd\nhit\nhit\ne\n\nhit");
    EXPECT_EQ(lines_of(root / "f.txt", "hit"),
              (std::vector<std::string>{"1-a", "2:hit", "3-b", "5-d", "6:hit", "7:hit", "8-e", "9-",
                                        "10:hit"}));
}

// Line ends: CRLF is stripped; invalid UTF-8 becomes U+FFFD; a NUL ends the search of a binary
// file; a line over 4 MiB skips the file.
TEST_F(EngineTest, LineEndsBadBytesBinaryAndHugeLines) {
    write_file(root / "crlf.txt", "one hit\r\ntwo\r\n");
    EXPECT_EQ(lines_of(root / "crlf.txt", "hit"), (std::vector<std::string>{"1:one hit", "2-two"}));
    write_file(root / "bad.txt", "x\xff hit\n");
    EXPECT_EQ(lines_of(root / "bad.txt", "hit"), (std::vector<std::string>{"1:x\xEF\xBF\xBD hit"}));
    write_file(root / "bin", std::string("hit one\n\0hit two\n", 17));
    EXPECT_EQ(lines_of(root / "bin", "hit"), (std::vector<std::string>{"1:hit one"}));
    write_file(root / "huge.txt", "hit\n" + std::string(kMaxLineBytes + 10, 'x') + "\nhit\n");
    EXPECT_TRUE(lines_of(root / "huge.txt", "hit").empty());
    // A matching line fits while it and its line feed fit the 4 MiB buffer.
    write_file(root / "fits.txt", "hit" + std::string(kMaxLineBytes - 4, 'x') + "\n");
    EXPECT_EQ(lines_of(root / "fits.txt", "hit").size(), 1u);
    write_file(root / "over.txt", "hit" + std::string(kMaxLineBytes - 3, 'x') + "\n");
    EXPECT_TRUE(lines_of(root / "over.txt", "hit").empty());
}

// Files searched one after another on one thread never see each other's bytes: not after a file
// whose lines ran across reads, nor after one skipped half way for a line too long. A match that
// straddles two reads is found whole.
TEST_F(EngineTest, EachFileIsSearchedOnItsOwnBytes) {
    const std::string filler(256 * 1024 - 2, 'x');
    write_file(root / "across.txt", filler + "hit\nafter\n");
    write_file(root / "huge.txt", "hit\n" + std::string(kMaxLineBytes + 10, 'y') + "\nhit\n");
    write_file(root / "small.txt", "one\ntwo hit\n");
    write_file(root / "none.txt", "nothing here\n");
    for (int round = 0; round < 2; ++round) {
        const auto across = lines_of(root / "across.txt", "hit");
        ASSERT_EQ(across.size(), 2u);
        EXPECT_EQ(across[0].substr(0, 2), "1:");
        EXPECT_EQ(across[1], "2-after");
        EXPECT_TRUE(lines_of(root / "huge.txt", "hit").empty());
        EXPECT_EQ(lines_of(root / "small.txt", "hit"),
                  (std::vector<std::string>{"1-one", "2:two hit"}));
        EXPECT_TRUE(lines_of(root / "none.txt", "hit").empty());
        EXPECT_TRUE(lines_of(root / "none.txt", "xxx").empty());
    }
}

// A line with 300 matches keeps 256 ranges and sets the limited flag; the file goes on.
TEST_F(EngineTest, AtMost256RangesPerLine) {
    std::string line;
    for (int i = 0; i < 300; ++i)
        line += "ab ";
    write_file(root / "f.txt", line + "\nab\n");
    SearchBudget budget;
    gui::CancelToken walk;
    FileMatches out;
    ASSERT_TRUE(search_file(root / "f.txt", matcher("ab"), budget, walk, out));
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[0].ranges.size(), 256u);
    EXPECT_EQ(out.lines[1].ranges.size(), 1u);
    EXPECT_TRUE(budget.limited);
}

// A match past byte 80 is shown from 24 bytes before it, after "…", at most 320 bytes; the
// source ranges stay for opening the file there.
TEST_F(EngineTest, LongLinesAreShownCut) {
    const std::string head(100, 'a');
    write_file(root / "f.txt", head + "hit" + std::string(500, 'b') + "\n");
    SearchBudget budget;
    gui::CancelToken walk;
    FileMatches out;
    ASSERT_TRUE(search_file(root / "f.txt", matcher("hit"), budget, walk, out));
    const MatchLine& line = out.lines.at(0);
    EXPECT_EQ(line.ranges, (std::vector<std::pair<std::size_t, std::size_t>>{{100, 103}}));
    EXPECT_EQ(line.text, "\u2026" + std::string(24, 'a') + "hit" + std::string(293, 'b'));
    EXPECT_EQ(line.display_ranges, (std::vector<std::pair<std::size_t, std::size_t>>{{27, 30}}));
}

FileMatches searched(const fs::path& file, std::string_view query) {
    SearchBudget budget;
    gui::CancelToken walk;
    FileMatches out;
    out.path = file;
    EXPECT_TRUE(search_file(file, matcher(query), budget, walk, out)) << file;
    return out;
}

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// Each run of consecutive lines is shown without the indent its non-blank lines share (a blank
// line does not count, and keeps what it has past that indent); tabs are four spaces wide, with
// the match ranges moved along; the cut of a far match counts its 80 bytes from the indent; a match
// that starts outside the shown window is shown without a range.
TEST_F(EngineTest, ShownLinesLoseTheirRunsIndentAndWidenTabs) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> shown;
        std::vector<Ranges> ranges;
        std::string_view query = "hit";
    };
    const std::string far(81, 'a');
    const std::vector<Case> cases = {
        {"eight spaces and a blank line",
         "        if (x) {\n            hit();\n  \n        }\n",
         {"if (x) {", "    hit();", ""},
         {{}, {{4, 7}}, {}}},
        {"two runs, each with its own indent",
         "x\n\n\n\n\n\n\n\n\n    a\n    hit\n    b\nc\nd\ne\nf\ng\nh\n  \tz\n  \thit\n",
         {"a", "hit", "b", "z", "hit"},
         {{}, {{0, 3}}, {}, {}, {{0, 3}}}},
        {"a tab inside the line", "a\tb hit\n", {"a    b hit"}, {{{7, 10}}}},
        {"a match 80 bytes after the indent",
         "    " + std::string(80, 'a') + "hit\n",
         {std::string(80, 'a') + "hit"},
         {{{80, 83}}}},
        {"a match 81 bytes after the indent",
         "    " + far + "hit\n",
         {"\u2026" + std::string(24, 'a') + "hit"},
         {{{27, 30}}}},
        // Ranges that start outside the shown window get no display range.
        {"a second match right at the end of the 320 shown bytes",
         "hit" + std::string(317, 'b') + "hit\n",
         {"hit" + std::string(317, 'b')},
         {{{0, 3}}}},
        {"a match that starts inside the removed indent", "    hit\n", {"hit"}, {{}}, " hit"},
    };
    for (const Case& c : cases) {
        write_file(root / "f.txt", c.text);
        const FileMatches found = searched(root / "f.txt", c.query);
        std::vector<std::string> shown;
        std::vector<Ranges> ranges;
        for (const MatchLine& line : found.lines) {
            shown.push_back(line.text);
            ranges.push_back(line.display_ranges);
        }
        EXPECT_EQ(shown, c.shown) << c.what;
        EXPECT_EQ(ranges, c.ranges) << c.what;
    }
    // The source ranges stay those of the file's own line, for opening it there.
    write_file(root / "f.txt", "\t\thit\n");
    EXPECT_EQ(searched(root / "f.txt", "hit").lines.at(0).ranges, (Ranges{{2, 5}}));
}

// A file keeps at most 1000 matching lines, and the context line after the last of them; the
// search of that file stops there.
TEST_F(EngineTest, AFileStopsAfter1000MatchingLines) {
    std::string text;
    for (int i = 0; i < 1500; ++i)
        text += "hit\nplain\n";
    write_file(root / "f.txt", text);
    const FileMatches found = searched(root / "f.txt", "hit");
    EXPECT_EQ(found.match_lines(), 1000u);
    ASSERT_EQ(found.lines.size(), 2000u);
    EXPECT_EQ(found.lines.back().line, 1999u);
    EXPECT_FALSE(found.lines.back().is_match());
}

// A query with a line feed, or one that is not UTF-8, is refused with the matcher's own words.
TEST_F(EngineTest, ALineFeedIsRefused) {
    auto m = Matcher::compile("a\nb");
    ASSERT_TRUE(std::holds_alternative<std::string>(m));
    EXPECT_EQ(std::get<std::string>(m), "the literal '\\n' is not allowed in a regex");
    // A query that is not UTF-8 is refused with the reason the matcher gives.
    auto bad = Matcher::compile("a\xff");
    ASSERT_TRUE(std::holds_alternative<std::string>(bad));
    EXPECT_TRUE(std::get<std::string>(bad).starts_with("UTF-8 error"))
        << std::get<std::string>(bad);
}

std::vector<FileMatches> run(const fs::path& root, std::string_view query, bool* limited,
                             bool dotfiles = false) {
    std::vector<FileMatches> all;
    const Matcher m = matcher(query);
    *limited = collect_matches(root, m, dotfiles, {}, [&](std::vector<FileMatches> batch) {
        for (auto& f : batch)
            all.push_back(std::move(f));
    });
    std::stable_sort(all.begin(), all.end(),
                     [](auto& a, auto& b) { return path_before(a.path, b.path); });
    return all;
}

// A wide tree never has more than 16 folder jobs queued or running at once, and every file is
// still searched: past 16 a worker walks the folder itself.
TEST_F(EngineTest, AtMost16FolderJobsExistAtOnce) {
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 4; ++j)
            write_file(root / ("d" + std::to_string(i)) / ("e" + std::to_string(j)) / "f.txt",
                       "needle\n");
    std::atomic<std::size_t> most{0};
    set_folder_job_probe_for_testing([&](std::size_t jobs) {
        std::size_t seen = most.load();
        while (jobs > seen && !most.compare_exchange_weak(seen, jobs)) {
        }
    });
    bool limited = true;
    const auto found = run(root, "needle", &limited);
    set_folder_job_probe_for_testing(nullptr);
    EXPECT_EQ(found.size(), 240u);
    EXPECT_GT(most.load(), 0u);
    EXPECT_LE(most.load(), kFolderJobs);
}

// The whole search: ignore rules and hidden files follow the walk rules, results sort by path
// component by component ("a/b" before "a-b"), nothing is limited.
TEST_F(EngineTest, TheSearchWalksWithTheRulesAndSortsByPath) {
    write_file(root / ".gitignore", "build/\n");
    write_file(root / "src" / "a-b.txt", "needle\n");
    write_file(root / "src" / "a" / "b.txt", "needle\n");
    write_file(root / "build" / "out.txt", "needle\n");
    write_file(root / ".hidden" / "x.txt", "needle\n");
    write_file(root / "none.txt", "hay\n");
    for (int i = 0; i < 40; ++i)
        write_file(root / "many" / std::to_string(i) / "f.txt", "needle\n");
    bool limited = true;
    const auto found = run(root, "needle", &limited);
    EXPECT_FALSE(limited);
    ASSERT_EQ(found.size(), 42u);
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(f.path.lexically_relative(root).string());
    EXPECT_EQ(paths[40], "src/a/b.txt");
    EXPECT_EQ(paths[41], "src/a-b.txt");
    EXPECT_EQ(run(root, "needle", &limited, true).size(), 43u);
}

// A folder's own ignore files rule everything below it, whether a folder job or the worker that
// met the folder walked it; a deeper folder's "!" line keeps what a higher one ignores.
TEST_F(EngineTest, EachFoldersIgnoreFilesRuleBelowIt) {
    for (int i = 0; i < 30; ++i) {
        const fs::path d = root / ("d" + std::to_string(i));
        write_file(d / ".gitignore", "secret*\n");
        write_file(d / "kept.txt", "needle\n");
        write_file(d / "secret.txt", "needle\n");
        write_file(d / "inner" / "secret.txt", "needle\n");
    }
    write_file(root / "d0" / "inner" / ".ignore", "!secret-kept.txt\n");
    write_file(root / "d0" / "inner" / "secret-kept.txt", "needle\n");
    bool limited = true;
    std::vector<std::string> paths;
    for (const FileMatches& f : run(root, "needle", &limited))
        paths.push_back(f.path.lexically_relative(root).string());
    std::vector<std::string> want = {"d0/inner/secret-kept.txt"};
    for (int i = 0; i < 30; ++i)
        want.push_back("d" + std::to_string(i) + "/kept.txt");
    std::sort(paths.begin(), paths.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(paths, want);
}

// 1200 matches in one file: the first 1000 match lines and the context line right after the
// 1000th are kept, and the search reports that it was limited.
TEST_F(EngineTest, TheMatchLimitCutsAt1000Lines) {
    std::string text;
    for (int i = 0; i < 1200; ++i)
        text += "hit\nplain\n";
    write_file(root / "f.txt", text);
    bool limited = false;
    const auto found = run(root, "hit", &limited);
    EXPECT_TRUE(limited);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].match_lines(), 1000u);
    EXPECT_FALSE(found[0].lines.back().is_match());
    EXPECT_EQ(found[0].lines.back().line, 1999u);
}

// The 1000 matching lines are counted across files: the file that crosses the limit is cut, and
// no file follows one that reached it exactly. Files of one size make the walk's order not matter.
TEST_F(EngineTest, TheMatchLimitHoldsAcrossFiles) {
    struct Case {
        int files;
        int hits_each;
    };
    for (const Case c : {Case{3, 400}, Case{5, 250}}) {
        SCOPED_TRACE(std::to_string(c.files) + " files of " + std::to_string(c.hits_each));
        fs::remove_all(root);
        std::string text;
        for (int i = 0; i < c.hits_each; ++i)
            text += "hit\n";
        for (int f = 0; f < c.files; ++f)
            write_file(root / ("f" + std::to_string(f) + ".txt"), text);
        bool limited = false;
        std::size_t total = 0;
        for (const FileMatches& f : run(root, "hit", &limited))
            total += f.match_lines();
        EXPECT_TRUE(limited);
        EXPECT_EQ(total, kMaxMatchLines);
    }
}

// Past 8 MiB of stored text the line that would cross it is not stored, no further file is
// searched, what was found is kept and the search is limited.
TEST_F(EngineTest, TheTextBudgetStopsTheSearch) {
    const std::string long_line = "hit " + std::string(3u * 1024 * 1024, 'x') + "\n";
    write_file(root / "a.txt", long_line + long_line + long_line + "hit\n");
    bool limited = false;
    const auto found = run(root, "hit", &limited);
    EXPECT_TRUE(limited);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].match_lines(), 2u);
}

// A file whose first matching line no longer fits the text budget is not listed, though the
// context line before it still fitted: a file is shown for its matches.
TEST_F(EngineTest, AFileWhoseMatchNoLongerFitsIsNotListed) {
    const std::string line = "hit " + std::string(kMaxLineBytes - 12, 'x') + "\n";
    write_file(root / "a.txt", line + line);
    write_file(root / "b.txt", "before\nhit and more\n");
    SearchBudget budget;
    gui::CancelToken walk;
    FileMatches a, b;
    ASSERT_TRUE(search_file(root / "a.txt", matcher("hit"), budget, walk, a));
    EXPECT_EQ(budget.text_bytes, kMaxTextBytes - 16);
    EXPECT_FALSE(search_file(root / "b.txt", matcher("hit"), budget, walk, b));
    EXPECT_TRUE(budget.limited);
}

// A batch is handed over only once more than 60 ms have passed since the last one (or the
// start), and what is left follows when the walk ends: a quick search arrives in one piece. The
// clock is fake: each file found takes `step` on it.
TEST_F(EngineTest, BatchesWaitForSixtyMilliseconds) {
    for (int i = 0; i < 5; ++i)
        write_file(root / ("f" + std::to_string(i) + ".txt"), "needle\n");
    struct Case {
        gui::Duration step;
        std::vector<std::size_t> batches;
    };
    using std::chrono::milliseconds, std::chrono::nanoseconds;
    const Case cases[] = {
        {nanoseconds(0), {5}},
        {milliseconds(20), {3, 2}},
        {milliseconds(30), {2, 2, 1}},
        {nanoseconds(59'999'999), {2, 2, 1}},
        {milliseconds(60), {1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        std::atomic<std::int64_t> reads{0};
        auto clock = [&] { return gui::TimePoint{} + c.step * reads.fetch_add(1); };
        std::vector<std::size_t> batches;
        EXPECT_FALSE(collect_matches(
            root, matcher("needle"), false, {},
            [&](std::vector<FileMatches> batch) { batches.push_back(batch.size()); }, nullptr,
            clock));
        EXPECT_EQ(batches, c.batches) << c.step.count() << " ns per file";
    }
}

// Cancelling the run before it starts searches nothing.
TEST_F(EngineTest, ACancelledRunSearchesNothing) {
    write_file(root / "a.txt", "hit\n");
    gui::CancelToken run;
    run.cancel();
    int batches = 0;
    EXPECT_FALSE(collect_matches(root, matcher("hit"), false, run, [&](auto) { ++batches; }));
    EXPECT_EQ(batches, 0);
}

// Shown lines are coloured by the file's language, each run of consecutive lines parsed on its
// own: the second run is not inside the docstring the first one opens; plain text gets no colours.
TEST_F(EngineTest, ShownLinesAreColouredByTheirLanguageRunByRun) {
    components::register_highlight_languages();
    const auto theme = components::theme::Theme::build_syntax_map();
    write_file(root / "a.py", "def needle():\n    \"\"\"\n    x\n    \"\"\"\n# c\nneedle = 'x'\n");
    write_file(root / "a.txt", "def needle():\n");
    auto coloured = [&](const fs::path& path) {
        SearchBudget budget;
        gui::CancelToken walk;
        FileMatches out;
        out.path = path;
        EXPECT_TRUE(search_file(path, matcher("needle"), budget, walk, out));
        highlight_lines(out, *theme, walk);
        return out;
    };
    auto colour_at = [](const MatchLine& line, std::size_t at) -> std::optional<gui::Hsla> {
        for (const SyntaxSpan& s : line.spans)
            if (s.start <= at && at < s.end)
                return s.color;
        return std::nullopt;
    };
    const FileMatches py = coloured(root / "a.py");
    ASSERT_EQ(py.lines.size(), 4u);
    EXPECT_EQ(colour_at(py.lines[0], 0), theme->styles.at("keyword")) << "def";
    EXPECT_EQ(py.lines[2].line, 4u);
    EXPECT_EQ(colour_at(py.lines[2], 0), theme->styles.at("comment"));
    EXPECT_EQ(colour_at(py.lines[3], 10), theme->styles.at("string"));
    for (const MatchLine& line : py.lines)
        for (const SyntaxSpan& s : line.spans)
            EXPECT_LE(s.end, line.text.size());

    const FileMatches txt = coloured(root / "a.txt");
    ASSERT_EQ(txt.lines.size(), 1u);
    EXPECT_TRUE(txt.lines[0].spans.empty());

    // A cancelled search colours nothing more.
    SearchBudget budget;
    gui::CancelToken walk;
    FileMatches out;
    out.path = root / "a.py";
    ASSERT_TRUE(search_file(out.path, matcher("needle"), budget, walk, out));
    walk.cancel();
    highlight_lines(out, *theme, walk);
    for (const MatchLine& line : out.lines)
        EXPECT_TRUE(line.spans.empty());
}

}  // namespace
}  // namespace zephrin::project_search
