#include "file_tree/file_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "base/testing/env.h"
#include "gui/test/test_app_context.h"

namespace zephrin::file_tree {
namespace {

void touch(const Path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

std::vector<std::string> names(const Listing& l) {
    std::vector<std::string> out;
    for (const auto& e : l.entries)
        out.push_back(e.name + (e.directory ? "/" : ""));
    return out;
}

std::vector<std::string> row_names(const FileTree& t) {
    std::vector<std::string> out;
    for (const auto& r : t.rows())
        out.push_back(std::string(r.depth * 2, ' ') + r.name);
    return out;
}

TEST(ReadFolder, FoldersComeFirstThenFilesInNameOrderIgnoringCase) {
    zephrin::testing::TempDir dir{"read-folder"};
    touch(dir.path() / "beta.txt");
    touch(dir.path() / "Alpha.txt");
    touch(dir.path() / ".env");
    touch(dir.path() / "src" / "main.cpp");
    touch(dir.path() / "Docs" / "readme.md");
    std::filesystem::create_directory_symlink(dir.path() / "src", dir.path() / "link");
    EXPECT_EQ(
        names(read_folder(dir.path(), true)),
        (std::vector<std::string>{"Docs/", "link/", "src/", ".env", "Alpha.txt", "beta.txt"}));
    EXPECT_EQ(names(read_folder(dir.path(), false)),
              (std::vector<std::string>{"Docs/", "link/", "src/", "Alpha.txt", "beta.txt"}));
}

TEST(ReadFolder, WhatCannotBeListedIsSaid) {
    zephrin::testing::TempDir dir{"read-folder-errors"};
    touch(dir.path() / "plain.txt");
    struct Case {
        Path path;
        const char* error;
    };
    const Case cases[] = {
        {dir.path() / "missing", "Folder not found"},
        {dir.path() / "plain.txt", "Cannot open this folder"},
    };
    for (const auto& c : cases) {
        Listing l = read_folder(c.path, true);
        EXPECT_EQ(l.error, std::optional<std::string>(c.error)) << c.path;
        EXPECT_TRUE(l.entries.empty());
    }
}

TEST(ReadFolder, AFolderWithoutAccessIsSaid) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    zephrin::testing::TempDir dir{"read-folder-closed"};
    std::filesystem::create_directory(dir.path() / "closed");
    std::filesystem::permissions(dir.path() / "closed", std::filesystem::perms::none);
    EXPECT_EQ(read_folder(dir.path() / "closed", true).error,
              std::optional<std::string>("No access to this folder"));
}

struct FileTreeTest : ::testing::Test {
    gui::TestAppContext cx;
    zephrin::testing::TempDir dir{"file-tree"};
    std::optional<gui::Entity<FileTree>> tree;

    void SetUp() override {
        touch(dir.path() / "a.txt");
        touch(dir.path() / "src" / "main.cpp");
        touch(dir.path() / "src" / "lib" / "util.cpp");
        tree = cx.new_entity<FileTree>(FileTree(dir.path(), read_folder(dir.path(), true), true));
    }
    const FileTree& t() { return cx.read(*tree); }
    void toggle(const Path& folder) {
        cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) { ft.toggle(folder, c); });
        cx.run_until_parked();
    }
    bool select(const Path& path) {
        return cx.update(
            *tree, [&](FileTree& ft, gui::Context<FileTree>&) { return ft.select_path(path); });
    }
};

TEST_F(FileTreeTest, FoldersExpandWithTheirListingAndCollapseAgain) {
    EXPECT_EQ(row_names(t()), (std::vector<std::string>{"src", "a.txt"}));
    toggle(dir.path() / "src");
    EXPECT_EQ(row_names(t()), (std::vector<std::string>{"src", "  lib", "  main.cpp", "a.txt"}));
    EXPECT_TRUE(t().rows()[0].expanded);
    toggle(dir.path() / "src" / "lib");
    EXPECT_EQ(row_names(t()),
              (std::vector<std::string>{"src", "  lib", "    util.cpp", "  main.cpp", "a.txt"}));
    // Collapsing hides the nested rows; expanding again shows them as they were.
    toggle(dir.path() / "src");
    EXPECT_EQ(row_names(t()), (std::vector<std::string>{"src", "a.txt"}));
    toggle(dir.path() / "src");
    EXPECT_EQ(row_names(t()).size(), 5u);
}

TEST_F(FileTreeTest, OnlyAVisibleRowCanBeSelectedAndOnlyAChangeCounts) {
    const Path nested = dir.path() / "src" / "main.cpp";
    EXPECT_FALSE(select(nested)) << "inside a collapsed folder";
    EXPECT_FALSE(t().selection());
    EXPECT_TRUE(select(dir.path() / "a.txt"));
    EXPECT_FALSE(select(dir.path() / "a.txt"));
    toggle(dir.path() / "src");
    EXPECT_TRUE(select(nested));
    EXPECT_EQ(t().selection(), nested);
    EXPECT_FALSE(select(dir.path() / "elsewhere.txt"));
    EXPECT_EQ(t().selection(), nested);
}

TEST_F(FileTreeTest, ActivatingAFileAsksToOpenItAndAFolderTogglesIt) {
    std::vector<OpenFile> opened;
    auto sub = cx.app().subscribe<OpenFile>(
        *tree,
        [&](const gui::Entity<FileTree>&, const OpenFile& e, gui::App&) { opened.push_back(e); });
    cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) { ft.activate(1, true, c); });
    cx.run_until_parked();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, dir.path() / "a.txt");
    EXPECT_TRUE(opened[0].preview);
    EXPECT_EQ(t().selection(), dir.path() / "a.txt");
    cx.update(*tree, [&](FileTree& ft, gui::Context<FileTree>& c) { ft.activate(0, true, c); });
    cx.run_until_parked();
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(t().rows().size(), 4u);
}

}  // namespace
}  // namespace zephrin::file_tree
