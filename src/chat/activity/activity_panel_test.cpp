/*
 * Draws the activity panel in a test window over a `Host` entity that stands for the chat, then
 * clicks and hovers elements by their ids. Data enters through `apply` and `work`, which change
 * the conversation, run `update_activity` and notify, so the next draw sees the derived state. The
 * render closure in `open` calls `render_activity_panel` with handlers that write back into the
 * same `Host`, so a click shows up as changed state or as a recorded request. The clock moves by
 * hand: call `open` before touching the window, and `settle` before checking what a transition
 * leaves behind.
 */
#include "chat/activity/activity_panel.h"

#include <gtest/gtest.h>

#include "chat/model/event_applier.h"
#include "chat/test_support/fake_controller.h"
#include "common/actions.h"
#include "components/test_support/widget_test.h"
#include "components/theme/colors.h"
#include "gui/element/div.h"
#include "gui/window/window.h"

namespace zephrin::chat {
namespace {

using namespace std::chrono_literals;
namespace ev = agent::chat_event;
using agent::ChildStatus;

// A chat stand-in: a conversation and the activity tracker the panel draws, with what its
// controls asked for.
struct Host {
    Conversation conversation;
    FakeController controller;
    Catalog catalog;
    ActivityState state;
    ActivityChat chat;
    // Copied from the panel on each draw, so it tells what the last frame asked for.
    bool wants_output_task = false;
    std::vector<std::string> stopped;
    std::vector<std::string> opened;
    int goal_clears = 0;
};

// Members are destroyed in reverse order, so the focus handle, the window and the host go before
// the app context they came from. Keep `cx` first.
struct ActivityPanelTest : ::testing::Test {
    gui::TestAppContext cx;
    gui::Entity<Host> host;
    std::optional<gui::TestWindow> window;
    std::vector<std::string> browsed;
    std::optional<gui::FocusHandle> focus;

    void SetUp() override {
        components::testing::install_widget_environment(cx.app());
        common::register_actions();
        host = cx.new_entity<Host>([](gui::Context<Host>&) { return Host(); });
        // The folder is a prefix of the read step's target below, which is why that step is
        // expected to show as "a.md".
        cx.update(host, [](Host& h, gui::Context<Host>&) { h.chat.folder = "/home/dev/project"; });
    }

    Host& h() {
        // The reference leaves the update call, so use it to look at state between steps. A change
        // made through it notifies nobody.
        return cx.update(host, [](Host& x, gui::Context<Host>&) -> Host& { return x; });
    }

    void apply(agent::ChatEvent event) {
        cx.update(host, [&](Host& x, gui::Context<Host>& hcx) {
            // A fresh applier serves each event: what must last from one event to the next lives
            // in the host's conversation, controller and catalog.
            EventApplier<FakeController>(x.conversation, x.controller, x.catalog)
                .run(std::move(event));
            update_activity(x.state, x.conversation, cx.app().dispatcher().now());
            hcx.notify();
        });
    }
    void child(std::string id, ChildStatus status, uint32_t calls = 0,
               std::vector<agent::ChildStep> steps = {}) {
        agent::Child c{id, "", id, status, "", std::move(steps), calls, {0, 0}};
        // The child goes through its own JSON text, so the event carries a parsed payload and not
        // the struct.
        apply(ev::Child{nlohmann::json::parse(c.to_json().dump())});
    }
    void work(std::vector<WorkRecord> records) {
        cx.update(host, [&](Host& x, gui::Context<Host>& hcx) {
            // The list is handed over whole: `work({})` means that no background work is left.
            x.conversation.set_background_work(std::move(records));
            update_activity(x.state, x.conversation, cx.app().dispatcher().now());
            hcx.notify();
        });
    }

