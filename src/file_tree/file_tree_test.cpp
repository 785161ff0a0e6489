#include "file_tree/file_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "base/log.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/no_file_manager.h"
#include "base/user_notice.h"
#include "document/file_errors.h"
#include "file_tree/disk_hooks.h"
#include "file_tree/file_ops.h"
#include "file_tree/filter_scan.h"
#include "file_tree/texts.h"
#include "gui/test/test_app_context.h"
#include "watch/watcher.h"

namespace zephrin::file_tree {
namespace {

using zephrin::testing::write_file;

// "Show in Files" where neither a file manager service nor a handler for folders is there: the
// user is told so instead of nothing happening.
TEST(FileOps, ShowingAFileWithoutAFileManagerSaysSo) {
    user_notice::testing::reset();
    const zephrin::testing::NoFileManager no_file_manager;
    show_in_file_manager("/home/user/notes.md");
    EXPECT_EQ(zephrin::testing::wait_for_notices(),
              std::vector<std::string>{"No file manager to show notes.md in"});
    user_notice::testing::reset();
}

std::vector<std::string> names(const FolderListing& l) {
    std::vector<std::string> out;
    for (const auto& e : l.entries)
        out.push_back(e.name + (e.is_dir ? "/" : "") + (e.zip ? "@" : "") + (e.ignored ? "!" : ""));
    return out;
}

std::vector<std::string> row_names(const std::vector<TreeRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(std::string(r.depth * 2, ' ') + r.name);
    return out;
}

SharedSource source_at(const Path& root, Listing listing = Listing::Filtered) {
    return std::make_shared<FolderSource>(std::filesystem::canonical(root), listing);
}

// A state whose listings are made at once, as the loader would make them.
void load(FileTreeState& s) {
    for (int pass = 0; pass < 8; ++pass) {
        bool any = false;
        for (const Path& p : s.shown_folders())
            if (!s.listings.count(p)) {
                s.apply_listing(p, list_folder(*s.source(), p));
                any = true;
            }
        s.rebuild_rows();
        if (!any)
            return;
    }
}

struct FileTreeModelTest : ::testing::Test {
    zephrin::testing::TempDir dir{"file-tree"};
    Path root() { return std::filesystem::canonical(dir.path()); }
};

TEST_F(FileTreeModelTest, AListingPutsFoldersFirstThenNamesIgnoringCaseAndHidesGit) {
    write_file(dir.path() / ".git" / "HEAD", "x");
    write_file(dir.path() / "src" / "main.cpp", "x");
    write_file(dir.path() / "B.txt", "x");
    write_file(dir.path() / "a.txt", "x");
    write_file(dir.path() / "A", "x");
    write_file(dir.path() / "Archive.ZIP", "x");
    write_file(dir.path() / ".zip", "x");
    std::filesystem::create_directory(dir.path() / "x.zip");
    std::filesystem::create_directory_symlink(dir.path() / "src", dir.path() / "link");
    auto s = source_at(dir.path());
    EXPECT_EQ(names(list_folder(*s, root())),
              (std::vector<std::string>{"src/", "x.zip/", ".zip", "A", "a.txt", "Archive.ZIP@",
                                        "B.txt", "link"}));
    // A Files pane lists ".git" too, and its newest folder first.
    auto plain = source_at(dir.path(), Listing::Plain);
    struct timespec old_time[2] = {{0, UTIME_OMIT}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / "src").c_str(), old_time, 0), 0);
    auto listed = names(list_folder(*plain, root()));
    ASSERT_GE(listed.size(), 3u);
    EXPECT_EQ(listed[2], "src/");
    EXPECT_NE(std::find(listed.begin(), listed.end(), ".git/"), listed.end());
}

// Names ignoring case decide the order, however long the part they share, in any script; names
// equal but for case follow their bytes.
TEST_F(FileTreeModelTest, ALongFolderIsOrderedByNameIgnoringCaseThenByBytes) {
    for (const char* name : {"readme-long-name.md", "README-LONG-NAME.MD", "Readme-long-name.c",
                             "readme-long-nameb", "readme-long-nameA", "\xc3\xa4rger",
                             "\xc3\x84rger2", "zeta", "Alpha", "alphabet-soup-is-long"})
        write_file(dir.path() / name, "x");
    auto s = source_at(dir.path());
    EXPECT_EQ(
        names(list_folder(*s, root())),
        (std::vector<std::string>{"Alpha", "alphabet-soup-is-long", "Readme-long-name.c",
                                  "README-LONG-NAME.MD", "readme-long-name.md", "readme-long-nameA",
                                  "readme-long-nameb", "zeta", "\xc3\xa4rger", "\xc3\x84rger2"}));
}

TEST_F(FileTreeModelTest, WhatCannotBeListedIsSaidInThePlaceOfItsEntries) {
    std::filesystem::create_directory(dir.path() / "inside");
    zephrin::testing::TempDir outside{"file-tree-outside"};
    std::filesystem::create_directory_symlink(outside.path(), dir.path() / "out");
    auto s = source_at(dir.path());
    EXPECT_EQ(list_folder(*s, root() / "out").error, std::string(text::kDirectoryOutside));
    EXPECT_TRUE(list_folder(*s, root() / "missing").error.has_value());
    EXPECT_TRUE(list_folder(*s, root() / "inside").entries.empty());
    EXPECT_TRUE(list_folder(*s, root() / "inside").ok());
}

TEST_F(FileTreeModelTest, ANameThatIsNotUtf8ShowsAReplacementButKeepsItsBytes) {
    const std::string raw = "bad\xff.txt";
    write_file(dir.path() / raw, "x");
    auto s = source_at(dir.path());
    FolderListing l = list_folder(*s, root());
    ASSERT_EQ(l.entries.size(), 1u);
    EXPECT_EQ(l.entries[0].name, "bad\xef\xbf\xbd.txt");
    EXPECT_EQ(l.entries[0].path.filename().string(), raw);
}

