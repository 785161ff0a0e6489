/*
 * Checks both halves of the snapshot code: pure functions on literal text, and write_staged_diff
 * on a real temporary repository. The reply tests tell a wrong JSON shape from a wrong message by
 * the error returned, and probe the limits at the last accepted size and just past it. The
 * repository tests share a fixture that starts with one commit and nothing staged, so each of them
 * builds the index state it needs.
 */
#include "commit_message/staged_snapshot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "git/test_repo.h"

namespace zephrin::commit_message {
namespace {

using git::testing::TestRepo;

TEST(ParseReply, AcceptsOneWellFormedMessageOnly) {
    // A row has either a message, which must match exactly, or an error. A wrong shape expects
    // kInvalidReply, while a well-formed reply with an empty message or a forbidden control
    // character expects kBadMessage.
    struct Case {
        std::string reply;
        std::optional<std::string> message;
        std::string_view error;
    } cases[] = {
        {"  \n{\"commit_message\": \"Fix the parser\"}\n\n", "Fix the parser", {}},
        {"[\"Fix the parser\"]", "Fix the parser", {}},
        {"{\"commit_message\":\"Subject\\n\\n\\tBody\"}", "Subject\n\n\tBody", {}},
        {"{\"commit_message\":\"a\",\"extra\":1}", std::nullopt, kInvalidReply},
        {"{\"commit_message\":\"a\",\"commit_message\":\"b\"}", std::nullopt, kInvalidReply},
        {"```json\n{\"commit_message\":\"a\"}\n```", std::nullopt, kInvalidReply},
        {"Fix the parser", std::nullopt, kInvalidReply},
        {"{\"commit_message\":\"a\"} trailing", std::nullopt, kInvalidReply},
        {"{}", std::nullopt, kInvalidReply},
        {"{\"commit_message\":\"   \"}", std::nullopt, kBadMessage},
        {"{\"commit_message\":\"Subject\\r\\nBody\"}", std::nullopt, kBadMessage},
        {"{\"commit_message\":\"bell\\u0007\"}", std::nullopt, kBadMessage},
        {"{\"commit_message\":\"c1\\u0085x\"}", std::nullopt, kBadMessage},
    };
    for (const auto& c : cases) {
        auto r = parse_reply(c.reply);
        if (c.message) {
            ASSERT_TRUE(r) << c.reply << ": " << r.error().to_string();
            EXPECT_EQ(*r, *c.message);
        } else {
            ASSERT_FALSE(r) << c.reply;
            EXPECT_EQ(r.error().to_string(), c.error) << c.reply;
        }
    }
}

TEST(ParseReply, CountsCharactersNotBytes) {
    // 1500 characters of two bytes each make 3000 bytes, so a limit counted in bytes would refuse
    // this text. One more letter makes 1501 characters.
    std::string at_limit;
    for (size_t i = 0; i < kMessageLimit; ++i)
        at_limit += "\xc3\xa9";  // two bytes a character
    EXPECT_TRUE(parse_reply("{\"commit_message\":\"" + at_limit + "\"}"));
    EXPECT_FALSE(parse_reply("{\"commit_message\":\"" + at_limit + "e\"}"));
}

TEST(CheckReplySize, AllowsExactlyTheLimit) {
    // 16000 + 384 is exactly 16384, and splitting it over two texts shows that the sizes are added
    // up.
    EXPECT_TRUE(check_reply_size({std::string(16'000, 'a'), std::string(384, 'b')}));
    auto over = check_reply_size({std::string(16'385, 'a')});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().to_string(), kTooMuchText);
}

TEST(CommitPrompt, NamesTheDiffsSizeInPlainDecimal) {
    const std::string prompt = commit_prompt(1024, 40);
    EXPECT_NE(prompt.find("(1024 bytes, 40 lines)"), std::string::npos);
    EXPECT_TRUE(prompt.starts_with("Write a Git commit message for a human to review.\n\nThe"));
    EXPECT_TRUE(prompt.ends_with("Escape newlines inside the JSON string as \\n."));
    EXPECT_NE(prompt.find("50\u201372 characters"), std::string::npos);
    // Empty text has no line at all: the extra line is counted only when some text follows the
    // last line feed.
    EXPECT_EQ(count_lines(""), 0u);
    EXPECT_EQ(count_lines("a\nb"), 2u);
    EXPECT_EQ(count_lines("a\nb\n"), 2u);
}

// The repository and the output folder are separate, so the written file can't show up in the
// repository under test.
struct WriteStagedDiffTest : ::testing::Test {
    TestRepo repo;
    zephrin::testing::TempDir out{"staged"};
    git::Repository handle;
    void SetUp() override {
        repo.init();
        repo.write("a.txt", "a\n");
        repo.commit_all("first");
        handle = repo.open();
    }
    std::string file_text() {
        std::ifstream in(out / "staged.diff");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(WriteStagedDiffTest, WritesTheStagedDiffAndItsFingerprint) {
    // The index still equals the first commit and no merge is under way, so the call fails before
    // it opens the file.
    auto nothing = write_staged_diff(handle, out / "staged.diff");
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().to_string(), kNothingStaged);
    repo.write("a.txt", "b\n");
    repo.git({"add", "a.txt"});
    auto written = write_staged_diff(handle, out / "staged.diff");
    ASSERT_TRUE(written) << written.error().to_string();
    EXPECT_NE(written->text.find("+b"), std::string::npos);
    EXPECT_EQ(file_text(), written->text);
    EXPECT_TRUE(*check_staged_unchanged(handle, written->fingerprint));
    // Writing the file leaves the index alone; the `add` after it is what makes the earlier
    // fingerprint stale.
    repo.write("new.txt", "n\n");
    repo.git({"add", "new.txt"});
    EXPECT_FALSE(*check_staged_unchanged(handle, written->fingerprint));
}

TEST_F(WriteStagedDiffTest, AMergeWithNothingStagedWritesOnlyTheNote) {
    repo.git({"switch", "-q", "-c", "side"});
    repo.write("b.txt", "b\n");
    repo.commit_all("side");
    repo.git({"switch", "-q", "main"});
    repo.write("c.txt", "c\n");
    repo.commit_all("main");
    // --no-commit leaves the merge open with MERGE_HEAD in place, and --no-ff keeps git from
    // simply moving the branch forward.
    repo.git({"merge", "--no-commit", "--no-ff", "-q", "side"});
    // Takes the only file the merge brought in back out of the index, which then equals HEAD: the
    // diff is empty while the merge is still open.
    repo.git({"restore", "--staged", "b.txt"});
    repo.write("b.txt", "");
    std::filesystem::remove(repo / "b.txt");
    auto written = write_staged_diff(handle, out / "staged.diff");
    ASSERT_TRUE(written) << written.error().to_string();
    EXPECT_EQ(written->text, kMergeNote);
    // 43 characters and the line feed, which keeps the note on a line of its own when a diff
    // follows it.
    EXPECT_EQ(written->text.size(), 44u);
}

}  // namespace
}  // namespace zephrin::commit_message