    void open() {
        gui::Entity<Host> handle = host;
        window = gui::TestWindow::open(
            cx,
            [handle, this](gui::Window& w, gui::App& app) -> gui::AnyElement {
                ActivityHandlers handlers;
                handlers.update = [handle](gui::App& a,
                                           const std::function<void(ActivityState&)>& change) {
                    a.update(handle, [&](Host& x, gui::Context<Host>& hcx) {
                        change(x.state);
                        hcx.notify();
                    });
                };
                handlers.clear_goal = [handle](gui::Window&, gui::App& a) {
                    a.update(handle, [](Host& x, gui::Context<Host>&) { ++x.goal_clears; });
                };
                handlers.stop_command = [handle](gui::App& a, const std::string& name) {
                    a.update(handle,
                             [&](Host& x, gui::Context<Host>&) { x.stopped.push_back(name); });
                };
                handlers.open_output = [handle](gui::App& a, const std::string& path) {
                    a.update(handle,
                             [&](Host& x, gui::Context<Host>&) { x.opened.push_back(path); });
                };
                std::optional<gui::AnyElement> panel =
                    app.update(handle, [&](Host& x, gui::Context<Host>&) {
                        ActivityPanel p = render_activity_panel(x.state, x.conversation, x.chat,
                                                                handlers, w, app);
                        x.wants_output_task = p.wants_output_task;
                        return std::move(p.element);
                    });
                // The root takes the focus on the first draw. Later draws track the same handle
                // and leave the focus where it is.
                if (!focus) {
                    focus = w.focus_handle();
                    w.focus(*focus);
                }
                auto root = gui::div()
                                .track_focus(*focus)
                                .size_full()
                                .flex_col()
                                .justify_end()
                                .pb(gui::px(40))
                                .on_action<zephrin::OpenInBrowser>(
                                    [this](const zephrin::OpenInBrowser& a, gui::Window&,
                                           gui::App&) { browsed.push_back(a.address); });
                // An empty panel adds no child, so `has("chat-activity")` is then false.
                if (panel)
                    root = std::move(root).child(std::move(*panel));
                return root;
            },
            {800, 600});
        window->run_until_parked();
        settle();
    }