TEST_F(FileTreeModelTest, IgnoredEntriesAreMarkedThroughTheMatcherSeam) {
    write_file(dir.path() / "vendor" / "x.c", "x");
    write_file(dir.path() / "main.c", "x");
    set_ignore_matcher_factory([](const Path&, const Path&) {
        return [](const std::string& name, bool) { return name == "vendor"; };
    });
    auto s = source_at(dir.path());
    EXPECT_EQ(names(list_folder(*s, root())), (std::vector<std::string>{"vendor/!", "main.c"}));
    set_ignore_matcher_factory(nullptr);
}

TEST_F(FileTreeModelTest, AListingMarksWhatTheGitignoreExcludesWithoutARepository) {
    write_file(dir.path() / ".gitignore", "vendor/\n*.log\n!keep.log\n");
    write_file(dir.path() / "vendor" / "lib.c", "x");
    write_file(dir.path() / "app.log", "x");
    write_file(dir.path() / "keep.log", "x");
    write_file(dir.path() / "main.c", "x");
    use_ignore_rules();
    auto s = source_at(dir.path());
    auto plain = source_at(dir.path(), Listing::Plain);
    EXPECT_EQ(
        names(list_folder(*s, root())),
        (std::vector<std::string>{"vendor/!", ".gitignore", "app.log!", "keep.log", "main.c"}));
    EXPECT_EQ(names(list_folder(*plain, root())),
              (std::vector<std::string>{"vendor/", ".gitignore", "app.log", "keep.log", "main.c"}))
        << "a Files pane applies no ignore rules";
    set_ignore_matcher_factory(nullptr);
}

// Everything shown inside an ignored folder is dimmed as the folder is, at every depth, though
// the rules name only the folder.
TEST_F(FileTreeModelTest, TheRowsInsideAnIgnoredFolderAreIgnoredToo) {
    write_file(dir.path() / ".gitignore", "node_modules/\n");
    write_file(dir.path() / "node_modules" / "pkg" / "index.js", "x");
    write_file(dir.path() / "node_modules" / "top.js", "x");
    write_file(dir.path() / "main.js", "x");
    use_ignore_rules();
    FileTreeState s(source_at(dir.path()), TreeMode::Sidebar, Dotfiles::Shown);
    load(s);
    s.toggle_folder(root() / "node_modules");
    load(s);
    s.toggle_folder(root() / "node_modules" / "pkg");
    load(s);
    set_ignore_matcher_factory(nullptr);
    std::vector<std::string> shown;
    for (const TreeRow& r : s.rows())
        shown.push_back(std::string(r.depth * 2, ' ') + r.name + (r.ignored ? "!" : ""));
    EXPECT_EQ(shown, (std::vector<std::string>{"node_modules!", "  pkg!", "    index.js!",
                                               "  top.js!", ".gitignore", "main.js"}));
}

// An ignore file that cannot be read leaves the listing whole and says why in the log.
TEST_F(FileTreeModelTest, AnUnreadableIgnoreFileIsLoggedAndTheListingStands) {
    std::filesystem::create_directories(dir.path() / ".gitignore");
    write_file(dir.path() / "main.c", "x");
    std::vector<std::string> lines;
    log::install(
        "zephrin::file_tree=debug",
        [&](log::Level, std::string_view, std::string_view line) { lines.emplace_back(line); });
    use_ignore_rules();
    auto s = source_at(dir.path());
    EXPECT_EQ(names(list_folder(*s, root())), (std::vector<std::string>{".gitignore/", "main.c"}));
    set_ignore_matcher_factory(nullptr);
    log::install("warn", {});
    bool logged = false;
    for (const std::string& line : lines)
        logged |= line.find("error while loading ignore files: ") != std::string::npos &&
                  line.find(".gitignore: not a regular file") != std::string::npos;
    EXPECT_TRUE(logged) << lines.size() << " lines logged";
}

TEST_F(FileTreeModelTest, TheRowsFollowExpansionAndKeepTheirInvariants) {
    write_file(dir.path() / "a.txt", "x");
    write_file(dir.path() / "src" / "main.cpp", "x");
    write_file(dir.path() / "src" / "lib" / "util.cpp", "x");
    write_file(dir.path() / ".env", "x");
    FileTreeState s(source_at(dir.path()), TreeMode::Sidebar, Dotfiles::Shown);
    EXPECT_TRUE(s.rows().empty()) << "nothing before the root's listing; no Loading row";
    load(s);
    EXPECT_EQ(row_names(s.rows()), (std::vector<std::string>{"src", ".env", "a.txt"}));
    s.toggle_folder(root() / "src");
    load(s);
    s.toggle_folder(root() / "src" / "lib");
    load(s);
    EXPECT_EQ(row_names(s.rows()), (std::vector<std::string>{"src", "  lib", "    util.cpp",
                                                             "  main.cpp", ".env", "a.txt"}));
    // Guides: the level-1 line continues past lib's subtree to main.cpp.
    EXPECT_EQ(s.row_guides()[1], (std::vector<bool>{true}));
    EXPECT_EQ(s.row_guides()[3], (std::vector<bool>{false}));
    // Collapsing and expanding again shows the subfolder collapsed.
    s.toggle_folder(root() / "src");
    EXPECT_EQ(s.prefetched, root() / "src");
    s.toggle_folder(root() / "src");
    load(s);
    EXPECT_EQ(row_names(s.rows()),
              (std::vector<std::string>{"src", "  lib", "  main.cpp", ".env", "a.txt"}));
    s.set_dotfiles(Dotfiles::Hidden);
    EXPECT_EQ(row_names(s.rows()).size(), 4u);
    // Only a shown row can be selected; a vanished selection passes to its nearest folder.
    EXPECT_TRUE(s.select_path(root() / "src" / "main.cpp"));
    EXPECT_FALSE(s.select_path(root() / "src" / "main.cpp"));
    std::filesystem::remove(dir.path() / "src" / "main.cpp");
    s.apply_listing(root() / "src", list_folder(*s.source(), root() / "src"));
    s.rebuild_rows();
    EXPECT_EQ(s.selection, root() / "src");
    EXPECT_TRUE(s.select_path(root() / "nowhere"));
    EXPECT_FALSE(s.selection);
}

