#include "git_panel/git_panel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "agent_glue/agent_global.h"
#include "assets/test_support/ui_environment.h"
#include "base/testing/wait.h"
#include "components/input/actions.h"
#include "components/input/input_state.h"
#include "components/theme/theme.h"
#include "git/test_repo.h"
#include "git_panel/branch_picker.h"
#include "git_panel/texts.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "settings/settings_global.h"
#include "test_support/test_agent.h"

namespace zephrin::git_panel {
namespace {

using git::FileStatus;
using namespace std::chrono_literals;

TEST(BuildGroups, PutsEachFileOnTheSidesItChangedOn) {
    std::vector<FileStatus> files = {
        {"both.txt", std::nullopt, 'M', 'M', false, false},
        {"new.txt", std::nullopt, '?', '?', true, false},
        {"conflict.txt", std::nullopt, 'U', 'U', false, true},
        {"gone.txt", std::nullopt, '.', 'D', false, false},
        {"added.txt", std::nullopt, 'A', '.', false, false},
    };
    auto groups = build_groups(files);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].kind, ChangeGroupKind::Conflicts);
    ASSERT_EQ(groups[0].changes.size(), 1u);
    EXPECT_EQ(groups[1].kind, ChangeGroupKind::Staged);
    ASSERT_EQ(groups[1].changes.size(), 2u);
    EXPECT_EQ(groups[1].changes[0].file.path, "both.txt");
    EXPECT_TRUE(groups[1].changes[0].staged);
    EXPECT_EQ(groups[2].kind, ChangeGroupKind::Unstaged);
    ASSERT_EQ(groups[2].changes.size(), 3u);
    EXPECT_EQ(groups[2].changes[0].file.path, "both.txt");
    EXPECT_EQ(groups[2].changes[1].file.path, "new.txt");
    EXPECT_EQ(groups[2].changes[2].file.path, "gone.txt");
    EXPECT_TRUE(build_groups({}).empty());
    EXPECT_TRUE(std::holds_alternative<git::UnstageOp>(operation_for_change(groups[1].changes[0])));
    EXPECT_TRUE(std::holds_alternative<git::StageOp>(operation_for_change(groups[0].changes[0])));
}

TEST(BranchSections, FilterByEveryWordAndOfferToCreateTheJoinedName) {
    std::vector<git::Branch> branches = {{"main", false, true},
                                         {"fix-login-page", false, false},
                                         {"Fix-Login", false, false},
                                         {"origin/main", true, false}};
    struct Case {
        const char* query;
        std::vector<std::vector<size_t>> sections;  // branch indices, then the create row as npos
        std::optional<std::string> create;
        bool titled;
    } cases[] = {
        {"", {{0, 1, 2}, {3}}, std::nullopt, true},
        {"   ", {{0, 1, 2}, {3}}, std::nullopt, true},
        {"fix login", {{1, 2}, {}}, "fix-login", false},
        {"Fix Login", {{1, 2}, {}}, std::nullopt, false},
        {"origin/main", {{3}, {}}, "origin/main", false},
        {"zzz", {{}}, "zzz", false},
    };
    for (const auto& c : cases) {
        auto sections = branch_sections(branches, c.query);
        std::vector<size_t> found;
        std::optional<std::string> create;
        bool titled = false;
        for (const auto& s : sections) {
            titled = titled || s.title.has_value();
            for (const auto& r : s.rows) {
                if (r.branch)
                    found.push_back(*r.branch);
                else
                    create = r.create;
            }
        }
        std::vector<size_t> expected;
        for (const auto& s : c.sections)
            expected.insert(expected.end(), s.begin(), s.end());
        EXPECT_EQ(found, expected) << c.query;
        EXPECT_EQ(create, c.create) << c.query;
        EXPECT_EQ(titled, c.titled) << c.query;
    }
}

struct Host {
    std::optional<gui::Entity<GitPanel>> panel;
    gui::AnyElement render(gui::Window&, gui::Context<Host>&) {
        if (!panel)
            return gui::div();
        return gui::div().size_full().child(gui::view(*panel));
    }
};