    // Animation frames are drawn only when asked for: the clock moves, then one frame.
    void settle(gui::Duration d = 400ms) {
        // The default 400 ms outlasts the 300 ms of `kActivityTransition`, while 100 ms stops
        // inside it. The first park runs what the clock woke, the draw renders at the new time,
        // and the second park runs what the draw queued.
        cx.advance_clock(d);
        window->run_until_parked();
        window->draw();
        window->run_until_parked();
    }
    std::string tree() { return window->element_tree(); }
    bool shows(const std::string& text) {
        return tree().find("\"" + text + "\"") != std::string::npos;
    }
    bool has(std::string_view id) {
        return window->element_bounds("div#" + std::string(id)).has_value();
    }
    gui::Point<> centre(std::string_view id) {
        auto b = window->element_bounds("div#" + std::string(id));
        EXPECT_TRUE(b) << id << "\n" << tree();
        // A missing element records a failure and gives the point (0, 0), so the test runs on
        // instead of stopping here.
        return b ? gui::Point<>{b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2}
                 : gui::Point<>{};
    }
    void click(std::string_view id) {
        // The clock stands still here, so a transition started by the click is drawn at its first
        // instant until `settle` is called.
        window->simulate_click(centre(id));
        window->run_until_parked();
        window->draw();
    }
    // The panel and its header share their id: the header is the sheet's first 2 rem.
    void click_header() {
        auto b = window->element_bounds("div#chat-activity");
        ASSERT_TRUE(b) << tree();
        // With a 16 px rem the header is 32 px high, so 16 px down is its middle, however far the
        // list below is unfolded.
        window->simulate_click({b->origin.x + b->size.width / 2, b->origin.y + 16});
        window->run_until_parked();
        window->draw();
    }
    void hover(std::string_view id) {
        window->simulate_mouse_move(centre(id));
        window->run_until_parked();
    }
};

TEST_F(ActivityPanelTest, HeaderUnfoldsTheListAndFoldsItBackFromWhereItIs) {
    // Three calls but two known steps leave one earlier step to count. The second step is not
    // done, so it is the one shown in progress.
    child("c1", ChildStatus::Running, 3,
          {{"s1", agent::ToolKind::Read, "/home/dev/project/a.md", true, false},
           {"s2", agent::ToolKind::Search, "needle", false, false}});
    work({{"dev", "npm run dev\n--port 5173", std::nullopt, std::nullopt}});
    open();
    settle();
    EXPECT_TRUE(shows("1 agent \u00B7 1 command")) << tree();
    EXPECT_TRUE(h().wants_output_task);
    EXPECT_FALSE(has("chat-activity-list"));

    click_header();
    settle(100ms);
    ASSERT_TRUE(h().state.list_toggled);
    const gui::TimePoint first = *h().state.list_toggled;
    EXPECT_TRUE(has("chat-activity-list"));
    // A second click 100 ms in reverses the transition instead of restarting it.
    click_header();
    EXPECT_FALSE(h().state.list_open);
    const gui::TimePoint now = cx.app().dispatcher().now();
    // The clock has not moved since the second click, so both curves are read at one instant. The
    // falling value must equal the rising one it replaced; a restarted fold would begin near 1.
    EXPECT_NEAR(components::theme::transition_progress(false, *h().state.list_toggled, now),
                components::theme::transition_progress(true, first, now), 1e-3);
    EXPECT_GT(components::theme::transition_progress(false, *h().state.list_toggled, now), 0.5f);
    settle();
    EXPECT_FALSE(has("chat-activity-list"));

    click_header();
    settle();
    EXPECT_TRUE(has("activity-agent-c1"));
    EXPECT_TRUE(has("activity-command-dev"));
    EXPECT_TRUE(shows("Searching")) << "the running step is in progress";
    EXPECT_TRUE(shows("npm run dev"));
    EXPECT_FALSE(shows("--port 5173")) << "only the first line until the row unfolds";

    click("activity-command-dev");
    settle();
    EXPECT_TRUE(shows("--port 5173"));
    click("activity-agent-c1");
    settle();
    EXPECT_TRUE(shows("1 earlier step")) << tree();
    EXPECT_TRUE(shows("a.md"));
}

TEST_F(ActivityPanelTest, CommandRowControls) {
    const std::string path = "/home/dev/project/.out/dev.log";
    work({{"dev", "npm run dev", std::nullopt, path}});
    cx.update(host, [](Host& x, gui::Context<Host>&) {
        // The output is put in place by hand, since no output task runs in this fixture. The
        // address has to be picked out from between the spaces and the newline.
        x.state.outputs["dev"] = "  Local:   http://localhost:5173/\n";
    });
    open();
    click_header();
    settle();
    EXPECT_TRUE(shows("localhost:5173/")) << tree();

    click("activity-open-dev");
    // The label drops the scheme, but the action must carry the full address.
    EXPECT_EQ(browsed, std::vector<std::string>{"http://localhost:5173/"});
    EXPECT_FALSE(h().state.expanded_rows.count("dev"))
        << "the address button does not fold the row";

    // The controls have zero opacity until the pointer is over their row.
    hover("activity-command-dev");
    click("activity-output-dev");
    EXPECT_EQ(h().opened, std::vector<std::string>{path});
    click("activity-stop-dev");
    EXPECT_EQ(h().stopped, std::vector<std::string>{"dev"});
    EXPECT_FALSE(h().state.expanded_rows.count("dev"));

    // A chat on another machine has no output file to open.
    cx.update(host, [](Host& x, gui::Context<Host>& hcx) {
        x.chat.local = false;
        hcx.notify();
    });
    settle();
    EXPECT_FALSE(has("activity-output-dev"));
    EXPECT_TRUE(has("activity-stop-dev"));
}

TEST_F(ActivityPanelTest, DismissingTheLastFailureFadesThePanelOutWithItsHeader) {
    // The finish event carries no command text, so the failed row can show "make all" only if this
    // record was applied before it.
    work({{"build", "make all", std::nullopt, std::nullopt}});
    apply(ev::TaskFinished{"build", "exit 2", true});
    work({});
    open();
    click_header();
    settle();
    EXPECT_TRUE(shows("0 failed") || shows("1 failed")) << tree();
    EXPECT_TRUE(shows("make all"));

    hover("activity-failed-build");
    click("activity-dismiss-build");
    // 100 ms falls inside the fade, the next `settle` goes past its end.
    settle(100ms);
    // Fading: the last header stays, the list is gone.
    EXPECT_TRUE(has("chat-activity"));
    EXPECT_TRUE(shows("1 failed"));
    EXPECT_FALSE(has("chat-activity-list"));
    settle();
    EXPECT_FALSE(has("chat-activity"));
    EXPECT_FALSE(h().state.summary);

    // The next content starts folded.
    child("c1", ChildStatus::Running);
    settle();
    EXPECT_TRUE(has("chat-activity"));
    EXPECT_FALSE(has("chat-activity-list"));
}

TEST_F(ActivityPanelTest, GoalBarAndFinishedGroup) {
    apply(ev::Goal{nlohmann::json{{"objective", "Ship the release"}, {"status", "active"}}});
    child("busy", ChildStatus::Running);
    child("done", ChildStatus::Complete);
    // No notify is needed, as the window is not open yet and its first draw reads these flags.
    cx.update(host, [](Host& x, gui::Context<Host>&) {
        x.chat.goal_clear_offered = true;
        x.chat.can_send_now = true;
    });
    open();
    click_header();
    settle();
    EXPECT_TRUE(shows("Ship the release"));
    EXPECT_TRUE(shows("Active"));
    EXPECT_TRUE(shows("1 finished"));
    EXPECT_FALSE(has("activity-agent-done")) << "the finished group starts folded";
    click("activity-finished");
    settle();
    EXPECT_TRUE(has("activity-agent-done"));
    hover("activity-goal");
    click("chat-goal-clear");
    EXPECT_EQ(h().goal_clears, 1);
}

}  // namespace
}  // namespace zephrin::chat
