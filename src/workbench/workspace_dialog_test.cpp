/*
 * Checks path resolution against a real temporary folder tree, and workspace naming on plain
 * strings. The fixture builds the tree before its test and removes it afterwards; the table of
 * cases then runs through one loop that compares either the folder or the start of the error.
 */
#include "workbench/workspace_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace zephrin::workbench {
namespace {

namespace fs = std::filesystem;

// A folder tree made for the test: home/{Alpha, beta, .hidden, notes.txt}.
struct Folders : ::testing::Test {
    Path root;
    Path home;
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zephrin-dialog-XXXXXX").string();
        // mkdtemp replaces the X's inside `pattern` itself, so the string holds the created
        // folder's path afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        // The temporary folder may be reached through a link; results are canonical, so the
        // expected paths must be too.
        root = fs::canonical(pattern);
        home = root / "home";
        for (const char* d : {"Alpha", "beta", ".hidden", "beta/inner"})
            fs::create_directories(home / d);
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // the test reads the tree.
        std::ofstream(home / "notes.txt") << "x";
    }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(Folders, ATypedPathResolvesToACanonicalFolderOrSaysWhyNot) {
    struct Case {
        const char* typed;
        bool with_home;
        std::optional<Path> folder;
        std::string error;  // the message's start
    };
    std::vector<Case> cases = {
        {"~", true, home, ""},
        {"  ~/beta/inner/../  ", true, home / "beta", ""},
        {"", true, home, ""},
        {"home/Alpha", true, home / "Alpha", ""},
        {"~/beta", false, std::nullopt, "Home directory is unavailable"},
        {"~/notes.txt", true, std::nullopt, "Choose a directory, not a file"},
        {"~/missing", true, std::nullopt, (home / "missing").string() + ": "},
    };
    for (const auto& c : cases) {
        auto got = resolve_directory_path(c.typed, root,
                                          c.with_home ? std::optional<Path>(home) : std::nullopt);
        if (c.folder) {
            ASSERT_TRUE(got.ok()) << c.typed << ": " << got.error().to_string();
            EXPECT_EQ(*got, *c.folder) << c.typed;
        } else {
            ASSERT_FALSE(got.ok()) << c.typed;
            // Only the start is compared, because the text after "missing: " comes from the
            // system.
            EXPECT_TRUE(got.error().to_string().starts_with(c.error))
                << c.typed << ": " << got.error().to_string();
        }
    }
}

TEST(WorkspaceName, TheTypedNameElseTheFoldersLastComponent) {
    EXPECT_EQ(workspace_name("  Site  ", "/w/app"), "Site");
    EXPECT_EQ(workspace_name(" ", "/w/app"), "app");
    EXPECT_EQ(workspace_name("", "/"), "/");
    // The literal is split because a hex escape would swallow the "a" of "app". The byte FF is not
    // valid UTF-8 and comes back as U+FFFD, encoded EF BF BD.
    EXPECT_EQ(workspace_name("",
                             "/w/\xFF"
                             "app"),
              "\xEF\xBF\xBD"
              "app");
}

}  // namespace
}  // namespace zephrin::workbench