bool has_element(const gui::TestWindow& w, std::string_view id) {
    return w.element_tree().find("#" + std::string(id)) != std::string::npos;
}
bool shows(const gui::TestWindow& w, std::string_view text) {
    return w.element_tree().find("text \"" + std::string(text) + "\"") != std::string::npos;
}

struct GitPanelTest : ::testing::Test {
    // Declared before the app so it outlives it: the app's teardown runs the tasks still queued,
    // and a commit-message request left waiting for its worker reaches the agent's context then.
    std::optional<agent::testing::AgentRig> rig;
    gui::TestAppContext cx;
    git::testing::TestRepo repo{"git-panel"};
    std::optional<gui::TestWindow> window;
    std::optional<gui::Entity<GitPanel>> panel;

    void SetUp() override {
        zephrin::testing::install_builtin_fonts(cx.app());
        components::theme::Theme::install(cx.app());
    }
    void open() {
        auto host = cx.new_entity<Host>(Host{});
        window.emplace(gui::TestWindow::open(cx, gui::root_view(host), {420, 700}));
        panel = cx.new_entity<GitPanel>(
            [&](gui::Context<GitPanel>& c) { return GitPanel(repo.path(), window->window(), c); });
        cx.update(host, [&](Host& h, gui::Context<Host>& c) {
            h.panel = panel;
            c.notify();
        });
        settle();
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            window->run_until_parked();
            window->draw();
        }
    }
    const GitPanel& p() { return cx.read(*panel); }
    template <typename F>
    void act(F f) {
        cx.update(*panel, [&](GitPanel& gp, gui::Context<GitPanel>& c) { f(gp, c); });
        settle();
    }
    void type_message(const std::string& text) {
        cx.update(p().message_input(),
                  [&](components::InputState& i, gui::Context<components::InputState>& c) {
                      i.set_value(text, c);
                  });
        settle();
    }
};

TEST_F(GitPanelTest, AFolderOutsideARepositoryOffersToInitializeIt) {
    open();
    EXPECT_EQ(p().state(), PanelState::NotRepository);
    EXPECT_TRUE(shows(*window, "Not a Git repository"));
    EXPECT_TRUE(has_element(*window, "git-initialize"));
    act([](GitPanel& gp, gui::Context<GitPanel>& c) { gp.initialize(c); });
    EXPECT_EQ(p().state(), PanelState::Ready);
    EXPECT_TRUE(std::filesystem::exists(repo / ".git"));
}

TEST_F(GitPanelTest, ListsTheGroupsStagesAllAndCommitsTheTypedMessage) {
    repo.init();
    repo.write("tracked.txt", "one\n");
    repo.write("staged.txt", "s\n");
    repo.commit_all("first");
    repo.write("tracked.txt", "two\n");
    repo.write("staged.txt", "s2\n");
    repo.git({"add", "staged.txt"});
    repo.write("untracked.txt", "u\n");
    open();
    ASSERT_EQ(p().state(), PanelState::Ready);
    ASSERT_EQ(p().groups().size(), 2u);
    EXPECT_TRUE(shows(*window, "Staged Changes"));
    EXPECT_TRUE(shows(*window, "Changes"));
    EXPECT_TRUE(shows(*window, "untracked.txt"));
    // Each row draws its own file's icon under the user's theme, as the file tree does.
    EXPECT_NE(window->element_tree().find("file-icon-for untracked.txt"), std::string::npos);
    EXPECT_NE(window->element_tree().find("file-icon-for staged.txt"), std::string::npos);
    EXPECT_TRUE(shows(*window, "main"));
    EXPECT_FALSE(p().can_commit(cx.app())) << "no message yet";

    // "Stage All" of the Changes group: one operation with both paths.
    std::vector<std::string> paths;
    for (const auto& c : p().groups()[1].changes)
        paths.push_back(c.file.path);
    act([&](GitPanel& gp, gui::Context<GitPanel>& c) {
        gp.queue_operation(git::StageOp{paths}, c);
    });
    ASSERT_EQ(p().groups().size(), 1u);
    EXPECT_EQ(p().groups()[0].kind, ChangeGroupKind::Staged);
    EXPECT_EQ(p().groups()[0].changes.size(), 3u);

    type_message("Change three files");
    EXPECT_TRUE(p().can_commit(cx.app()));
    act([](GitPanel& gp, gui::Context<GitPanel>& c) { gp.commit(CommitThen::Nothing, c); });
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Change three files\n");
    EXPECT_TRUE(p().groups().empty());
    EXPECT_EQ(cx.read(p().message_input()).text_string(), "") << "the committed message is cleared";
    EXPECT_TRUE(shows(*window, "No changes"));
}