TEST_F(FileTreeModelTest, AZipExpandsAsAFolderWithPlaceholders) {
    write_file(dir.path() / "src" / "docs" / "readme.md", "hi");
    std::filesystem::create_directory(dir.path() / "src" / "empty");
    const std::string cmd = "cd '" + (dir.path() / "src").string() + "' && zip -q -r '" +
                            (dir.path() / "pack.zip").string() + "' docs empty";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::filesystem::remove_all(dir.path() / "src");
    FileTreeState s(source_at(dir.path()), TreeMode::Sidebar, Dotfiles::Shown);
    load(s);
    ASSERT_EQ(s.rows().size(), 1u);
    EXPECT_TRUE(s.rows()[0].folder_like());
    EXPECT_FALSE(s.rows()[0].is_dir);
    s.toggle_folder(root() / "pack.zip");
    EXPECT_EQ(row_names(s.rows()), (std::vector<std::string>{"pack.zip", "  Loading…"}));
    load(s);
    s.toggle_folder(root() / "pack.zip" / "empty");
    load(s);
    s.toggle_folder(root() / "pack.zip" / "docs");
    load(s);
    EXPECT_EQ(row_names(s.rows()), (std::vector<std::string>{"pack.zip", "  docs", "    readme.md",
                                                             "  empty", "    Empty"}));
    const TreeRow& member = s.rows()[2];
    EXPECT_TRUE(member.in_zip());
    EXPECT_EQ(member.zip->member, "docs/readme.md");
    // In the folder chooser a ZIP file is not a row at all.
    FileTreeState chooser(source_at(dir.path()), TreeMode::FolderChooser, Dotfiles::Shown);
    load(chooser);
    EXPECT_TRUE(chooser.rows().empty());
}

TEST_F(FileTreeModelTest, TheWatcherEventsRecordWhatMayBeStale) {
    const Path r = root();
    struct Case {
        const char* name;
        Listing listing;
        WatchEvent event;
        std::set<Path> changed;
        bool rescan;
    };
    using K = WatchEvent::Kind;
    const Case cases[] = {
        {"a change marks the folder and the path",
         Listing::Filtered,
         {K::Other, false, {r / "a" / "b" / "c.txt"}},
         {r / "a" / "b", r / "a" / "b" / "c.txt"},
         false},
        {"a Files pane marks the folder's parent too",
         Listing::Plain,
         {K::Other, false, {r / "a" / "b" / "c.txt"}},
         {r / "a", r / "a" / "b", r / "a" / "b" / "c.txt"},
         false},
        {"content only changes no listing",
         Listing::Filtered,
         {K::ContentModified, false, {r / "x.txt"}},
         {},
         false},
        {"in a Files pane it does",
         Listing::Plain,
         {K::ContentModified, false, {r / "x.txt"}},
         {r.parent_path(), r, r / "x.txt"},
         false},
        {"a read changes nothing", Listing::Filtered, {K::Access, false, {r / "x.txt"}}, {}, false},
        {"a ZIP changes everything",
         Listing::Filtered,
         {K::Other, false, {r / "notes.ZIP"}},
         {},
         true},
        {"ignore rules too",
         Listing::Filtered,
         {K::ContentModified, false, {r / ".gitignore"}},
         {},
         true},
        {"but not in a Files pane",
         Listing::Plain,
         {K::Other, false, {r / ".gitignore"}},
         {r.parent_path(), r, r / ".gitignore"},
         false},
        {"an overflow asks for a rescan", Listing::Filtered, {K::Other, true, {r / "x"}}, {}, true},
    };
    for (const auto& c : cases) {
        FolderSource s(r, c.listing);
        s.handle_watch_event(c.event);
        PendingChanges p = s.take_changes();
        EXPECT_EQ(p.changed, c.changed) << c.name;
        EXPECT_EQ(p.rescan, c.rescan) << c.name;
    }
    FolderSource s(r, Listing::Filtered);
    WatchEvent many;
    for (int i = 0; i < 300; ++i)
        many.paths.push_back(r / ("d" + std::to_string(i)) / "f");
    s.handle_watch_event(many);
    PendingChanges p = s.take_changes();
    EXPECT_TRUE(p.rescan);
    EXPECT_TRUE(p.changed.empty());
    s.handle_watch_event(Result<WatchEvent>(Error("lost")));
    EXPECT_TRUE(s.take_changes().rescan);
}

TEST_F(FileTreeModelTest, APathMoveRebasesWhatTheTreeRemembers) {
    EXPECT_EQ(rebase_path("/r/src/ab", "/r/src/a", "/r/src/b"), Path("/r/src/ab"));
    EXPECT_EQ(rebase_path("/r/src/a/x", "/r/src/a", "/r/src/b"), Path("/r/src/b/x"));
    EXPECT_EQ(rebase_path("/r/src/a", "/r/src/a", "/r/lib/a"), Path("/r/lib/a"));
    write_file(dir.path() / "src" / "a" / "x" / "f.txt", "x");
    write_file(dir.path() / "lib" / "keep.txt", "x");
    FileTreeState s(source_at(dir.path()), TreeMode::Sidebar, Dotfiles::Shown);
    load(s);
    s.toggle_folder(root() / "src");
    load(s);
    s.toggle_folder(root() / "src" / "a");
    load(s);
    s.toggle_folder(root() / "src" / "a" / "x");
    load(s);
    std::filesystem::rename(dir.path() / "src" / "a", dir.path() / "src" / "b");
    s.path_moved(root() / "src" / "a", root() / "src" / "b");
    load(s);
    EXPECT_TRUE(s.expanded.count(root() / "src" / "b" / "x"));
    EXPECT_EQ(s.selection, root() / "src" / "b");
    std::filesystem::rename(dir.path() / "src" / "b", dir.path() / "lib" / "b");
    s.path_moved(root() / "src" / "b", root() / "lib" / "b");
    load(s);
    EXPECT_TRUE(s.expanded.count(root() / "lib"));
    EXPECT_EQ(s.selection, root() / "lib" / "b");
}

