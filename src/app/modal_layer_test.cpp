#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <tuple>

#include "alerts/alerts.h"
#include "app/app_window.h"
#include "app/chat_save_relay.h"
#include "app/command_list.h"
#include "app/key_bindings.h"
#include "app/notices.h"
#include "app/save_flow.h"
#include "app/test_support/record_only_view.h"
#include "app/window_parts.h"
#include "app/workspace_switcher.h"
#include "app_state/store.h"
#include "assets/test_support/ui_environment.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "chat/view/chat_view.h"
#include "commands/command_table.h"
#include "common/actions.h"
#include "components/actions.h"
#include "components/input/actions.h"
#include "components/input/input_state.h"
#include "components/save_dialog/save_dialog.h"
#include "components/theme/theme.h"
#include "file_icons/file_icons.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "pane_group/pane_content.h"
#include "project_search/view.h"
#include "settings/settings_global.h"
#include "simulator_view/simulator_picker.h"
#include "updater/updater.h"
#include "workbench/test_support/fixture.h"
#include "workbench/workspace_dialog.h"
#include "zoom/zoom.h"

namespace zephrin::app {
namespace {

using testing::RecordOnlyView;
using workbench::testing::FakeRaw;
using zephrin::testing::read_file;

// A folder of its own for each test that writes files, removed afterwards.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "zephrin-save-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

struct ModalWindowTest : ::testing::Test {
    // New panes start from their kinds' fresh records, as in the application.
    workbench::testing::KindSavedForms saved_forms;
    gui::TestAppContext cx;
    FakeRaw raw;
    app_state::AwakeClock clock{raw.source(), "run-modal"};
    std::optional<gui::Entity<AppWindow>> entity;
    int quits = 0;
    // The session store the window saves to, if any.
    app_state::Store* store = nullptr;