TEST_F(GitPanelTest, ExclusiveOperationsHoldTheQueueAndPendingPathsAreNotQueuedTwice) {
    repo.init();
    repo.write("d/a.txt", "a\n");
    repo.commit_all("first");
    repo.write("d/a.txt", "b\n");
    open();
    ASSERT_EQ(p().state(), PanelState::Ready);
    cx.update(*panel, [&](GitPanel& gp, gui::Context<GitPanel>& c) {
        gp.queue_operation(git::StageOp{{"d/a.txt"}}, c);
        gp.queue_operation(git::StageOp{{"d//a.txt"}}, c);
        EXPECT_TRUE(gp.is_path_pending("d/a.txt"));
        EXPECT_TRUE(gp.queued_operations().empty()) << "the same path is pending";
        gp.queue_operation(git::CreateBranchOp{"topic"}, c);
        EXPECT_EQ(gp.queued_operations().size(), 1u) << "an exclusive one waits behind a stage";
        gp.queue_operation(git::StageOp{{"other.txt"}}, c);
        EXPECT_EQ(gp.queued_operations().size(), 1u) << "nothing joins behind an exclusive one";
    });
    settle();
    EXPECT_EQ(p().status()->head, "topic");
    EXPECT_EQ(p().groups()[0].kind, ChangeGroupKind::Staged);
}

TEST_F(GitPanelTest, AFailedOperationShowsItsNoticeAndDialogAndDropsTheQueue) {
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    open();
    act([](GitPanel& gp, gui::Context<GitPanel>& c) {
        gp.queue_operation(git::CreateBranchOp{"-bad"}, c);
    });
    ASSERT_TRUE(p().operation_failure());
    EXPECT_EQ(p().operation_failure()->title, "Could not create branch");
    EXPECT_EQ(p().operation_failure()->message,
              "Choose a valid branch name without spaces or Git revision syntax.");
    EXPECT_TRUE(has_element(*window, "git-error"));
    EXPECT_TRUE(has_element(*window, "git-failure-card"));
    act([](GitPanel& gp, gui::Context<GitPanel>& c) { gp.dismiss_operation_failure(c); });
    EXPECT_FALSE(has_element(*window, "git-error"));
}

TEST_F(GitPanelTest, TheBranchPickerCreatesAndSwitchesBranches) {
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.git({"branch", "feature"});
    open();
    act([&](GitPanel& gp, gui::Context<GitPanel>& c) {
        gp.open_branch_picker(window->window(), c);
    });
    EXPECT_TRUE(has_element(*window, "git-branch-picker"));
    EXPECT_TRUE(shows(*window, "Switch or create branch")) << "the list's caption";
    EXPECT_TRUE(shows(*window, "feature"));
    // Choosing a branch queues its switch and closes the picker.
    auto picker = cx.read(p().popup_host()).content();
    auto typed = picker.downcast<BranchPicker>();
    ASSERT_TRUE(typed);
    cx.update(*typed, [](BranchPicker&, gui::Context<BranchPicker>& c) {
        c.emit(BranchPickerEvent{BranchPickerEvent::Chosen{{"feature", false, false}}});
    });
    settle();
    EXPECT_EQ(p().status()->head, "feature");
    act([&](GitPanel& gp, gui::Context<GitPanel>& c) {
        gp.open_branch_picker(window->window(), c);
    });
    picker = cx.read(p().popup_host()).content();
    typed = picker.downcast<BranchPicker>();
    ASSERT_TRUE(typed);
    cx.update(*typed, [](BranchPicker&, gui::Context<BranchPicker>& c) {
        c.emit(BranchPickerEvent{BranchPickerEvent::Create{"new-topic"}});
    });
    settle();
    EXPECT_EQ(p().status()->head, "new-topic");
}

