/*
 * Checks folder walks against real trees in temporary folders, and the ranking of found paths
 * against entries made up in memory. The walk tests share a fixture with a home folder of its own,
 * so the machine's own git excludes do not decide a result. They come in at three levels: whole
 * walks through `walk_folder`, raw results pulled from a `Walker` until it gives none, and single
 * results handed to `entry_from_walk`. The order inside a folder is the disk's, so tree listings
 * are sorted before they are compared.
 */
#include "file_search/walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/unprivileged.h"
#include "file_search/ranking.h"

namespace zephrin::file_search {
namespace {

namespace fs = std::filesystem;
using zephrin::testing::ScopedEnv;
using zephrin::testing::TempDir;
using zephrin::testing::write_file;

// "path" for files, "path/" for folders, sorted.
std::vector<std::string> listed(const fs::path& start, WalkOptions options = {}) {
    // The walk's outcome is dropped here, so a start folder that cannot be read gives an empty
    // list and no failure of its own.
    std::vector<std::string> out;
    walk_folder(start, options, [&](IndexEntry e) {
        out.push_back(e.path + (e.directory ? "/" : ""));
        return true;
    });
    std::sort(out.begin(), out.end());
    return out;
}

// The order of the members matters: `home_env` reads `home`, and `root` reads `dir`, so each
// folder must be declared before what uses it.
struct WalkTest : ::testing::Test {
    TempDir home{"walk-home"};
    TempDir dir{"walk"};
    ScopedEnv home_env{"HOME", home.path().string()};
    // Git's global excludes are looked for under XDG_CONFIG_HOME first and under ".config" in HOME
    // only without it. A value left over from the caller's environment would hide the file a test
    // writes into `home`.
    ScopedEnv xdg_env{"XDG_CONFIG_HOME", std::nullopt};
    // One level below the temporary folder, so a test can put ignore files, a repository top or
    // link targets above or beside the walked folder. Nothing creates it here; the files a test
    // writes into it do.
    fs::path root = dir.path() / "project";