TEST_F(FileTreeModelTest, NewNamesAreCheckedBeforeAnythingTouchesTheDisk) {
    write_file(dir.path() / "taken.txt", "x");
    std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    struct Case {
        std::string typed;
        std::string result;  // the path's name, or the error text
    };
    const Case cases[] = {
        {"   ", "Enter a name"},
        {"  new.txt  ", "new.txt"},
        {"..", ".. is not a valid name"},
        {".", ". is not a valid name"},
        {"a/b", "a/b is not a valid name"},
        {std::string("a\0b", 3), std::string("a\0b", 3) + " is not a valid name"},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"back\\slash", "back\\slash"},
        {"taken.txt", "taken.txt already exists"},
        {"dangling", "dangling already exists"},
    };
    for (const auto& c : cases) {
        auto r = validate_new_name(root(), root(), c.typed);
        EXPECT_EQ(r ? r->filename().string() : r.error().to_string(), c.result) << c.typed;
    }
    // Renaming onto its own entry is fine (same inode); onto another one is not.
    EXPECT_TRUE(validate_new_name(root(), root(), "taken.txt", root() / "taken.txt"));
    EXPECT_EQ(
        validate_new_name(root(), root(), "taken.txt", root() / "dangling").error().to_string(),
        "taken.txt already exists");
    zephrin::testing::TempDir outside{"file-tree-outside"};
    EXPECT_EQ(validate_new_name(root(), outside.path(), "x").error().to_string(),
              text::kFolderOutside);
}

// A check that found the name free does not let the rename replace an entry made right after.
TEST_F(FileTreeModelTest, ARenameNeverReplacesAnEntryMadeAfterTheCheck) {
    write_file(dir.path() / "mine.txt", "mine");
    auto checked = validate_new_name(root(), root(), "theirs.txt", root() / "mine.txt");
    ASSERT_TRUE(checked);
    write_file(dir.path() / "theirs.txt", "an agent's");
    auto moved = rename_no_replace(root() / "mine.txt", *checked);
    ASSERT_FALSE(moved);
    EXPECT_EQ(system_error_code(moved.error()), EEXIST);
    std::ifstream in(dir.path() / "theirs.txt");
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "an agent's");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "mine.txt"));
}

TEST_F(FileTreeModelTest, MovesAreCheckedAndNeverReplace) {
    write_file(dir.path() / "a" / "f.txt", "x");
    write_file(dir.path() / "b" / "f.txt", "x");
    write_file(dir.path() / "c" / "g.txt", "x");
    std::filesystem::create_directory_symlink(dir.path() / "a", dir.path() / "c" / "into-a");
    const Path r = root();
    EXPECT_EQ(move_entry(r, r / "a" / "f.txt", r / "b").error().to_string(),
              "f.txt already exists");
    EXPECT_EQ(move_entry(r, r, r / "b").error().to_string(), text::kCannotMoveOutside);
    EXPECT_EQ(move_entry(r, r / "a", r / "c" / "into-a").error().to_string(),
              text::kCannotMoveIntoItself);
    auto moved = move_entry(r, r / "c" / "g.txt", r / "b");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, r / "b" / "g.txt");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "b" / "g.txt"));
    EXPECT_EQ(move_entry(r, r / "b" / "g.txt", r / "gone").error().to_string(),
              document::file_operation_error(document::FileOperation::Open, r / "gone", ENOENT));
    auto moved_folder = move_entry(r, r / "c", r / "b");
    ASSERT_TRUE(moved_folder) << moved_folder.error().to_string();
    EXPECT_EQ(*moved_folder, r / "b" / "c");
    const DraggedEntry folder{r / "a", 7, true};
    EXPECT_FALSE(can_drop_into(folder, 7, r)) << "its own parent";
    EXPECT_FALSE(can_drop_into(folder, 7, r / "a")) << "itself";
    EXPECT_FALSE(can_drop_into(folder, 7, r / "a" / "sub")) << "below itself";
    EXPECT_FALSE(can_drop_into(folder, 8, r / "b")) << "another tree";
    EXPECT_TRUE(can_drop_into(folder, 7, r / "b"));
}

TEST_F(FileTreeModelTest, MoveToTrashPutsTheEntryInTheUsersTrash) {
    zephrin::testing::TempDir home{"file-tree-home"};
    const Path data = home.path() / ".local" / "share";
    write_file(dir.path() / "gone.txt", "x");
    // The user's Trash takes files from its own file system only.
    struct stat file_system {
    }, home_file_system{};
    if (::stat(dir.path().c_str(), &file_system) != 0 ||
        ::stat(home.path().c_str(), &home_file_system) != 0 ||
        file_system.st_dev != home_file_system.st_dev)
        GTEST_SKIP() << "no Trash on the file system of the test folder";
    auto trashed = [&] {
        zephrin::testing::ScopedEnv data_home("XDG_DATA_HOME", data.string());
        return trash_path(root() / "gone.txt");
    }();
    ASSERT_TRUE(trashed) << trashed.error().to_string();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "gone.txt"));
    EXPECT_TRUE(std::filesystem::exists(data / "Trash" / "files" / "gone.txt"));
    EXPECT_TRUE(std::filesystem::exists(data / "Trash" / "info" / "gone.txt.trashinfo"));
}

TEST_F(FileTreeModelTest, TheFilterKeepsTheBestMatchesAndTheFoldersLeadingToThem) {
    FilterMatches held;
    for (int i = 0; i < 300; ++i) {
        FolderEntry e;
        e.path = Path("/r") / ("f" + std::to_string(i));
        e.name = e.path.filename().string();
        held.insert(static_cast<uint16_t>(i), 1, e);
    }
    EXPECT_EQ(held.matches.size(), kMaxFilterMatches);
    EXPECT_TRUE(held.limited);
    EXPECT_EQ(held.matches.begin()->first.score, 299);
    FilterMatches one;
    FolderEntry deep;
    deep.path = "/r/a/b/c.txt";
    deep.name = "c.txt";
    one.insert(50, 3, deep);
    FilterResult strong = build_filter_result("/r", one, 40);
    EXPECT_EQ(strong.listings.at("/r").at(0).name, "a");
    EXPECT_EQ(strong.listings.at("/r/a").at(0).name, "b");
    EXPECT_EQ(strong.listings.at("/r/a/b").at(0).name, "c.txt");
    EXPECT_EQ(strong.expanded, (std::set<Path>{"/r/a", "/r/a/b"}));
    EXPECT_TRUE(build_filter_result("/r", one, 60).expanded.empty());
}