TEST_F(GitPanelTest, AnIdleShownPanelRefreshesAboutEveryTwoSeconds) {
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    open();
    EXPECT_TRUE(p().groups().empty());
    repo.write("a.txt", "changed outside\n");
    // What a file watcher would do: the next read may not reuse the snapshot.
    p().repository()->shared->status_generation.fetch_add(1);
    cx.advance_clock(2s);
    settle();
    cx.advance_clock(2s);
    settle();
    ASSERT_EQ(p().groups().size(), 1u);
    EXPECT_EQ(p().groups()[0].changes[0].file.path, "a.txt");
}

// An outside write shows without the two-second timer: the panel follows the disk through the
// application's file watcher (the test clock moves only past the panel's own quiet moments, well
// short of the timer).
TEST_F(GitPanelTest, AnOutsideChangeShowsWithoutWaitingForTheTimer) {
    repo.init();
    repo.write("a.txt", "a\n");
    repo.write("src/b.txt", "b\n");
    repo.commit_all("first");
    open();
    ASSERT_EQ(p().state(), PanelState::Ready);
    EXPECT_TRUE(p().groups().empty());
    // The application's file watcher reports on its own thread.
    auto wait_for = [&](auto done) {
        return zephrin::testing::wait_until(done, [&] { settle(); });
    };
    repo.write("new.txt", "n\n");
    ASSERT_TRUE(wait_for([&] { return p().groups().size() == 1; }));
    EXPECT_EQ(p().groups()[0].changes[0].file.path, "new.txt");
    // A change in a folder with a listed change, and a stage made by another program.
    repo.write("a.txt", "edited\n");
    ASSERT_TRUE(
        wait_for([&] { return !p().groups().empty() && p().groups()[0].changes.size() == 2; }));
    // Past the moments after the panel's own status read, whose index writes it ignores (well
    // short of the two-second timer).
    cx.advance_clock(std::chrono::milliseconds(400));
    repo.git({"add", "a.txt"});
    EXPECT_TRUE(wait_for(
        [&] { return !p().groups().empty() && p().groups()[0].kind == ChangeGroupKind::Staged; }));
}

// The output of a failed command is shown in an input of its own, which takes the keyboard;
// Copy copies what git printed even after the text in the box was changed.
TEST_F(GitPanelTest, TheOutputDialogShowsTheOutputInAnInputThatTakesTheKeyboard) {
    repo.init();
    open();
    git::GitFailure failure{"Could not push", "The remote refused.", "line one\nline \xff two",
                            git::GitFailureKind::Other};
    git_feedback::show_git_output(p().popup_host().downgrade(), failure, window->window(),
                                  cx.app());
    settle();
    auto content = cx.read(p().popup_host()).content().downcast<git_feedback::OutputDialog>();
    ASSERT_TRUE(content);
    const auto& dialog = cx.read(*content);
    ASSERT_TRUE(dialog.input());
    EXPECT_EQ(cx.read(*dialog.input()).text_string(), "line one\nline \xef\xbf\xbd two");
    EXPECT_TRUE(window->window().is_focused(cx.read(*dialog.input()).focus_handle()));
    cx.update(*dialog.input(),
              [](components::InputState& i, gui::Context<components::InputState>& c) {
                  i.set_value("typed over", c);
              });
    cx.update(*content, [](git_feedback::OutputDialog& d,
                           gui::Context<git_feedback::OutputDialog>& c) { d.copy_output(c); });
    EXPECT_EQ(cx.read(*content).output(), "line one\nline \xef\xbf\xbd two");
    EXPECT_TRUE(cx.read(*content).copied());

    // Nothing printed: no input, the dialog's own focus and the Part's sentence.
    git_feedback::show_git_output(p().popup_host().downgrade(),
                                  {"Could not push", "x", "", git::GitFailureKind::Other},
                                  window->window(), cx.app());
    settle();
    auto empty = cx.read(p().popup_host()).content().downcast<git_feedback::OutputDialog>();
    ASSERT_TRUE(empty);
    EXPECT_FALSE(cx.read(*empty).input());
    EXPECT_TRUE(shows(*window, "Git reported no output."));
}

