/*
 * Runs completion against real files in a temporary folder and compares whole candidate lists, so
 * their order is checked along with their content. Successful listings mostly go through the
 * fixture's `candidates`, while tests that expect an error or need the full result call
 * `complete`. Stepping changes the state it is given, so the cycling test works on copies of one
 * listing.
 */
#include "file_tree/path_completion.h"

#include <gtest/gtest.h>

#include "base/testing/env.h"
#include "base/testing/files.h"
#include "file_tree/texts.h"

namespace zephrin::file_tree {
namespace {

namespace fs = std::filesystem;
using zephrin::testing::write_file;

struct PathCompletionTest : ::testing::Test {
    zephrin::testing::TempDir dir{"path-completion"};
    // Must stay below `dir`: members are initialised in declaration order, and canonical fails on
    // a path that does not exist yet.
    fs::path base = fs::canonical(dir.path());

    Result<PathCompletions> complete(std::string typed, bool folders = false,
                                     bool dotfiles = false) {
        return complete_path({std::move(typed), base, folders, dotfiles});
    }
    std::vector<std::string> candidates(std::string typed, bool folders = false,
                                        bool dotfiles = false) {
        auto found = complete(std::move(typed), folders, dotfiles);
        // EXPECT_TRUE records the failure and carries on, hence the empty list returned on an
        // error. A test that expects no matches therefore still fails when the listing itself
        // failed.
        EXPECT_TRUE(found) << (found ? "" : found.error().to_string());
        return found ? found->candidates : std::vector<std::string>{};
    }
};

// Names beginning with the typed rest, any case, exact case first; folders with "/"; hidden
// entries only with the setting or a typed "."; only folders before a "/"; no broken links.
TEST_F(PathCompletionTest, CandidatesFollowTheShellsRules) {
    fs::create_directories(base / "Notes");
    write_file(base / "notes.txt", "x");
    write_file(base / ".hidden", "x");
    fs::create_directories(base / "sub" / "deep");
    write_file(base / "sub" / "file.md", "x");
    // The target is never created, so following this link fails, unlike `nsub` below, which leads
    // to a real folder.
    fs::create_symlink(base / "missing", base / "nolink");
    fs::create_directory_symlink(base / "sub", base / "nsub");
    using V = std::vector<std::string>;
    // Both names match when case is ignored; the one matching the typed case moves to the front,
    // so the next line gets the reverse order.
    EXPECT_EQ(candidates("no"), (V{"notes.txt", "Notes/"}));
    EXPECT_EQ(candidates("No"), (V{"Notes/", "notes.txt"}));
    EXPECT_EQ(candidates("ns"), (V{"nsub/"})) << "a link to a folder is a folder";
    EXPECT_EQ(candidates("nol"), V{}) << "a broken link is never offered";
    EXPECT_EQ(candidates(".h"), (V{".hidden"}));
    EXPECT_EQ(candidates("."), (V{".hidden"}));
    EXPECT_EQ(candidates("h"), V{});
    // The five are Notes, notes.txt, .hidden, sub and nsub; nolink drops out.
    EXPECT_EQ(candidates("", false, true).size(), 5u);
    EXPECT_EQ(candidates("sub/"), (V{"sub/deep/", "sub/file.md"}));
    EXPECT_EQ(candidates("sub/", true), (V{"sub/deep/"}));
    EXPECT_EQ(candidates("~"), (V{"~/"}));
}

// A name holding a control character (C0, DEL or C1) is never offered; its neighbours are.
TEST_F(PathCompletionTest, NamesWithControlCharactersAreNeverOffered) {
    // The names sit on both sides of each limit: 0x1f and 0x20, 0x7e and 0x7f, U+009F and U+00A0,
    // with U+0080 as the first of the upper range.
    for (const char* name :
         {"c-\x1f", "c-\x20", "c-\x7e", "c-\x7f", "c-\xc2\x80", "c-\xc2\x9f", "c-\xc2\xa0"})
        write_file(base / name, "x");
    EXPECT_EQ(candidates("c-"), (std::vector<std::string>{"c- ", "c-~", "c-\xc2\xa0"}));
}

TEST_F(PathCompletionTest, HomeAndFailuresAreTheUsersTexts) {
    write_file(base / "home" / "project.txt", "x");
    {
        zephrin::testing::ScopedEnv home{"HOME", (base / "home").string()};
        // HOME is used only to find the folder; the candidate keeps the typed "~/".
        EXPECT_EQ(candidates("~/pro"), (std::vector<std::string>{"~/project.txt"}));
    }
    {
        zephrin::testing::ScopedEnv home{"HOME", std::nullopt};
        auto found = complete("~/pro");
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().to_string(), text::kHomeUnavailable);
    }
    // With no slash there is no folder part to resolve, so this searches `base` for names starting
    // "~x" and finds none.
    EXPECT_EQ(candidates("~x"), std::vector<std::string>{}) << "an ordinary name";
    auto missing = complete("nowhere/x");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().to_string().find("nowhere"), std::string::npos);
    // f0 to f255 make exactly 256 matches, the most that is accepted; f256 is then one too many.
    for (int i = 0; i < 256; ++i)
        write_file(base / "many" / ("f" + std::to_string(i)), "x");
    EXPECT_EQ(candidates("many/f").size(), 256u);
    write_file(base / "many" / "f256", "x");
    auto over = complete("many/f");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().to_string(), text::kTooManyMatches);
}

// The common prefix once, then each candidate in turn; backwards from the last; a folder's "/"
// goes before a kept "/..." tail.
TEST_F(PathCompletionTest, StepsInsertThePrefixThenCycle) {
    fs::create_directories(base / "alpha");
    fs::create_directories(base / "alphabet");
    auto found = complete("al");
    ASSERT_TRUE(found);
    PathCompletions state = *found;
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i) {
        auto step = next_completion(state, "", false);
        ASSERT_TRUE(step);
        EXPECT_TRUE(step->cycles);
        EXPECT_EQ(step->cursor, step->text.size());
        shown.push_back(step->text);
    }
    // "alpha" is the shared beginning and is shown once. The two folders follow, "/" sorting
    // before "b", and the fourth press wraps to the first folder, not to the prefix.
    EXPECT_EQ(shown, (std::vector<std::string>{"alpha", "alpha/", "alphabet/", "alpha/"}));
    // A fresh copy, since `state` has used up its prefix. The first backward press still gives the
    // prefix, so only the second one picks the last candidate.
    PathCompletions back = *found;
    (void)next_completion(back, "", true);
    EXPECT_EQ(next_completion(back, "", true)->text, "alphabet/");
    // A single match has no common prefix, so the first step already inserts the candidate, and
    // `cycles` is false.
    PathCompletions tail = *complete("alphab");
    auto step = next_completion(tail, "/lib.txt", false);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->text, "alphabet/lib.txt");
    EXPECT_EQ(step->cursor, std::string("alphabet").size());
    EXPECT_FALSE(step->cycles);
    // An empty state has neither a prefix nor candidates, so there is no step to take.
    PathCompletions none;
    EXPECT_FALSE(next_completion(none, "", false));
}

}  // namespace
}  // namespace zephrin::file_tree