    void SetUp() override {
        zephrin::testing::install_builtin_fonts(cx.app());
        components::theme::Theme::install(cx.app());
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx.app(), settings::Settings({}, tx, rx, std::nullopt));
        zoom::Zoom::install(cx.app());
        register_global_key_bindings(cx.app());
    }
    gui::TestWindow open() {
        entity = AppWindow::create(cx.app(), clock, std::nullopt, "/tmp/zephrin-home", store);
        cx.update(*entity, [this](AppWindow& w, gui::Context<AppWindow>&) {
            // Like the application's own quit, this one saves through the window.
            w.set_quit([this] {
                ++quits;
                cx.update(*entity,
                          [](AppWindow& a, gui::Context<AppWindow>&) { a.save_session(); });
            });
            w.parts().modal.require_terms();
        });
        return gui::TestWindow::open(cx, gui::root_view(*entity), {1100, 740});
    }
    const AppWindow& window() { return cx.read(*entity); }
    // Saves of the window's session, counted by the store of `open_saving`.
    int saves = 0;
    std::optional<zephrin::testing::TempDir> state_dir;
    std::optional<app_state::LaunchedStore> launched;
    // An accepted window with a new tab, saving its session to a store in a folder of its own.
    gui::TestWindow open_saving(const char* tag) {
        state_dir.emplace(tag);
        launched.emplace(app_state::open_store_at_launch(
            std::make_shared<agent::AgentStores>(),
            Result<std::filesystem::path>(state_dir->path()), [this] {
                ++saves;
                return clock.checkpoint();
            }));
        EXPECT_TRUE(launched->store.has_writer());
        store = &launched->store;
        accept_terms();
        auto w = open();
        with_window([](AppWindow& a) { a.parts().opener.new_tab(); });
        w.run_until_parked();
        return w;
    }
    void accept_terms(bool onboarding_complete = true) {
        settings::update_settings(cx.app(), [&](settings::Config& c) {
            c.terms_acceptance = settings::Acceptance{"2026-10-16", "2026-10-17T00:00:00Z"};
            c.onboarding_complete = onboarding_complete;
        });
    }
    template <typename F>
    void with_window(F f) {
        cx.update(*entity, [&](AppWindow& a, gui::Context<AppWindow>& c) {
            f(a);
            c.notify();
        });
    }
    // A tab in the active workspace showing a document whose edited text differs from the file.
    uint32_t add_document(const std::filesystem::path& folder, std::optional<std::string> name,
                          std::string edited) {
        uint32_t id = 0;
        with_window([&](AppWindow& a) {
            app_state::DocumentState doc;
            doc.root = folder;
            if (name)
                doc.path = folder / *name;
            doc.draft = app_state::DocumentDraft{app_state::make_draft_text(std::move(edited)),
                                                 app_state::make_draft_text("old")};
            a.workbench().active_workspace_record().directory = folder;
            auto group = workbench::testing::group_of(std::move(doc), folder);
            id = a.workbench().insert_tab(a.workbench().active_workspace, std::move(group),
                                          workbench::Preview::No, workbench::Placement::Top);
            a.activate_tab(id);
        });
        return id;
    }
    // An accepted window with the keys of the lists and the text inputs, as the launch binds them.
    gui::TestWindow open_with_list_keys() {
        accept_terms();
        (void)components::install_key_bindings(cx.app());
        input::input_key_bindings(cx.app());
        return open();
    }
    void run(gui::TestWindow& w, const gui::Action& action) {
        w.window().dispatch_action(action);
        w.run_until_parked();
    }
    // The list the palette shows.
    const CommandRows::List& command_rows() {
        const auto* palette = std::get_if<modal::Palette>(&window().modal());
        EXPECT_TRUE(palette && palette->commands);
        return cx.read(cx.read(palette->commands->view).list());
    }
    const WorkspaceSwitcher::Rows::List& switcher_rows() {
        const auto* palette = std::get_if<modal::Palette>(&window().modal());
        EXPECT_TRUE(palette && palette->switcher);
        return cx.read(cx.read(palette->switcher->view).list());
    }
    bool vertical(bool on) {
        return settings::update_settings(cx.app(),
                                         [on](settings::Config& c) { c.vertical_tabs = on; });
    }
    void click(gui::TestWindow& w, std::string_view name) {
        auto b = w.element_bounds(name);
        ASSERT_TRUE(b) << name << "\n" << w.element_tree();
        w.simulate_click({b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        w.run_until_parked();
    }
};

TEST_F(ModalWindowTest, TheTermsPromptHoldsTheWindowUntilAccepted) {
    auto w = open();
    ASSERT_TRUE(std::holds_alternative<modal::Terms>(window().modal()));
    EXPECT_TRUE(w.element_bounds("div#terms"));
    // Nothing replaces it and no key acts behind it.
    cx.update(*entity, [](AppWindow& aw, gui::Context<AppWindow>&) {
        aw.parts().modal.show(modal::Close{{workbench::CloseKind::Window}});
    });
    EXPECT_TRUE(std::holds_alternative<modal::Terms>(window().modal()));
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    EXPECT_TRUE(window().workbench().tabs.empty());
    // Ctrl+Q quits without asking.
    w.simulate_keystroke("ctrl-q");
    w.run_until_parked();
    EXPECT_EQ(quits, 1);

    click(w, "div#terms-accept");
    // The intro cards follow the first acceptance; escape ends them.
    EXPECT_TRUE(std::holds_alternative<modal::Onboarding>(window().modal()));
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    const auto& accepted = settings::current_config(cx.app()).terms_acceptance;
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->version, "2026-10-16");
    EXPECT_EQ(accepted->accepted_at.back(), 'Z');
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    EXPECT_EQ(window().workbench().tabs.size(), 1u);
}

// The first tab of a fresh window opens under the terms prompt without taking the keys: Enter
// still answers the prompt.
TEST_F(ModalWindowTest, EnterAcceptsTheTermsOverTheFirstTab) {
    settings::update_settings(
        cx.app(), [](settings::Config& c) { c.new_pane = settings::NewPaneKind::File; });
    input::input_key_bindings(cx.app());
    entity = AppWindow::create(cx.app(), clock, std::nullopt, "/tmp/zephrin-home", nullptr);
    cx.update(*entity, [](AppWindow& a, gui::Context<AppWindow>&) {
        a.parts().opener.open_initial_tab();
        a.parts().modal.require_terms();
    });
    auto w = gui::TestWindow::open(cx, gui::root_view(*entity), {1100, 740});
    w.run_until_parked();
    ASSERT_EQ(window().workbench().tabs.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<modal::Terms>(window().modal()));
    // A view that takes the focus after the prompt came up does not keep it.
    gui::FocusHandle stray = w.window().focus_handle();
    w.window().focus(stray);
    with_window([](AppWindow&) {});
    w.run_until_parked();
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_FALSE(std::holds_alternative<modal::Terms>(window().modal()));
    EXPECT_TRUE(settings::current_config(cx.app()).terms_acceptance);
}

TEST_F(ModalWindowTest, ClosedTabsComeBackAndTheShortcutsOverlayOpensAndCloses) {
    settings::update_settings(cx.app(), [](settings::Config& c) {
        c.terms_acceptance = settings::Acceptance{"2026-10-16", "2026-10-17T00:00:00Z"};
        // A fresh chat leaves nothing worth reopening; a file pane does.
        c.new_pane = settings::NewPaneKind::File;
        c.vertical_tabs = true;
    });
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.simulate_keystroke("ctrl-d");
    w.run_until_parked();
    ASSERT_EQ(window().workbench().tabs.size(), 1u);
    w.simulate_keystroke("ctrl-shift-w");
    w.run_until_parked();
    EXPECT_TRUE(window().workbench().tabs.empty());
    w.simulate_keystroke("ctrl-shift-t");
    w.run_until_parked();
    ASSERT_EQ(window().workbench().tabs.size(), 1u);
    EXPECT_EQ(window().workbench().tabs[0].pane_group->pane_count(), 2u);

    click(w, "div#keyboard-shortcuts");
    std::string tree = w.element_tree();
    EXPECT_NE(tree.find("\"Keyboard Shortcuts\""), std::string::npos) << tree;
    EXPECT_NE(tree.find("\"Split Right\""), std::string::npos);
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_EQ(w.element_tree().find("\"Keyboard Shortcuts\""), std::string::npos);

    // Ctrl+= grows the text, and the setting with it.
    w.simulate_keystroke("ctrl-=");
    w.run_until_parked();
    EXPECT_EQ(settings::current_config(cx.app()).font_size, 17.0f);
}

// Entries that name nothing to reopen are used up and the next older one comes back; a tab
// revived from the closed chats counts as used.
TEST_F(ModalWindowTest, ReopeningSkipsEntriesThatNameNothing) {
    TempFolder folder;
    std::ofstream(folder.path / "a.md") << "a";
    settings::update_settings(cx.app(), [](settings::Config& c) {
        c.terms_acceptance = settings::Acceptance{"2026-10-16", "2026-10-17T00:00:00Z"};
        c.new_pane = settings::NewPaneKind::File;
        c.vertical_tabs = true;
    });
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    ASSERT_EQ(window().workbench().tabs.size(), 2u);
    const uint32_t first = window().workbench().tabs[1].id;
    const uint32_t second = window().workbench().active_tab;
    w.simulate_keystroke("ctrl-shift-w");
    w.run_until_parked();
    ASSERT_EQ(window().workbench().tabs.size(), 1u);

    with_window([&](AppWindow& a) {
        auto& stack = a.workbench().closed_tabs;
        stack.push_back(workbench::closed::Chat{900});
        // The first tab is in the bar: its entry names nothing any more.
        stack.push_back(workbench::closed::BarClosed{first});
    });
    w.simulate_keystroke("ctrl-shift-t");
    w.run_until_parked();
    ASSERT_EQ(window().workbench().tabs.size(), 2u);
    EXPECT_EQ(window().workbench().active_tab, second);
    EXPECT_TRUE(window().workbench().closed_tabs.empty());

    // A bar entry whose tab went to the closed chats revives it, live.
    with_window([&](AppWindow& a) {
        auto state = std::make_shared<app_state::TabState>();
        state->workspace = a.workbench().active_workspace;
        state->pane_group.directory = folder.path;
        state->pane_group.layout = {app_state::LayoutNode{app_state::PaneNode{1}}, 1, 2};
        state->pane_group.panes.emplace_back(
            1, app_state::DocumentState{folder.path, folder.path / "a.md", {}});
        a.workbench().closed_chats.push_back(workbench::ClosedChat{"a.md", state, 77});
        a.workbench().closed_tabs.push_back(workbench::closed::BarClosed{77});
    });
    w.simulate_keystroke("ctrl-shift-t");
    w.run_until_parked();
    const workbench::Tab* revived = window().workbench().tab(77);
    ASSERT_TRUE(revived);
    EXPECT_EQ(window().workbench().active_tab, 77u);
    EXPECT_FALSE(revived->stale);
    EXPECT_TRUE(window().workbench().closed_chats.empty());
}

// A conversation is never shown twice: a closed pane or tab whose chat is open elsewhere brings
// that pane forward; a closed pane whose tab is gone comes back in a new tab, at the top of the
// sidebar list.
TEST_F(ModalWindowTest, ReopeningAChatThatIsOpenElsewhereShowsItThere) {
    settings::update_settings(cx.app(), [](settings::Config& c) {
        c.terms_acceptance = settings::Acceptance{"2026-10-16", "2026-10-17T00:00:00Z"};
        c.vertical_tabs = true;
    });
    auto w = open();
    uint32_t chat_tab = 0;
    uint32_t files_tab = 0;
    with_window([&](AppWindow& a) {
        auto& bench = a.workbench();
        chat_tab = bench.insert_tab(bench.active_workspace, workbench::testing::chat_group("s1"),
                                    workbench::Preview::No, workbench::Placement::Top);
        files_tab = bench.insert_tab(bench.active_workspace, workbench::testing::files_group(),
                                     workbench::Preview::No, workbench::Placement::Top);
        bench.closed_tabs.push_back(pane_group::ClosedPane{
            workbench::testing::make_chat_state("s1"), "/w/one", files_tab, 9, std::nullopt, 10});
    });
    w.run_until_parked();
    ASSERT_EQ(window().workbench().active_tab, files_tab);
    w.simulate_keystroke("ctrl-shift-t");
    w.run_until_parked();
    EXPECT_EQ(window().workbench().active_tab, chat_tab);
    EXPECT_EQ(window().workbench().tab(files_tab)->pane_group->pane_count(), 1u);
    EXPECT_EQ(window().workbench().tabs.size(), 2u);

    with_window([&](AppWindow& a) {
        auto& bench = a.workbench();
        bench.activate_tab(files_tab);
        app_state::TabState state;
        state.workspace = bench.active_workspace;
        state.pane_group.directory = "/w/one";
        state.pane_group.layout = {app_state::LayoutNode{app_state::PaneNode{1}}, 1, 2};
        state.pane_group.panes.emplace_back(1, workbench::testing::make_chat_state("s1"));
        bench.closed_tabs.push_back(workbench::closed::Tab{std::move(state), 0, 500});
    });
    w.simulate_keystroke("ctrl-shift-t");
    w.run_until_parked();
    EXPECT_EQ(window().workbench().active_tab, chat_tab);
    EXPECT_FALSE(window().workbench().tab(500));
    EXPECT_EQ(window().workbench().tabs.size(), 2u);

    with_window([&](AppWindow& a) {
        a.workbench().closed_tabs.push_back(pane_group::ClosedPane{
            app_state::FilesState{"/w/one"}, "/w/one", 4242, 3, std::nullopt, 4});
    });
    w.simulate_keystroke("ctrl-shift-t");
    w.run_until_parked();
    ASSERT_EQ(window().workbench().tabs.size(), 3u);
    const workbench::Tab& top = window().workbench().tabs.front();
    EXPECT_EQ(window().workbench().active_tab, top.id);
    EXPECT_EQ(top.pane_group->item(top.pane_group->active_pane())->kind(),
              app_state::PaneKind::Files);
    EXPECT_TRUE(window().workbench().closed_tabs.empty());
}

// A tab whose pane takes no keys leaves them with the window: a view of the tab before it (a
// chat's composer), no longer drawn, must not keep them, or the window's keys stop working.
TEST_F(ModalWindowTest, ATabThatTakesNoKeysLeavesThemWithTheWindow) {
    settings::update_settings(cx.app(), [](settings::Config& c) {
        c.terms_acceptance = settings::Acceptance{"2026-10-16", "2026-10-17T00:00:00Z"};
        c.new_pane = settings::NewPaneKind::File;
    });
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    ASSERT_EQ(window().workbench().tabs.size(), 1u);
    // Stands for the composer of the tab before, which keeps the keys until the new tab is
    // drawn and is not drawn itself any more.
    gui::FocusHandle elsewhere = w.window().focus_handle();
    w.window().focus(elsewhere);
    with_window([](AppWindow& a) { a.parts().opener.new_tab(std::nullopt); });
    w.run_until_parked();
    ASSERT_EQ(window().workbench().tabs.size(), 2u);
    w.simulate_keystroke("ctrl-w");
    w.run_until_parked();
    EXPECT_EQ(window().workbench().tabs.size(), 1u);
}

// A pane that takes no keys leaves them with the window when the palette closes over it, so the
// window's keys still work.
TEST_F(ModalWindowTest, ClosingThePaletteOverAPaneThatTakesNoKeysGivesThemToTheWindow) {
    settings::update_settings(cx.app(), [](settings::Config& c) {
        c.terms_acceptance = settings::Acceptance{"2026-10-16", "2026-10-17T00:00:00Z"};
        c.onboarding_complete = true;
        c.new_pane = settings::NewPaneKind::File;
    });
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    ASSERT_EQ(window().workbench().tabs.size(), 1u);
    for (bool by_key : {true, false}) {
        w.simulate_keystroke("ctrl-k");
        w.run_until_parked();
        ASSERT_TRUE(std::holds_alternative<modal::Palette>(window().modal())) << by_key;
        if (by_key)
            w.simulate_keystroke("escape");
        else
            w.window().dispatch_action(DismissPalette{});
        w.run_until_parked();
        ASSERT_TRUE(std::holds_alternative<modal::None>(window().modal())) << by_key;
        EXPECT_TRUE(w.window().focused()) << by_key;
        w.simulate_keystroke("ctrl-k");
        w.run_until_parked();
        EXPECT_TRUE(std::holds_alternative<modal::Palette>(window().modal())) << by_key;
        w.simulate_keystroke("escape");
        w.run_until_parked();
    }
}

// The workspace dialog's answer switches the window to the workspace, as a switch to it would:
// its tab is shown and the keys leave whatever held them.
TEST_F(ModalWindowTest, AConfirmedWorkspaceTakesTheWindow) {
    settings::update_settings(cx.app(), [](settings::Config& c) {
        c.terms_acceptance = settings::Acceptance{"2026-10-16", "2026-10-17T00:00:00Z"};
        c.new_pane = settings::NewPaneKind::File;
    });
    auto w = open();
    uint32_t first = 0, other = 0, tab = 0;
    with_window([&](AppWindow& a) {
        first = a.workbench().active_workspace;
        other = a.workbench().create_workspace("/tmp/zephrin-other", 0, "Other", std::nullopt);
        a.parts().opener.new_tab();
        tab = a.workbench().active_tab;
        a.activate_workspace(first);
    });
    w.run_until_parked();
    ASSERT_EQ(window().workbench().active_workspace, first);
    gui::FocusHandle elsewhere = w.window().focus_handle();
    w.window().focus(elsewhere);
    with_window([&](AppWindow& a) {
        a.parts().workspace_dialogs.apply(
            workbench::WorkspaceDialogMode::Edit, other,
            workbench::WorkspaceChosen{"/tmp/zephrin-moved", "", std::nullopt});
    });
    w.run_until_parked();
    EXPECT_EQ(window().workbench().active_workspace, other);
    EXPECT_EQ(window().workbench().active_tab, tab);
    EXPECT_EQ(window().workbench().workspace(other)->directory, "/tmp/zephrin-moved");
    EXPECT_FALSE(w.window().is_focused(elsewhere));
    w.simulate_keystroke("ctrl-w");
    w.run_until_parked();
    EXPECT_FALSE(window().workbench().tab(tab)) << "the workspace's tab has the keys";

    // A new workspace turns the tab sidebar on and is the one shown.
    EXPECT_FALSE(settings::current_config(cx.app()).vertical_tabs);
    with_window([&](AppWindow& a) {
        a.parts().workspace_dialogs.apply(
            workbench::WorkspaceDialogMode::New, 0,
            workbench::WorkspaceChosen{"/tmp/zephrin-new", "New", std::nullopt});
    });
    EXPECT_TRUE(settings::current_config(cx.app()).vertical_tabs);
    EXPECT_EQ(window().workbench().active_workspace, window().workbench().workspaces.back().id);
    EXPECT_EQ(window().workbench().workspaces.back().name, "New");
}

TEST_F(ModalWindowTest, EnterAcceptsTheTermsAndTheIntroCardsFollow) {
    auto w = open();
    ASSERT_TRUE(std::holds_alternative<modal::Terms>(window().modal()));
    w.simulate_keystroke("enter");
    w.run_until_parked();
    ASSERT_TRUE(settings::current_config(cx.app()).terms_acceptance);
    // Not yet onboarded: the cards come next, and only their keys act.
    ASSERT_EQ(window().modal(), Modal(modal::Onboarding{0}));
    w.simulate_keystroke("left");
    w.run_until_parked();
    EXPECT_EQ(window().modal(), Modal(modal::Onboarding{0}));
    for (uint8_t page = 1; page <= 4; ++page) {
        w.simulate_keystroke("right");
        w.run_until_parked();
        EXPECT_EQ(window().modal(), Modal(modal::Onboarding{page}));
    }
    EXPECT_FALSE(settings::current_config(cx.app()).onboarding_complete);
    w.simulate_keystroke("right");
    w.run_until_parked();
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    EXPECT_TRUE(settings::current_config(cx.app()).onboarding_complete);
    EXPECT_EQ(window().parts().tour.step(), 0);
}

// The card's buttons: Next through the pages, Back on the feature pages, Get Started on the
// last one, which finishes the onboarding and starts the tour.
TEST_F(ModalWindowTest, TheIntroCardsButtonsNavigateAndGetStartedFinishes) {
    accept_terms(false);
    auto w = open();
    with_window([](AppWindow& a) { a.parts().modal.show(modal::Onboarding{0}); });
    w.run_until_parked();
    EXPECT_FALSE(w.element_bounds("div#onboarding-back"));
    for (uint8_t page = 1; page <= 4; ++page) {
        click(w, "div#onboarding-next");
        EXPECT_EQ(window().modal(), Modal(modal::Onboarding{page}));
    }
    EXPECT_TRUE(w.element_bounds("text \"Get Started\"")) << w.element_tree();
    click(w, "div#onboarding-back");
    EXPECT_EQ(window().modal(), Modal(modal::Onboarding{3}));
    click(w, "div#onboarding-next");
    EXPECT_FALSE(settings::current_config(cx.app()).onboarding_complete);
    click(w, "div#onboarding-next");
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    EXPECT_TRUE(settings::current_config(cx.app()).onboarding_complete);
    EXPECT_EQ(window().parts().tour.step(), 0);
}

// A press on the backdrop around the card finishes the onboarding too.
TEST_F(ModalWindowTest, APressBesideTheIntroCardFinishesIt) {
    accept_terms(false);
    auto w = open();
    with_window([](AppWindow& a) { a.parts().modal.show(modal::Onboarding{1}); });
    w.run_until_parked();
    w.simulate_click({3, 3});
    w.run_until_parked();
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    EXPECT_TRUE(settings::current_config(cx.app()).onboarding_complete);
}

TEST_F(ModalWindowTest, ClosingTheWindowFromTheIntroCardsCompletesThem) {
    accept_terms(false);
    auto w = open();
    with_window([](AppWindow& a) { a.parts().modal.show(modal::Onboarding{2}); });
    w.simulate_keystroke("ctrl-q");  // CloseWindow: nothing is busy, so the window quits
    w.run_until_parked();
    EXPECT_TRUE(settings::current_config(cx.app()).onboarding_complete);
    EXPECT_EQ(quits, 1);
}

TEST_F(ModalWindowTest, SavingBeforeClosingWritesEveryUnsavedDocumentThenCloses) {
    accept_terms();
    vertical(true);
    TempFolder folder;
    {
        std::ofstream(folder.path / "a.txt") << "old";
        std::ofstream(folder.path / "b.txt") << "old";
    }
    auto w = open();
    uint32_t tab = add_document(folder.path, "a.txt", "first");
    with_window([&](AppWindow& a) {
        app_state::DocumentState doc{folder.path, folder.path / "b.txt",
                                     app_state::DocumentDraft{app_state::make_draft_text("second"),
                                                              app_state::make_draft_text("old")}};
        a.workbench().tab(tab)->pane_group->split(layout::PaneSide::Right, std::move(doc));
    });
    w.run_until_parked();
    w.simulate_keystroke("ctrl-shift-w");
    w.run_until_parked();
    ASSERT_TRUE(std::holds_alternative<modal::Close>(window().modal()));
    EXPECT_NE(w.element_tree().find("Save changes before closing?"), std::string::npos);
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_EQ(read_file(folder.path / "a.txt"), "first");
    EXPECT_EQ(read_file(folder.path / "b.txt"), "second");
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    EXPECT_EQ(window().workbench().tab(tab), nullptr);
}

// The header shows what is at stake: the save icon before unsaved changes, the workspace's mark
// when a workspace closes, nothing for a plain close. Unsaved changes widen the panel.
TEST_F(ModalWindowTest, TheConfirmationShowsWhatIsAtStake) {
    accept_terms();
    vertical(true);
    TempFolder folder;
    auto w = open();
    uint32_t plain = window().workbench().active_tab;
    uint32_t edited = add_document(folder.path, "a.txt", "changed");
    struct Case {
        workbench::CloseTarget target;
        bool save_icon;
        bool mark;
        float width;
    };
    const uint32_t workspace = window().workbench().active_workspace;
    const Case cases[] = {
        {{workbench::CloseKind::Tab, workbench::kClosePane, edited, 0}, true, false, 440},
        {{workbench::CloseKind::Tab, workbench::kClosePane, plain, 0}, false, false, 344},
        {{workbench::CloseKind::Workspace, workbench::kClosePane, workspace, 0}, false, true, 440},
    };
    for (const auto& c : cases) {
        with_window([&](AppWindow& a) { a.parts().modal.show(modal::Close{c.target}); });
        w.run_until_parked();
        EXPECT_EQ(w.element_bounds("div#close-save-icon").has_value(), c.save_icon)
            << w.element_tree();
        EXPECT_EQ(w.element_bounds("div#close-workspace-mark").has_value(), c.mark);
        auto panel = w.element_bounds("div#close-confirmation");
        ASSERT_TRUE(panel);
        EXPECT_EQ(panel->size.width, c.width);
        with_window([](AppWindow& a) { a.parts().modal.show(modal::None{}); });
    }
    // A larger interface widens it in proportion (the application's root sets the rem size from
    // the zoom).
    w.window().set_rem_size(20);
    with_window([&](AppWindow& a) { a.parts().modal.show(modal::Close{cases[0].target}); });
    w.run_until_parked();
    auto panel = w.element_bounds("div#close-confirmation");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size.width, 550);
}

TEST_F(ModalWindowTest, AFailedSaveKeepsTheConfirmationAndTheTab) {
    accept_terms();
    vertical(true);
    TempFolder folder;
    auto w = open();
    // The file's folder does not exist: the write fails.
    uint32_t tab = add_document(folder.path / "gone", "a.txt", "text");
    w.simulate_keystroke("ctrl-shift-w");
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_TRUE(std::holds_alternative<modal::Close>(window().modal()));
    ASSERT_NE(window().workbench().tab(tab), nullptr);
    EXPECT_TRUE(window().workbench().tab(tab)->pane_group->has_unsaved_document());
    // Said in a card that goes by itself.
    const auto& cards = cx.read(*window().alerts()).alerts;
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].title, "Cannot save a.txt");
    ASSERT_TRUE(cards[0].detail);
    EXPECT_FALSE(cards[0].detail->empty());
    cx.advance_clock(alerts::kCardLifetime + alerts::kCardDeparture);
    w.run_until_parked();
    EXPECT_EQ(cx.read(*window().alerts()).live_count(), 0u);
    // Don't Save closes it after all.
    w.simulate_keystroke("ctrl-d");
    w.run_until_parked();
    EXPECT_EQ(window().workbench().tab(tab), nullptr);
}

