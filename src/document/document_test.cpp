#include "document/document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/test_support/ui_environment.h"
#include "base/log.h"
#include "base/temp_ledger.h"
#include "base/testing/env.h"
#include "base/testing/wait.h"
#include "common/file_watcher.h"
#include "components/highlighter/language_registry.h"
#include "components/input/blink_cursor.h"
#include "components/input/input_state.h"
#include "components/root.h"
#include "components/theme/theme.h"
#include "document/own_saves.h"
#include "document/test_support/document_fixture.h"
#include "file_comparison/file_comparison.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/input/keymap.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "settings/settings_global.h"
#include "watch/watcher.h"
#include "zoom/zoom.h"

namespace zephrin::document {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::DocumentTest;
using testing::read_file;
using testing::write_file;
using Kind = pane_group::DocumentReportKind;

TEST_F(DocumentTest, ItsTextIsReadOffTheMainThreadAndCtrlSSavesItInPlace) {
    const auto file = dir / "notes.txt";
    write_file(file, "hello\n");
    ::chmod(file.c_str(), 0640);
    write_file(dir / "notes.txt.tmp", "the user's own");
    auto document = make(file);
    EXPECT_EQ(cx.read(document).content(), Content::Loading);
    EXPECT_TRUE(cx.read(document).open_on_first_render());
    auto w = show(document);
    ASSERT_TRUE(cx.read(document).text_loaded());
    EXPECT_EQ(text(document), "hello\n");
    EXPECT_FALSE(cx.read(document).modified());
    EXPECT_TRUE(cx.read(document).watching());

    w.window().focus(cx.read(*cx.read(document).editor()).focus_handle());
    w.simulate_input("say ");
    w.run_until_parked();
    EXPECT_TRUE(cx.read(document).modified());
    w.simulate_keystrokes("ctrl-s");
    w.run_until_parked();
    EXPECT_EQ(read_file(file), "say hello\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its mode";
    EXPECT_EQ(read_file(dir / "notes.txt.tmp"), "the user's own");
    EXPECT_FALSE(cx.read(document).modified());
    EXPECT_EQ(reports(), std::vector<Kind>{Kind::Saved});

    // Typing the text back to what is saved leaves nothing to save. Each edit tells the tab (a
    // preview tab becomes a tab of its own).
    events.clear();
    type(document, "x");
    w.run_until_parked();
    EXPECT_TRUE(cx.read(document).modified());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<event::Edited>(events[0]));
    auto editor = *cx.read(document).editor();
    cx.update(editor, [](components::InputState& s, gui::Context<components::InputState>& c) {
        s.replace_bytes({0, 1}, "", c);
    });
    w.run_until_parked();
    EXPECT_FALSE(cx.read(document).modified());
}

// Bytes this process has read so far, through any call and any thread.
uint64_t bytes_read_so_far() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

// Opening reads the file once: the refresh that follows the load finds the file as the load
// read it and takes the loaded text as what it holds. A file changed since is read again.
TEST_F(DocumentTest, OpeningReadsTheFileOnceAndARefreshAfterAChangeReadsIt) {
    // The window's own first reads (fonts and the like) are out of the count.
    write_file(dir / "warm.txt", "warm\n");
    auto warm = make(dir / "warm.txt");
    {
        auto warm_window = show(warm);
        ASSERT_TRUE(cx.read(warm).text_loaded());
        warm_window.draw();
    }
    const auto file = dir / "big.txt";
    const std::string contents = std::string(4u << 20, 'a') + "\n";
    write_file(file, contents);
    // Long enough after its last write that its identity vouches for its bytes, as for any file
    // not written a moment ago.
    const auto written = read_file_identity(file);
    ASSERT_TRUE(written);
    ASSERT_TRUE(zephrin::testing::wait_until(
        [&] { return settled_identity(*written, change_clock_now()).has_value(); }));
    const uint64_t before = bytes_read_so_far();
    auto document = make(file);
    auto w = show(document);
    ASSERT_TRUE(cx.read(document).text_loaded());
    const uint64_t opened = bytes_read_so_far() - before;
    EXPECT_GE(opened, contents.size());
    EXPECT_LT(opened, contents.size() + contents.size() / 2) << "the file was read more than once";
    EXPECT_EQ(cx.read(document).saved_identity(), written) << "the refresh after the load ran";

    // Appended outside: the notice's refresh reads the file and takes the new lines in.
    std::ofstream(file, std::ios::app) << "more\n";
    ASSERT_TRUE(watcher_passed(dir.path())) << "the watcher never handed on its notices";
    ASSERT_TRUE(settle_on_test_clock(w, [&] { return text(document) == contents + "more\n"; }))
        << "the appended line never arrived";
    EXPECT_FALSE(cx.read(document).modified());
}

// The window state is taken on every change and its pane records on every frame: a modified
// document's record carries the editor's own rope and the saved snapshot, never a copy of either,
// however large the text.
TEST_F(DocumentTest, ItsSavedRecordSharesTheTextsInsteadOfCopyingThem) {
    const auto file = dir / "big.txt";
    write_file(file, std::string(3u << 20, 'a') + "\n");
    auto document = make(file);
    auto w = show(document);
    ASSERT_TRUE(cx.read(document).text_loaded());
    DocumentPane pane(cx.app(), document);
    EXPECT_FALSE(std::get<app_state::DocumentState>(pane.saved_state()).draft) << "clean";
    type(document, "typed ");
    w.run_until_parked();
    const auto state = std::get<app_state::DocumentState>(pane.saved_state());
    ASSERT_TRUE(state.draft);
    const auto& editor_text = cx.read(*cx.read(document).editor()).text();
    EXPECT_TRUE(state.draft->text.same_storage(editor_text));
    EXPECT_TRUE(state.draft->saved.same_storage(cx.read(document).saved().rope));
    EXPECT_EQ(state.draft->text.substr(0, 6), "typed ");

    // A restored record gives the document back the same ropes: the first save of the window
    // state after a restart finds both sides unchanged by their storage.
    auto restored = DocumentPane::make(state, w.window(), cx.app());
    w.run_until_parked();
    const auto again = std::get<app_state::DocumentState>(restored->saved_state());
    ASSERT_TRUE(again.draft);
    EXPECT_TRUE(again.draft->text.same_storage(state.draft->text));
    EXPECT_TRUE(again.draft->saved.same_storage(state.draft->saved));
    EXPECT_TRUE(cx.read(restored->document()).modified());
}

// A draft restored as a kill left it between a save and the window's next save: the file holds a
// save, and the draft's mark says how the draft stands to it. A draft taken before the save gives
// way to the file, which holds what the user saved after it; one taken while the save was written
// keeps its edits over the file; the draft of another document of the same file (the save is none
// of its own) meets the outside-change notice as before. A draft stored without a mark (by an
// earlier build) gets one, which the window's next save stores with it.
TEST_F(DocumentTest, ARestoredDraftTakesItsOwnSaveForWhatItIs) {
    cx.app().set_global(TempLedger{dir / "saving"});
    enum class Taken { BeforeTheSave, WhileItWrites, ByAnotherDocument, WithoutAMark };
    struct Case {
        const char* name;
        Taken taken;
        const char* typed_at_once;  // typed into the restored document before it read its file
        const char* shown;
        bool modified;
        bool notice;
    } cases[] = {
        {"before the save", Taken::BeforeTheSave, "", "more mine one\n", false, false},
        {"before the save, typed into at once", Taken::BeforeTheSave, "new ", "new mine one\n",
         true, false},
        {"while the save writes", Taken::WhileItWrites, "", "more mine one\n", true, false},
        {"by another document", Taken::ByAnotherDocument, "", "theirs one\n", true, true},
        {"before the save, without a mark", Taken::WithoutAMark, "", "mine one\n", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / "a.txt";
        write_file(file, "one\n");
        auto document = make(file);
        auto other = make(file);
        auto w = show(document);
        auto shown_other = show(other);
        shown_other.run_until_parked();
        DocumentPane pane(cx.app(), document);
        DocumentPane other_pane(cx.app(), other);
        type(document, "mine ");
        type(other, "theirs ");
        w.run_until_parked();
        auto state = std::get<app_state::DocumentState>(
            (c.taken == Taken::ByAnotherDocument ? other_pane : pane).saved_state());
        ASSERT_TRUE(state.draft && state.draft->mark);
        if (c.taken == Taken::WithoutAMark)
            state.draft->mark.reset();
        cx.update(document, [](Document& d, gui::Context<Document>& x) { d.save(x); });
        type(document, "more ");
        if (c.taken == Taken::WhileItWrites)
            state = std::get<app_state::DocumentState>(pane.saved_state());
        w.run_until_parked();
        const bool twice = c.taken == Taken::BeforeTheSave || c.taken == Taken::WithoutAMark;
        if (twice) {
            // Saved once more after the draft was taken: the file holds the newer text.
            act(
                document, [](Document& d, gui::Context<Document>& x) { d.save(x); }, w);
        }
        ASSERT_EQ(read_file(file), twice ? "more mine one\n" : "mine one\n");
        ASSERT_TRUE(state.draft->saved.to_string() == "one\n");

        auto restored = DocumentPane::make(state, w.window(), cx.app());
        const auto& again = restored->document();
        if (*c.typed_at_once)
            type(again, c.typed_at_once);
        auto shown = gui::TestWindow::open(cx, gui::root_view(restored->document()), {700, 500});
        ASSERT_TRUE(settle(shown, [&] { return cx.read(again).saved_identity().has_value(); }));
        EXPECT_EQ(cx.read(again).conflict().has_value(), c.notice);
        EXPECT_EQ(shown.element_tree().find("File changed outside Zephrin") != std::string::npos,
                  c.notice);
        EXPECT_EQ(text(again), c.shown);
        EXPECT_EQ(cx.read(again).modified(), c.modified);
        if (!c.notice) {
            EXPECT_EQ(cx.read(again).saved().rope.to_string(), read_file(file));
        }
        // The restored document goes on under the draft's mark (a draft without one gets one),
        // so that drafts stored after the restore stand as the restored one did to its saves.
        ASSERT_TRUE(cx.read(again).save_mark());
        if (state.draft->mark) {
            EXPECT_EQ(cx.read(again).save_mark(), state.draft->mark);
        }
        auto again_state = std::get<app_state::DocumentState>(restored->saved_state());
        EXPECT_EQ(again_state.draft.has_value(), c.modified);
        if (again_state.draft) {
            EXPECT_EQ(again_state.draft->mark, cx.read(again).save_mark());
        }
        for (const gui::Entity<Document>& d : {document, other, again})
            cx.update(d, [](Document& x, gui::Context<Document>& y) { x.close(y.app()); });
    }
}

// A save notes the marks of as many saves before it as a draft may be behind: a draft stored that
// many saves ago still gives way to the file; one stored a save earlier than that meets the
// outside-change notice, its edits kept.
TEST_F(DocumentTest, ARestoredDraftIsKnownAsManySavesBackAsASaveNotes) {
    cx.app().set_global(TempLedger{dir / "saving"});
    for (const size_t saves : {kEarlierMarks, kEarlierMarks + 1}) {
        SCOPED_TRACE(saves);
        const auto file = dir / "a.txt";
        write_file(file, "one\n");
        auto document = make(file);
        auto w = show(document);
        DocumentPane pane(cx.app(), document);
        type(document, "x");
        w.run_until_parked();
        const auto state = std::get<app_state::DocumentState>(pane.saved_state());
        ASSERT_TRUE(state.draft && state.draft->mark);
        for (size_t i = 0; i < saves; ++i) {
            type(document, "y");
            act(
                document, [](Document& d, gui::Context<Document>& x) { d.save(x); }, w);
        }
        auto restored = DocumentPane::make(state, w.window(), cx.app());
        const auto& again = restored->document();
        auto shown = gui::TestWindow::open(cx, gui::root_view(again), {700, 500});
        ASSERT_TRUE(settle(shown, [&] { return cx.read(again).saved_identity().has_value(); }));
        EXPECT_EQ(cx.read(again).conflict().has_value(), saves > kEarlierMarks);
        EXPECT_EQ(text(again), saves > kEarlierMarks ? "xone\n" : read_file(file));
        for (const gui::Entity<Document>& d : {document, again})
            cx.update(d, [](Document& x, gui::Context<Document>& y) { x.close(y.app()); });
    }
}

TEST_F(DocumentTest, CodeIsNotWrappedWhileWordWrapIsOff) {
    write_file(dir / "a.rs", std::string(400, 'x') + "\n    indented\n");
    auto document = make(dir / "a.rs");
    [[maybe_unused]] auto w = show(document);
    auto editor = *cx.read(document).editor();
    EXPECT_FALSE(cx.read(editor).soft_wraps()) << "word wrap is off by default";
}

// What cannot be shown is said inside the document, and nothing of it is editable.
TEST_F(DocumentTest, WhatCannotBeShownIsSaidInsideTheDocument) {
    write_file(dir / "scan.pdf", "%PDF");
    write_file(dir / "photo.heic", "x");
    write_file(dir / "bin.dat", std::string("ab\0cd", 5));
    write_file(dir / "latin1.txt", "caf\xE9\n");
    write_file(dir / "real.txt", "real");
    fs::create_symlink(dir / "real.txt", dir / "link.txt");
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    struct Case {
        const char* name;
        Content content;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"scan.pdf", Content::Failed, "Unsupported file format"},
        {"photo.heic", Content::Failed, "Unsupported file format"},
        {"bin.dat", Content::Failed, "Unsupported binary file"},
        {"latin1.txt", Content::Failed, "stream contained invalid UTF-8"},
        {"missing.txt", Content::Failed, "missing.txt not found"},
        {"link.txt", Content::Failed, "Can't open link.txt"},
        {"pipe.txt", Content::Failed, "Not a regular file"},
        {"real.txt", Content::Text, std::nullopt},
    };
    for (const auto& c : cases) {
        auto document = make(dir / c.name);
        auto w = show(document);
        EXPECT_EQ(cx.read(document).content(), c.content) << c.name;
        EXPECT_EQ(cx.read(document).error(), c.error) << c.name;
        EXPECT_FALSE(cx.read(document).modified()) << c.name;
        if (c.error) {
            EXPECT_NE(w.element_tree().find(*c.error), std::string::npos) << c.name;
        }
    }
    EXPECT_EQ(read_file(dir / "latin1.txt"), "caf\xE9\n") << "nothing on disk changed";
}

TEST_F(DocumentTest, ASaveReportsHowItWent) {
    // Untitled: it asks for a name and writes nothing.
    auto untitled = make(std::nullopt);
    auto w = show(untitled);
    EXPECT_EQ(cx.read(untitled).display_name(), "Untitled");
    EXPECT_FALSE(cx.read(untitled).modified()) << "an empty untitled text has nothing to save";
    type(untitled, "draft");
    w.run_until_parked();
    act(
        untitled, [](Document& d, gui::Context<Document>& c) { d.save(c); }, w);
    EXPECT_EQ(reports(), std::vector<Kind>{Kind::NeedsFileName});

    // Under a name that is taken: refused, the other file untouched.
    write_file(dir / "taken.txt", "keep");
    events.clear();
    act(
        untitled,
        [&](Document& d, gui::Context<Document>& c) { d.save_to_file(dir / "taken.txt", c); }, w);
    ASSERT_EQ(reports(), std::vector<Kind>{Kind::SaveFailed});
    EXPECT_EQ(event_text(events.back()),
              "A file with that name already exists. Choose another name.");
    EXPECT_EQ(cx.read(untitled).save_error(),
              "A file with that name already exists. Choose another name.");
    EXPECT_NE(w.element_tree().find("A file with that name already exists"), std::string::npos);
    EXPECT_EQ(read_file(dir / "taken.txt"), "keep");

    // Under a new name: written, and that is its path from now on; it is watched too.
    events.clear();
    act(
        untitled,
        [&](Document& d, gui::Context<Document>& c) { d.save_to_file(dir / "new.md", c); }, w);
    EXPECT_EQ(reports(), std::vector<Kind>{Kind::Saved});
    EXPECT_EQ(read_file(dir / "new.md"), "draft");
    EXPECT_EQ(cx.read(untitled).path(), fs::canonical(dir.path()) / "new.md");
    EXPECT_FALSE(cx.read(untitled).modified());
    EXPECT_FALSE(cx.read(untitled).save_error());
    EXPECT_EQ(cx.read(untitled).preview(), Preview::Markdown);
    EXPECT_TRUE(cx.read(untitled).watching());
}

// The message line holds the last save's error only until the next save starts: the new attempt
// is drawn at once, not when it ends.
TEST_F(DocumentTest, ASaveErrorLeavesTheMessageLineAsTheNextSaveStarts) {
    write_file(dir / "taken.txt", "keep");
    auto untitled = make(std::nullopt);
    auto w = show(untitled);
    type(untitled, "draft");
    act(
        untitled,
        [&](Document& d, gui::Context<Document>& c) { d.save_to_file(dir / "taken.txt", c); }, w);
    ASSERT_NE(w.element_tree().find("already exists"), std::string::npos);

    cx.update(untitled,
              [&](Document& d, gui::Context<Document>& c) { d.save_to_file(dir / "new.txt", c); });
    // The window draws a frame only when told: the started save tells it.
    ASSERT_TRUE(w.window().is_dirty());
    w.draw();
    ASSERT_TRUE(cx.read(untitled).saving()) << "drawn while the save still runs";
    EXPECT_EQ(w.element_tree().find("already exists"), std::string::npos);
    w.run_until_parked();
    EXPECT_EQ(read_file(dir / "new.txt"), "draft");
}

// The document fills its pane with the panel's dark background, around whatever it shows.
TEST_F(DocumentTest, ItFillsItsPaneWithThePanelBackground) {
    write_file(dir / "scan.pdf", "%PDF");
    auto document = make(dir / "scan.pdf");
    auto w = show(document);
    ASSERT_EQ(cx.read(document).content(), Content::Failed);
    const std::vector<uint8_t> rgba = w.render_rgba(gui::white());
    // A corner far from the centred message: the background and nothing else.
    const size_t at = (static_cast<size_t>(480) * 700 + 10) * 4;
    ASSERT_GT(rgba.size(), at + 3);
    EXPECT_EQ(rgba[at], 0x0F);
    EXPECT_EQ(rgba[at + 1], 0x0F);
    EXPECT_EQ(rgba[at + 2], 0x0F);
}

// A file deleted outside while it is open is written again by the next save.
TEST_F(DocumentTest, SavingAFileDeletedOutsideCreatesItAgain) {
    const auto file = dir / "gone.txt";
    write_file(file, "a");
    auto document = make(file);
    auto w = show(document);
    type(document, "b");
    fs::remove(file);
    w.run_until_parked();
    act(
        document, [](Document& d, gui::Context<Document>& c) { d.save(c); }, w);
    EXPECT_EQ(read_file(file), "ba");
    EXPECT_FALSE(cx.read(document).modified());
    EXPECT_EQ(reports(), std::vector<Kind>{Kind::Saved});
}

// Ctrl+S over an outside change never overwrites it: the notice and the comparison come up, and
// the version chosen there is kept.
TEST_F(DocumentTest, AnOutsideChangeOverEditsShowsTheNoticeAndTheComparisonKeepsTheChoice) {
    // Another program writes the file; the refresh it causes finds both sides changed.
    auto [document, w, file] = open_conflict();
    ASSERT_TRUE(cx.read(document).conflict());
    EXPECT_EQ(cx.read(document).conflict()->rope.to_string(), "theirs\n");
    EXPECT_EQ(text(document), "mine one\n") << "the edits stay";
    EXPECT_NE(w.element_tree().find("File changed outside Zephrin"), std::string::npos);

    // Saving now is refused and writes nothing.
    events.clear();
    act(
        document, [](Document& d, gui::Context<Document>& c) { d.save(c); }, w);
    EXPECT_EQ(read_file(file), "theirs\n");
    EXPECT_EQ(reports(), std::vector<Kind>{Kind::SaveConflict});
    EXPECT_TRUE(cx.read(document).modified());

    // Compare: both sides, the file's on the left, the edits on the right.
    auto compare = w.element_bounds("div#compare-file");
    ASSERT_TRUE(compare);
    w.simulate_click(gui::Point<>{compare->origin.x + compare->size.width / 2,
                                  compare->origin.y + compare->size.height / 2});
    w.run_until_parked();
    auto comparison = cx.read(document).comparison();
    ASSERT_TRUE(comparison);
    EXPECT_EQ(cx.read(cx.read(*comparison).left()).text().to_string(), "theirs\n");
    EXPECT_EQ(cx.read(*comparison).deleted_lines(), 1u);
    EXPECT_EQ(cx.read(*comparison).inserted_lines(), 1u);
    EXPECT_NE(w.element_tree().find("Saved file"), std::string::npos);
    EXPECT_NE(w.element_tree().find("Your edits"), std::string::npos);
    // The column titles sit below the pane's floating header (22 px), not under its frosted
    // glass.
    auto title = w.element_bounds("text \"Saved file\"");
    ASSERT_TRUE(title);
    EXPECT_GE(title->origin.y, 22.f);

    // Keeping the edits writes them over the file's version.
    auto keep = w.element_bounds("div#use-version#0");
    ASSERT_TRUE(keep);
    w.simulate_click(gui::Point<>{keep->origin.x + keep->size.width / 2,
                                  keep->origin.y + keep->size.height / 2});
    ASSERT_TRUE(settle(w, [&] { return !cx.read(document).conflict(); }));
    EXPECT_EQ(read_file(file), "mine one\n");
    EXPECT_FALSE(cx.read(document).modified());
    EXPECT_FALSE(cx.read(document).comparison_open());
}

// The notice's Compare button shows its two states: lit while the comparison is open, and at rest
// (not taking clicks) while a save runs.
TEST_F(DocumentTest, TheCompareButtonShowsTheComparisonOpenAndRestsWhileASaveRuns) {
    auto [document, w, file] = open_conflict();
    // The button's own colour, beside its label.
    auto colour = [&] {
        const auto bounds = w.element_bounds("div#compare-file");
        EXPECT_TRUE(bounds);
        if (!bounds)
            return std::array<uint8_t, 3>{};
        const std::vector<uint8_t> rgba = w.render_rgba(gui::white());
        const auto x = static_cast<size_t>(bounds->origin.x + 3);
        const auto y = static_cast<size_t>(bounds->origin.y + bounds->size.height / 2);
        const size_t at = (y * 700 + x) * 4;
        return std::array<uint8_t, 3>{rgba[at], rgba[at + 1], rgba[at + 2]};
    };
    const auto resting = colour();

    cx.update(document, [](Document& d, gui::Context<Document>& c) { d.save(c); });
    w.draw();
    ASSERT_TRUE(cx.read(document).saving());
    EXPECT_NE(colour(), resting) << "it rests while the save runs";
    w.run_until_parked();
    EXPECT_EQ(colour(), resting);

    act(
        document,
        [&](Document& d, gui::Context<Document>& c) { d.toggle_comparison(w.window(), c); }, w);
    ASSERT_TRUE(cx.read(document).comparison_open());
    EXPECT_NE(colour(), resting) << "lit while the comparison is open";
    act(
        document,
        [&](Document& d, gui::Context<Document>& c) { d.toggle_comparison(w.window(), c); }, w);
    EXPECT_EQ(colour(), resting);
}

// A comparison closed while its file side has the keys (here because the file went back to the
// saved text) gives them to the document's editor, not to a view that is gone.
TEST_F(DocumentTest, ClosingTheComparisonGivesTheKeysBackToTheEditor) {
    auto [document, w, file] = open_conflict();
    ASSERT_TRUE(cx.read(document).conflict());
    act(
        document,
        [&](Document& d, gui::Context<Document>& c) { d.toggle_comparison(w.window(), c); }, w);
    auto comparison = cx.read(document).comparison();
    ASSERT_TRUE(comparison);
    w.window().focus(cx.read(cx.read(*comparison).left()).focus_handle());
    // The other program puts the saved text back: the comparison has nothing left to compare.
    write_file(file, "one\n");
    ASSERT_TRUE(settle(w, [&] { return !cx.read(document).comparison_open(); }));
    auto editor = *cx.read(document).editor();
    EXPECT_TRUE(w.window().is_focused(cx.read(editor).focus_handle()));
    w.simulate_input("x");
    EXPECT_EQ(text(document), "mine xone\n");
}

TEST_F(DocumentTest, UsingTheFilesVersionReplacesTheEdits) {
    auto [document, w, file] = open_conflict();
    ASSERT_TRUE(cx.read(document).conflict());
    events.clear();
    act(
        document,
        [&](Document& d, gui::Context<Document>& c) {
            d.resolve_outside_change(true, &w.window(), c);
        },
        w);
    EXPECT_EQ(text(document), "theirs\n");
    EXPECT_FALSE(cx.read(document).modified());
    EXPECT_FALSE(cx.read(document).conflict());
    EXPECT_EQ(reports(), std::vector<Kind>{Kind::Saved});
    EXPECT_EQ(read_file(file), "theirs\n");
}

// Three lines appended to a clean open file arrive as one insertion; the document stays clean.
TEST_F(DocumentTest, LinesAppendedToACleanFileArriveAsOneInsertion) {
    const auto file = dir / "log.txt";
    write_file(file, "one\ntwo\n");
    auto document = make(file);
    auto w = show(document);
    auto editor = *cx.read(document).editor();
    int changes = 0;
    auto counting = cx.app().subscribe<components::InputEvent>(
        editor, [&](const auto&, const components::InputEvent& e, gui::App&) {
            if (e.template as<components::InputEvent::Change>())
                ++changes;
        });
    std::ofstream(file, std::ios::app) << "three\nfour\nfive\n";
    ASSERT_TRUE(settle(w, [&] { return text(document) == "one\ntwo\nthree\nfour\nfive\n"; }));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(cx.read(document).modified());
    EXPECT_FALSE(cx.read(document).conflict());
    EXPECT_TRUE(reports().empty());
}

// Edits that reach the file's own text end the notice.
TEST_F(DocumentTest, EditingUntilTheTextEqualsTheFileClearsTheNotice) {
    const auto file = dir / "a.txt";
    write_file(file, "ab");
    auto document = make(file);
    auto w = show(document);
    type(document, "x");
    write_file(file, "xaby");
    ASSERT_TRUE(settle(w, [&] { return cx.read(document).conflict().has_value(); }));
    events.clear();
    type(document, "y", 3);
    ASSERT_TRUE(settle(w, [&] { return !cx.read(document).conflict(); }));
    EXPECT_FALSE(cx.read(document).modified());
    EXPECT_EQ(reports(), std::vector<Kind>{Kind::Saved});
    EXPECT_EQ(w.element_tree().find("File changed outside Zephrin"), std::string::npos);
    EXPECT_FALSE(w.element_bounds("div#compare-file"));
}

// A file that cannot be read any more is retried after 2, 4 and 8 s; from the third failure on
// the status says so, and the file's return to text lets the next try take it in.
TEST_F(DocumentTest, AnUnreadableFileIsRetriedWithAGrowingDelay) {
    const auto file = dir / "a.txt";
    write_file(file, "one");
    auto document = make(file);
    auto w = show(document);
    ::testing::internal::CaptureStderr();
    std::vector<std::string> logged;
    log::install("warn", [&](log::Level, std::string_view, std::string_view message) {
        logged.emplace_back(message);
    });
    write_file(file, std::string("bin\0ary", 7));
    ASSERT_TRUE(settle(
        w, [&] { return cx.read(document).refresh_failures() == 1; }, 10ms));
    cx.advance_clock(1900ms);
    EXPECT_EQ(cx.read(document).refresh_failures(), 1u);
    cx.advance_clock(100ms);
    w.run_until_parked();
    EXPECT_EQ(cx.read(document).refresh_failures(), 2u);
    EXPECT_FALSE(cx.read(document).status());
    cx.advance_clock(4s);
    w.run_until_parked();
    EXPECT_EQ(cx.read(document).refresh_failures(), 3u);
    EXPECT_EQ(cx.read(document).status(), "File updates unavailable; retrying");
    EXPECT_NE(w.element_tree().find("File updates unavailable; retrying"), std::string::npos);
    cx.advance_clock(7900ms);
    EXPECT_EQ(cx.read(document).refresh_failures(), 3u);
    cx.advance_clock(100ms);
    w.run_until_parked();
    EXPECT_EQ(cx.read(document).refresh_failures(), 4u);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Refreshing document: Unsupported binary file"), std::string::npos);
    log::install("warn", {});
    EXPECT_NE(
        std::find(logged.begin(), logged.end(), "Refreshing document: Unsupported binary file"),
        logged.end())
        << "the log keeps it too";
    EXPECT_FALSE(cx.read(document).modified()) << "the file is still there";

    write_file(file, "back");
    ASSERT_TRUE(settle(
        w, [&] { return text(document) == "back"; }, 2s));
    EXPECT_FALSE(cx.read(document).status());
    EXPECT_EQ(cx.read(document).refresh_failures(), 0u);
}

// A file deleted or moved away outside (to the Trash, or with its folder) is said to be so at
// once, the text stays and counts as unsaved, and the retries go on quietly: standard error hears
// of it once. Saving writes it again; a file put back is read again.
TEST_F(DocumentTest, ADeletedFileKeepsItsTextAndOffersToSaveItAgain) {
    struct Case {
        const char* name;
        bool folder;
        bool put_back;
    };
    for (const Case c : {Case{"file moved away, saved", false, false},
                         Case{"folder deleted, put back", true, true}}) {
        SCOPED_TRACE(c.name);
        const auto folder = dir / (c.folder ? "sub" : "flat");
        fs::create_directories(folder);
        const auto file = folder / "a.txt";
        write_file(file, "one\n");
        auto document = make(file);
        auto w = show(document);
        ::testing::internal::CaptureStderr();
        if (c.folder)
            fs::remove_all(folder);
        else
            fs::rename(file, dir / "trashed.txt");
        ASSERT_TRUE(settle(
            w, [&] { return cx.read(document).file_missing(); }, 10ms));
        EXPECT_EQ(cx.read(document).status(), "File was deleted or moved; save to write it again");
        EXPECT_NE(w.element_tree().find("File was deleted or moved; save to write it again"),
                  std::string::npos);
        EXPECT_TRUE(cx.read(document).modified());
        EXPECT_EQ(text(document), "one\n");
        auto draft = cx.read(document).draft(cx.app());
        ASSERT_TRUE(draft) << "the text goes with the session until it is saved";
        EXPECT_EQ(draft->text.to_string(), "one\n");
        // A minute of retries later: the same status, one line on standard error.
        for (int i = 0; i < 8; ++i) {
            cx.advance_clock(30s);
            w.run_until_parked();
        }
        EXPECT_GE(cx.read(document).refresh_failures(), 5u);
        EXPECT_EQ(cx.read(document).status(), "File was deleted or moved; save to write it again");
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string line = "Refreshing document: No such file or directory";
        size_t lines = 0;
        std::istringstream in(err);
        for (std::string l; std::getline(in, l);)
            lines += l == line;
        EXPECT_EQ(lines, 1u) << err;

        if (c.put_back) {
            fs::create_directories(folder);
            write_file(file, "one\n");
            ASSERT_TRUE(settle(
                w, [&] { return !cx.read(document).file_missing(); }, 2s));
        } else {
            act(
                document, [](Document& d, gui::Context<Document>& c) { d.save(c); }, w);
            EXPECT_EQ(read_file(file), "one\n");
        }
        EXPECT_FALSE(cx.read(document).modified());
        EXPECT_FALSE(cx.read(document).status());
        EXPECT_FALSE(cx.read(document).draft(cx.app()));
    }
}

// A save that failed says so under the text until the file changes outside: then the notice
// about that change takes over, and the failure it no longer applies to goes.
TEST_F(DocumentTest, AnOutsideChangeAfterAFailedSaveReplacesItsErrorWithTheNotice) {
    const auto file = dir / "a.txt";
    write_file(file, "one\n");
    auto document = make(file);
    auto w = show(document);
    type(document, "mine ");
    w.run_until_parked();
    // Something put a folder where the file was: the save cannot write there.
    fs::remove(file);
    fs::create_directory(file);
    act(
        document, [](Document& d, gui::Context<Document>& c) { d.save(c); }, w);
    ASSERT_EQ(cx.read(document).save_error(), "Not a regular file");

    fs::remove(file);
    write_file(file, "theirs\n");
    ASSERT_TRUE(settle(w, [&] { return cx.read(document).conflict().has_value(); }));
    EXPECT_FALSE(cx.read(document).save_error());
    EXPECT_EQ(w.element_tree().find("Not a regular file"), std::string::npos);
    EXPECT_NE(w.element_tree().find("File changed outside Zephrin"), std::string::npos);
    EXPECT_EQ(text(document), "mine one\n");
}

// Only notices about the document's own file start a refresh: its text changed through a hard
// link elsewhere (which the folder's watch does not see) stays unread while other files of the
// folder change.
TEST_F(DocumentTest, OtherFilesOfTheFolderStartNoRefresh) {
    const auto file = dir / "a.txt";
    write_file(file, "one");
    fs::create_directory(dir / "elsewhere");
    fs::create_hard_link(file, dir / "elsewhere" / "alias");
    auto document = make(file);
    auto w = show(document);
    ASSERT_EQ(text(document), "one");
    std::ofstream(dir / "elsewhere" / "alias", std::ios::app) << " two";
    write_file(dir / "other.txt", "x");
    ASSERT_TRUE(watcher_passed(dir.path()));
    // A refresh started by any of those notices would have read " two" by now.
    w.run_until_parked();
    cx.advance_clock(100ms);
    w.run_until_parked();
    EXPECT_EQ(text(document), "one");
    EXPECT_EQ(cx.read(document).refresh_failures(), 0u);
}

// Changes that follow each other within the quiet period are read once, after it: the text goes
// from the first version straight to the last, in one change of the editor.
TEST_F(DocumentTest, ABurstOfChangesWithinTheQuietPeriodGivesOneRefresh) {
    const auto file = dir / "burst.txt";
    write_file(file, "zero\n");
    auto document = make(file);
    auto w = show(document);
    ASSERT_EQ(text(document), "zero\n");
    auto editor = *cx.read(document).editor();
    int changes = 0;
    auto counting = cx.app().subscribe<components::InputEvent>(
        editor, [&](const auto&, const components::InputEvent& e, gui::App&) {
            if (e.template as<components::InputEvent::Change>())
                ++changes;
        });
    for (const char* version : {"one\n", "two\n", "three\n"}) {
        write_file(file, version);
        ASSERT_TRUE(watcher_passed(dir.path()));
        w.run_until_parked();
        EXPECT_EQ(text(document), "zero\n") << "still quiet after " << version;
    }
    // The quiet period runs from the first change of the burst on the test's clock.
    cx.advance_clock(79ms);
    w.run_until_parked();
    EXPECT_EQ(text(document), "zero\n") << "read before 80 ms of quiet";
    cx.advance_clock(1ms);
    w.run_until_parked();
    EXPECT_EQ(text(document), "three\n");
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(cx.read(document).modified());
}

TEST_F(DocumentTest, ItFollowsRenamesAndRevealsAWaitingPosition) {
    const auto file = dir / "a.md";
    write_file(file, "# one\ntwo\nhello world\n");
    auto document = make(file);
    cx.update(document, [](Document& d, gui::Context<Document>&) {
        d.pending_position = Position{2, 4, 9};
    });
    auto w = show(document);
    EXPECT_FALSE(cx.read(document).pending_position) << "taken once the text is there";
    auto editor = *cx.read(document).editor();
    const size_t line = std::string("# one\ntwo\n").size();
    EXPECT_EQ(cx.read(editor).selected_range().start, line + 4);
    EXPECT_EQ(cx.read(editor).selected_range().end, line + 9);
    EXPECT_EQ(cx.read(document).preview_kind(), Preview::Markdown);

    type(document, "edit ");
    act(
        document,
        [&](Document& d, gui::Context<Document>& c) { d.follow_rename(dir / "b.txt", c); }, w);
    EXPECT_EQ(cx.read(document).path(), dir / "b.txt");
    EXPECT_EQ(cx.read(document).preview_kind(), Preview::None);
    EXPECT_FALSE(cx.read(document).preview_shown());
    EXPECT_TRUE(cx.read(document).modified()) << "the edits stay";
    EXPECT_EQ(text(document), "edit # one\ntwo\nhello world\n");

    // The new name's language colours the text from then on.
    const auto language = [&] {
        return std::get<components::CodeEditorMode>(cx.read(editor).mode()).language;
    };
    EXPECT_EQ(language(), "text");
    act(
        document, [&](Document& d, gui::Context<Document>& c) { d.follow_rename(dir / "b.rs", c); },
        w);
    EXPECT_EQ(language(), "rust");
    EXPECT_EQ(text(document), "edit # one\ntwo\nhello world\n");
}

TEST_F(DocumentTest, PressingSaveTwiceQuicklyStartsOneSave) {
    const auto file = dir / "a.txt";
    write_file(file, "one");
    auto document = make(file);
    auto w = show(document);
    type(document, "x");
    cx.update(document, [](Document& d, gui::Context<Document>& c) {
        d.save(c);
        EXPECT_TRUE(d.saving());
        d.save(c);
    });
    w.run_until_parked();
    EXPECT_EQ(reports(), std::vector<Kind>{Kind::Saved});
    EXPECT_EQ(read_file(file), "xone");
}

// Every living document draws again when the zoom changes, shown or not.
TEST_F(DocumentTest, AZoomChangeRedrawsEveryLivingDocument) {
    auto shown = make(std::nullopt);
    auto hidden = make(std::nullopt);
    int notified = 0;
    auto watch =
        cx.app().observe(hidden, [&](const gui::Entity<Document>&, gui::App&) { ++notified; });
    auto w = show(shown);
    const int before = notified;
    zoom::Zoom::set_font_size(cx.app(), 20);
    w.run_until_parked();
    EXPECT_GT(notified, before);
}

// The editor's text and line follow the window's rem size, so zooming grows the code as it grows
// the rest of the window.
TEST_F(DocumentTest, TheEditorsTextAndLineGrowWithTheZoom) {
    const auto file = dir / "code.txt";
    write_file(file, "first line\nsecond line\n");
    auto document = make(file);
    // Under the window's root, which hands the zoom to the window as its rem size.
    auto root = cx.new_entity<components::Root>(
        [&](gui::Context<components::Root>&) { return components::Root::wrapping(document); });
    auto w = gui::TestWindow::open(cx, gui::root_view(root), {700, 500});
    w.run_until_parked();
    ASSERT_TRUE(cx.read(document).text_loaded());
    auto editor = *cx.read(document).editor();
    struct Seen {
        float font_size, line_height, second_row_step;
    };
    auto seen = [&] {
        const auto& layout = cx.read(editor).last_layout();
        EXPECT_TRUE(layout && layout->lines.size() >= 2);
        if (!layout || layout->lines.size() < 2 || layout->lines[0].rows.empty())
            return Seen{0, 0, 0};
        return Seen{layout->lines[0].rows[0].layout->font_size, layout->line_height,
                    layout->lines[1].top - layout->lines[0].top};
    };
    for (float base : {16.f, 20.f, 24.f}) {
        zoom::Zoom::set_font_size(cx.app(), base);
        w.run_until_parked();
        const Seen s = seen();
        EXPECT_FLOAT_EQ(s.font_size, 0.8125f * base) << "at a base of " << base;
        EXPECT_FLOAT_EQ(s.line_height, 1.25f * base) << "at a base of " << base;
        EXPECT_FLOAT_EQ(s.second_row_step, 1.25f * base) << "at a base of " << base;
    }
}

// A window that shows the document only while `shown`, as a tab strip shows its tabs: a hidden
// document is not drawn.
struct Shelf {
    gui::Entity<Document> document;
    bool shown{true};
    gui::AnyElement render(gui::Window&, gui::Context<Shelf>&) {
        if (!shown)
            return gui::div().size_full();
        return gui::div().size_full().child(gui::view(document));
    }
};

struct IdleReleaseTest : DocumentTest {
    std::optional<gui::Entity<Shelf>> shelf;
    // The document read and shown once, then hidden.
    gui::TestWindow shown_then_hidden(const gui::Entity<Document>& document) {
        shelf = cx.new_entity<Shelf>([&](gui::Context<Shelf>&) { return Shelf{document}; });
        auto w = gui::TestWindow::open(cx, gui::root_view(*shelf), {700, 500});
        w.run_until_parked();
        set_shown(false, w);
        return w;
    }
    void set_shown(bool shown, gui::TestWindow& w) {
        cx.update(*shelf, [&](Shelf& s, gui::Context<Shelf>& c) {
            s.shown = shown;
            c.notify();
        });
        w.run_until_parked();
    }
    // The workbench's ask; the outcome of the check, once it has run.
    std::optional<bool> release(const gui::Entity<Document>& document, gui::TestWindow& w) {
        std::optional<bool> outcome;
        bool asked = false;
        cx.update(document, [&](Document& d, gui::Context<Document>& c) {
            asked =
                d.request_idle_release(c, [&](bool released, gui::App&) { outcome = released; });
        });
        EXPECT_TRUE(asked);
        w.run_until_parked();
        return outcome;
    }
};

// A clean text whose file is the one it read gives up its editor and text; drawn again, it
// reads the file anew.
TEST_F(IdleReleaseTest, ACleanTextWhoseFileIsUnchangedIsReleasedAndReadAgainWhenShown) {
    const auto file = dir / "a.txt";
    write_file(file, "one\n");
    auto document = make(file);
    auto w = shown_then_hidden(document);
    ASSERT_TRUE(cx.read(document).text_loaded());
    EXPECT_EQ(release(document, w), true);
    const Document& d = cx.read(document);
    EXPECT_EQ(d.content(), Content::Loading);
    EXPECT_FALSE(d.editor()) << "the editor and its rope are gone";
    EXPECT_TRUE(d.open_on_first_render());
    EXPECT_FALSE(d.watching());
    EXPECT_FALSE(d.release_pending());
    EXPECT_FALSE(d.release_checking());
    EXPECT_EQ(d.saved().len(), 0u);
    EXPECT_EQ(d.path(), file) << "its path stays";

    write_file(file, "two\n");
    set_shown(true, w);
    ASSERT_TRUE(cx.read(document).text_loaded());
    EXPECT_EQ(text(document), "two\n");
    EXPECT_FALSE(cx.read(document).modified());
    EXPECT_TRUE(cx.read(document).watching()) << "it follows its file again";
}

// What keeps a document: edits, a file that is no longer the one it read, a deleted file.
TEST_F(IdleReleaseTest, EditsAChangedFileOrADeletedOneKeepTheText) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&, const gui::Entity<Document>&)> before;
        bool asked;
    };
    const Case cases[] = {
        {"unsaved edits", [&](const fs::path&, const gui::Entity<Document>& d) { type(d, "x"); },
         false},
        // Replaced as an editor or an agent saving it would: another inode. Its refresh waits
        // for the quiet period on the test clock, so the check meets the new identity first.
        {"rewritten outside",
         [&](const fs::path& f, const gui::Entity<Document>&) {
             write_file(f.string() + ".new", "theirs\n");
             fs::rename(f.string() + ".new", f);
         },
         true},
        {"deleted", [&](const fs::path& f, const gui::Entity<Document>&) { fs::remove(f); }, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto file = dir / ("f" + std::to_string(n++) + ".txt");
        write_file(file, "one\n");
        auto document = make(file);
        auto w = shown_then_hidden(document);
        c.before(file, document);
        w.run_until_parked();
        std::optional<bool> outcome;
        bool asked = false;
        cx.update(document, [&](Document& d, gui::Context<Document>& cc) {
            asked =
                d.request_idle_release(cc, [&](bool released, gui::App&) { outcome = released; });
        });
        w.run_until_parked();
        EXPECT_EQ(asked, c.asked) << c.name;
        if (asked) {
            EXPECT_EQ(outcome, false) << c.name;
        }
        EXPECT_TRUE(cx.read(document).editor()) << c.name;
        EXPECT_FALSE(cx.read(document).open_on_first_render()) << c.name;
        if (!asked)
            continue;
        // Still asked for, and checked no sooner than 30 s from now.
        EXPECT_TRUE(cx.read(document).release_pending()) << c.name;
        EXPECT_TRUE(cx.read(document).release_checking()) << c.name;
        cx.advance_clock(29s);
        w.run_until_parked();
        EXPECT_TRUE(cx.read(document).release_checking()) << c.name;
        cx.advance_clock(1s);
        w.run_until_parked();
        EXPECT_FALSE(cx.read(document).release_checking()) << c.name;
        cx.update(document, [](Document& d, gui::Context<Document>& cc) { d.close(cc.app()); });
    }
}