// From the message input Ctrl+Enter commits and Ctrl+Shift+Enter commits and pushes, instead of
// breaking the line; with Alt held as well neither key does.
TEST_F(GitPanelTest, CtrlEnterInTheMessageCommitsAndCtrlShiftEnterPushesToo) {
    input::input_key_bindings(cx.app());
    git::testing::TestRepo remote{"git-panel-remote"};
    remote.git({"init", "-q", "--bare", "-b", "main"});
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.git({"remote", "add", "origin", remote.path().string()});
    repo.git({"push", "-q", "-u", "origin", "main"});
    repo.write("a.txt", "b\n");
    repo.git({"add", "a.txt"});
    open();
    ASSERT_EQ(p().state(), PanelState::Ready);
    cx.update(p().message_input(),
              [&](components::InputState& i, gui::Context<components::InputState>& c) {
                  i.focus(window->window(), c);
              });
    type_message("First by key");
    for (const char* ignored : {"ctrl-alt-enter", "ctrl-alt-shift-enter"}) {
        window->simulate_keystroke(ignored);
        settle();
        EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "first\n") << ignored;
    }
    window->simulate_keystroke("ctrl-enter");
    settle();
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "First by key\n");
    EXPECT_EQ(cx.read(p().message_input()).text_string(), "") << "no line break was typed";

    repo.write("a.txt", "c\n");
    repo.git({"add", "a.txt"});
    act([](GitPanel& gp, gui::Context<GitPanel>& c) { gp.request_refresh(true, c); });
    type_message("Second, pushed");
    window->simulate_keystroke("ctrl-shift-enter");
    settle();
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Second, pushed\n");
    EXPECT_EQ(remote.git({"log", "-1", "--format=%s", "main"}), "Second, pushed\n");
}

TEST_F(GitPanelTest, OpeningAChangeAsksForItsDiff) {
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.write("a.txt", "b\n");
    open();
    std::vector<app_state::DiffRequest> asked;
    auto sub =
        cx.app().subscribe<OpenDiff>(*panel, [&](const gui::Entity<GitPanel>&, const OpenDiff& e,
                                                 gui::App&) { asked.push_back(e.request); });
    act([](GitPanel& gp, gui::Context<GitPanel>& c) { gp.open_diff({0, 0, 0}, c); });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].path, "a.txt");
    EXPECT_FALSE(asked[0].staged);
    EXPECT_EQ(asked[0].root, std::filesystem::canonical(repo.path()));
}

}  // namespace
}  // namespace zephrin::git_panel