TEST_F(ModalWindowTest, AnUntitledDocumentIsNamedInTheSaveDialogBeforeTheClose) {
    accept_terms();
    vertical(true);
    TempFolder folder;
    { std::ofstream(folder.path / "taken.txt") << "keep"; }
    auto w = open();
    uint32_t tab = add_document(folder.path, std::nullopt, "draft text");
    w.simulate_keystroke("ctrl-shift-w");
    w.simulate_keystroke("enter");
    w.run_until_parked();
    const auto* close = std::get_if<modal::Close>(&window().modal());
    ASSERT_TRUE(close && close->dialog);
    auto dialog = close->dialog->dialog;
    auto input = cx.read(dialog).name_input;
    EXPECT_EQ(cx.read(input).text_string(), "Untitled " + std::to_string(tab) + ".txt");
    // The dialog sits in the middle of the window, wholly inside it.
    auto panel = w.element_bounds("div#save-dialog");
    ASSERT_TRUE(panel) << w.element_tree();
    EXPECT_NEAR(panel->origin.x + panel->size.width / 2, 550, 1);
    EXPECT_NEAR(panel->origin.y + panel->size.height / 2, 370, 1);

    // A name that is taken: the dialog says so, nothing is replaced, nothing is left behind.
    cx.update(input, [](components::InputState& s, gui::Context<components::InputState>& c) {
        s.set_value("taken.txt", c);
    });
    w.simulate_keystroke("ctrl-s");
    w.run_until_parked();
    ASSERT_TRUE(cx.read(dialog).error);
    EXPECT_EQ(*cx.read(dialog).error, "A file with that name already exists. Choose another name.");
    EXPECT_EQ(read_file(folder.path / "taken.txt"), "keep");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"taken.txt"});
    ASSERT_NE(window().workbench().tab(tab), nullptr);

    cx.update(input, [](components::InputState& s, gui::Context<components::InputState>& c) {
        s.set_value("notes.txt", c);
    });
    w.simulate_keystroke("ctrl-s");
    w.run_until_parked();
    EXPECT_EQ(read_file(folder.path / "notes.txt"), "draft text");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"notes.txt", "taken.txt"}));
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    EXPECT_EQ(window().workbench().tab(tab), nullptr);
}

TEST_F(ModalWindowTest, TheSaveDialogsFolderTreePicksWhereTheFileGoes) {
    accept_terms();
    vertical(true);
    TempFolder folder;
    std::filesystem::create_directories(folder.path / "notes" / "2026");
    std::filesystem::create_directories(folder.path / "drafts");
    { std::ofstream(folder.path / "readme.txt") << "x"; }
    const auto root = std::filesystem::canonical(folder.path);
    auto w = open();
    add_document(folder.path, std::nullopt, "draft text");
    w.simulate_keystroke("ctrl-shift-w");
    w.simulate_keystroke("enter");
    w.run_until_parked();
    const auto* close = std::get_if<modal::Close>(&window().modal());
    ASSERT_TRUE(close && close->dialog && close->dialog->folder_tree);
    auto dialog = close->dialog->dialog;
    auto tree = *close->dialog->folder_tree;
    auto input = cx.read(dialog).name_input;
    EXPECT_EQ(cx.read(dialog).directory, root.string());
    EXPECT_EQ(cx.read(tree).root(), root);
    // Only folders are offered.
    std::vector<std::string> rows;
    for (const auto& r : cx.read(tree).rows())
        rows.push_back(r.name);
    EXPECT_EQ(rows, (std::vector<std::string>{"drafts", "notes"}));
    EXPECT_NE(w.element_tree().find("drafts"), std::string::npos) << w.element_tree();

    auto pick = [&](std::string_view name) {
        const auto& all = cx.read(tree).rows();
        auto row =
            std::find_if(all.begin(), all.end(), [&](const auto& r) { return r.name == name; });
        ASSERT_NE(row, all.end()) << name;
        const size_t index = static_cast<size_t>(row - all.begin());
        cx.update(tree, [&](file_tree::FileTree& t, gui::Context<file_tree::FileTree>& c) {
            t.activate(index, true, c);
        });
        w.run_until_parked();
    };
    auto type = [&](std::string_view text) {
        cx.update(input, [&](components::InputState& s, gui::Context<components::InputState>& c) {
            s.set_value(text, c);
        });
    };
    struct Case {
        std::string typed;
        std::string folder;
        std::string kept;
    };
    for (const Case& c : {Case{"notes/today.txt", "notes", "today.txt"},
                          Case{"drafts/", "drafts", ""}, Case{"today.txt", "notes", "today.txt"}}) {
        type(c.typed);
        pick(c.folder);
        EXPECT_EQ(cx.read(dialog).directory, (root / c.folder).string()) << c.typed;
        EXPECT_EQ(cx.read(input).text_string(), c.kept) << c.typed;
    }
    // A crumb takes the tree up to the folder, and the dialog with it.
    cx.update(dialog, [&](save_dialog::SaveDialog& d, gui::Context<save_dialog::SaveDialog>&) {
        d.folder_tree->navigate_to(root.string(), w.window(), cx.app());
    });
    w.run_until_parked();
    EXPECT_EQ(cx.read(dialog).directory, root.string());
    EXPECT_FALSE(cx.read(tree).selection());

    // Once a path is submitted, picking a folder changes nothing.
    cx.update(dialog, [](save_dialog::SaveDialog& d, gui::Context<save_dialog::SaveDialog>&) {
        d.saving = true;
    });
    type("later.txt");
    pick("drafts");
    EXPECT_EQ(cx.read(dialog).directory, root.string());
    EXPECT_EQ(cx.read(input).text_string(), "later.txt");
    cx.update(dialog, [](save_dialog::SaveDialog& d, gui::Context<save_dialog::SaveDialog>&) {
        d.saving = false;
    });

    pick("notes");
    type("today.txt");
    w.simulate_keystroke("ctrl-s");
    w.run_until_parked();
    EXPECT_EQ(read_file(root / "notes" / "today.txt"), "draft text");
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
}