TEST_F(FileTreeModelTest, TheFilterScanFindsNamesByFolderAndName) {
    write_file(dir.path() / "src" / "main.rs", "x");
    write_file(dir.path() / "app" / "src" / "main.rs", "x");
    write_file(dir.path() / "mysrc" / "main.rs", "x");
    write_file(dir.path() / "main.rs", "x");
    FilterScanInput in{"SRC/main", source_at(dir.path()), Dotfiles::Shown, false,
                       std::make_shared<std::atomic<bool>>(false)};
    in.query = "src/main";
    auto result = run_filter_scan(in, [](FilterResult) {});
    ASSERT_TRUE(result);
    std::set<Path> found;
    for (const auto& [folder, entries] : result->listings)
        for (const auto& e : entries)
            if (!e.is_dir)
                found.insert(e.path);
    EXPECT_EQ(found,
              (std::set<Path>{root() / "src" / "main.rs", root() / "app" / "src" / "main.rs"}));
}

std::set<Path> filter_files(const Path& root, std::string query, Dotfiles dotfiles,
                            bool folders_only = false) {
    FilterScanInput in{std::move(query), source_at(root), dotfiles, folders_only,
                       std::make_shared<std::atomic<bool>>(false)};
    auto result = run_filter_scan(in, [](FilterResult) {});
    EXPECT_TRUE(result);
    std::set<Path> found;
    if (result)
        for (const auto& [folder, entries] : result->listings)
            for (const auto& e : entries)
                if ((!e.is_dir || folders_only) && !(e.zip && e.zip->member.empty()))
                    found.insert(e.path);  // the archive's own row leads to its members
    return found;
}

// The scan walks with the search's rules whatever hook the tree's own listings use: the ignore
// files, hidden entries only when shown, no ".git"; a ZIP archive (any case of "zip", not a bare
// ".zip") is searched inside though its own name does not match; folders only offers folders.
TEST_F(FileTreeModelTest, TheFilterScanWalksWithTheSearchRules) {
    write_file(dir.path() / ".gitignore", "build/\n");
    write_file(dir.path() / "build" / "hit.o", "x");
    write_file(dir.path() / "src" / "hit.c", "x");
    write_file(dir.path() / ".hidden" / "hit.h", "x");
    write_file(dir.path() / ".git" / "hit", "x");
    write_file(dir.path() / ".zip", "x");
    write_file(dir.path() / "src" / "hits" / "x.txt", "x");
    write_file(dir.path() / "pack" / "docs" / "hit.md", "x");
    const std::string cmd = "cd '" + (dir.path() / "pack").string() + "' && zip -q -r '" +
                            (dir.path() / "Bundle.ZIP").string() + "' docs";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::filesystem::remove_all(dir.path() / "pack");
    set_ignore_matcher_factory(nullptr);
    const Path r = root();
    EXPECT_EQ(filter_files(r, "hit", Dotfiles::Hidden),
              (std::set<Path>{r / "src" / "hit.c", r / "Bundle.ZIP" / "docs" / "hit.md"}));
    EXPECT_EQ(filter_files(r, "hit", Dotfiles::Shown),
              (std::set<Path>{r / "src" / "hit.c", r / ".hidden" / "hit.h",
                              r / "Bundle.ZIP" / "docs" / "hit.md"}));
    EXPECT_EQ(filter_files(r, "hit", Dotfiles::Hidden, true),
              (std::set<Path>{r / "src", r / "src" / "hits"}));
}

// Folders met while every job slot is taken are walked by the worker itself, their entries
// offered at their own depths: of 280 equal matches the 200 at the top stay before the deeper
// ones, whose paths sort first.
TEST_F(FileTreeModelTest, TheFilterScanKeepsTheShallowestOfEqualMatches) {
    for (int i = 100; i < 300; ++i)
        write_file(dir.path() / ("hit" + std::to_string(i) + ".txt"), "x");
    std::set<Path> deep;
    for (int d = 10; d < 50; ++d)
        for (int f = 0; f < 2; ++f) {
            const Path p = root() / ("d" + std::to_string(d)) / "a" / "b" /
                           ("hit" + std::to_string(500 + f) + ".txt");
            write_file(p, "x");
            if (d < 38)
                deep.insert(p);
        }
    std::set<Path> found = filter_files(root(), "hit", Dotfiles::Hidden);
    size_t top = 0;
    for (const Path& p : found)
        top += p.parent_path() == root() ? 1 : 0;
    EXPECT_EQ(top, 200u);
    std::set<Path> below;
    for (const Path& p : found)
        if (p.parent_path() != root())
            below.insert(p);
    EXPECT_EQ(below, deep);
}

// Expanding again a folder whose listing failed lists it anew instead of keeping the old error.
TEST_F(FileTreeModelTest, ExpandingAFolderWhoseListingFailedListsItAgain) {
    write_file(dir.path() / "src" / "main.cpp", "x");
    FileTreeState s(source_at(dir.path()), TreeMode::Sidebar, Dotfiles::Shown);
    load(s);
    s.toggle_folder(root() / "src");
    s.apply_listing(root() / "src", FolderListing::failed("Permission denied"));
    s.rebuild_rows();
    EXPECT_EQ(row_names(s.rows()), (std::vector<std::string>{"src", "  Permission denied"}));
    s.toggle_folder(root() / "src");
    s.toggle_folder(root() / "src");
    load(s);
    EXPECT_EQ(row_names(s.rows()), (std::vector<std::string>{"src", "  main.cpp"}));
}

