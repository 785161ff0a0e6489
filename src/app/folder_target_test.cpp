/*
 * Checks path resolution against a real temporary folder tree, and error wording with made-up
 * error codes. The fixture builds a new tree for each of its tests and removes it afterwards, so
 * the tests share no files. Expected paths are built from the fixture's canonical root, because
 * the code under test returns canonical paths.
 */
#include "app/folder_target.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace zephrin::app {
namespace {

namespace fs = std::filesystem;

struct FolderTargetTest : ::testing::Test {
    fs::path root;
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "zephrin-folders-XXXXXX").string();
        // mkdtemp() writes the final name over the X's, so it needs the string's own writable
        // buffer. canonical() matters where the temporary folder is itself reached through a
        // symlink: without it the path comparisons would fail.
        root = fs::canonical(::mkdtemp(tmpl.data()));
        fs::create_directories(root / "home" / "code");
        fs::create_directories(root / "work" / "app");
        std::ofstream(root / "work" / "notes.txt") << "x";
        // The link sits beside "work", so "../link/" from there exercises a parent step, a symlink
        // and a trailing slash together, ending at work/app.
        fs::create_directory_symlink(root / "work" / "app", root / "link");
    }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(FolderTargetTest, TypedTextResolvesOrSaysWhy) {
    const fs::path base = root / "work";
    const std::optional<fs::path> home = root / "home";
    struct Case {
        std::string text;
        std::optional<fs::path> home;
        std::string folder;  // relative to the root; empty when an error is expected
        std::string error;
    };
    // Each case runs with `work` as the base. "~" without a home must fail even though the base is
    // valid, and the absolute path must ignore the base. The double space in the " app" message is
    // the message's own space followed by the one in the name.
    const Case cases[] = {
        {"", home, "", "Enter a file or directory path"},
        {"~", home, "home", ""},
        {"~/code", home, "home/code", ""},
        {"~", std::nullopt, "", "Home directory is unavailable"},
        {"app", home, "work/app", ""},
        {"../link/", home, "work/app", ""},
        {"./app/../app", home, "work/app", ""},
        {(root / "home").string(), home, "home", ""},
        {"notes.txt", home, "", "Choose a directory, not a file"},
        {"missing", home, "", "Can't open missing: folder not found"},
        // White space is part of the name.
        {" app", home, "", "Can't open  app: folder not found"},
        // "~name" is a name like any other.
        {"~code", home, "", "Can't open ~code: folder not found"},
    };
    for (const Case& c : cases) {
        auto got = require_directory(c.text, base, c.home);
        if (c.error.empty()) {
            // The assertions stop the test here because the next line reads the value, or in the
            // other branch the error, which exists only if this check held.
            ASSERT_TRUE(got) << c.text << ": " << got.error().to_string();
            EXPECT_EQ(*got, root / c.folder) << c.text;
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.error().to_string(), c.error) << c.text;
        }
    }
    // A file is a path, not a folder.
    auto file = resolve_path_input("notes.txt", base, home);
    // The same text fails in the table above, which shows that the directory check belongs to
    // require_directory() and not to the resolving step.
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, base / "notes.txt");
}

TEST_F(FolderTargetTest, AFolderOpensInTheFileBrowserOnlyFromOne) {
    const fs::path base = root / "work";
    // The flag must come back unchanged and must not affect which paths are accepted. No home is
    // passed, as neither text uses "~".
    for (bool browser : {false, true}) {
        auto target = resolve_folder_target("app", base, browser, std::nullopt);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->folder, base / "app");
        EXPECT_EQ(target->in_file_browser, browser);
        auto file = resolve_folder_target("notes.txt", base, browser, std::nullopt);
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().to_string(), "Choose a directory, not a file");
    }
}

TEST(OpenErrorText, SaysWhatWentWrongWithTheLastComponent) {
    EXPECT_EQ(open_error_text("/a/b", std::make_error_code(std::errc::permission_denied)),
              "No access to b");
    EXPECT_EQ(open_error_text("/a/b", std::make_error_code(std::errc::no_such_file_or_directory)),
              "Can't open b: folder not found");
    EXPECT_EQ(open_error_text("/a/b", std::make_error_code(std::errc::read_only_file_system)),
              "Can't open b: disk is read-only");
    // "/" has no last component, so the full path appears. An I/O error has no wording of its own
    // and leaves the message without a reason.
    EXPECT_EQ(open_error_text("/", std::make_error_code(std::errc::io_error)), "Can't open /");
    // The name's line break and override show as escapes: the message stays one line, in order.
    EXPECT_EQ(open_error_text("/a/b\u202Ec\nd", std::make_error_code(std::errc::io_error)),
              "Can't open b\\u{202E}c\\nd");
}

}  // namespace
}  // namespace zephrin::app