TEST_F(ModalWindowTest, TheSaveDialogOfAFolderThatIsGoneHasNoFolderTree) {
    accept_terms();
    vertical(true);
    TempFolder folder;
    const auto gone = folder.path / "gone";
    auto w = open();
    add_document(gone, std::nullopt, "draft");
    w.simulate_keystroke("ctrl-shift-w");
    w.simulate_keystroke("enter");
    w.run_until_parked();
    const auto* close = std::get_if<modal::Close>(&window().modal());
    ASSERT_TRUE(close && close->dialog);
    EXPECT_FALSE(close->dialog->folder_tree);
    EXPECT_FALSE(cx.read(close->dialog->dialog).folder_tree);
    EXPECT_EQ(cx.read(close->dialog->dialog).directory, gone.string());
}

TEST_F(ModalWindowTest, CancellingTheSaveDialogAbandonsTheClose) {
    accept_terms();
    vertical(true);
    TempFolder folder;
    auto w = open();
    uint32_t tab = add_document(folder.path, std::nullopt, "draft");
    w.simulate_keystroke("ctrl-shift-w");
    w.simulate_keystroke("enter");
    w.run_until_parked();
    ASSERT_TRUE(std::get_if<modal::Close>(&window().modal())->dialog);
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    EXPECT_NE(window().workbench().tab(tab), nullptr);
    EXPECT_TRUE(folder.names().empty());
}

TEST_F(ModalWindowTest, CloseActionsFollowTheTabLayout) {
    accept_terms();
    settings::update_settings(
        cx.app(), [](settings::Config& c) { c.new_pane = settings::NewPaneKind::File; });
    auto w = open();
    w.simulate_keystroke("ctrl-n");
    w.run_until_parked();
    uint32_t tab = window().workbench().active_tab;
    // The tab bar only hides the tab; it stays in the window and comes back.
    w.simulate_keystroke("ctrl-shift-w");
    w.run_until_parked();
    ASSERT_NE(window().workbench().tab(tab), nullptr);
    EXPECT_TRUE(window().workbench().tab(tab)->bar_closed);
    // Every tab hidden from the bar: the next close closes the window.
    w.simulate_keystroke("ctrl-shift-w");
    w.run_until_parked();
    EXPECT_EQ(quits, 1);
    w.simulate_keystroke("ctrl-shift-t");
    w.run_until_parked();
    EXPECT_FALSE(window().workbench().tab(tab)->bar_closed);

    // With vertical tabs the same key closes the tab for real.
    vertical(true);
    w.simulate_keystroke("ctrl-shift-w");
    w.run_until_parked();
    EXPECT_EQ(window().workbench().tab(tab), nullptr);
}

TEST_F(ModalWindowTest, WindowActionsWhileAConfirmationShows) {
    accept_terms();
    vertical(true);
    TempFolder folder;
    auto w = open();
    uint32_t tab = add_document(folder.path, "a.txt", "x");
    w.simulate_keystroke("ctrl-w");
    w.run_until_parked();
    ASSERT_TRUE(std::holds_alternative<modal::Close>(window().modal()));
    // Splitting down does nothing behind the confirmation.
    w.simulate_keystroke("ctrl-shift-d");
    w.run_until_parked();
    EXPECT_EQ(window().workbench().tab(tab)->pane_group->pane_count(), 1u);
    EXPECT_TRUE(std::holds_alternative<modal::Close>(window().modal()));
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    EXPECT_NE(window().workbench().tab(tab), nullptr);
}

TEST_F(ModalWindowTest, CheckForUpdatesAnswersWithAnAlertAfterItsMinimum) {
    accept_terms();
    updater::UpdateSource source;
    int fetches = 0;
    source.fetch = [&fetches]() -> Result<std::optional<updater::Release>> {
        ++fetches;
        return std::optional<updater::Release>();
    };
    source.executable = []() -> Result<std::filesystem::path> { return Error("none"); };
    updater::Updater::install(cx.app(), std::move(source));
    auto w = open();
    auto titles = [&] {
        std::vector<std::string> out;
        for (const auto& a : cx.read(*window().alerts()).alerts)
            out.push_back(a.title);
        return out;
    };
    w.window().dispatch_action(CheckForUpdates{});
    // A second check while one runs shows nothing more.
    w.window().dispatch_action(CheckForUpdates{});
    w.run_until_parked();
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(titles().empty());
    cx.advance_clock(std::chrono::milliseconds(1500));
    w.run_until_parked();
    EXPECT_EQ(titles(), std::vector<std::string>{"Zephrin is up to date"});
}

// A chat whose pane closed before its save failed is shown among the window's alert cards.
TEST_F(ModalWindowTest, AClosedChatThatWasNotSavedRaisesAnAlert) {
    accept_terms();
    auto w = open();
    install_closed_chat_alerts(cx.app(), entity->downgrade());
    cx.app().global<chat::ChatSaveFailures>().report(cx.app(), "database is locked");
    w.run_until_parked();
    const auto& cards = cx.read(*window().alerts()).alerts;
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].title, "Couldn\u2019t save the chat");
    EXPECT_EQ(cards[0].detail, std::optional<std::string>("database is locked"));
}

// The session writer's thread could not store a chat's typed input: the window shows it like a
// closed chat that was not saved, and nothing once the relay stopped for the quit.
TEST_F(ModalWindowTest, ChatInputTheSessionWriterCouldNotStoreRaisesAnAlert) {
    accept_terms();
    auto w = open();
    install_closed_chat_alerts(cx.app(), entity->downgrade());
    auto relay = std::make_shared<ChatSaveRelay>(cx.app());
    std::thread([relay] { relay->report("database or disk is full"); }).join();
    w.run_until_parked();
    const auto& cards = cx.read(*window().alerts()).alerts;
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].title, "Couldn\u2019t save the chat");
    EXPECT_EQ(cards[0].detail, std::optional<std::string>("database or disk is full"));
    relay->stop();
    std::thread([relay] { relay->report("database or disk is full"); }).join();
    w.run_until_parked();
    EXPECT_EQ(cx.read(*window().alerts()).alerts.size(), 1u);
}

TEST_F(ModalWindowTest, SettingsActionsOfTheWindow) {
    accept_terms();
    auto w = open();
    with_window([](AppWindow& a) {
        a.parts().opener.new_tab();
        a.workbench().tabs[0].preview = true;
    });
    auto dispatch = [&](const gui::Action& action) { run(w, action); };
    dispatch(TogglePreviewTabs{});
    EXPECT_FALSE(settings::current_config(cx.app()).enable_preview_tabs);
    EXPECT_FALSE(window().workbench().tabs[0].preview);

    vertical(true);
    dispatch(MoveTabBar{});
    EXPECT_FALSE(settings::current_config(cx.app()).vertical_tabs);
    EXPECT_TRUE(settings::current_config(cx.app()).tab_bar_on_bottom);

    dispatch(SwapSidebars{});
    EXPECT_TRUE(settings::current_config(cx.app()).file_tree_on_left);

    dispatch(ToggleSidebar{});
    EXPECT_TRUE(settings::current_config(cx.app()).file_tree_visible);
    // On the settings page it does nothing.
    dispatch(OpenSettings{});
    dispatch(ToggleSidebar{});
    EXPECT_TRUE(settings::current_config(cx.app()).file_tree_visible);

    dispatch(ReplayOnboarding{});
    EXPECT_EQ(window().modal(), Modal(modal::Onboarding{0}));
    dispatch(DismissPalette{});
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
}

TEST_F(ModalWindowTest, OpeningActionsPutTheirContentInNewTabs) {
    accept_terms();
    auto w = open();
    auto dispatch = [&](const gui::Action& action) { run(w, action); };
    const auto& bench = window().workbench();
    auto active_item = [&]() -> app_state::PaneItemState {
        const workbench::Tab* t = bench.tab(bench.active_tab);
        EXPECT_NE(t, nullptr);
        return t->pane_group->item(t->pane_group->active_pane())->saved_state();
    };
    app_state::Path home = "/tmp/zephrin-home";

    dispatch(OpenFileBrowser{});
    ASSERT_EQ(bench.tabs.size(), 1u);
    auto folder = [&] { return std::get<app_state::FilesState>(active_item()).folder; };
    EXPECT_EQ(folder(), home);
    // A file browser showing a subfolder hands that folder to the next one.
    with_window([&](AppWindow& a) {
        auto& group = *a.workbench().tabs[0].pane_group;
        group.set_pane_item(group.active_pane(),
                            pane_group::PaneItem(app_state::FilesState{home / "sub"}));
    });
    EXPECT_EQ(window().parts().opener.current_directory(), home / "sub");
    dispatch(OpenFileBrowser{});
    ASSERT_EQ(bench.tabs.size(), 2u);
    EXPECT_EQ(folder(), home / "sub");
    EXPECT_EQ(bench.tabs.back().id, bench.active_tab) << "the tab bar grows at its end";

    dispatch(OpenInBrowser{"https://example.test/a b"});
    auto page = std::get<app_state::BrowserState>(active_item());
    ASSERT_EQ(page.tabs.size(), 1u);
    EXPECT_EQ(page.tabs[0].url, "https://example.test/a b");

    // One project search per workspace: asking again brings it back.
    dispatch(SearchProject{});
    EXPECT_EQ(std::get<app_state::SearchState>(active_item()), (app_state::SearchState{home, ""}));
    uint32_t search_tab = bench.active_tab;
    size_t tabs = bench.tabs.size();
    with_window([](AppWindow& a) { a.activate_tab(a.workbench().tabs[0].id); });
    dispatch(SearchProject{});
    EXPECT_EQ(bench.tabs.size(), tabs);
    EXPECT_EQ(bench.active_tab, search_tab);

    // With vertical tabs a new tab heads the list, after the pinned ones.
    vertical(true);
    with_window([](AppWindow& a) { a.workbench().set_tab_pinned(a.workbench().tabs[0].id, true); });
    uint32_t pinned = bench.tabs[0].id;
    dispatch(OpenFileBrowser{});
    EXPECT_EQ(bench.tabs[0].id, pinned);
    EXPECT_EQ(bench.tabs[1].id, bench.active_tab);
}

// A change of the window's settings shows the active tab again, which saves the session.
TEST_F(ModalWindowTest, ASettingsChangeSavesTheSession) {
    auto w = open_saving("settings-save");
    for (const auto& action : std::vector<std::shared_ptr<gui::Action>>{
             std::make_shared<SwapSidebars>(), std::make_shared<MoveTabBar>(),
             std::make_shared<ResetAllZoom>()}) {
        int before = saves;
        run(w, *action);
        EXPECT_GT(saves, before) << action->name();
    }
    entity.reset();
}

// A record-only view in the active pane of the active tab: the view, its tab and its pane.
std::tuple<std::shared_ptr<RecordOnlyView>, uint32_t, uint32_t> show_record_view(
    ModalWindowTest& t, gui::TestWindow& w) {
    auto view = std::make_shared<RecordOnlyView>(app_state::FilesState{"/tmp"});
    uint32_t tab = 0;
    uint32_t pane = 0;
    t.with_window([&](AppWindow& a) {
        tab = a.workbench().active_tab;
        auto* group = a.workbench().tab(tab)->pane_group.get();
        pane = group->active_pane();
        group->set_pane_item(pane, pane_group::PaneItem(view->saved_state(), view));
    });
    w.run_until_parked();
    return {view, tab, pane};
}