// While filtering: a scan that fails shows no matches it sent before failing, and a folder the
// user opened in full takes a new listing of it at once.
TEST_F(FileTreeModelTest, TheFilteredViewDropsAFailedScansMatchesAndFollowsAnOpenedFolder) {
    write_file(dir.path() / "src" / "hit.c", "x");
    write_file(dir.path() / "src" / "other.c", "x");
    FileTreeState s(source_at(dir.path()), TreeMode::Sidebar, Dotfiles::Shown);
    load(s);
    s.toggle_folder(root() / "src");
    load(s);
    FilterMatches one;
    FolderEntry hit;
    hit.path = root() / "src" / "hit.c";
    hit.name = "hit.c";
    one.insert(50, 2, hit);
    s.set_query("hit");
    s.set_filter_result(build_filter_result(root(), one, 40));
    EXPECT_EQ(row_names(s.rows()), (std::vector<std::string>{"src", "  hit.c"}));
    s.set_filter_error("The folder could not be searched");
    EXPECT_EQ(row_names(s.rows()), std::vector<std::string>{});
    EXPECT_EQ(s.filter_error, "The folder could not be searched");

    // A weak match leaves its folder closed; opening it and a change on disk show the change.
    FilterMatches weak;
    FolderEntry other;
    other.path = root() / "src" / "other.c";
    other.name = "other.c";
    weak.insert(50, 2, other);
    s.set_query("other");
    s.set_filter_result(build_filter_result(root(), weak, 60));
    EXPECT_EQ(row_names(s.rows()), (std::vector<std::string>{"src"}));
    s.toggle_folder(root() / "src");
    EXPECT_EQ(row_names(s.rows()), (std::vector<std::string>{"src", "  other.c"}));
    write_file(dir.path() / "src" / "new.c", "x");
    s.apply_listing(root() / "src", list_folder(*s.source(), root() / "src"));
    s.rebuild_rows();
    EXPECT_EQ(row_names(s.rows()),
              (std::vector<std::string>{"src", "  hit.c", "  new.c", "  other.c"}));
}

// A selected entry that went, with no shown folder above it, leaves nothing selected.
TEST_F(FileTreeModelTest, ASelectionWithNoShownRowAboveItIsCleared) {
    write_file(dir.path() / "a.txt", "x");
    write_file(dir.path() / "b.txt", "x");
    FileTreeState s(source_at(dir.path()), TreeMode::Sidebar, Dotfiles::Shown);
    load(s);
    ASSERT_TRUE(s.select_path(root() / "a.txt"));
    std::filesystem::remove(dir.path() / "a.txt");
    s.apply_listing(root(), list_folder(*s.source(), root()));
    s.rebuild_rows();
    EXPECT_EQ(row_names(s.rows()), (std::vector<std::string>{"b.txt"}));
    EXPECT_FALSE(s.selection);
}

// Within a folder the filter shows the best score first, then the nearest match, then folders
// before files, then names ignoring case, then their bytes.
TEST_F(FileTreeModelTest, TheFilteredEntriesOfAFolderAreOrderedByScoreNearnessKindAndName) {
    FilterMatches held;
    auto add = [&](uint16_t score, const char* path, bool is_dir) {
        FolderEntry e;
        e.path = Path("/r") / path;
        e.name = e.path.filename().string();
        e.is_dir = is_dir;
        held.insert(score, 1, e);
    };
    add(10, "b-low.c", false);
    add(30, "z-top.c", false);
    add(20, "far/deep/x.c", false);
    add(20, "near/x.c", false);
    add(20, "file.c", false);
    add(15, "a.c", false);
    add(15, "b", true);
    add(12, "B-x", false);
    add(12, "a-x", false);
    add(11, "Readme", false);
    add(11, "README", false);
    // The result is named: a loop over a member of a temporary would outlive the temporary.
    const FilterResult result = build_filter_result("/r", held, 100);
    std::vector<std::string> order;
    for (const FolderEntry& e : result.listings.at("/r"))
        order.push_back(e.name);
    EXPECT_EQ(order, (std::vector<std::string>{"z-top.c", "file.c", "near", "far", "b", "a.c",
                                               "a-x", "B-x", "README", "Readme", "b-low.c"}));
}

// A long scan shows what it found so far: its first match is sent before the scan ends.
TEST_F(FileTreeModelTest, TheFilterScanSendsItsFirstMatchesBeforeItEnds) {
    write_file(dir.path() / "src" / "hit.c", "x");
    FilterScanInput in{"hit", source_at(dir.path()), Dotfiles::Shown, false,
                       std::make_shared<std::atomic<bool>>(false)};
    std::vector<FilterResult> partials;
    auto result = run_filter_scan(in, [&](FilterResult r) { partials.push_back(std::move(r)); });
    ASSERT_TRUE(result);
    ASSERT_FALSE(partials.empty());
    ASSERT_TRUE(partials.front().listings.count(root() / "src"));
    EXPECT_EQ(partials.front().listings.at(root() / "src").at(0).path, root() / "src" / "hit.c");
}

// While a scan runs, what it found so far is sent again every 100 ms, each time with every match
// up to then; within 100 ms of the last one nothing more is sent before the end.
TEST_F(FileTreeModelTest, TheFilterScanSendsWhatItFoundEvery100Ms) {
    for (const char* name : {"hit-a.c", "hit-b.c", "hit-c.c"})
        write_file(dir.path() / name, "x");
    struct Case {
        std::chrono::milliseconds step;  // how far the clock moves between two matches
        std::vector<size_t> sent;        // the matches each partial result holds
    };
    const Case cases[] = {{std::chrono::milliseconds(100), {1, 2, 3}},
                          {std::chrono::milliseconds(99), {1, 3}},
                          {std::chrono::milliseconds(0), {1}}};
    for (const auto& c : cases) {
        auto clock = std::chrono::steady_clock::time_point{};
        FilterScanInput in{"hit",
                           source_at(dir.path()),
                           Dotfiles::Shown,
                           false,
                           std::make_shared<std::atomic<bool>>(false),
                           [&] {
                               clock += c.step;
                               return clock;
                           }};
        std::vector<size_t> sent;
        auto result = run_filter_scan(in, [&](FilterResult r) {
            sent.push_back(r.listings.count(root()) ? r.listings.at(root()).size() : 0);
        });
        ASSERT_TRUE(result);
        EXPECT_EQ(result->listings.at(root()).size(), 3u);
        EXPECT_EQ(sent, c.sent) << c.step.count() << " ms";
    }
}

