#include "git/diff_sides.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <future>
#include <optional>
#include <thread>

#include "git/test_repo.h"

namespace zephrin::git {
namespace {

using namespace std::chrono_literals;
using testing::TestRepo;
using testing::WrappedGit;

struct DiffSidesTest : ::testing::Test {
    TestRepo repo;
    Repository handle;
    void SetUp() override {
        repo.init();
        repo.write("f.txt", "a\nb\n");
        repo.commit_all("first");
        handle = repo.open();
    }
    Result<std::shared_ptr<const LoadedDiff>> load(const char* path, bool staged = false) {
        return load_diff_sides(handle, {handle.root, path, staged});
    }
};

TEST_F(DiffSidesTest, ReadsTheIndexAgainstTheWorkingTreeAndHeadAgainstTheIndex) {
    repo.write("f.txt", "a\nB\n");
    auto unstaged = load("f.txt");
    ASSERT_TRUE(unstaged) << unstaged.error().to_string();
    EXPECT_EQ((*unstaged)->old_text, "a\nb\n");
    EXPECT_EQ((*unstaged)->new_text, "a\nB\n");
    EXPECT_STREQ((*unstaged)->old_label, "Index");
    EXPECT_STREQ((*unstaged)->new_label, "Working tree");
    EXPECT_FALSE((*unstaged)->message);
    EXPECT_TRUE((*unstaged)->is_file);
    repo.git({"add", "f.txt"});
    auto staged = load("f.txt", true);
    ASSERT_TRUE(staged) << staged.error().to_string();
    EXPECT_EQ((*staged)->old_text, "a\nb\n");
    EXPECT_EQ((*staged)->new_text, "a\nB\n");
    EXPECT_STREQ((*staged)->old_label, "HEAD");
}

// A staged rename compares the new name's staged text with the old name's text in HEAD.
TEST_F(DiffSidesTest, AStagedRenameComparesWithTheOldName) {
    repo.git({"mv", "f.txt", "g.txt"});
    repo.write("g.txt", "a\nb\nc\n");
    repo.git({"add", "g.txt"});
    auto staged = load("g.txt", true);
    ASSERT_TRUE(staged) << staged.error().to_string();
    EXPECT_TRUE((*staged)->old_exists);
    EXPECT_EQ((*staged)->old_text, "a\nb\n");
    EXPECT_EQ((*staged)->new_text, "a\nb\nc\n");
}

// A file in a folder of the working tree compares like one at its root.
TEST_F(DiffSidesTest, AFileInAFolderIsCompared) {
    repo.write("sub/deeper/g.txt", "one\n");
    repo.commit_all("second");
    repo.write("sub/deeper/g.txt", "two\n");
    auto loaded = load("sub/deeper/g.txt");
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ((*loaded)->old_text, "one\n");
    EXPECT_EQ((*loaded)->new_text, "two\n");
}

// A file in a folder that nothing converts is read as it is, beside one question about its
// attributes: it is not staged into a throwaway index first.
TEST_F(DiffSidesTest, AFileInAFolderThatNothingConvertsIsReadWithoutStagingIt) {
    repo.write("sub/deeper/g.txt", "one\n");
    repo.commit_all("second");
    repo.write("sub/deeper/g.txt", "two\n");
    WrappedGit git;
    auto loaded = load("sub/deeper/g.txt");
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ((*loaded)->new_text, "two\n");
    EXPECT_TRUE(git.started("check-attr"));
    EXPECT_FALSE(git.started("add")) << "the file was staged into a throwaway index";
}

TEST_F(DiffSidesTest, AnUntrackedFileIsAllNew) {
    repo.write("new.txt", "x\ny\n");
    auto loaded = load("new.txt");
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_FALSE((*loaded)->old_exists);
    EXPECT_TRUE((*loaded)->new_exists);
    EXPECT_EQ((*loaded)->new_text, "x\ny\n");
    repo.write("empty.txt", "");
    auto empty = load("empty.txt");
    ASSERT_TRUE(empty);
    EXPECT_EQ((*empty)->message, "File mode:  → 100644");
}

TEST_F(DiffSidesTest, SummarisesModeBinaryAndIdenticalSides) {
    ::chmod((repo / "f.txt").c_str(), 0755);
    EXPECT_EQ((*load("f.txt"))->message, "File mode: 100644 → 100755");
    ::chmod((repo / "f.txt").c_str(), 0644);
    EXPECT_EQ((*load("f.txt"))->message, "No text changes");
    repo.write("bin.dat", std::string("a\0b", 3));
    EXPECT_EQ((*load("bin.dat"))->message, "Binary files differ");
}

// The working tree's side is the file as git would store it: its own bytes unless an attribute
// or the configuration converts them, and the mode its executable bit gives unless the
// configuration does not trust that bit. The index holds "a\nb\n" as a plain file.
TEST(DiffSidesWorktree, TheNewerSideIsTheFileAsGitWouldStoreIt) {
    struct Case {
        const char* why;
        const char* attributes;  // .gitattributes, or none
        std::vector<std::string> config;
        const char* content;
        bool executable;
        const char* expected_text;
        std::optional<std::string> expected_message;
    };
    const Case cases[] = {
        {"nothing converts: the bytes as they are",
         nullptr,
         {},
         "a\r\nB\r\n",
         false,
         "a\r\nB\r\n",
         std::nullopt},
        {"the executable bit gives the mode",
         nullptr,
         {},
         "a\nb\n",
         true,
         "a\nb\n",
         "File mode: 100644 → 100755"},
        {"an attribute that does not convert",
         "*.txt diff\n",
         {},
         "a\r\nB\r\n",
         false,
         "a\r\nB\r\n",
         std::nullopt},
        {"a text attribute ends lines with LF",
         "*.txt text\n",
         {},
         "a\r\nB\r\n",
         false,
         "a\nB\n",
         std::nullopt},
        {"an eol attribute does too",
         "*.txt eol=crlf\n",
         {},
         "a\r\nB\r\n",
         false,
         "a\nB\n",
         std::nullopt},
        {"an ident attribute collapses the identifier",
         "*.txt ident\n",
         {},
         "$Id: old $\n",
         false,
         "$Id$\n",
         std::nullopt},
        {"the configuration's line-end conversion",
         nullptr,
         {"core.autocrlf", "true"},
         "a\r\nB\r\n",
         false,
         "a\nB\n",
         std::nullopt},
        {"an untrusted executable bit keeps the index's mode",
         nullptr,
         {"core.fileMode", "false"},
         "a\nb\n",
         true,
         "a\nb\n",
         "No text changes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TestRepo repo;
        repo.init();
        if (c.attributes)
            repo.write(".gitattributes", c.attributes);
        repo.write("f.txt", "a\nb\n");
        repo.commit_all("first");
        if (!c.config.empty())
            repo.git({"config", c.config[0], c.config[1]});
        repo.write("f.txt", c.content);
        ::chmod((repo / "f.txt").c_str(), c.executable ? 0755 : 0644);
        Repository handle = repo.open();
        auto loaded = load_diff_sides(handle, {handle.root, "f.txt", false});
        ASSERT_TRUE(loaded) << loaded.error().to_string();
        EXPECT_EQ((*loaded)->new_text, c.expected_text);
        EXPECT_EQ((*loaded)->message, c.expected_message);
    }
}

TEST_F(DiffSidesTest, RefusesBadLocationsWithoutRunningGit) {
    for (const char* bad : {"../x", "/etc/passwd", "./f.txt", ""}) {
        auto r = load(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().to_string(), "Invalid diff location") << bad;
    }
    auto other_root = load_diff_sides(handle, {"/tmp", "f.txt", false});
    ASSERT_FALSE(other_root);
    EXPECT_EQ(other_root.error().to_string(), "Invalid diff location");
}

TEST_F(DiffSidesTest, AFifoCannotBeCompared) {
    ASSERT_EQ(::mkfifo((repo / "pipe").c_str(), 0644), 0);
    auto r = load("pipe");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "Cannot compare this file type");
}

TEST_F(DiffSidesTest, AFileOverThirtyTwoMebibytesIsRefused) {
    repo.write("big.txt", std::string(kSideLimit + 1, 'a'));
    auto r = load("big.txt");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "File exceeds the 32 MB comparison limit");
    // The same limit holds for an index entry, read ahead on a first load or not.
    const struct {
        size_t size;
        bool compared;
    } staged[] = {{kSideLimit, true}, {kSideLimit + 1, false}, {kSideLimit + 4096, false}};
    for (const auto& c : staged) {
        repo.write("big.txt", std::string(c.size, 'a'));
        repo.git({"add", "big.txt"});
        repo.write("big.txt", "small\n");
        handle.shared->diffs.clear();
        handle.shared->blobs.clear();
        auto loaded = load("big.txt");
        ASSERT_EQ(loaded.ok(), c.compared) << c.size;
        if (loaded)
            EXPECT_EQ((*loaded)->old_text.size(), c.size);
        else
            EXPECT_EQ(loaded.error().to_string(), "File exceeds the 32 MB comparison limit");
    }
}

// Waits until the file system's clock has moved past the file's last change, as it has for any
// file not written in the last few milliseconds.
void wait_until_settled(const std::filesystem::path& file) {
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    for (int i = 0; i < 1000; ++i) {
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > st.st_ctim.tv_sec ||
            (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
            return;
        // Not a wait for a thread: the kernel's coarse clock, which stamps the file, moves on
        // its own ticks.
        std::this_thread::sleep_for(1ms);
    }
    FAIL() << "the clock did not pass the file's change time";
}

TEST_F(DiffSidesTest, AnUnchangedFileComesFromTheCacheAndAnEditInvalidatesIt) {
    repo.write("f.txt", "a\nc\n");
    wait_until_settled(repo / "f.txt");
    auto first = *load("f.txt");
    auto second = *load("f.txt");
    EXPECT_EQ(first, second) << "the same shared result";
    repo.write("f.txt", "a\nd\n");
    auto third = *load("f.txt");
    EXPECT_NE(third, first);
    EXPECT_EQ(third->new_text, "a\nd\n");
    // Written again at once, with the same size and maybe the same timestamp: never stale.
    repo.write("f.txt", "a\ne\n");
    EXPECT_EQ((*load("f.txt"))->new_text, "a\ne\n");
}

// A file loaded for the first time has its index entry's bytes asked for beside the listing that
// names the entry, in either view; once loaded, an edit reads the entry from the cache.
TEST_F(DiffSidesTest, AFirstLoadReadsTheIndexEntryBesideItsListing) {
    repo.write("f.txt", "a\nB\n");
    // Written before the load began, so that the load is kept.
    wait_until_settled(repo / "f.txt");
    WrappedGit git;
    git.wait("ls-files", "batch");
    auto unstaged = load("f.txt");
    ASSERT_TRUE(unstaged) << unstaged.error().to_string();
    EXPECT_EQ((*unstaged)->old_text, "a\nb\n");
    EXPECT_FALSE(git.alone("ls-files")) << "the entry's bytes were asked for after its listing";

    repo.git({"add", "f.txt"});
    git.reset();
    git.wait("ls-files", "batch");
    auto staged = load("f.txt", true);
    ASSERT_TRUE(staged) << staged.error().to_string();
    EXPECT_EQ((*staged)->new_text, "a\nB\n");
    EXPECT_FALSE(git.alone("ls-files"));

    git.reset();
    repo.write("f.txt", "a\nC\n");
    auto edited = load("f.txt");
    ASSERT_TRUE(edited) << edited.error().to_string();
    EXPECT_EQ((*edited)->old_text, "a\nB\n");
    EXPECT_EQ((*edited)->new_text, "a\nC\n");
    EXPECT_FALSE(git.started("batch")) << "a file loaded before is not read ahead";
}

// A first load does not wait for the status to read its sides: the index entry, its bytes and the
// working tree's attributes (or HEAD's entry, in the staged view) are asked for beside it.
TEST_F(DiffSidesTest, AFirstLoadReadsItsSidesBesideTheStatus) {
    repo.write("f.txt", "a\nB\n");
    WrappedGit git;
    git.wait("status", "ls-files batch check-attr");
    auto unstaged = load("f.txt");
    ASSERT_TRUE(unstaged) << unstaged.error().to_string();
    EXPECT_EQ((*unstaged)->old_text, "a\nb\n");
    EXPECT_EQ((*unstaged)->new_text, "a\nB\n");
    EXPECT_FALSE(git.alone("status")) << "the sides were read after the status";

    repo.git({"add", "f.txt"});
    // As a panel operation leaves it: the next load reads the status again.
    handle.shared->status_generation.fetch_add(1);
    git.reset();
    git.wait("status", "rev-parse ls-tree ls-files batch");
    auto staged = load("f.txt", true);
    ASSERT_TRUE(staged) << staged.error().to_string();
    EXPECT_EQ((*staged)->old_text, "a\nb\n");
    EXPECT_EQ((*staged)->new_text, "a\nB\n");
    EXPECT_FALSE(git.alone("status")) << "the sides were read after the status";
}

// A conflicted file compares our side with the working tree, also on a first load, which read the
// plain index entry before the status told that the path is unmerged.
TEST_F(DiffSidesTest, AConflictedFileComparesOurSideOnItsFirstLoad) {
    repo.git({"checkout", "-q", "-b", "other"});
    repo.write("f.txt", "a\ntheirs\n");
    repo.commit_all("theirs");
    repo.git({"checkout", "-q", "main"});
    repo.write("f.txt", "a\nours\n");
    repo.commit_all("ours");
    agent::ChildCommand merge = git_command(repo.path());
    merge.args.insert(merge.args.end(), {"merge", "-q", "other"});
    auto merged = run_git_blocking(merge, std::nullopt, CancellationToken(), 30s);
    ASSERT_TRUE(merged && !merged->success()) << "the merge did not stop at the conflict";
    handle.shared->status_generation.fetch_add(1);
    auto loaded = load("f.txt");
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_STREQ((*loaded)->old_label, "Ours");
    EXPECT_STREQ((*loaded)->new_label, "Working tree · unmerged");
    EXPECT_EQ((*loaded)->old_text, "a\nours\n");
    EXPECT_NE((*loaded)->new_text.find("<<<<<<<"), std::string::npos);
}

// A staged first load reads HEAD's entry before the status; when HEAD moved before the status
// read it, the entry is read again at the commit the status names.
TEST_F(DiffSidesTest, AStagedFirstLoadComparesTheHeadTheStatusNames) {
    const std::string first = repo.git({"rev-parse", "HEAD"}).substr(0, 40);
    repo.write("f.txt", "a\nc\n");
    repo.commit_all("second");
    repo.write("f.txt", "a\nd\n");
    repo.git({"add", "f.txt"});
    handle.shared->status_generation.fetch_add(1);
    WrappedGit git;
    git.after("ls-tree", "git -C '" + handle.root.string() + "' update-ref HEAD " + first +
                             "; touch \"$marks/moved.started\"");
    git.wait("status", "moved");
    auto staged = load("f.txt", true);
    ASSERT_TRUE(staged) << staged.error().to_string();
    EXPECT_FALSE(git.alone("status")) << "HEAD's entry was not read before the status";
    EXPECT_EQ((*staged)->old_text, "a\nb\n");
    EXPECT_EQ((*staged)->new_text, "a\nd\n");
}

// Bytes git gives for the entry are taken only under the id the listing names, whole; any other
// answer leaves the entry to be read by its id.
TEST_F(DiffSidesTest, AnIndexEntryAnsweredOtherwiseIsReadByItsId) {
    repo.write("f.txt", "a\nB\n");
    const std::string id = repo.git({"rev-parse", ":0:f.txt"}).substr(0, 40);
    const std::string others = "0123456789abcdef0123456789abcdef01234567";
    const std::string answers[] = {
        others + " blob 6\nwrong\n\n",
        id + " blob 9\nwrong\n\n",
        id + " blob 3\nwrong\n\n",
        id + " tree 6\nwrong\n\n",
        id + " blob 6\nwrong\n",
        ":0:f.txt missing\n",
        "",
    };
    for (const auto& answer : answers) {
        WrappedGit git;
        git.answer("batch", answer);
        handle.shared->diffs.clear();
        handle.shared->blobs.clear();
        auto loaded = load("f.txt");
        ASSERT_TRUE(loaded) << loaded.error().to_string();
        EXPECT_EQ((*loaded)->old_text, "a\nb\n") << answer;
        EXPECT_TRUE(git.started("cat-file")) << answer;
    }
    // The answer git itself gives is taken: the entry is not read again.
    WrappedGit git;
    handle.shared->diffs.clear();
    handle.shared->blobs.clear();
    auto loaded = load("f.txt");
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ((*loaded)->old_text, "a\nb\n");
    EXPECT_FALSE(git.started("cat-file"));
    EXPECT_EQ(handle.shared->blobs.count("100644:" + id), 1u) << "the entry is kept in the cache";
}

// A file deleted from the working tree has no newer side; its index side stays.
TEST_F(DiffSidesTest, AFileDeletedFromTheWorkingTreeHasNoNewerSide) {
    std::filesystem::remove(repo / "f.txt");
    auto loaded = load("f.txt");
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_TRUE((*loaded)->old_exists);
    EXPECT_FALSE((*loaded)->new_exists);
    EXPECT_EQ((*loaded)->old_text, "a\nb\n");
    EXPECT_EQ((*loaded)->new_text, "");
    EXPECT_FALSE((*loaded)->is_file);
    // A path under what is now a file has no side at all.
    repo.write("f.txt", "a\n");
    auto under = load("f.txt/inner");
    ASSERT_TRUE(under) << under.error().to_string();
    EXPECT_FALSE((*under)->old_exists || (*under)->new_exists);
    EXPECT_EQ((*under)->message, "No text changes");
}

// Pictures count towards the 64 MiB the diff cache may hold: a third large picture empties it.
TEST_F(DiffSidesTest, PicturesCountTowardsTheDiffCachesBudget) {
    const std::string names[] = {"a.png", "b.png", "c.png"};
    for (size_t i = 0; i < 3; ++i) {
        repo.write(names[i], std::string(30u << 20, static_cast<char>('a' + i)) + '\0');
        wait_until_settled(repo / names[i]);
    }
    wait_until_settled(handle.git_dir / "index");
    for (size_t i = 0; i < 3; ++i) {
        auto loaded = load(names[i].c_str());
        ASSERT_TRUE(loaded) << loaded.error().to_string();
        ASSERT_TRUE((*loaded)->image && (*loaded)->image->second);
        EXPECT_EQ(handle.shared->diffs.size(), i == 2 ? 1u : i + 1) << names[i];
    }
}

// A submodule compares the commit the index records with the one checked out in its folder.
TEST_F(DiffSidesTest, ASubmoduleComparesItsRecordedCommitWithItsCheckedOutOne) {
    TestRepo inner("inner");
    inner.init();
    inner.write("x.txt", "x\n");
    inner.commit_all("one");
    const std::string recorded = inner.git({"rev-parse", "HEAD"}).substr(0, 40);
    std::filesystem::rename(inner.path() / ".git", repo / "sub.git");
    std::filesystem::create_directory(repo / "sub");
    std::filesystem::rename(repo / "sub.git", repo / "sub" / ".git");
    repo.git({"update-index", "--add", "--cacheinfo", "160000," + recorded + ",sub"});
    agent::ChildCommand commit = git_command(repo / "sub");
    commit.args.insert(commit.args.end(), {"-c", "user.name=T", "-c", "user.email=t@example.com",
                                           "commit", "-q", "--allow-empty", "-m", "two"});
    ASSERT_TRUE(run_git_blocking(commit, std::nullopt, CancellationToken(), 30s));
    agent::ChildCommand head = git_command(repo / "sub");
    head.args.insert(head.args.end(), {"rev-parse", "HEAD"});
    const std::string now = run_git_blocking(head, std::nullopt, CancellationToken(), 30s)->out;
    auto loaded = load("sub");
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ((*loaded)->old_text, "Subproject commit " + recorded + "\n");
    EXPECT_EQ((*loaded)->new_text, "Subproject commit " + now);
    EXPECT_EQ((*loaded)->message, "Submodule changes");
}

TEST_F(DiffSidesTest, ImagesGiveTheirBytesOnlyAsRegularFiles) {
    repo.write("pic.PNG", std::string("\x89PNG\r\n\x1a\n", 8));
    auto loaded = load("pic.PNG");
    ASSERT_TRUE(loaded);
    ASSERT_TRUE((*loaded)->image);
    EXPECT_FALSE((*loaded)->image->first);
    ASSERT_TRUE((*loaded)->image->second);
    std::filesystem::create_symlink("f.txt", repo / "link.png");
    auto link = load("link.png");
    ASSERT_TRUE(link);
    EXPECT_FALSE((*link)->image);
}

TEST_F(DiffSidesTest, ALoadDoesNotWaitBehindARunningOperation) {
    repo.write("f.txt", "a\nz\n");
    // A long push holds the operation lock: a diff reload must not queue behind it.
    std::unique_lock held(handle.shared->operation_mutex);
    auto loading = std::async(std::launch::async, [&] { return load("f.txt"); });
    ASSERT_EQ(loading.wait_for(10s), std::future_status::ready);
    auto loaded = loading.get();
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    EXPECT_EQ((*loaded)->new_text, "a\nz\n");
}

}  // namespace
}  // namespace zephrin::git