// A pane whose view reports a change has the session saved with it: at once, or, where the pane
// asks for that (a document's draft), with the window's next save, two seconds later at most.
TEST_F(ModalWindowTest, APaneThatChangedSavesTheSession) {
    using pane_group::pane_signal::SaveSession;
    auto w = open_saving("pane-save");
    auto [view, tab, pane] = show_record_view(*this, w);
    for (const SaveSession when : {SaveSession::Now, SaveSession::WithNextSave}) {
        SCOPED_TRACE(when == SaveSession::Now ? "now" : "with the next save");
        const int before = saves;
        pane_group::send_pane_signal(cx.app(), *view, pane_group::pane_signal::Changed{when});
        w.run_until_parked();
        EXPECT_EQ(saves > before, when == SaveSession::Now);
        cx.advance_clock(std::chrono::seconds(2));
        w.run_until_parked();
        EXPECT_GT(saves, before);
    }
    entity.reset();
}

// A simulator chosen in a chat's picker takes that chat's tile: same pane, now a simulator, saved.
TEST_F(ModalWindowTest, ASimulatorChosenInAPaneTakesItsPlace) {
    auto w = open_saving("pane-simulator");
    auto [view, tab, pane] = show_record_view(*this, w);
    int before = saves;
    app_state::SimulatorDevice device{"UDID-9", "iPad Air", "iOS 18.0", std::nullopt};
    pane_group::send_pane_signal(cx.app(), *view, pane_group::pane_signal::OpenSimulator{device});
    w.run_until_parked();
    EXPECT_GT(saves, before);
    with_window([&](AppWindow& a) {
        auto* group = a.workbench().tab(tab)->pane_group.get();
        ASSERT_NE(group->item(pane), nullptr);
        EXPECT_EQ(group->item(pane)->kind(), app_state::PaneKind::Simulator);
        EXPECT_EQ(std::get<app_state::SimulatorDevice>(group->item(pane)->saved_state()), device);
        EXPECT_EQ(group->active_pane(), pane);
    });
    entity.reset();
}

// What a pane's chat sent is remembered with the tab and pane it came from, and saved with the
// session.
TEST_F(ModalWindowTest, WhatAPaneSentIsRememberedAndSaved) {
    auto w = open_saving("pane-sent");
    auto [view, tab, pane] = show_record_view(*this, w);
    int before = saves;
    pane_group::send_pane_signal(cx.app(), *view, pane_group::pane_signal::Sent{"hello there"});
    w.run_until_parked();
    EXPECT_GT(saves, before);
    with_window([&](AppWindow& a) {
        ASSERT_EQ(a.workbench().sent.size(), 1u);
        EXPECT_EQ(a.workbench().sent[0].text, "hello there");
        EXPECT_EQ(a.workbench().sent[0].tab, tab);
        EXPECT_EQ(a.workbench().sent[0].pane, pane);
        const app_state::SessionState saved = a.session_snapshot();
        ASSERT_EQ(saved.sent.size(), 1u);
        EXPECT_EQ(saved.sent[0].text, "hello there");
    });
    entity.reset();
}

// Resetting all zoom puts the sizes back and brings the window back to its normal state: the
// palette it was run from is gone.
TEST_F(ModalWindowTest, ResettingAllZoomClosesThePalette) {
    accept_terms();
    auto w = open();
    zoom::Zoom::set_font_size(cx.app(), 20);
    w.window().dispatch_action(OpenPalette{});
    w.run_until_parked();
    ASSERT_TRUE(std::holds_alternative<modal::Palette>(window().modal()));
    w.window().dispatch_action(ResetAllZoom{});
    w.run_until_parked();
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    EXPECT_EQ(zoom::Zoom::global(cx.app()).font_size, 16.0f);
    EXPECT_EQ(settings::current_config(cx.app()).terminal_font_size, 13.0f);
}

TEST_F(ModalWindowTest, ThePaletteModesAndTheChatHistory) {
    accept_terms();
    auto w = open();
    auto dispatch = [&](const gui::Action& action) { run(w, action); };
    using modal::PaletteMode;
    struct Case {
        std::shared_ptr<gui::Action> action;
        PaletteMode mode;
    };
    for (const auto& c :
         std::vector<Case>{{std::make_shared<OpenPalette>(), PaletteMode::Commands},
                           {std::make_shared<SearchFiles>(), PaletteMode::Files},
                           {std::make_shared<OpenWorkspace>(), PaletteMode::Workspaces}}) {
        dispatch(*c.action);
        const auto* palette = std::get_if<modal::Palette>(&window().modal());
        ASSERT_TRUE(palette) << c.action->name();
        EXPECT_EQ(palette->mode, c.mode) << c.action->name();
        EXPECT_TRUE(w.element_bounds("div#palette")) << c.action->name();
        w.simulate_keystroke("escape");
        w.run_until_parked();
        EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal())) << c.action->name();
    }

    // The chat history gives way to the palette.
    dispatch(OpenHistory{});
    dispatch(OpenPalette{});
    EXPECT_TRUE(std::holds_alternative<modal::Palette>(window().modal()));
    dispatch(DismissPalette{});

    // A command row runs its action after the palette closes.
    size_t settings_row = 0;
    for (size_t i = 0; i < commands::kCommandCount; ++i)
        if (commands::kCommandTable[i].title == "Open settings")
            settings_row = i;
    dispatch(OpenPalette{});
    click(w, "div#palette-command#" + std::to_string(settings_row));
    EXPECT_EQ(window().workbench().page, workbench::Page::Settings);
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));

    // The history opens and closes on the same key; a confirmation keeps it shut.
    dispatch(OpenHistory{});
    EXPECT_TRUE(std::holds_alternative<modal::History>(window().modal()));
    EXPECT_TRUE(w.element_bounds("div#chat-history"));
    dispatch(OpenHistory{});
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    with_window([](AppWindow& a) {
        a.parts().modal.show(modal::Close{{workbench::CloseKind::Window}, {}, {}});
    });
    dispatch(OpenHistory{});
    dispatch(OpenPalette{});
    EXPECT_TRUE(std::holds_alternative<modal::Close>(window().modal()));
}

// The switcher narrows the workspaces by name as the user types; Escape empties the search before
// it closes; Enter, a click or a row chosen with the arrows switches the window.
TEST_F(ModalWindowTest, TheWorkspaceSwitcherSearchesByName) {
    auto w = open_with_list_keys();
    uint32_t first = 0, website = 0, notes = 0;
    with_window([&](AppWindow& a) {
        first = a.workbench().active_workspace;
        a.workbench().active_workspace_record().name = "Zephrin";
        website = a.workbench().create_workspace("/tmp/zephrin-web", 0, "Web Site", std::nullopt);
        notes = a.workbench().create_workspace("/tmp/zephrin-notes", 0, "Notes", std::nullopt);
        a.activate_workspace(notes);
    });
    auto open_switcher = [&] { run(w, OpenWorkspace{}); };
    auto list = [&]() -> const WorkspaceSwitcher::Rows::List& { return switcher_rows(); };
    auto shows = [&](std::string_view text) {
        return w.element_tree().find("text \"" + std::string(text) + "\"") != std::string::npos;
    };

    open_switcher();
    EXPECT_TRUE(w.element_bounds("div#workspace-search")) << w.element_tree();
    EXPECT_EQ(list().delegate.matches, (std::vector<size_t>{0, 1, 2}));
    // The first row is the first workspace, not the active one.
    EXPECT_EQ(list().selected, (components::list::IndexPath{0, 0, 0}));

    struct Typed {
        const char* query;
        std::vector<size_t> matches;
    };
    for (const Typed& t : std::vector<Typed>{{"web", {1}},
                                             {"SITE web", {1}},
                                             {"e", {0, 1, 2}},
                                             {"zephrin notes", {}},
                                             {"  ", {0, 1, 2}}}) {
        w.simulate_input(t.query);
        w.run_until_parked();
        EXPECT_EQ(list().delegate.matches, t.matches) << t.query;
        EXPECT_EQ(shows("No matching workspaces"), t.matches.empty()) << t.query;
        // Escape empties the search and the switcher stays.
        w.simulate_keystroke("escape");
        w.run_until_parked();
        ASSERT_TRUE(std::holds_alternative<modal::Palette>(window().modal())) << t.query;
        EXPECT_EQ(list().delegate.matches, (std::vector<size_t>{0, 1, 2})) << t.query;
    }
    // With the search empty, Escape closes it.
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));

    // Enter switches to the selected match.
    open_switcher();
    w.simulate_input("zeph");
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_EQ(window().workbench().active_workspace, first);
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));

    // The arrows move the selection; a click picks a row.
    open_switcher();
    w.simulate_keystroke("down");
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_EQ(window().workbench().active_workspace, website);
    open_switcher();
    click(w, "div#list-item-" + components::list::IndexPath{0, 2, 0}.debug_text());
    EXPECT_EQ(window().workbench().active_workspace, notes);
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));

    // The list is the workspaces as they were when it opened.
    open_switcher();
    with_window([&](AppWindow& a) {
        a.workbench().create_workspace("/tmp/zephrin-later", 0, "Later", std::nullopt);
    });
    w.run_until_parked();
    EXPECT_EQ(list().delegate.items.size(), 3u);

    // A workspace closed while the list shows it is no choice: nothing changes.
    with_window([&](AppWindow& a) { a.activate_workspace(notes); });
    open_switcher();
    with_window([&](AppWindow& a) { ASSERT_TRUE(a.workbench().close_workspace(website)); });
    w.simulate_input("web");
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_EQ(window().workbench().active_workspace, notes);
    EXPECT_TRUE(std::holds_alternative<modal::Palette>(window().modal()));
}

// The command list narrows as the user types; Enter runs the selected row: a row that closes the
// palette first, or a switch that leaves it open showing the new state. Escape closes it.
// "Open iOS Simulator" shows the picker in the palette's place: the listing's failure is its
// text, Escape closes the palette, and a chosen device opens in a new tab.
TEST_F(ModalWindowTest, ThePalettesSimulatorPicker) {
    Result<std::vector<simulator::SimulatorDevice>> listed =
        Error("Install Xcode to use the iOS Simulator");
    cx.app().set_global(simulator_view::PickerLister{[&] { return listed; }});
    auto w = open_with_list_keys();
    run(w, OpenPalette{});
    auto shows = [&](std::string_view text) {
        return w.element_tree().find("\"" + std::string(text) + "\"") != std::string::npos;
    };
    auto open_picker = [&] {
        run(w, OpenPalette{});
        w.simulate_input("ios simulator");
        w.run_until_parked();
        w.simulate_keystroke("enter");
        // The listing runs on the test's own background queue: parked means listed.
        w.run_until_parked();
        const auto* palette = std::get_if<modal::Palette>(&window().modal());
        return palette && palette->simulator && !cx.read(palette->simulator->view).loading();
    };
    ASSERT_TRUE(open_picker()) << w.element_tree();
    EXPECT_TRUE(shows("Open iOS Simulator"));
    EXPECT_TRUE(shows("Install Xcode to use the iOS Simulator"));
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));

    listed = std::vector<simulator::SimulatorDevice>{
        {"UDID-1", "iPhone 16", "iOS 18.0", std::nullopt, false}};
    const size_t tabs = window().workbench().tabs.size();
    ASSERT_TRUE(open_picker());
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    ASSERT_EQ(window().workbench().tabs.size(), tabs + 1);
    const auto& tab = window().workbench().tabs.back();
    EXPECT_EQ(std::get<app_state::SimulatorDevice>(tab.pane_group->item(1)->saved_state()).udid,
              "UDID-1");
}