namespace zephrin::git_panel {
namespace {

// Without an agent layer the generator says so in the commit box's error row, which can be
// dismissed; nothing runs. Without a model the chooser opens with its notice and the error as
// its status line.
TEST_F(GitPanelTest, TheGeneratorsFailureShowsInTheErrorRowUntilDismissed) {
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.write("a.txt", "b\n");
    repo.git({"add", "a.txt"});
    open();
    EXPECT_TRUE(has_element(*window, "commit-message-generate"));
    EXPECT_TRUE(has_element(*window, "commit-message-model"));
    act([&](GitPanel& gp, gui::Context<GitPanel>& c) { gp.generate_message(window->window(), c); });
    const MessageGenerator& g = cx.read(p().generator());
    EXPECT_FALSE(g.running());
    ASSERT_TRUE(g.error());
    EXPECT_EQ(*g.error(), "The generator disconnected. Try again.");
    EXPECT_TRUE(has_element(*window, "commit-message-error"));
    ASSERT_TRUE(g.chooser(cx.app()));
    EXPECT_EQ(cx.read(*g.chooser(cx.app())).title,
              std::optional<std::string>(texts::kChooseModelNotice));
    EXPECT_TRUE(shows(*window, "The generator disconnected. Try again."));
    cx.update(p().generator(),
              [](MessageGenerator& m, gui::Context<MessageGenerator>& c) { m.dismiss_error(c); });
    settle();
    EXPECT_FALSE(has_element(*window, "commit-message-error"));
}

// While a message is being written the stop button stands in for the generate button and the
// model button is disabled: the pointer over it is no hand, and it takes no focus.
TEST_F(GitPanelTest, TheModelButtonIsDisabledWhileAMessageIsBeingWritten) {
    rig.emplace("git-panel-generator", "config,commit");
    cx.app().set_global(agent_glue::AgentGlobal{&rig->context(), nullptr});
    auto [tx, rx] = persist::channel<std::string>(1);
    settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
    settings::update_settings(cx.app(), [](settings::Config& c) {
        c.commit_message = {agent::Harness::Claude, "sonnet", std::nullopt};
    });
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.write("a.txt", "b\n");
    repo.git({"add", "a.txt"});
    open();
    // The pointer rests on the model button; each frame sets the cursor for what lies under it.
    auto model = window->element_bounds("div#commit-message-model");
    ASSERT_TRUE(model);
    window->simulate_mouse_move(model->center());
    window->draw();
    EXPECT_EQ(window->native().cursor(), gui::CursorStyle::PointingHand);
    // The request waits for the worker, which this test never lets run.
    cx.update(p().generator(), [&](MessageGenerator& g, gui::Context<MessageGenerator>& c) {
        g.generate(p().repository(), window->window(), c);
    });
    window->draw();
    ASSERT_TRUE(cx.read(p().generator()).running());
    EXPECT_TRUE(has_element(*window, "commit-message-stop"));
    EXPECT_EQ(window->native().cursor(), gui::CursorStyle::Arrow);
    cx.update(p().generator(),
              [](MessageGenerator& g, gui::Context<MessageGenerator>& c) { g.stop(c); });
    window->draw();
    EXPECT_EQ(window->native().cursor(), gui::CursorStyle::PointingHand);
}

// Asking for a message with no model configured opens the chooser saying so, clears the earlier
// error and sends nothing; choosing a model there stores it and writes nothing: the next click
// writes the message.
TEST_F(GitPanelTest, AModelChosenAfterAGenerateWithoutOneOnlySetsTheModel) {
    rig.emplace("git-panel-first-click", "config,commit");
    cx.app().set_global(agent_glue::AgentGlobal{&rig->context(), nullptr});
    auto [tx, rx] = persist::channel<std::string>(1);
    settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
    settings::update_settings(cx.app(), [](settings::Config& c) {
        c.commit_message = {agent::Harness::Claude, std::nullopt, std::nullopt};
    });
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.write("a.txt", "b\n");
    repo.git({"add", "a.txt"});
    open();
    // The workers started here never run: the window is only drawn, never let idle.
    auto on_generator = [&](auto f) {
        cx.update(p().generator(),
                  [&](MessageGenerator& g, gui::Context<MessageGenerator>& c) { f(g, c); });
        window->draw();
    };
    const MessageGenerator& g = cx.read(p().generator());
    auto generate = [&](MessageGenerator& m, auto& c) {
        m.generate(p().repository(), window->window(), c);
    };
    namespace pe = chat::picker::picker_event;

    on_generator([&](MessageGenerator& m, auto& c) {
        m.apply_event(commit_message::generator_event::Failed{"earlier"}, window->window(), c);
    });
    on_generator(generate);
    auto chooser = g.chooser(cx.app());
    ASSERT_TRUE(chooser);
    EXPECT_EQ(cx.read(*chooser).title, "Choose a model for commit messages");
    EXPECT_FALSE(g.error()) << "the earlier error is cleared";
    EXPECT_FALSE(g.running()) << "nothing is sent without a model";
    on_generator([&](MessageGenerator& m, auto& c) {
        m.on_choice(pe::ValueChosen{"sonnet"}, window->window(), c);
    });
    EXPECT_EQ(settings::current_config(cx.app()).commit_message.model, "sonnet");
    EXPECT_FALSE(g.chooser(cx.app()));
    EXPECT_FALSE(g.running()) << "choosing a model writes no message";
    EXPECT_TRUE(has_element(*window, "commit-message-generate"));

    on_generator(generate);
    EXPECT_TRUE(g.running()) << "the next click writes it with the model chosen";
    // The session goes as a failure ends it, so that no worker is left to run at the end.
    on_generator([&](MessageGenerator& m, auto& c) {
        m.apply_event(commit_message::generator_event::Failed{"done"}, window->window(), c);
    });
}

// A generation that fails shows its error with the row's dismiss control and nothing more: a
// harness that wants its user to sign in is told as text, and the dismiss control clears it.
TEST_F(GitPanelTest, AFailedGenerationShowsItsErrorWithItsDismissControlOnly) {
    rig.emplace("git-panel-sign-in", "init_auth");
    cx.app().set_global(agent_glue::AgentGlobal{&rig->context(), nullptr});
    auto [tx, rx] = persist::channel<std::string>(1);
    settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
    settings::update_settings(cx.app(), [](settings::Config& c) {
        c.commit_message = {agent::Harness::Claude, "sonnet", std::nullopt};
    });
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.write("a.txt", "b\n");
    repo.git({"add", "a.txt"});
    open();
    act([&](GitPanel& gp, gui::Context<GitPanel>& c) { gp.generate_message(window->window(), c); });
    // The worker runs on the agent layer's threads; its events are read on the window's timer.
    ASSERT_TRUE(
        zephrin::testing::wait_until([&] { return cx.read(p().generator()).error().has_value(); },
                                     [&] {
                                         settle();
                                         cx.advance_clock(std::chrono::milliseconds(50));
                                     }));
    settle();
    EXPECT_EQ(cx.read(p().generator()).error(), "Sign in to Claude Code to continue");
    EXPECT_TRUE(shows(*window, "Sign in to Claude Code to continue"));
    EXPECT_FALSE(shows(*window, "Sign in")) << window->element_tree();
    auto row = window->element_bounds("div#commit-message-error");
    auto dismiss = window->element_bounds("div#commit-message-dismiss");
    ASSERT_TRUE(row && dismiss) << window->element_tree();
    EXPECT_TRUE(row->contains(dismiss->center()));
    window->simulate_click(dismiss->center());
    settle();
    EXPECT_FALSE(cx.read(p().generator()).error());
    EXPECT_FALSE(has_element(*window, "commit-message-error"));
}

// A changed file whose name holds a right-to-left override is listed with it shown, so the row
// cannot pass for another name.
// A change row spans the whole list: the hover fill reaches the list's right edge, and the
// status letter stands at that edge whatever the name's length.
TEST_F(GitPanelTest, AChangeRowSpansTheListWithItsLetterAtTheRightEdge) {
    repo.init();
    repo.write("a.txt", "a\n");
    repo.commit_all("first");
    repo.write("a.txt", "b\n");
    // The palette's hover fill.
    components::theme::Theme::apply_palette(cx.app());
    open();
    ASSERT_EQ(p().state(), PanelState::Ready);
    const auto list = window->element_bounds("div#list");
    const auto row = window->element_bounds("div#index-path(0,0,0)");
    ASSERT_TRUE(list && row) << window->element_tree();
    const auto rgb = [&](const std::vector<uint8_t>& image, float x, float y) {
        const size_t i = (size_t(y) * 420 + size_t(x)) * 4;
        return std::array<uint8_t, 3>{image[i], image[i + 1], image[i + 2]};
    };
    const float y = row->origin.y + row->size.height / 2;
    const float near_left = list->origin.x + 2, near_right = list->right() - 2;
    const auto plain = window->render_rgba(gui::black());
    window->simulate_mouse_move({row->origin.x + 40, y});
    settle();
    const auto hovered = window->render_rgba(gui::black());
    EXPECT_NE(rgb(hovered, near_left, y), rgb(plain, near_left, y)) << "the row is hovered";
    EXPECT_NE(rgb(hovered, near_right, y), rgb(plain, near_right, y))
        << "the fill reaches the right edge";
    EXPECT_EQ(rgb(hovered, near_right, y), rgb(hovered, near_left, y)) << "one fill across";

    // The letter "M" is the row's last glyph, within the row's end padding of the list's edge.
    const auto letter = window->element_bounds("text \"M\"");
    ASSERT_TRUE(letter) << window->element_tree();
    EXPECT_GT(letter->right(), list->right() - 24) << window->element_tree();
}

TEST_F(GitPanelTest, AFileNameShowsItsControlCharacters) {
    repo.init();
    repo.write("exe\u202Etxt.live", "x\n");
    open();
    ASSERT_EQ(p().state(), PanelState::Ready);
    EXPECT_TRUE(shows(*window, "exe\\u{202E}txt.live")) << window->element_tree();
}

}  // namespace
}  // namespace zephrin::git_panel