// Records what a source asks of its watcher; refuses the folders in `refused`.
struct RecordingWatcher : FolderWatcher {
    Path root;
    std::shared_ptr<std::vector<std::string>> calls;
    std::set<Path> refused;
    std::string name(const Path& f) const { return f.lexically_relative(root).string(); }
    Result<void> watch(const Path& f) override {
        calls->push_back("watch " + name(f));
        if (refused.count(f))
            return Error("No space left on device");
        return {};
    }
    void unwatch(const Path& f) override { calls->push_back("unwatch " + name(f)); }
};

// For as long as it lives, sources get RecordingWatchers over `root` that record into `calls` and
// refuse what `refused` holds when each is made. The factory refers to the test's locals, so it
// goes with them, whatever fails.
struct RecordingWatchers {
    RecordingWatchers(Path root, std::shared_ptr<std::vector<std::string>> calls,
                      const std::set<Path>& refused) {
        set_watcher_factory([root = std::move(root), calls = std::move(calls),
                             &refused](std::function<void(const Result<WatchEvent>&)>)
                                -> Result<std::unique_ptr<FolderWatcher>> {
            auto w = std::make_unique<RecordingWatcher>();
            w->root = root;
            w->calls = calls;
            w->refused = refused;
            return std::unique_ptr<FolderWatcher>(std::move(w));
        });
    }
    ~RecordingWatchers() { set_watcher_factory(nullptr); }
    RecordingWatchers(const RecordingWatchers&) = delete;
    RecordingWatchers& operator=(const RecordingWatchers&) = delete;
};

// Only the shown folders are watched: a folder no longer shown gives its watch back (watches are
// a limited resource of the system), and a root that cannot be watched is refused.
TEST_F(FileTreeModelTest, ASourceWatchesTheShownFoldersOnlyAndRefusesAnUnwatchableRoot) {
    std::filesystem::create_directories(dir.path() / "src");
    std::filesystem::create_directories(dir.path() / "lib");
    auto calls = std::make_shared<std::vector<std::string>>();
    std::set<Path> refused;
    RecordingWatchers watchers(root(), calls, refused);
    {
        auto watch = watch_folder(dir.path(), Listing::Filtered);
        ASSERT_TRUE(watch) << watch.error().to_string();
        watch->source->watch_folders({root(), root() / "src", root() / "lib"});
        watch->source->watch_folders({root(), root() / "lib"});
        EXPECT_EQ(*calls,
                  (std::vector<std::string>{"watch .", "watch src", "watch lib", "unwatch src"}));
    }
    refused = {root()};
    auto refused_watch = watch_folder(dir.path(), Listing::Filtered);
    ASSERT_FALSE(refused_watch);
    EXPECT_EQ(refused_watch.error().to_string(),
              "Can't watch " + root().filename().string() + " for changes");
}

// Through the shared watcher too, a folder no longer shown gives its watch back, and a source that
// goes gives back all of its own: the system allows each user only so many watches.
TEST_F(FileTreeModelTest, FoldersNoLongerShownGiveTheirWatchesBack) {
    std::filesystem::create_directories(dir.path() / "src");
    std::filesystem::create_directories(dir.path() / "lib");
    auto started = watch::Watcher::start();
    ASSERT_TRUE(started) << started.error().to_string();
    std::shared_ptr<watch::Watcher> watcher = std::move(started).value();
    struct FactoryReset {
        ~FactoryReset() { set_watcher_factory(nullptr); }
    } factory_reset;
    use_watcher(watcher);
    {
        auto watch = watch_folder(dir.path(), Listing::Filtered);
        ASSERT_TRUE(watch) << watch.error().to_string();
        EXPECT_EQ(watcher->watch_count(), 1u) << "the root";
        watch->source->watch_folders({root(), root() / "src", root() / "lib"});
        EXPECT_EQ(watcher->watch_count(), 3u);
        watch->source->watch_folders({root(), root() / "lib"});
        EXPECT_EQ(watcher->watch_count(), 2u);
    }
    EXPECT_EQ(watcher->watch_count(), 0u);
}

// A file named like a ZIP that is none shows why it cannot be opened, in place of its entries.
TEST_F(FileTreeModelTest, ABrokenZipIsAnErrorListing) {
    write_file(dir.path() / "broken.zip", "not an archive");
    auto s = source_at(dir.path());
    FolderListing l = list_folder(*s, root() / "broken.zip");
    EXPECT_FALSE(l.ok());
    EXPECT_TRUE(l.entries.empty());
}

// A folder that stops being shown (here: hidden with the dotfiles), opened or only kept loaded,
// wakes the loader, so that it gives the folder's watch back; shown and opened again, it is
// listed afresh, with what was made in it meanwhile.
TEST_F(FileTreeModelTest, AFolderHiddenAndShownAgainGivesBackItsWatchAndIsListedAfresh) {
    write_file(dir.path() / ".cfg" / "a.conf", "x");
    FileTreeState s(source_at(dir.path()), TreeMode::Sidebar, Dotfiles::Shown);
    std::optional<gui::Receiver<int>> wake = s.source()->take_wake_receiver();
    ASSERT_TRUE(wake);
    auto hide_wakes_the_loader = [&] {
        while (wake->try_recv()) {
        }
        s.set_dotfiles(Dotfiles::Hidden);
        EXPECT_EQ(s.shown_folders(), std::vector<Path>{root()});
        return wake->try_recv().has_value();
    };
    load(s);
    s.toggle_folder(root() / ".cfg");
    load(s);
    ASSERT_EQ(row_names(s.rows()), (std::vector<std::string>{".cfg", "  a.conf"}));
    EXPECT_TRUE(hide_wakes_the_loader()) << "an opened folder";
    write_file(dir.path() / ".cfg" / "b.conf", "x");
    s.set_dotfiles(Dotfiles::Shown);
    s.toggle_folder(root() / ".cfg");
    load(s);
    EXPECT_EQ(row_names(s.rows()), (std::vector<std::string>{".cfg", "  a.conf", "  b.conf"}));
    s.toggle_folder(root() / ".cfg");
    ASSERT_EQ(s.prefetched, root() / ".cfg");
    EXPECT_TRUE(hide_wakes_the_loader()) << "a folder kept loaded after it was closed";
}