TEST_F(ModalWindowTest, TheCommandPaletteSearchesItsCommands) {
    auto w = open_with_list_keys();
    auto open_palette = [&] { run(w, OpenPalette{}); };
    auto list = [&]() -> const CommandRows::List& { return command_rows(); };
    auto shown = [&] {
        std::vector<std::string_view> out;
        for (size_t r : list().delegate.rows)
            out.push_back(commands::kCommandTable[r].title);
        return out;
    };
    auto shows = [&](std::string_view text) {
        return w.element_tree().find("\"" + std::string(text) + "\"") != std::string::npos;
    };

    open_palette();
    EXPECT_TRUE(w.element_bounds("div#palette-search")) << w.element_tree();
    EXPECT_TRUE(w.element_bounds("div#palette-footer"));
    // The commands stand under their categories' titles.
    EXPECT_TRUE(shows("Workspaces")) << w.element_tree();
    EXPECT_TRUE(shows("Alerts"));
    EXPECT_EQ(list().delegate.rows.size(), list().delegate.offered.size());
    EXPECT_EQ(list().selected, (components::list::IndexPath{0, 0, 0}));

    w.simulate_input("zoom");
    w.run_until_parked();
    EXPECT_EQ(shown(),
              (std::vector<std::string_view>{"Zoom panes independently", "Reset to default zoom"}));
    EXPECT_TRUE(
        w.element_bounds("div#list-item-" + components::list::IndexPath{0, 1, 0}.debug_text()));
    EXPECT_FALSE(
        w.element_bounds("div#list-item-" + components::list::IndexPath{0, 2, 0}.debug_text()));
    w.simulate_input("zzz");
    w.run_until_parked();
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(shows("No matches"));

    // Escape closes the palette whatever the query; it opens again empty.
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    open_palette();
    EXPECT_EQ(list().delegate.rows.size(), list().delegate.offered.size());

    // A switch stays open and shows its new state; a held Enter flips it once.
    bool wrap = settings::current_config(cx.app()).editor_word_wrap;
    w.simulate_input("word wrap");
    w.simulate_keystroke("enter");
    for (int i = 0; i < 3; ++i)
        w.window().handle_platform_input(gui::KeyDownEvent{gui::parse_keystroke("enter"), true});
    w.run_until_parked();
    EXPECT_NE(settings::current_config(cx.app()).editor_word_wrap, wrap);
    EXPECT_TRUE(std::holds_alternative<modal::Palette>(window().modal()));

    // The arrows move the selection; Enter on a closing row closes the palette, then runs it.
    w.window().dispatch_action(DismissPalette{});
    open_palette();
    w.simulate_input("settings");
    w.run_until_parked();
    ASSERT_EQ(shown(), (std::vector<std::string_view>{"Open settings"}));
    EXPECT_TRUE(shows("Ctrl+,")) << "a command shows its key caps\n" << w.element_tree();
    w.simulate_keystroke("down");
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_EQ(window().workbench().page, workbench::Page::Settings);
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
}

// The palette's error line shows under the commands and holds them back until the query
// changes; the palette opens again without it.
TEST_F(ModalWindowTest, ThePalettesErrorLineHoldsTheCommandsUntilTheQueryChanges) {
    auto w = open_with_list_keys();
    run(w, OpenPalette{});
    w.simulate_input("word wrap");
    w.run_until_parked();
    with_window(
        [](AppWindow& a) { a.parts().modal.show_palette_error("Choose a directory, not a file"); });
    w.run_until_parked();
    EXPECT_TRUE(w.element_bounds("div#palette-error")) << w.element_tree();
    EXPECT_NE(w.element_tree().find("\"Choose a directory, not a file\""), std::string::npos);
    const bool wrap = settings::current_config(cx.app()).editor_word_wrap;
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_EQ(settings::current_config(cx.app()).editor_word_wrap, wrap) << "held back";
    w.simulate_keystroke("backspace");
    w.run_until_parked();
    EXPECT_FALSE(w.element_bounds("div#palette-error"));
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_NE(settings::current_config(cx.app()).editor_word_wrap, wrap);

    with_window([](AppWindow& a) { a.parts().modal.show_palette_error("gone"); });
    w.window().dispatch_action(DismissPalette{});
    run(w, OpenPalette{});
    EXPECT_FALSE(w.element_bounds("div#palette-error"));
}

// The workspace dialog is a mode of the palette: Escape first closes its look chooser, then goes
// back to the commands, where the next Escape closes the palette.
TEST_F(ModalWindowTest, EscapeInTheWorkspaceDialogGoesBackToTheCommands) {
    auto w = open_with_list_keys();
    w.window().dispatch_action(NewWorkspace{});
    w.run_until_parked();
    ASSERT_TRUE(w.element_bounds("div#workspace-dialog"));
    auto look = w.element_bounds("div#workspace-appearance");
    ASSERT_TRUE(look);
    w.simulate_click(
        {look->origin.x + look->size.width / 2, look->origin.y + look->size.height / 2});
    w.run_until_parked();
    ASSERT_TRUE(w.element_bounds("div#workspace-icon-chooser"));
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_FALSE(w.element_bounds("div#workspace-icon-chooser"));
    EXPECT_TRUE(w.element_bounds("div#workspace-dialog"));
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_FALSE(w.element_bounds("div#workspace-dialog"));
    const auto* palette = std::get_if<modal::Palette>(&window().modal());
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->mode, modal::PaletteMode::Commands);
    EXPECT_TRUE(w.element_bounds("div#palette-search"));
    // The keys are in the palette's query.
    w.simulate_input("zoom");
    w.run_until_parked();
    EXPECT_EQ(command_rows().delegate.rows.size(), 2u);
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
}

// A row that opens a choice list replaces the commands by its entries, the current one selected;
// Escape closes the palette as it does over the commands, and a choice sets the setting and keeps
// the palette in the list with its check mark on the new value, so that one choice after another
// can be tried.
TEST_F(ModalWindowTest, ThePalettesChoiceListsSetTheirSettings) {
    auto w = open_with_list_keys();
    auto list = [&]() -> const CommandRows::List& { return command_rows(); };
    auto choose_row = [&](std::string_view query) {
        run(w, OpenPalette{});
        w.simulate_input(std::string(query));
        w.simulate_keystroke("enter");
        w.run_until_parked();
    };
    auto labels = [&] {
        std::vector<std::string_view> out;
        const auto& d = list().delegate;
        for (size_t r : d.rows)
            out.push_back(palette_choices(*d.choice)[r].label);
        return out;
    };

    // Where the first row stands below the query field, over the commands' first title.
    auto first_row_gap = [&](const std::string& row) {
        auto search = w.element_bounds("div#palette-search");
        auto first = w.element_bounds("div#" + row);
        EXPECT_TRUE(search && first) << w.element_tree();
        return search && first ? first->origin.y - (search->origin.y + search->size.height) : 0.0f;
    };
    run(w, OpenPalette{});
    const float under_title = first_row_gap("palette-command#0");
    w.window().dispatch_action(DismissPalette{});
    settings::update_settings(
        cx.app(), [](settings::Config& c) { c.new_pane = settings::NewPaneKind::Browser; });
    choose_row("tile type");
    ASSERT_EQ(list().delegate.choice, commands::ChoiceList::NewPane);
    EXPECT_LT(first_row_gap("palette-choice#0"), under_title / 2)
        << "no empty title over the choices";
    EXPECT_EQ(labels(), (std::vector<std::string_view>{"Chat", "Terminal", "Browser", "File"}));
    EXPECT_EQ(list().selected, (components::list::IndexPath{0, 2, 0}));
    EXPECT_TRUE(w.element_bounds("div#palette-choice#2")) << w.element_tree();
    EXPECT_EQ(w.element_tree().find("\"New tab & tile type\""), std::string::npos)
        << "choices stand without a section title";
    {
        // Each kind shows its own icon; no file icon stands for one.
        const std::string tree = w.element_tree();
        for (const char* icon : {"icons/chat-3-fill.svg", "icons/terminal-box-fill.svg",
                                 "icons/world-2-fill.svg", "icons/file-fill.svg"})
            EXPECT_NE(tree.find(icon), std::string::npos) << icon << "\n" << tree;
        // (The default theme's icon for it is the plain file icon, the File kind's own.)
        for (auto theme : {settings::FileIconTheme::Material, settings::FileIconTheme::Vscode})
            EXPECT_EQ(
                tree.find(file_icons::icon_path(theme, "example.ts", file_icons::IconKind::File)),
                std::string::npos);
    }
    // The query starts empty and narrows the entries.
    w.simulate_input("ter");
    w.run_until_parked();
    EXPECT_EQ(labels(), (std::vector<std::string_view>{"Terminal"}));
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_EQ(settings::current_config(cx.app()).new_pane, settings::NewPaneKind::Terminal);
    ASSERT_TRUE(std::holds_alternative<modal::Palette>(window().modal()));
    EXPECT_EQ(list().delegate.choice, commands::ChoiceList::NewPane);
    {
        // The check mark stands in the chosen row (Terminal, shown second) and in no other.
        const std::string tree = w.element_tree();
        const auto chosen = tree.find("palette-choice#1");
        ASSERT_NE(chosen, std::string::npos) << tree;
        const auto check = tree.find("check-line.svg");
        ASSERT_NE(check, std::string::npos) << tree;
        EXPECT_GT(check, chosen) << tree;
        EXPECT_EQ(tree.find("check-line.svg", check + 1), std::string::npos) << tree;
    }

    // Escape in a list is the window's: it closes the palette.
    choose_row("agent finished");
    ASSERT_EQ(list().delegate.choice, commands::ChoiceList::AgentFinishedIndicator);
    EXPECT_EQ(list().selected, (components::list::IndexPath{0, 0, 0}));
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));

    choose_row("file icons");
    ASSERT_EQ(list().delegate.choice, commands::ChoiceList::FileIconTheme);
    w.simulate_keystroke("down");
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_EQ(settings::current_config(cx.app()).file_icons, settings::FileIconTheme::Vscode);
    EXPECT_TRUE(std::holds_alternative<modal::Palette>(window().modal()));
    EXPECT_EQ(list().delegate.choice, commands::ChoiceList::FileIconTheme);

    choose_row("outline");
    w.simulate_keystroke("down");
    w.simulate_keystroke("enter");
    w.run_until_parked();
    EXPECT_EQ(settings::current_config(cx.app()).agent_finished_indicator,
              settings::AgentFinishedIndicator::Outline);
}

