// What the path picker decides on its own: which row a batch leaves highlighted, what the search
// finds on the disk before it asks the index, and how a folder that cannot be listed is named.

#include "path_search/path_picker.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/env.h"

namespace zephrin::path_search {
namespace {

namespace fs = std::filesystem;

PathEntry file(const char* path) {
    return {path, false};
}
PathEntry folder(const char* path) {
    return {path, true};
}

// Each case: the rows of a batch, what was highlighted before it, and the row it highlights
// (with the rows it ends with when the user's row is appended).
TEST(ChooseSelection, TheHighlightFollowsTheUserTheSameQueryOrTheNewQuery) {
    struct Case {
        const char* rule;
        SelectionInputs in;
        std::vector<PathEntry> rows;
        std::optional<std::size_t> selected;
        bool forget_user_row = false;
        std::size_t rows_after = 0;
    };
    using S = PickerStatus;
    auto inputs = [](bool user, std::optional<PathEntry> previous, S status = S::Searching,
                     std::optional<Path> kept = std::nullopt) {
        SelectionInputs in;
        in.user_selected = user;
        in.previous = std::move(previous);
        in.status = status;
        in.kept_selection = std::move(kept);
        return in;
    };
    const std::vector<PathEntry> rows = {file("/w/src/main.c"), file("/w/m_a_i_n.txt")};
    std::vector<Case> cases = {
        {"a later batch of the same query keeps the row that was highlighted",
         inputs(false, file("/w/m_a_i_n.txt")), rows, 1},
        {"the same query without the highlighted row starts again at the top",
         inputs(false, file("/w/gone.txt")), rows, 0},
        {"a user's row the running search no longer lists is kept at the end",
         inputs(true, file("/w/other.c")), rows, 2, false, 3},
        {"so is one the finished search did not know about",
         inputs(true, file("/w/other.c"), S::Complete, Path("/w/main.c")), rows, 2, false, 3},
        {"a user's row the finished search knew and dropped is gone",
         inputs(true, file("/w/other.c"), S::Complete, Path("/w/other.c")), rows, std::nullopt,
         true, 2},
        {"a user's row still listed stays where it went",
         inputs(true, file("/w/m_a_i_n.txt"), S::Complete, Path("/w/m_a_i_n.txt")), rows, 1},
        {"a user's row of an older query is not kept", inputs(true, std::nullopt), rows,
         std::nullopt, true, 2},
        {"a new query highlights its first row", inputs(false, std::nullopt), rows, 0},
        {"a folder and a file of one path are not the same row",
         inputs(false, folder("/w/m_a_i_n.txt")), rows, 0},
    };
    {
        Case c{"a re-run of the same query with nothing highlighted highlights the top",
               inputs(false, std::nullopt), rows, 0};
        c.in.keep = true;
        cases.push_back(c);
    }
    {
        Case c{"after a typed folder the row the name names",
               inputs(false, std::nullopt),
               {file("/w/src/main.cpp"), file("/w/src/ma.c")},
               1};
        c.in.was_stale = true;
        c.in.has_folder_part = true;
        c.in.needle = "ma.c";
        cases.push_back(c);
    }
    {
        Case c{"after a typed folder with no name, nothing",
               inputs(false, std::nullopt),
               {file("/w/src/main.cpp")},
               std::nullopt};
        c.in.was_stale = true;
        c.in.has_folder_part = true;
        cases.push_back(c);
    }
    {
        Case c{"the folder picker highlights the child folder named exactly",
               inputs(false, std::nullopt),
               {folder("/w/alphabet"), folder("/w/x/alpha"), folder("/w/alpha")},
               2};
        c.in.was_stale = true;
        c.in.kind = PickKind::Folders;
        c.in.needle = "alpha";
        c.in.listed = "/w";
        cases.push_back(c);
    }
    for (Case& c : cases) {
        std::vector<PathEntry> entries = c.rows;
        const SelectionChoice choice = choose_selection(c.in, entries);
        EXPECT_EQ(choice.selected, c.selected) << c.rule;
        EXPECT_EQ(choice.forget_user_row, c.forget_user_row) << c.rule;
        EXPECT_EQ(entries.size(), c.rows_after ? c.rows_after : c.rows.size()) << c.rule;
        if (c.rows_after > c.rows.size()) {
            EXPECT_EQ(entries.back(), *c.in.previous) << c.rule;
        }
    }
}

struct DiskTest : ::testing::Test {
    zephrin::testing::TempDir dir{"path-picker"};
    Path root() { return fs::canonical(dir.path()); }
    void SetUp() override {
        fs::create_directories(dir.path() / "ws" / "src");
        fs::create_directories(dir.path() / "other");
        std::ofstream(dir.path() / "ws" / "notes.txt") << "x";
        fs::create_symlink(dir.path() / "other", dir.path() / "other-link");
    }
};

// The workspace folders are searched as they are on the disk: a gone one is left out and named,
// a link is followed and one reached twice is searched once; a typed name that is a file is found.
TEST_F(DiskTest, TheSearchTakesTheFoldersThatExistAndATypedFile) {
    const Path ws = root() / "ws";
    const SearchPreparation prepared = prepare_search(
        ws, {root() / "scratch-ws", root() / "other-link", root() / "other", ws}, ws / "notes.txt");
    EXPECT_EQ(prepared.other_roots, (std::vector<Path>{root() / "other"}));
    EXPECT_EQ(prepared.missing, (std::vector<std::string>{"scratch-ws not found"}));
    EXPECT_EQ(prepared.typed_file, ws / "notes.txt");
    EXPECT_EQ(prepare_search(ws, {}, ws / "src").typed_file, std::nullopt) << "a folder";
    EXPECT_EQ(prepare_search(ws, {}, ws / "none.txt").typed_file, std::nullopt);
    EXPECT_EQ(prepare_search(ws, {root() / "gone\u202Ews\n"}, std::nullopt).missing,
              (std::vector<std::string>{"gone\\u{202E}ws\\n not found"}))
        << "a name's controls show as escapes in its one line";
}

// A folder below a file names the file; a missing folder is not found.
TEST_F(DiskTest, AFolderThatCannotBeListedIsNamed) {
    const Path ws = root() / "ws";
    EXPECT_EQ(folder_error_text(ws / "notes.txt" / "sub" / "",
                                std::make_error_code(std::errc::not_a_directory)),
              "notes.txt is a file, not a folder");
    EXPECT_EQ(folder_error_text(ws / "gone" / "",
                                std::make_error_code(std::errc::no_such_file_or_directory)),
              "gone not found");
    EXPECT_EQ(folder_error_text(ws / "a\u202Eb\nc" / "",
                                std::make_error_code(std::errc::no_such_file_or_directory)),
              "a\\u{202E}b\\nc not found")
        << "the name's controls show as escapes";
}

// A typed folder that ends in "/" and does not exist yet is the folder to make.
TEST_F(DiskTest, ATypedFolderEndingInASlashCanBeMade) {
    const Path ws = root() / "ws";
    EXPECT_EQ(folder_to_create(ws / "new" / "", ""), ws / "new");
    EXPECT_EQ(folder_to_create(ws / "new" / "deeper" / "", ""), ws / "new" / "deeper");
    EXPECT_EQ(folder_to_create(ws / "src" / "", ""), std::nullopt) << "it exists";
    EXPECT_EQ(folder_to_create(ws / "notes.txt" / "x" / "", ""), std::nullopt) << "below a file";
}

}  // namespace
}  // namespace zephrin::path_search