// A rename inside its own folder while filtering keeps the filtered view and leaves the folders
// of the normal view as they were; only a move to another folder opens the folders leading to it.
TEST_F(FileTreeModelTest, ARenameWhileFilteringKeepsTheFilteredViewAndTheNormalOne) {
    write_file(dir.path() / "lib" / "alpha.c", "x");
    FileTreeState s(source_at(dir.path()), TreeMode::Sidebar, Dotfiles::Shown);
    load(s);
    ASSERT_EQ(row_names(s.rows()), (std::vector<std::string>{"lib"}));
    FilterMatches held;
    FolderEntry hit;
    hit.path = root() / "lib" / "alpha.c";
    hit.name = "alpha.c";
    held.insert(50, 2, hit);
    s.set_query("alp");
    s.set_filter_result(build_filter_result(root(), held, 40));
    ASSERT_EQ(row_names(s.rows()), (std::vector<std::string>{"lib", "  alpha.c"}));
    std::filesystem::rename(dir.path() / "lib" / "alpha.c", dir.path() / "lib" / "alpine.c");
    s.path_moved(root() / "lib" / "alpha.c", root() / "lib" / "alpine.c");
    ASSERT_EQ(s.rows().size(), 2u) << "the filtered view stays until the next scan";
    EXPECT_EQ(s.rows()[1].path, root() / "lib" / "alpine.c");
    EXPECT_EQ(s.selection, root() / "lib" / "alpine.c");
    s.set_query("");
    load(s);
    EXPECT_EQ(row_names(s.rows()), (std::vector<std::string>{"lib"}));
}

// A shown folder that cannot be watched is said on the standard error stream (the tree goes on
// without it) and is tried again at the next pass.
TEST_F(FileTreeModelTest, AFolderThatCannotBeWatchedIsSaidOnStandardErrorAndTriedAgain) {
    std::filesystem::create_directories(dir.path() / "src");
    std::filesystem::create_directories(dir.path() / "lib");
    auto calls = std::make_shared<std::vector<std::string>>();
    const std::set<Path> refused{root() / "lib"};
    RecordingWatchers watchers(root(), calls, refused);
    auto watch = watch_folder(dir.path(), Listing::Filtered);
    ASSERT_TRUE(watch) << watch.error().to_string();
    std::ostringstream said;
    std::streambuf* const before = std::cerr.rdbuf(said.rdbuf());
    watch->source->watch_folders({root(), root() / "src"});
    const std::string after_success = said.str();
    watch->source->watch_folders({root(), root() / "lib"});
    watch->source->watch_folders({root(), root() / "lib"});
    std::cerr.rdbuf(before);
    EXPECT_EQ(after_success, "") << "nothing is said while every watch holds";
    const std::string line =
        "File browser watcher: " + (root() / "lib").string() + ": No space left on device\n";
    EXPECT_EQ(said.str(), line + line);
    EXPECT_EQ(*calls, (std::vector<std::string>{"watch .", "watch src", "unwatch src", "watch lib",
                                                "watch lib"}));
}

// A match inside a ZIP is led to by the archive's own row and then by the folders inside it,
// each a folder of the archive.
TEST_F(FileTreeModelTest, TheRowsLeadingToAMatchInsideAZipAreTheArchiveThenItsFolders) {
    FilterMatches held;
    FolderEntry hit;
    hit.path = "/r/pack.zip/docs/guide/hit.md";
    hit.name = "hit.md";
    hit.zip = ZipLocation{"/r/pack.zip", "docs/guide/hit.md"};
    held.insert(50, 4, hit);
    FilterResult result = build_filter_result("/r", held, 40);
    const struct {
        Path folder;
        std::string name;
        std::string member;
        bool is_dir;
    } rows[] = {{"/r", "pack.zip", "", false},
                {"/r/pack.zip", "docs", "docs", true},
                {"/r/pack.zip/docs", "guide", "docs/guide", true},
                {"/r/pack.zip/docs/guide", "hit.md", "docs/guide/hit.md", false}};
    for (const auto& r : rows) {
        ASSERT_EQ(result.listings.count(r.folder), 1u) << r.folder;
        const FolderEntry& e = result.listings.at(r.folder).at(0);
        EXPECT_EQ(e.name, r.name) << r.folder;
        ASSERT_TRUE(e.zip) << r.folder;
        EXPECT_EQ(e.zip->archive, Path("/r/pack.zip")) << r.folder;
        EXPECT_EQ(e.zip->member, r.member) << r.folder;
        EXPECT_EQ(e.is_dir, r.is_dir) << r.folder;
    }
}

// Matches whose folders would pass the limit of folders shown are left out, and the view says
// that it is incomplete, though no more matches were found than are kept.
TEST_F(FileTreeModelTest, AFilterResultOverTheFolderLimitIsMarkedIncomplete) {
    FilterMatches held;
    const size_t depth = kMaxFilterFolders / kMaxFilterMatches + 1;
    for (size_t i = 0; i < kMaxFilterMatches; ++i) {
        FolderEntry e;
        e.path = Path("/r") / ("d" + std::to_string(i));
        for (size_t d = 1; d < depth; ++d)
            e.path /= "sub";
        e.name = "hit";
        e.path /= e.name;
        held.insert(50, depth, e);
    }
    ASSERT_FALSE(held.limited);
    FilterResult result = build_filter_result("/r", held, 40);
    EXPECT_TRUE(result.limited);
    EXPECT_LT(result.listings.at("/r").size(), kMaxFilterMatches);
}

// A file named like a ZIP that is none is not searched inside, and the scan goes on past it.
TEST_F(FileTreeModelTest, TheFilterScanGoesOnPastABrokenZip) {
    write_file(dir.path() / "a-broken.zip", "not an archive");
    write_file(dir.path() / "hit.txt", "x");
    EXPECT_EQ(filter_files(root(), "hit", Dotfiles::Hidden), std::set<Path>{root() / "hit.txt"});
}

}  // namespace
}  // namespace zephrin::file_tree