// The icon theme list: its own placeholder, a preview of each theme's TypeScript icon, the current
// theme marked, the query filtering, and Backspace on an empty query going back to the commands.
TEST_F(ModalWindowTest, TheIconThemeListPreviewsEachThemeAndFilters) {
    auto w = open_with_list_keys();
    auto list = [&]() -> const CommandRows::List& { return command_rows(); };
    settings::update_settings(
        cx.app(), [](settings::Config& c) { c.file_icons = settings::FileIconTheme::Vscode; });
    run(w, OpenPalette{});
    EXPECT_EQ(list().options.search_placeholder, std::optional<std::string>("Search commands…"));
    EXPECT_NE(w.element_tree().find("\"Run\""), std::string::npos) << w.element_tree();
    w.simulate_input("file icons");
    w.simulate_keystroke("enter");
    w.run_until_parked();
    ASSERT_EQ(list().delegate.choice, commands::ChoiceList::FileIconTheme);
    const std::string tree = w.element_tree();
    EXPECT_EQ(list().options.search_placeholder, std::optional<std::string>("Filter icon themes…"));
    for (const char* label : {"Material Icon Theme", "vscode-icons", "Default"})
        EXPECT_NE(tree.find(std::string("\"") + label + "\""), std::string::npos) << label;
    for (auto theme : {settings::FileIconTheme::Material, settings::FileIconTheme::Vscode,
                       settings::FileIconTheme::Default})
        EXPECT_NE(tree.find(file_icons::icon_path(theme, "example.ts", file_icons::IconKind::File)),
                  std::string::npos)
            << "each row previews its theme's icon";
    EXPECT_EQ(list().selected, (components::list::IndexPath{0, 1, 0})) << "the current theme";
    for (const char* hint : {"\"↵\"", "\"Select\"", "\"⌫\"", "\"Back\""})
        EXPECT_NE(tree.find(hint), std::string::npos) << hint;
    EXPECT_EQ(tree.find("\"Run\""), std::string::npos);

    w.simulate_input("vs");
    w.run_until_parked();
    EXPECT_EQ(list().delegate.rows, (std::vector<size_t>{1}));
    // With text in the query Backspace edits it; on the empty query it goes back.
    w.simulate_keystroke("backspace");
    w.run_until_parked();
    EXPECT_EQ(list().delegate.choice, commands::ChoiceList::FileIconTheme);
    w.simulate_keystroke("backspace");
    w.run_until_parked();
    EXPECT_EQ(list().delegate.choice, commands::ChoiceList::FileIconTheme);
    EXPECT_EQ(list().delegate.rows.size(), 3u);
    // While an input method composes, Backspace is the composition's.
    w.native().input_handler()->replace_and_mark_text_in_range(std::nullopt, "k", std::nullopt);
    w.run_until_parked();
    ASSERT_TRUE(list().query_input->composing(cx.app()));
    w.simulate_keystroke("backspace");
    w.run_until_parked();
    EXPECT_EQ(list().delegate.choice, commands::ChoiceList::FileIconTheme);
    w.native().input_handler()->unmark_text();
    w.run_until_parked();
    w.simulate_keystroke("backspace");
    w.run_until_parked();
    w.simulate_keystroke("backspace");
    w.run_until_parked();
    EXPECT_FALSE(list().delegate.choice);
    EXPECT_TRUE(std::holds_alternative<modal::Palette>(window().modal()));
    EXPECT_EQ(list().options.search_placeholder, std::optional<std::string>("Search commands…"));
}

// Escape during a drag gives up the drag and leaves the palette behind it open.
TEST_F(ModalWindowTest, EscapeEndsADragBeforeItReachesThePalette) {
    accept_terms();
    auto w = open();
    w.window().dispatch_action(OpenPalette{});
    w.run_until_parked();
    gui::ActiveDrag drag;
    drag.payload_type = zephrin::TypeKey::of<int>();
    w.window().start_drag(drag);
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_FALSE(w.window().has_active_drag());
    EXPECT_TRUE(std::holds_alternative<modal::Palette>(window().modal()));
    w.simulate_keystroke("escape");
    w.run_until_parked();
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
}

// A window without a saved session starts with a tab of the kind new tabs take; behind the
// terms prompt nothing opens.
TEST_F(ModalWindowTest, TheInitialTabTakesTheNewPaneKind) {
    settings::update_settings(
        cx.app(), [](settings::Config& c) { c.new_pane = settings::NewPaneKind::File; });
    auto w = open();
    with_window([](AppWindow& a) { a.parts().opener.open_initial_tab(); });
    EXPECT_TRUE(window().workbench().tabs.empty()) << "the terms prompt holds the window";
    accept_terms();
    with_window([](AppWindow& a) {
        a.parts().modal.show(modal::None{});
        a.parts().opener.open_initial_tab();
    });
    w.run_until_parked();
    ASSERT_EQ(window().workbench().tabs.size(), 1u);
    const auto& tab = window().workbench().tabs[0];
    EXPECT_EQ(window().workbench().active_tab, tab.id);
    const auto* item = tab.pane_group->item(tab.pane_group->active_pane());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind(), app_state::PaneKind::Document);
}

// The quit takes down whatever overlay shows, the terms prompt included.
TEST_F(ModalWindowTest, TheQuitLeavesNoOverlay) {
    auto w = open();
    ASSERT_TRUE(std::holds_alternative<modal::Terms>(window().modal()));
    with_window([](AppWindow& a) { a.begin_quit(); });
    w.run_until_parked();
    EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
    EXPECT_FALSE(w.element_bounds("div#terms"));
}

// Change Directory asks for a folder only and opens it: in a new terminal tab of the active
// workspace, or, while the active pane is a file browser, in a new file browser tab. No workspace
// changes its folder, name or look, and the tour stays where it was. What is not a folder keeps
// the dialog open with the reason and opens nothing.
TEST_F(ModalWindowTest, ChangeDirectoryOpensTheFolderInANewTab) {
    struct Case {
        const char* name;
        bool from_file_browser;
        app_state::PaneKind opened;
        bool tour_at_start;
    };
    const std::vector<Case> cases = {
        {"from a terminal", false, app_state::PaneKind::Terminal, false},
        {"from a file browser", true, app_state::PaneKind::Files, false},
        {"during the tour's first step", false, app_state::PaneKind::Terminal, true},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        std::filesystem::create_directories(folder.path / "old");
        std::filesystem::create_directories(folder.path / "site");
        std::ofstream(folder.path / "notes.txt") << "x";
        const auto old_dir = std::filesystem::canonical(folder.path / "old");
        const auto new_dir = std::filesystem::canonical(folder.path / "site");
        auto w = open_with_list_keys();
        uint32_t target = 0, tab = 0;
        with_window([&](AppWindow& a) {
            target = a.workbench().create_workspace(old_dir, 7, "old", 0x59D38C);
            a.activate_workspace(target);
            if (c.from_file_browser)
                a.parts().opener.open_file_browser(old_dir);
            else
                a.parts().opener.new_tab(pane_group::NewPaneKind::Terminal);
            tab = a.workbench().active_tab;
            if (c.tour_at_start) {
                a.parts().modal.show(modal::Onboarding{0});
                a.parts().modal.show(modal::None{});
            }
        });
        w.run_until_parked();
        const size_t workspaces = window().workbench().workspaces.size();
        const size_t tabs = window().workbench().tabs.size();
        const uint8_t tour = window().parts().tour.step();

        w.window().dispatch_action(ChangeDirectory{});
        w.run_until_parked();
        ASSERT_TRUE(w.element_bounds("div#workspace-dialog")) << c.name << w.element_tree();
        EXPECT_FALSE(w.element_bounds("div#workspace-appearance")) << c.name;
        const std::string tree = w.element_tree();
        EXPECT_EQ(tree.find("\"Workspace Name\""), std::string::npos)
            << c.name << ": no name field";
        EXPECT_NE(tree.find("\"Open\""), std::string::npos) << c.name;

        auto type = [&](const std::filesystem::path& path) {
            w.simulate_keystroke("ctrl-a");
            w.simulate_input(path.string());
            w.simulate_keystroke("enter");
            w.run_until_parked();
        };
        const std::pair<std::filesystem::path, std::string> refused[] = {
            {folder.path / "notes.txt", "Choose a directory, not a file"},
            {folder.path / "gone", "gone not found"},
        };
        for (const auto& [path, said] : refused) {
            type(path);
            EXPECT_TRUE(w.element_bounds("div#path-search-error")) << c.name << ' ' << path;
            EXPECT_NE(w.element_tree().find("\"" + said), std::string::npos)
                << c.name << ' ' << path;
            EXPECT_EQ(window().workbench().tabs.size(), tabs) << c.name;
        }

        // A relative folder is read from where the dialog started.
        type("../site");
        EXPECT_FALSE(w.element_bounds("div#workspace-dialog")) << c.name;
        const auto& wb = window().workbench();
        ASSERT_EQ(wb.workspaces.size(), workspaces) << c.name;
        ASSERT_EQ(wb.tabs.size(), tabs + 1) << c.name;
        const workbench::Workspace& ws = *wb.workspace(target);
        EXPECT_EQ(ws.directory, old_dir) << c.name << ": the workspace keeps its folder";
        EXPECT_EQ(ws.name, "old") << c.name;
        EXPECT_EQ(ws.icon, std::optional<uint64_t>(7)) << c.name;
        EXPECT_EQ(wb.tab(tab)->pane_group->directory(), old_dir) << c.name;
        EXPECT_EQ(wb.active_workspace, target) << c.name;
        ASSERT_NE(wb.active_tab, tab) << c.name;
        const workbench::Tab& opened = *wb.tab(wb.active_tab);
        EXPECT_EQ(opened.workspace, std::optional<uint32_t>(target)) << c.name;
        const pane_group::PaneItem* item =
            opened.pane_group->item(opened.pane_group->active_pane());
        ASSERT_TRUE(item) << c.name;
        EXPECT_EQ(item->kind(), c.opened) << c.name;
        if (c.opened == app_state::PaneKind::Files) {
            auto state = item->saved_state();
            EXPECT_EQ(std::get<app_state::FilesState>(state).folder, new_dir) << c.name;
        } else {
            auto state = item->saved_state();
            EXPECT_EQ(std::get<app_state::TerminalState>(state).directory, new_dir) << c.name;
        }
        EXPECT_EQ(window().parts().tour.step(), tour)
            << c.name << ": the tour waits for its own step";
    }
}

// A workspace closed while its folder was being chosen stays closed: the answer changes no other
// workspace and makes none.
TEST_F(ModalWindowTest, ChangeDirectoryForAWorkspaceClosedMeanwhileChangesNothing) {
    TempFolder folder;
    const auto site = std::filesystem::canonical(folder.path);
    auto w = open_with_list_keys();
    uint32_t first = 0, second = 0;
    with_window([&](AppWindow& a) {
        first = a.workbench().active_workspace;
        second = a.workbench().create_workspace("/tmp/zephrin-second", 0, "Second", std::nullopt);
        a.activate_workspace(second);
    });
    w.run_until_parked();
    const auto first_dir = window().workbench().workspace(first)->directory;
    w.window().dispatch_action(ChangeDirectory{});
    w.run_until_parked();
    ASSERT_TRUE(w.element_bounds("div#workspace-dialog"));
    with_window([&](AppWindow& a) {
        ASSERT_TRUE(a.workbench().close_target(
            {workbench::CloseKind::Workspace, workbench::kClosePane, second, 0}));
        a.activate_tab(a.workbench().active_tab);
    });
    w.run_until_parked();
    ASSERT_FALSE(window().workbench().workspace(second));
    w.simulate_keystroke("ctrl-a");
    w.simulate_input(site.string());
    w.simulate_keystroke("enter");
    w.run_until_parked();
    const auto& wb = window().workbench();
    ASSERT_EQ(wb.workspaces.size(), 1u);
    EXPECT_EQ(wb.workspaces[0].id, first);
    EXPECT_EQ(wb.workspaces[0].directory, first_dir);
    EXPECT_EQ(wb.active_workspace, first);
}

// The developer tools lie over every layer: a modal overlay that holds the rest of the window
// leaves their controls working.
TEST_F(ModalWindowTest, TheDeveloperToolsStayAboveAModalsBackdrop) {
    accept_terms();
    settings::update_settings(cx.app(), [](settings::Config& c) { c.debug_panel = true; });
    auto w = open();
    w.run_until_parked();
    w.window().dispatch_action(OpenPalette{});
    w.run_until_parked();
    ASSERT_TRUE(std::holds_alternative<modal::Palette>(window().modal()));
    click(w, "div#close-developer-tools");
    EXPECT_FALSE(settings::current_config(cx.app()).debug_panel);
    EXPECT_FALSE(w.element_bounds("div#developer-tools"));
}

