#include "file_tree/tree_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/env.h"
#include "base/testing/files.h"

namespace zephrin::file_tree {
namespace {

// The rows as the tree draws them: two spaces of indent per level, then the name.
std::vector<std::string> drawn_rows(const FileTreeState& s) {
    std::vector<std::string> out;
    for (const TreeRow& r : s.rows())
        out.push_back(std::string(r.depth * 2, ' ') + r.name);
    return out;
}

// Lists what the tree waits for until nothing is missing, as the background loader would.
void list_what_is_missing(FileTreeState& s) {
    for (int pass = 0; pass < 8; ++pass) {
        bool listed = false;
        for (const Path& folder : s.shown_folders())
            if (!s.listings.count(folder)) {
                s.apply_listing(folder, list_folder(*s.source(), folder));
                listed = true;
            }
        s.rebuild_rows();
        if (!listed)
            return;
    }
}

struct TreeStateTest : ::testing::Test {
    zephrin::testing::TempDir dir{"tree-state"};
    Path root() const { return std::filesystem::canonical(dir.path()); }
    FileTreeState tree() const {
        return FileTreeState(std::make_shared<FolderSource>(root(), Listing::Filtered),
                             TreeMode::Sidebar, Dotfiles::Shown);
    }
};

// An entry moved into a folder under a collapsed folder is shown: the move opens every folder
// down to it, and the inner ones stay open while the outer one is still being listed.
TEST_F(TreeStateTest, AnEntryMovedUnderCollapsedFoldersIsShownOnceTheyAreListed) {
    zephrin::testing::write_file(dir / "notes.txt", "x");
    zephrin::testing::write_file(dir / "lib" / "deep" / "keep.txt", "x");
    FileTreeState s = tree();
    list_what_is_missing(s);
    ASSERT_EQ(drawn_rows(s), (std::vector<std::string>{"lib", "notes.txt"}));

    std::filesystem::rename(dir / "notes.txt", dir / "lib" / "deep" / "notes.txt");
    s.path_moved(root() / "notes.txt", root() / "lib" / "deep" / "notes.txt");
    // "lib" is not listed yet: the selection waits on the nearest row.
    EXPECT_EQ(drawn_rows(s), (std::vector<std::string>{"lib"}));
    EXPECT_EQ(s.selection, root() / "lib");
    list_what_is_missing(s);
    EXPECT_EQ(drawn_rows(s),
              (std::vector<std::string>{"lib", "  deep", "    keep.txt", "    notes.txt"}));
}

// A path that is no row selects nothing, and only a selection it clears is a change.
TEST_F(TreeStateTest, SelectingWhatIsNoRowClearsTheSelection) {
    zephrin::testing::write_file(dir / "a.txt", "x");
    FileTreeState s = tree();
    list_what_is_missing(s);
    EXPECT_FALSE(s.select_path(root() / "nowhere")) << "nothing was selected";
    EXPECT_TRUE(s.select_path(root() / "a.txt"));
    EXPECT_TRUE(s.select_path(root() / "nowhere"));
    EXPECT_FALSE(s.selection);
}

// A tree with no folder yet shows nothing and asks for no listing.
TEST_F(TreeStateTest, ATreeWithoutAFolderShowsAndListsNothing) {
    FileTreeState s(nullptr, TreeMode::Sidebar, Dotfiles::Shown);
    EXPECT_TRUE(s.rows().empty());
    EXPECT_TRUE(s.shown_folders().empty());
}

}  // namespace
}  // namespace zephrin::file_tree