    // What a tree walker yields: "depth path" below the temporary folder for entries, "error name"
    // for errors; the start first, the rest sorted.
    std::vector<std::string> walked(const fs::path& start) {
        Walker walker = configure_walk({}, start, 0, WalkLevels::Tree);
        std::vector<std::string> seen;
        while (auto r = walker.next()) {
            if (auto* item = std::get_if<WalkItem>(&*r))
                seen.push_back(std::to_string(item->depth) + " " +
                               item->path.lexically_relative(dir.path()).string());
            else
                seen.push_back("error " + std::get<WalkError>(*r).path.filename().string());
        }
        // Leaves the first result in place, so a start that does not come first shows up in the
        // comparison. The check for empty is needed because `begin() + 1` of an empty vector is
        // not a valid position. Digits sort before letters, so the "error" lines end up last.
        if (!seen.empty())
            std::sort(seen.begin() + 1, seen.end());
        return seen;
    }
};

TEST_F(WalkTest, HiddenEntriesAndGitFollowTheRules) {
    write_file(root / "a.txt", "x");
    write_file(root / ".env", "x");
    write_file(root / ".config" / "c.txt", "x");
    write_file(root / ".git" / "HEAD", "x");
    write_file(root / "sub" / ".git", "x");  // a submodule's git file
    write_file(root / "sub" / "b.txt", "x");
    EXPECT_EQ(listed(root), (std::vector<std::string>{"a.txt", "sub/", "sub/b.txt"}));
    // Asking for hidden entries brings back ".env" and ".config" but neither ".git" folder nor
    // ".git" file, because that name is dropped whatever the options say.
    EXPECT_EQ(listed(root, {std::nullopt, true, true}),
              (std::vector<std::string>{".config/", ".config/c.txt", ".env", "a.txt", "sub/",
                                        "sub/b.txt"}));
    // A depth of 1 keeps the start folder's own entries: "sub" is at depth 1 and is listed,
    // "sub/b.txt" would be at depth 2 and is not.
    EXPECT_EQ(listed(root, {1, false, true}), (std::vector<std::string>{"a.txt", "sub/"}));
}

TEST_F(WalkTest, IgnoreFilesOfTheFoldersAndAboveAndTheGlobalExcludes) {
    // The walked folder lies inside a repository whose top holds a rule for it.
    write_file(dir.path() / ".gitignore", "*.log\n");
    // Each rule has a counterpart below that it must spare: "/top.txt" is tied to this folder and
    // leaves "nested/top.txt", and "!keep.log" takes back one name from the "*.log" rule of the
    // folder above, as the nearer file wins. "docs/x/y/" stays listed although its only file is
    // ignored.
    write_file(root / ".gitignore", "# build output\nbuild/\n/top.txt\ndocs/**/*.tmp\n!keep.log\n");
    write_file(root / "src" / ".ignore", "generated*\n");
    write_file(dir.path() / ".git" / "info" / "exclude", "secret.txt\n");
    write_file(home.path() / ".config" / "git" / "ignore", "*.swp\n");
    for (const char* file : {"a.log", "keep.log", "top.txt", "nested/top.txt", "build/out.o",
                             "lib/build", "docs/x/y/z.tmp", "docs/z.md", "src/generated.h",
                             "src/main.cpp", "secret.txt", "a.swp", "ok.txt"})
        write_file(root / file, "x");
    // lib/build is a file, which the folder-only rule leaves alone.
    EXPECT_EQ(listed(root),
              (std::vector<std::string>{"docs/", "docs/x/", "docs/x/y/", "docs/z.md", "keep.log",
                                        "lib/", "lib/build", "nested/", "nested/top.txt", "ok.txt",
                                        "src/", "src/main.cpp"}));
    WalkOptions no_rules{std::nullopt, false, false};
    // The 13 files written above plus the 7 folders build, docs, docs/x, docs/x/y, lib, nested and
    // src. The ignore files themselves are hidden entries and do not count.
    EXPECT_EQ(listed(root, no_rules).size(), 20u);
}

// A repository's top ends the climb for ignore files: what lies above it is not git's.
TEST_F(WalkTest, IgnoreFilesAboveTheRepositoryTopDoNotApply) {
    write_file(dir.path() / ".gitignore", "*.log\n");
    // Makes `root` itself the repository's top, so the "*.log" rule one level up is out of reach
    // and "a.log" is listed. In the test before, the ".git" folder lies beside that upper rule,
    // which therefore applies.
    write_file(root / ".git" / "HEAD", "x");
    write_file(root / "a.log", "x");
    EXPECT_EQ(listed(root), (std::vector<std::string>{"a.log"}));
}

// Results: the start folder first at depth 0, a folder before its contents, a missing start as
// an error at depth 0.
TEST_F(WalkTest, TheWalkerYieldsTheStartThenEntries) {
    write_file(root / "open" / "b.txt", "x");
    EXPECT_EQ(walked(root),
              (std::vector<std::string>{"0 project", "1 project/open", "2 project/open/b.txt"}));
    Walker missing = configure_walk({}, root / "none", 0, WalkLevels::Tree);
    auto first = missing.next();
    ASSERT_TRUE(first && std::holds_alternative<WalkError>(*first));
    EXPECT_EQ(std::get<WalkError>(*first).depth, 0u);
    // The error is the only result: a second call gives none, so a loop over a missing folder
    // ends.
    EXPECT_FALSE(missing.next());
}

// An unreadable folder below the start is an error result after its own entry, and the walk goes
// on. The walk runs as a user whom the folder's permissions bind.
TEST_F(WalkTest, AnUnreadableFolderIsAnErrorResultAndTheWalkGoesOn) {
    write_file(root / "locked" / "inside.txt", "x");
    write_file(root / "open" / "b.txt", "x");
    fs::permissions(root / "locked", fs::perms::none);
    const std::string seen = zephrin::testing::run_unprivileged(
        [&] {
            // Guards against a false result: if permissions do not bind this user, the walk would
            // simply list the locked folder. The text returned instead fails the comparison below
            // and says why.
            if (::access((root / "locked").c_str(), R_OK) == 0)
                return std::string("the locked folder is readable");
            std::string lines;
            for (const auto& line : walked(root))
                lines += line + "\n";
            return lines;
        },
        {dir.path()});
    // Gives the folder its permissions back, so that the temporary tree can be removed by a user
    // whom they bind.
    fs::permissions(root / "locked", fs::perms::owner_all);
    EXPECT_EQ(seen,
              "0 project\n1 project/locked\n1 project/open\n2 project/open/b.txt\n"
              "error locked\n");
}

// Single level reads the start's own entries; the depth offset shortens the options' depth.
TEST_F(WalkTest, SingleLevelAndDepthOffset) {
    write_file(root / "a" / "b" / "c" / "d.txt", "x");
    // Takes the walker by value, as counting uses it up. The start folder is a result too, so it
    // is part of each count.
    const auto count = [](Walker w) {
        std::size_t n = 0;
        while (w.next())
            ++n;
        return n;
    };
    EXPECT_EQ(count(configure_walk({}, root, 0, WalkLevels::Single)), 2u);  // root, a
    // The chain is root, a, a/b, a/b/c, a/b/c/d.txt at depths 0 to 4. A limit of 3 keeps four of
    // them; with an offset of 1 the limit becomes 3 - 1 = 2 and keeps three.
    EXPECT_EQ(count(configure_walk({3, false, true}, root, 0, WalkLevels::Tree)), 4u);
    EXPECT_EQ(count(configure_walk({3, false, true}, root, 1, WalkLevels::Tree)), 3u);
    EXPECT_EQ(count(configure_walk({}, root, 0, WalkLevels::Tree)), 5u);
}

// Entries are relative to the root component by component; the start itself, errors, dangling
// links and paths outside the root give none.
TEST_F(WalkTest, EntriesFromWalkResults) {
    write_file(root / "f.txt", "x");
    fs::create_directories(root / "d");
    fs::create_symlink(root / "d", root / "to-d");
    fs::create_symlink(root / "gone", root / "dangling");
    const auto entry = [&](std::string rel, std::size_t depth, FileType type) {
        // The extra slashes at the end of the root would break a comparison of plain strings;
        // compared by components they make no difference.
        return entry_from_walk(WalkItem{root / rel, depth, type}, root.string() + "//");
    };
    // Depths shift by one: a walk counts the start folder as 0, an entry counts the root's own
    // children as 0, so walk depth 1 becomes entry depth 0.
    EXPECT_EQ(entry("f.txt", 1, FileType::File), (IndexEntry{"f.txt", 0, false}));
    EXPECT_EQ(entry("d", 1, FileType::Folder), (IndexEntry{"d", 0, true}));
    EXPECT_EQ(entry("to-d", 1, FileType::Link), (IndexEntry{"to-d", 0, true}));
    EXPECT_FALSE(entry("dangling", 1, FileType::Link));
    EXPECT_FALSE(entry("", 0, FileType::Folder));
    EXPECT_FALSE(entry_from_walk(WalkItem{dir.path() / "x", 1, FileType::File}, root));
    EXPECT_FALSE(entry_from_walk(WalkError{root, {}, 0}, root));
}

TEST_F(WalkTest, LinksAreListedAsWhatTheyPointAtAndNeverEntered) {
    write_file(root / "real" / "inner.txt", "x");
    write_file(dir.path() / "outside" / "far.txt", "x");
    // The target lies outside the walked folder, so "far.txt" could only be reached by going
    // through the link, and would then be listed as "linked/far.txt".
    fs::create_directory_symlink(dir.path() / "outside", root / "linked");
    fs::create_symlink(root / "real" / "inner.txt", root / "file-link");
    fs::create_symlink(root / "missing", root / "dangling");
    EXPECT_EQ(listed(root),
              (std::vector<std::string>{"file-link", "linked/", "real/", "real/inner.txt"}));
}

TEST_F(WalkTest, AFolderThatCannotBeOpenedIsAnErrorAndTheFlagStopsTheWalk) {
    EXPECT_TRUE(walk_folder(root / "none", {}, [](IndexEntry) { return true; }).error);
    for (int i = 0; i < 50; ++i)
        write_file(root / ("f" + std::to_string(i)), "x");
    auto flag = std::make_shared<std::atomic<bool>>(false);
    size_t seen = 0;
    const WalkOutcome outcome = walk_folder(
        root, {},
        [&](IndexEntry) {
            // The visitor goes on returning true after setting the flag, so only the flag can end
            // this walk. Exactly 10 of the 50 files are seen, which shows that the flag is looked
            // at between one entry and the next.
            if (++seen == 10)
                flag->store(true);
            return true;
        },
        flag);
    EXPECT_EQ(seen, 10u);
    EXPECT_TRUE(outcome.stopped);
    seen = 0;
    // Here the limit alone ends the walk: there is no flag, and the visitor returns true for any
    // count below 1000. Reaching the limit with entries left counts as stopped.
    EXPECT_TRUE(walk_folder(
                    root, {}, [&](IndexEntry) { return ++seen < 1000; }, nullptr, 7)
                    .stopped);
    EXPECT_EQ(seen, 7u);
}

RootEntries root_of(fs::path root, std::vector<IndexEntry> entries) {
    return RootEntries{std::move(root), std::move(entries), false};
}

// Keeps the order it is given, unlike `listed`, since the order is what the ranking tests check.
std::vector<std::string> names(const std::vector<RankedPath>& ranked) {
    std::vector<std::string> out;
    for (const auto& r : ranked)
        out.push_back(r.path.generic_string() + (r.directory ? "/" : ""));
    return out;
}

TEST(RankPaths, ScoreThenDepthThenRootThenNameThenPath) {
    const RootEntries a = root_of("/a", {{"zeta.md", 0, false},
                                         {"Main.cpp", 0, false},
                                         {"src", 0, true},
                                         {"src/main.cpp", 1, false},
                                         {"src/domain.cpp", 1, false},
                                         {"docs", 0, true},
                                         {"docs/main", 1, true}});
    // Repeats the name "main.cpp" at the same depths as the first root, so that equal scores have
    // to be settled by depth and then by root.
    const RootEntries b =
        root_of("/b", {{"main.cpp", 0, false}, {"x", 0, true}, {"x/main.cpp", 1, false}});
    struct Case {
        std::string query;
        bool recursive;
        EntryKinds kinds;
        size_t limit;
        std::vector<std::string> expected;
    };
    // Score outranks the rest: "/a/src/domain.cpp" comes after "/b/x/main.cpp" for the query
    // "main.cpp", though both are at depth 1 and its root is the earlier one. Letter case does not
    // matter, as "Main.cpp" ties with "main.cpp". An empty query ignores the recursive flag and
    // mixes files with folders by name.
    const std::vector<Case> cases = {
        // An empty query: only the roots' own entries, by root, then lower-cased name.
        {"", true, EntryKinds::Files, 20, {"/a/Main.cpp", "/a/zeta.md", "/b/main.cpp"}},
        {"", true, EntryKinds::Both, 3, {"/a/docs/", "/a/Main.cpp", "/a/src/"}},
        // Equal scores: shallower first, then the earlier root.
        {"main.cpp",
         true,
         EntryKinds::Files,
         20,
         {"/a/Main.cpp", "/b/main.cpp", "/a/src/main.cpp", "/b/x/main.cpp", "/a/src/domain.cpp"}},
        {"main.cpp", true, EntryKinds::Files, 2, {"/a/Main.cpp", "/b/main.cpp"}},
        // Without the recursive flag a name is looked for among the roots' own entries only.
        {"main", false, EntryKinds::Files, 20, {"/a/Main.cpp", "/b/main.cpp"}},
        {"main", true, EntryKinds::Folders, 20, {"/a/docs/main/"}},
        {"mn",
         true,
         EntryKinds::Files,
         20,
         {"/a/Main.cpp", "/b/main.cpp", "/a/src/main.cpp", "/b/x/main.cpp", "/a/src/domain.cpp"}},
        {"qq", true, EntryKinds::Both, 20, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(rank_paths({&a, &b}, c.query, c.recursive, c.kinds, c.limit)), c.expected)
            << c.query;
}

TEST(RankPaths, APathReachedThroughTwoRootsIsListedOnce) {
    // The two entries differ in root, relative path and depth but join to the same full path,
    // "/w/app/readme.md", and that is what duplicates are judged by.
    const RootEntries outer = root_of("/w", {{"app", 0, true}, {"app/readme.md", 1, false}});
    const RootEntries inner = root_of("/w/app", {{"readme.md", 0, false}});
    EXPECT_EQ(names(rank_paths({&outer, &inner}, "readme", true, EntryKinds::Files, 20)),
              (std::vector<std::string>{"/w/app/readme.md"}));
    // A flag already set before the call gives an empty result, though "readme" would match.
    auto cancelled = std::make_shared<std::atomic<bool>>(true);
    EXPECT_TRUE(rank_paths({&outer}, "readme", true, EntryKinds::Files, 20, cancelled).empty());
}

}  // namespace
}  // namespace zephrin::file_search