// The settings page lists the switches grouped by category in the order of each group's first
// row; a row changes its setting through its command, and the new-pane control stores its choice.
TEST_F(ModalWindowTest, TheSettingsPageListsTheSwitchesByCategory) {
    accept_terms();
    auto w = open();
    w.window().dispatch_action(OpenSettings{});
    w.run_until_parked();
    ASSERT_TRUE(w.element_bounds("div#settings-scroll")) << w.element_tree();
    EXPECT_FALSE(w.element_bounds("div#empty-tab"));
    float above = -1;
    for (const char* row : {"div#setting-Show Alerts menu", "div#setting-Transparent background",
                            "div#setting-Play sound when agent finishes", "div#setting-Word wrap",
                            "div#settings-new-pane"}) {
        auto b = w.element_bounds(row);
        ASSERT_TRUE(b) << row;
        EXPECT_GT(b->origin.y, above) << row;
        above = b->origin.y;
    }
    for (const char* hidden : {"div#setting-File icons", "div#setting-Agent finished indicator",
                               "div#setting-Reset to default zoom", "div#setting-Open settings"})
        EXPECT_FALSE(w.element_bounds(hidden)) << hidden;

    const bool wrap = settings::current_config(cx.app()).editor_word_wrap;
    click(w, "div#setting-Word wrap");
    EXPECT_NE(settings::current_config(cx.app()).editor_word_wrap, wrap);
    EXPECT_EQ(window().workbench().page, workbench::Page::Settings);

    // The choice stands below the fold of a short window.
    w.resize({1100, 1600});
    w.run_until_parked();
    struct Case {
        size_t segment;
        settings::NewPaneKind kind;
    };
    for (const Case& c :
         {Case{1, settings::NewPaneKind::Terminal}, Case{3, settings::NewPaneKind::File},
          Case{0, settings::NewPaneKind::Chat}}) {
        click(w, "div#segment#" + std::to_string(c.segment));
        EXPECT_EQ(settings::current_config(cx.app()).new_pane, c.kind) << c.segment;
    }
}

// A pane view that holds the keys while it is drawn, as a chat's composer does.
class KeyHoldingView final : public pane_group::PaneContent {
public:
    explicit KeyHoldingView(gui::FocusHandle focus) : focus_(std::move(focus)) {}
    app_state::PaneItemState saved_state() override { return app_state::FilesState{"/tmp"}; }
    std::string title() const override { return "Files"; }
    pane_group::PaneIcon icon() const override {
        return pane_group::pane_icon::Asset{pane_group::icons::kFiles};
    }
    void focus(gui::Window& window) override { window.focus(focus_); }
    gui::AnyElement render(gui::Window&) override {
        return gui::AnyElement(gui::div().size_full().track_focus(focus_));
    }

private:
    gui::FocusHandle focus_;
};

// A page that opens takes the keys from the pane that had them, which is no longer drawn: the
// window's keys work on it at once, without a click first.
TEST_F(ModalWindowTest, APageTakesTheKeysWhenItOpens) {
    for (const char* page : {"ctrl-,", "home"}) {
        SCOPED_TRACE(page);
        quits = 0;
        accept_terms();
        auto w = open();
        with_window([](AppWindow& a) { a.parts().opener.new_tab(); });
        w.run_until_parked();
        gui::FocusHandle pane_keys = w.window().focus_handle();
        auto view = std::make_shared<KeyHoldingView>(pane_keys);
        with_window([&](AppWindow& a) {
            auto* group = a.workbench().tab(a.workbench().active_tab)->pane_group.get();
            group->set_pane_item(group->active_pane(),
                                 pane_group::PaneItem(view->saved_state(), view));
        });
        w.run_until_parked();
        w.window().focus(pane_keys);
        w.run_until_parked();
        ASSERT_TRUE(w.window().is_focused(pane_keys));
        if (std::string_view(page) == "home")
            with_window([](AppWindow& a) { a.workbench().show_page(workbench::Page::Home); });
        else
            w.simulate_keystroke(page);
        w.run_until_parked();
        ASSERT_NE(window().workbench().page, workbench::Page::Tabs);
        // The palette opens over the page, and Escape closes it again.
        w.simulate_keystroke("ctrl-k");
        w.run_until_parked();
        ASSERT_TRUE(std::holds_alternative<modal::Palette>(window().modal()));
        w.simulate_keystroke("escape");
        w.run_until_parked();
        EXPECT_TRUE(std::holds_alternative<modal::None>(window().modal()));
        EXPECT_NE(window().workbench().page, workbench::Page::Tabs);
        w.simulate_keystroke("ctrl-q");
        w.run_until_parked();
        EXPECT_EQ(quits, 1);
        entity.reset();
    }
}

// The workspace dialog replaces the palette or the chat history; a close confirmation keeps it
// shut.
TEST_F(ModalWindowTest, TheWorkspaceDialogReplacesAnOverlayButNotAConfirmation) {
    accept_terms();
    struct Case {
        const char* name;
        std::function<void(gui::TestWindow&)> before;
        bool opens;
    };
    const Case cases[] = {
        {"the chat history", [](gui::TestWindow& w) { w.window().dispatch_action(OpenHistory{}); },
         true},
        {"the palette", [](gui::TestWindow& w) { w.window().dispatch_action(OpenPalette{}); },
         true},
        {"a close confirmation",
         [&](gui::TestWindow&) {
             with_window([](AppWindow& a) {
                 a.parts().modal.show(modal::Close{{workbench::CloseKind::Window}, {}, {}});
             });
         },
         false},
        {"the intro cards",
         [&](gui::TestWindow&) {
             with_window([](AppWindow& a) { a.parts().modal.show(modal::Onboarding{1}); });
         },
         false},
    };
    for (const Case& c : cases) {
        for (bool change_folder : {false, true}) {
            auto w = open();
            w.run_until_parked();
            c.before(w);
            w.run_until_parked();
            ASSERT_FALSE(std::holds_alternative<modal::None>(window().modal())) << c.name;
            const Modal before = window().modal();
            if (change_folder)
                w.window().dispatch_action(ChangeDirectory{});
            else
                w.window().dispatch_action(NewWorkspace{});
            w.run_until_parked();
            EXPECT_EQ(w.element_bounds("div#workspace-dialog").has_value(), c.opens)
                << c.name << change_folder;
            // The dialog is a mode of the palette.
            const auto* palette = std::get_if<modal::Palette>(&window().modal());
            EXPECT_EQ(palette && palette->mode == modal::PaletteMode::WorkspaceDialog, c.opens)
                << c.name << change_folder;
            if (!c.opens) {
                EXPECT_EQ(window().modal(), before) << c.name << change_folder;
            }
        }
    }
}

// The workspace actions open over the chat history, and each opening overlay first makes the
// active tab's panes forget their menu, hover and drop target.
TEST_F(ModalWindowTest, TheWorkspaceActionsReplaceTheHistoryAndCalmThePanes) {
    accept_terms();
    auto w = open();
    run(w, OpenFileBrowser{});
    gui::Window* win = &w.window();
    struct Case {
        const char* name;
        std::function<void(AppWindow&)> act;
        bool palette;
        // The workspace dialog, a mode of the palette.
        bool dialog;
    };
    const Case cases[] = {
        {"palette",
         [&](AppWindow& a) { a.parts().modal.open_palette(modal::PaletteMode::Commands, *win); },
         true, false},
        {"file search",
         [&](AppWindow& a) { a.parts().modal.open_palette(modal::PaletteMode::Files, *win); }, true,
         false},
        {"workspace switcher", [&](AppWindow& a) { a.parts().modal.open_workspace_switcher(*win); },
         true, false},
        {"change directory", [](AppWindow& a) { a.parts().workspace_dialogs.change_directory(); },
         true, true},
        {"project search", [](AppWindow& a) { a.parts().opener.search_project(); }, false, false},
    };
    for (const Case& c : cases) {
        with_window([&](AppWindow& a) {
            a.activate_tab(a.workbench().tabs[0].id);
            a.workbench().tabs[0].pane_group->drop_target = pane_group::TabDropPlace{1};
            a.parts().modal.toggle_chat_history(*win);
        });
        w.run_until_parked();
        ASSERT_TRUE(std::holds_alternative<modal::History>(window().modal())) << c.name;
        with_window(c.act);
        w.run_until_parked();
        EXPECT_EQ(std::holds_alternative<modal::Palette>(window().modal()), c.palette) << c.name;
        EXPECT_FALSE(std::holds_alternative<modal::History>(window().modal())) << c.name;
        EXPECT_EQ(w.element_bounds("div#workspace-dialog").has_value(), c.dialog) << c.name;
        if (c.palette || c.dialog) {
            EXPECT_FALSE(window().workbench().tabs[0].pane_group->drop_target) << c.name;
        }
        if (auto cancel = w.element_bounds("div#folder-cancel")) {
            w.simulate_click({cancel->origin.x + cancel->size.width / 2,
                              cancel->origin.y + cancel->size.height / 2});
            w.run_until_parked();
        }
        with_window([](AppWindow& a) { a.refresh_after_settings(); });
        w.run_until_parked();
    }
    const auto& bench = window().workbench();
    const workbench::Tab* search = bench.tab(bench.active_tab);
    ASSERT_TRUE(search);
    EXPECT_EQ(search->pane_group->item(1)->kind(), app_state::PaneKind::Search);
}

// A project search aimed at the workspace's folder written with a trailing separator is the same
// folder: it keeps its query.
TEST_F(ModalWindowTest, AProjectSearchOfTheSameFolderKeepsItsQuery) {
    accept_terms();
    auto w = open();
    with_window([](AppWindow& a) {
        auto& bench = a.workbench();
        auto group = workbench::testing::group_of(
            app_state::SearchState{"/tmp/zephrin-home/", "needle"}, "/tmp/zephrin-home");
        a.activate_tab(bench.insert_tab(bench.active_workspace, std::move(group),
                                        workbench::Preview::No, workbench::Placement::Top));
    });
    run(w, OpenFileBrowser{});
    const size_t tabs = window().workbench().tabs.size();
    run(w, SearchProject{});
    const auto& bench = window().workbench();
    EXPECT_EQ(bench.tabs.size(), tabs);
    const workbench::Tab* t = bench.tab(bench.active_tab);
    ASSERT_TRUE(t);
    EXPECT_EQ(std::get<app_state::SearchState>(t->pane_group->item(1)->saved_state()),
              (app_state::SearchState{"/tmp/zephrin-home/", "needle"}));
}

// An open project search of another folder is aimed at the workspace's folder in place: the same
// pane, its query kept, searching the new folder.
TEST_F(ModalWindowTest, AnOpenProjectSearchOfAnotherFolderIsAimedAtTheWorkspacesFolder) {
    project_search::view::register_project_search_pane(cx.app());
    accept_terms();
    auto w = open();
    const app_state::Path home = "/tmp/zephrin-home";
    with_window([](AppWindow& a) {
        auto& bench = a.workbench();
        auto group = workbench::testing::group_of(
            app_state::SearchState{"/tmp/zephrin-elsewhere", "needle"}, "/tmp/zephrin-home");
        a.activate_tab(bench.insert_tab(bench.active_workspace, std::move(group),
                                        workbench::Preview::No, workbench::Placement::Top));
    });
    w.run_until_parked();
    const uint32_t tab = window().workbench().active_tab;
    const auto live = window().workbench().tab(tab)->pane_group->item(1)->live();
    ASSERT_TRUE(live) << "the pane was drawn";
    run(w, OpenFileBrowser{});
    const size_t tabs = window().workbench().tabs.size();
    run(w, SearchProject{});
    const auto& bench = window().workbench();
    EXPECT_EQ(bench.tabs.size(), tabs);
    EXPECT_EQ(bench.active_tab, tab);
    const pane_group::PaneItem* item = bench.tab(tab)->pane_group->item(1);
    EXPECT_EQ(item->live(), live) << "the same pane";
    EXPECT_EQ(std::get<app_state::SearchState>(item->saved_state()),
              (app_state::SearchState{home, "needle"}));
}

}  // namespace
}  // namespace zephrin::app
