/*
 * Checks the status, branch and stash parsers on handwritten bytes, so no repository and no git
 * process takes part. Status input goes through z(), which ends each record with a NUL. Branch and
 * stash input is mostly written as literals with an explicit length, because their NULs sit inside
 * the lines and a plain C string would stop at the first one. Refusals are compared as whole texts
 * with the constants of the header.
 */
#include "git/status_parse.h"

#include <gtest/gtest.h>

namespace zephrin::git {
namespace {

// An empty view still adds its terminator: {"a", ""} becomes the three bytes a, NUL, NUL.
std::string z(std::initializer_list<std::string_view> records) {
    std::string out;
    for (auto r : records) {
        out += r;
        out += '\0';
    }
    return out;
}

// The upstream header has no field in ParsedStatus and the last record is empty; neither may make
// the parser refuse the rest.
TEST(ParseStatus, ReadsEveryRecordKind) {
    auto parsed = parse_status(z({
        "# branch.oid 0123456789abcdef",
        "# branch.head main",
        "# branch.upstream origin/main",
        "1 M. N... 100644 100644 100644 aaa bbb dir with space/file name.txt",
        "2 R. N... 100644 100644 100644 aaa bbb R100 new name.txt",
        "old name.txt",
        "u UU N... 100644 100644 100644 100644 a b c conflicted.txt",
        "? untracked file",
        "",
    }));
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    EXPECT_EQ(parsed->head, "main");
    EXPECT_EQ(parsed->head_oid_text, "0123456789abcdef");
    // The text after the `2` record is its rename source and no file of its own, so five non-empty
    // records after the headers give four files.
    ASSERT_EQ(parsed->files.size(), 4u);
    EXPECT_EQ(parsed->files[0],
              (FileStatus{"dir with space/file name.txt", std::nullopt, 'M', '.', false, false}));
    EXPECT_EQ(parsed->files[1],
              (FileStatus{"new name.txt", "old name.txt", 'R', '.', false, false}));
    EXPECT_EQ(parsed->files[2],
              (FileStatus{"conflicted.txt", std::nullopt, 'U', 'U', false, true}));
    EXPECT_EQ(parsed->files[3],
              (FileStatus{"untracked file", std::nullopt, '?', '?', true, false}));
}

TEST(ParseStatus, KeepsPathBytesUndecoded) {
    // A lone E9 byte is not UTF-8. In a path it comes back unchanged, while a branch name gets a
    // replacement character for it.
    auto parsed = parse_status(z({"? caf\xe9.txt"}));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->files[0].path, "caf\xe9.txt");
}

TEST(ParseStatus, RefusesBadRecordsWithTheirTexts) {
    struct Case {
        std::string output;
        std::string_view error;
    } cases[] = {
        {z({"x what"}), kUnrecognizedRecord},
        {z({"1 M. N... 100644"}), kIncompleteRecord},
        {z({"?"}), kIncompleteRecord},
        {z({"1 MMM N... 100644 100644 100644 a b f"}), kInvalidFileStatus},
        {z({"2 R. N... 100644 100644 100644 a b R100 new"}), kMissingRenameSource},
    };
    // One status letter too many is an invalid status, not an incomplete record, and a rename that
    // is the last record lacks its source.
    for (const auto& c : cases) {
        auto parsed = parse_status(c.output);
        ASSERT_FALSE(parsed) << c.output;
        EXPECT_EQ(parsed.error().to_string(), c.error) << c.output;
    }
}

// A branch name git holds as bytes that are not UTF-8 is read, not refused: shown with
// replacement characters and marked, for the head as for the branch list.
TEST(ParseStatus, AHeadNotInUtf8IsShownWithReplacementCharacters) {
    auto parsed = parse_status(z({"# branch.head caf\xe9", "? a.txt"}));
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    EXPECT_EQ(parsed->head, "caf\uFFFD");
    EXPECT_TRUE(parsed->head_undecodable);
    EXPECT_EQ(parsed->files.size(), 1u);
    auto plain = parse_status(z({"# branch.head main"}));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->head_undecodable);

    // A line is the ref name, NUL, `*` or a space, NUL, the symbolic target, newline. The first
    // has 15 + 1 + 1 + 1 + 0 + 1 = 19 bytes.
    auto branches = parse_branches(std::string("refs/heads/caf\xe9\0 \0\n", 19) +
                                   std::string("refs/remotes/o/\xff\0 \0\n", 20) +
                                   std::string("refs/heads/main\0*\0\n", 19));
    ASSERT_TRUE(branches) << branches.error().to_string();
    EXPECT_EQ(*branches, (std::vector<Branch>{{"caf\uFFFD", false, false, true},
                                              {"o/\uFFFD", true, false, true},
                                              {"main", false, true, false}}));
}

TEST(ParseBranches, ListsLocalAndRemoteBranchesButNoSymbolicRefs) {
    std::string out = std::string("refs/heads/main\0*\0\n", 19) +
                      std::string("refs/heads/feature\0 \0\n", 22) +
                      std::string("refs/remotes/origin/HEAD\0 \0refs/remotes/origin/main\n", 52) +
                      std::string("refs/remotes/origin/main\0 \0\n", 28) + "\n";
    auto branches = parse_branches(out);
    ASSERT_TRUE(branches) << branches.error().to_string();
    // origin/HEAD drops out because its third field names a target; the blank line at the end adds
    // no branch.
    EXPECT_EQ(*branches,
              (std::vector<Branch>{
                  {"main", false, true}, {"feature", false, false}, {"origin/main", true, false}}));
    // With the second NUL gone the target field is missing, which differs from being empty.
    auto bad = parse_branches(std::string("refs/heads/main\0*\n", 18));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), kInvalidBranchRecord);
}

TEST(ParseStashes, ReadsIdsAndMessagesInGitsOrder) {
    // The newline after a message's NUL belongs to neither stash, so the second id must be "bbb"
    // without it.
    auto stashes = parse_stashes(std::string("aaa\0On main: one\0\nbbb\0On main: two\0\n", 36));
    ASSERT_TRUE(stashes) << stashes.error().to_string();
    EXPECT_EQ(*stashes, (std::vector<Stash>{{"aaa", "On main: one"}, {"bbb", "On main: two"}}));
    // Empty output means no stashes, while an id with no NUL after it is a cut record.
    EXPECT_TRUE(parse_stashes("")->empty());
    auto bad = parse_stashes("ccc");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(), kIncompleteStash);
    auto undecodable = parse_stashes(std::string("a\xff\0On main: one\0\n", 18));
    ASSERT_FALSE(undecodable);
    EXPECT_EQ(undecodable.error().to_string(), kInvalidUtf8);
}

}  // namespace
}  // namespace zephrin::git