// Drawn before the check returns: nothing is released.
TEST_F(IdleReleaseTest, ADocumentShownBeforeTheCheckReturnsKeepsItsText) {
    const auto file = dir / "a.txt";
    write_file(file, "one\n");
    auto document = make(file);
    auto w = shown_then_hidden(document);
    std::optional<bool> outcome;
    cx.update(document, [&](Document& d, gui::Context<Document>& c) {
        d.request_idle_release(c, [&](bool released, gui::App&) { outcome = released; });
    });
    // The tab shows again in the same turn, before the identity read comes back.
    cx.update(*shelf, [](Shelf& s, gui::Context<Shelf>& c) {
        s.shown = true;
        c.notify();
    });
    w.draw();
    EXPECT_FALSE(cx.read(document).release_pending());
    w.run_until_parked();
    EXPECT_EQ(outcome, false);
    EXPECT_TRUE(cx.read(document).text_loaded());
    EXPECT_EQ(text(document), "one\n");
    EXPECT_FALSE(cx.read(document).release_checking());
}

// A document still reading its file has nothing to keep: it is released.
TEST_F(IdleReleaseTest, ADocumentStillLoadingIsReleased) {
    const auto file = dir / "a.txt";
    write_file(file, "one\n");
    auto document = make(file);
    auto w = shown_then_hidden(document);
    // The idle pass asks, then the document reads its file again before the check returns.
    std::optional<bool> outcome;
    cx.update(document, [&](Document& d, gui::Context<Document>& c) {
        EXPECT_TRUE(
            d.request_idle_release(c, [&](bool released, gui::App&) { outcome = released; }));
        d.open(w.window(), c);
        EXPECT_EQ(d.content(), Content::Loading);
    });
    w.run_until_parked();
    EXPECT_EQ(outcome, true);
    EXPECT_TRUE(cx.read(document).open_on_first_render());
    EXPECT_FALSE(cx.read(document).editor());
}

