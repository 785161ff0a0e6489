#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "app_state/session_store.h"
#include "base/temp_ledger.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/wait.h"
#include "components/input/input_state.h"
#include "document/document.h"
#include "document/test_support/document_ui.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

extern char** environ;

namespace zephrin::session_kill {
namespace {

using namespace std::chrono_literals;

// A text of about `size` bytes.
std::string generated_text(char mark, size_t size) {
    std::string text;
    for (size_t i = 0; text.size() < size; ++i)
        text += std::string(1, mark) + " line " + std::to_string(i) + " of a generated file\n";
    return text;
}

// A text larger than the inline limit of a draft, so that its draft takes the form that names the
// file.
std::string large_text(char mark) {
    return generated_text(mark, app_state::kInlineDraftLimit + 500000);
}

// Runs the child until it has stored its typing (and made its save step, if any), then kills it
// with SIGKILL.
void type_and_kill(const std::filesystem::path& state, const std::filesystem::path& file,
                   const std::string& typed, const std::string& step = {}) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string folder = state.string(), path = file.string(), text = typed, then = step;
    char* argv[] = {const_cast<char*>(zephrin::testing::build_path("DRAFT_KILL_CHILD")),
                    folder.data(),
                    path.data(),
                    text.data(),
                    then.empty() ? nullptr : then.data(),
                    nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string said;
    char buffer[64];
    ssize_t n;
    while (said.find("stored\n") == std::string::npos &&
           (n = ::read(out[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_NE(said.find("stored\n"), std::string::npos) << "the child ended first: " << status;
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself (status " << status << ")";
}

// Typing into a large file, a kill, then a change of the file while the program is not running
// (a checkout, another editor): the next start restores the edit over the text as it was saved,
// and the document says that its file changed outside, offering the comparison.
TEST(DraftKill, AnEditOfALargeFileSurvivesAKillAndAChangeOfTheFile) {
    zephrin::testing::TempDir state{"draft-kill"};
    const auto file = state / "project" / "big.txt";
    std::filesystem::create_directories(file.parent_path());
    const std::string original = large_text('a');
    std::ofstream(file, std::ios::binary) << original;
    const std::string typed = "typed before the kill ";
    type_and_kill(state.path(), file, typed);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    const std::string checked_out = large_text('b');
    std::ofstream(file, std::ios::binary | std::ios::trunc) << checked_out;

    auto opened = app_state::open_session_store(std::make_shared<agent::AgentStores>(),
                                                state / "workspaces.sqlite3");
    ASSERT_TRUE(opened.ok()) << opened.error().to_string();
    opened->writer.close();
    ASSERT_TRUE(opened->session);
    const auto& record =
        std::get<app_state::DocumentState>(opened->session->tabs[0].pane_group.panes[0].second);
    ASSERT_TRUE(record.draft) << "the draft was left out";
    EXPECT_TRUE(record.draft->text.to_string() == typed + original);
    EXPECT_TRUE(record.draft->saved.to_string() == original);

    // The restored document keeps the edit and tells of the outside change.
    gui::TestAppContext cx;
    document::testing::install_document_editing(cx.app());
    auto host = cx.new_entity<document::Document>([&](gui::Context<document::Document>& c) {
        return document::new_untitled_entity(state.path(), c);
    });
    auto first = gui::TestWindow::open(cx, gui::root_view(host), {700, 500});
    auto pane = document::DocumentPane::make(record, first.window(), cx.app());
    auto shown = gui::TestWindow::open(cx, gui::root_view(pane->document()), {700, 500});
    const auto& document = pane->document();
    ASSERT_TRUE(
        zephrin::testing::wait_until([&] { return cx.read(document).conflict().has_value(); },
                                     [&] {
                                         cx.advance_clock(100ms);
                                         shown.run_until_parked();
                                     }));
    EXPECT_TRUE(cx.read(document).conflict()->rope.to_string() == checked_out);
    EXPECT_TRUE(cx.read(document).text(cx.app()).to_string() == typed + original);
    EXPECT_TRUE(cx.read(document).modified());
    EXPECT_NE(shown.element_tree().find("File changed outside Zephrin"), std::string::npos);
    EXPECT_NE(shown.element_tree().find("Compare"), std::string::npos);
}

// A kill that falls after a save has put the file in place and before the window's next save has
// stored a draft that knows of it: the next start takes the file for the user's own save, never
// for an outside change, and shows no text older than it. A draft stored before the save gives
// way to the file, which holds what the user saved after it; one typed while the save was written
// goes on over the file as its saved text. Both forms of a stored draft: a text of a few megabytes
// in one row, one past the inline limit in parts.
TEST(DraftKill, AKillRightAfterASaveBringsBackTheSaveNotAnOutsideChange) {
    struct Case {
        const char* step;
        size_t size;
    };
    const Case cases[] = {
        {"save-after", 4400000},
        {"save-during", 4400000},
        {"save-after", app_state::kInlineDraftLimit + 500000},
        {"save-during", app_state::kInlineDraftLimit + 500000},
    };
    const std::string typed = "typed before the kill ";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.size));
        zephrin::testing::TempDir state{"draft-kill-save"};
        const auto file = state / "project" / "big.txt";
        std::filesystem::create_directories(file.parent_path());
        const std::string original = generated_text('a', c.size);
        std::ofstream(file, std::ios::binary) << original;
        type_and_kill(state.path(), file, typed, c.step);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());

        const bool after = std::string_view(c.step) == "save-after";
        // The child typed twice; what it saved is on disk.
        const std::string both = typed + typed + original;
        const std::string saved = after ? both : typed + original;
        ASSERT_TRUE(zephrin::testing::read_file(file) == saved) << "the save is in place";

        auto opened = app_state::open_session_store(std::make_shared<agent::AgentStores>(),
                                                    state / "workspaces.sqlite3");
        ASSERT_TRUE(opened.ok()) << opened.error().to_string();
        opened->writer.close();
        ASSERT_TRUE(opened->session);
        const auto& record =
            std::get<app_state::DocumentState>(opened->session->tabs[0].pane_group.panes[0].second);
        ASSERT_TRUE(record.draft) << "the draft was left out";
        EXPECT_TRUE(record.draft->saved.to_string() == original)
            << "the stored draft does not know of the save";

        gui::TestAppContext cx;
        document::testing::install_document_editing(cx.app());
        cx.app().set_global(TempLedger{state / "saving"});
        auto host = cx.new_entity<document::Document>([&](gui::Context<document::Document>& x) {
            return document::new_untitled_entity(state.path(), x);
        });
        auto first = gui::TestWindow::open(cx, gui::root_view(host), {700, 500});
        auto pane = document::DocumentPane::make(record, first.window(), cx.app());
        auto shown = gui::TestWindow::open(cx, gui::root_view(pane->document()), {700, 500});
        const auto& document = pane->document();
        // Settled: a refresh has weighed the file against the restored draft.
        ASSERT_TRUE(zephrin::testing::wait_until(
            [&] { return cx.read(document).saved_identity().has_value(); },
            [&] {
                cx.advance_clock(100ms);
                shown.run_until_parked();
            }));
        EXPECT_FALSE(cx.read(document).conflict()) << "the user's own save is no outside change";
        EXPECT_EQ(shown.element_tree().find("File changed outside Zephrin"), std::string::npos);
        EXPECT_TRUE(cx.read(document).saved().rope.to_string() == saved);
        // Never less than the save: the file's text, or the keys typed while it was written
        // over it.
        EXPECT_TRUE(cx.read(document).text(cx.app()).to_string() == both);
        EXPECT_EQ(cx.read(document).modified(), !after);
    }
}

}  // namespace
}  // namespace zephrin::session_kill