// Closing a document with an open comparison takes the comparison's marks out of its editor.
TEST_F(DocumentTest, ClosingWithAnOpenComparisonRemovesItsMarks) {
    auto [document, w, file] = open_conflict();
    ASSERT_TRUE(cx.read(document).conflict());
    act(
        document,
        [&](Document& d, gui::Context<Document>& c) { d.toggle_comparison(w.window(), c); }, w);
    ASSERT_TRUE(cx.read(document).comparison_open());
    auto editor = *cx.read(document).editor();
    EXPECT_FALSE(cx.read(editor).line_backgrounds.empty());
    w.window().focus(cx.read(editor).focus_handle());
    w.run_until_parked();
    act(
        document, [](Document& d, gui::Context<Document>& c) { d.close(c.app()); }, w);
    EXPECT_FALSE(cx.read(cx.read(editor).blink_cursor()).has_task())
        << "its caret no longer blinks";
    EXPECT_FALSE(cx.read(document).comparison_open());
    EXPECT_TRUE(cx.read(editor).line_backgrounds.empty());
    EXPECT_TRUE(cx.read(editor).highlight_ranges.empty());
    EXPECT_EQ(text(document), "mine one\n") << "closing keeps the text";
}

// Closing hands each feature's part back to it: a rendered SVG, a markdown preview and a picture
// are let go by the feature that drew them, told the document's own entity; a text's editor is
// put away, its caret stopped and an input method's composition dropped, its text kept.
TEST_F(DocumentTest, ClosingLetsEachFeatureDropWhatItDrewAndPutsTheEditorAway) {
    struct Case {
        const char* name;
        std::string_view bytes;
        const char* released;
    };
    const Case cases[] = {
        {"icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "svg"},
        {"notes.md", "# Notes\n", "markdown"},
        {"plain.txt", "text\n", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, gui::EntityId>> released;
        auto& hooks = cx.app().default_global<DocumentHooks>();
        const auto drawn = [](Document&, gui::Window&, gui::Context<Document>&) {
            return gui::AnyElement(gui::div());
        };
        hooks.render_svg_preview = drawn;
        hooks.render_markdown_preview = drawn;
        const auto record = [&](std::string kind) {
            return [&released, kind](Document&, gui::EntityId id, gui::App&) {
                released.emplace_back(kind, id);
            };
        };
        hooks.release_svg_preview = record("svg");
        hooks.release_markdown_preview = record("markdown");
        hooks.release_image = record("image");
        const auto file = dir / c.name;
        write_file(file, c.bytes);
        auto document = make(file);
        auto w = show(document);
        ASSERT_TRUE(cx.read(document).text_loaded()) << c.name;
        auto editor = *cx.read(document).editor();
        w.window().focus(cx.read(editor).focus_handle());
        cx.update(editor, [](components::InputState& s, gui::Context<components::InputState>& ic) {
            s.ime_replace_and_mark(std::nullopt, "k", std::nullopt, ic);
        });
        w.run_until_parked();
        ASSERT_TRUE(cx.read(editor).marked_range()) << c.name;
        const std::string before = text(document);

        act(
            document, [](Document& d, gui::Context<Document>& cc) { d.close(cc.app()); }, w);
        if (*c.released) {
            ASSERT_EQ(released.size(), 1u) << c.name;
            EXPECT_EQ(released[0].first, c.released) << c.name;
            EXPECT_EQ(released[0].second, document.id()) << c.name;
        } else {
            EXPECT_TRUE(released.empty()) << c.name;
        }
        EXPECT_FALSE(cx.read(editor).marked_range()) << c.name << ": the composition is dropped";
        EXPECT_FALSE(cx.read(cx.read(editor).blink_cursor()).visible()) << c.name;
        EXPECT_EQ(text(document), before) << c.name << ": the text stays";
        if (std::string_view(c.name) == "icon.svg") {
            EXPECT_EQ(cx.read(document).preview(), Preview::SvgPending);
        }
    }
}

// The last handle to a document going away closes it, once, as a pane's close would: here its
// picture is let go by the image feature.
TEST_F(DocumentTest, ADocumentNoLongerHeldIsClosedOnce) {
    std::vector<gui::EntityId> released;
    auto& hooks = cx.app().default_global<DocumentHooks>();
    hooks.release_image = [&](Document&, gui::EntityId id, gui::App&) { released.push_back(id); };
    write_file(dir / "shot.png", "not read");
    gui::EntityId id{};
    {
        auto document = make(dir / "shot.png");
        id = document.id();
        cx.run_until_parked();
        EXPECT_TRUE(released.empty()) << "held: still open";
    }
    cx.run_until_parked();
    EXPECT_EQ(released, std::vector<gui::EntityId>{id});
}

// A picture is the image feature's to let go, whether its pixels are shown or still being read.
TEST_F(DocumentTest, ClosingAPictureLetsTheImageFeatureGoOfIt) {
    int released = 0;
    auto& hooks = cx.app().default_global<DocumentHooks>();
    hooks.open_image = [](Document& d, gui::Window&, gui::Context<Document>& c) {
        d.set_content(Content::Image, c);
    };
    hooks.release_image = [&](Document&, gui::EntityId, gui::App&) { ++released; };
    const auto file = dir / "shot.png";
    write_file(file, "not read by the fake");
    auto document = make(file);
    auto w = show(document);
    ASSERT_EQ(cx.read(document).content(), Content::Image);
    act(
        document, [](Document& d, gui::Context<Document>& c) { d.close(c.app()); }, w);
    EXPECT_EQ(released, 1);
}

}  // namespace
}  // namespace zephrin::document
