/*
 * Tests the simulator pane's view in two groups. The first calls the functions for status text,
 * frame turning, screenshot style and menu position directly. The second drives a view in a test
 * window: the fixture replaces the registry's worker factory with one that opens the fake bridge,
 * input goes through the window or the view's methods, and the fake's call log shows what reached
 * the device. The worker answers from its own thread, so these tests wait with `eventually`, which
 * runs the window's loop. `running()` empties the log's backlog, so the next `calls()` holds only
 * what the test itself caused.
 */
#include "simulator_view/simulator_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "assets/test_support/ui_environment.h"
#include "base/testing/wait.h"
#include "components/root.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "simulator/simulator_bridge.h"
#include "simulator/test_support/fake_simulator.h"

namespace zephrin::simulator_view {
namespace {

using namespace std::chrono_literals;

// The id `U` has to match the device `SetUp` adds to the fake; the name turns up in status texts
// and in the saved file's name.
const SimulatorDevice kDevice{"U", "iPhone 16", "iOS 18.0", std::nullopt, false};

// The view's status text for each status, with and without a shown frame.
TEST(SimulatorViewTexts, StatusText) {
    struct Case {
        SimulatorStatus status;
        bool frame;
        std::optional<std::string> text;
    };
    // `Running` without a frame reads like `WaitingForDisplay`: the text goes away with the first
    // frame, not with the status. `Failed` passes the failure text through unchanged.
    const Case cases[] = {
        {SimulatorStatus::Starting, false, "Starting iPhone 16\u2026"},
        {SimulatorStatus::WaitingForDisplay, false, "Waiting for Simulator display\u2026"},
        {SimulatorStatus::Running, false, "Waiting for Simulator display\u2026"},
        {SimulatorStatus::Running, true, std::nullopt},
        {SimulatorStatus::ShutDown, false, "iPhone 16 is shut down"},
        {SimulatorStatus::Failed, false, "Simulator display did not send a frame. Try again."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(status_text(c.status, "iPhone 16",
                              "Simulator display did not send a frame. Try again.", c.frame),
                  c.text)
            << static_cast<int>(c.status);
}

// A 2 × 1 frame turned by each quarter turn keeps its pixels in place, clockwise.
TEST(SimulatorViewTexts, TurnedFrame) {
    // One row of 8 bytes holds two BGRA pixels: the left starts with 1, the right with 4, and both
    // have alpha 0.
    const uint8_t pixels[] = {1, 2, 3, 0, 4, 5, 6, 0};
    ZephrinSimFrame frame{2, 1, 8, ZEPHRIN_SIM_PIXEL_FORMAT_BGRA, pixels};
    auto q1 = turned_frame_image(frame, 1);
    ASSERT_EQ(q1->width, 1);
    ASSERT_EQ(q1->height, 2);
    EXPECT_EQ(q1->bgra[0], 1);  // the left pixel ends on top
    // The turned image is one pixel wide, so byte 4 begins its second row.
    EXPECT_EQ(q1->bgra[4], 4);
    EXPECT_EQ(q1->bgra[3], 255) << "the display's alpha is not part of the picture";
    // Half a turn swaps the two pixels, which brings the right one to the front.
    auto q2 = turned_frame_image(frame, 2);
    EXPECT_EQ(q2->bgra[0], 4);
    // Three turns clockwise equal one to the left, so the right pixel ends on top.
    auto q3 = turned_frame_image(frame, 3);
    EXPECT_EQ(q3->bgra[0], 4);
}

// The style the bridge is asked for falls back to rounded without frame artwork.
TEST(SimulatorViewTexts, BridgeStyle) {
    EXPECT_EQ(bridge_style(ScreenshotStyle::ScreenOnly, true), 0);
    EXPECT_EQ(bridge_style(ScreenshotStyle::RoundedScreen, true), 1);
    EXPECT_EQ(bridge_style(ScreenshotStyle::DeviceFrame, true), 2);
    EXPECT_EQ(bridge_style(ScreenshotStyle::DeviceFrame, false), 1);
}

// The options menu opens where the pointer was released, or under the button for the keyboard.
TEST(SimulatorViewTexts, OptionsMenuPoint) {
    const gui::Bounds<> button{{300, 10}, {28, 28}};
    gui::ClickEvent pointer;
    // Press and release lie two pixels apart, so the result tells which of them was used.
    pointer.down.position = {310, 20};
    pointer.up.position = {312, 22};
    EXPECT_EQ(options_menu_point(pointer, button), (gui::Point<>{312, 22}));
    // A default event has no pointer position, like a keyboard click: x is the button's left edge,
    // 300, and y its bottom, 10 + 28 = 38.
    EXPECT_EQ(options_menu_point(gui::ClickEvent{}, button), (gui::Point<>{300, 38}));
}

// The window's content. `SimulatorView::open` needs a window, so `SetUp` builds the window around
// an empty host and `open()` puts the view in afterwards.
struct ViewHost {
    std::optional<gui::Entity<SimulatorView>> view;
    gui::AnyElement render(gui::Window&, gui::Context<ViewHost>&) {
        auto root = gui::div().size_full();
        if (view)
            root = std::move(root).child(gui::view(*view));
        return root;
    }
};

// A simulator pane over the fake bridge, its worker opening at once (or failing with a text).
class SimulatorViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        zephrin::testing::install_ui_environment(cx_);
        zephrin_sim_fake_install(true);
        zephrin_sim_fake_add_device("U", 8, 16, true);
        // Has to be set before a test opens a view, because it supplies the worker behind a new
        // session.
        cx_.app().default_global<simulator::SimulatorRegistry>().factory =
            [this](const std::string& udid) {
                simulator::SimulatorBackend backend;
                backend.udid = udid;
                backend.open = [this](const std::string& id,
                                      uint32_t orientation) -> Result<simulator::OpenedSimulator> {
                    // Read at each open rather than once, so a test that clears `failure_` lets
                    // the next attempt succeed.
                    if (failure_)
                        return Error(*failure_);
                    auto opened = simulator::open_native_simulator("/dev", id);
                    // The device starts in the orientation the session asks for; `running()`
                    // discards what this logs.
                    if (opened)
                        (void)zephrin_sim_orient(opened->native->handle(), orientation);
                    return opened;
                };
                backend.shutdown = [](const std::string&) -> Result<void> { return ok(); };
                return simulator::SimulatorWorker::spawn(std::move(backend));
            };
        host_ = cx_.new_entity<ViewHost>(ViewHost{});
        root_ = cx_.new_entity<components::Root>(components::Root::wrapping(*host_));
        window_.emplace(gui::TestWindow::open(cx_, gui::root_view(*root_), {400, 600}));
    }
    // Ends the sessions and waits for their workers before the fixture goes away. The backend's
    // lambdas hold `this`, so a worker that outlived the fixture would read a destroyed
    // `failure_`. The fake is reset after the wait for its open sessions.
    void TearDown() override {
        auto cleanup = SimulatorSession::shutdown_all(cx_.app());
        // The count grows inside the predicate, by one for each message on `cleanup.done`; with no
        // workers the body is skipped.
        for (size_t ended = 0; ended < cleanup.workers;)
            ASSERT_TRUE(eventually([&] {
                if (!cleanup.done->try_recv())
                    return false;
                ++ended;
                return true;
            }));
        eventually([] { return zephrin_sim_fake_open_sessions() == 0; });
        zephrin_sim_fake_reset();
        zephrin_sim_fake_install(false);
    }
    gui::Entity<SimulatorView> open() {
        auto view = SimulatorView::open(kDevice, window_->window(), cx_.app());
        // The notification makes the host render again with the view in it, and running the loop
        // below lets that happen before a test looks up element bounds.
        cx_.update(*host_, [&](ViewHost& h, gui::Context<ViewHost>& c) {
            h.view = view;
            c.notify();
        });
        window_->run_until_parked();
        return view;
    }
    // Runs the window's loop until `done`, while the simulator's worker thread answers.
    template <typename F>
    bool eventually(F done) {
        return zephrin::testing::wait_until(done, [&] { window_->run_until_parked(); });
    }
    SimulatorStatus status(const gui::Entity<SimulatorView>& v) {
        return cx_.read(cx_.read(v).session()).status();
    }
    bool shows(std::string_view text) {
        // The added quotes make this a match on the whole text: "Start" is not found in "Starting
        // iPhone 16…".
        return window_->element_tree().find("\"" + std::string(text) + "\"") != std::string::npos;
    }
    // Running, with a frame drawn.
    gui::Entity<SimulatorView> running() {
        auto view = open();
        // The order matters: frames are emitted once the session waits for them, and the layout is
        // awaited after the status because clicks are aimed with it. These are EXPECTs, since an
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(eventually([&] { return status(view) == SimulatorStatus::WaitingForDisplay; }));
        zephrin_sim_fake_emit_frames();
        EXPECT_TRUE(eventually([&] { return status(view) == SimulatorStatus::Running; }));
        EXPECT_TRUE(eventually([&] { return cx_.read(view).layout().valid; }));
        (void)calls();
        return view;
    }
    // The bridge calls since the last look.
    std::string calls() {
        char* text = zephrin_sim_fake_calls();
        std::string all = text ? text : "";
        // The text is a C allocation that the caller has to free; `all` already holds a copy.
        std::free(text);
        // The log is cumulative, and `seen_` is its length at the last look. After a look at 20
        // characters the next one returns the text from index 20 on. The `min` keeps `substr` from
        // throwing if the log has become shorter.
        std::string fresh = all.substr(std::min(seen_, all.size()));
        seen_ = all.size();
        return fresh;
    }
    gui::Point<> centre(std::string_view element) {
        auto b = window_->element_bounds(element);
        // A missing element fails the test here, and the point (0, 0) is returned so that the
        // optional is not dereferenced.
        EXPECT_TRUE(b);
        if (!b)
            return {};
        return {b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2};
    }

    // Declared first and so destroyed last, after the window and the entities made from it.
    gui::TestAppContext cx_;
    size_t seen_{0};
    // The error the backend's next open returns; empty means the open goes to the fake.
    std::optional<std::string> failure_;
    std::optional<gui::Entity<ViewHost>> host_;
    std::optional<gui::Entity<components::Root>> root_;
    std::optional<gui::TestWindow> window_;
};

// Without the developer tools the pane says why and offers "Try Again", which starts again.
TEST_F(SimulatorViewTest, AFailureShowsItsTextAndTryAgain) {
    failure_ = "Install Xcode to use the iOS Simulator";
    auto view = open();
    ASSERT_TRUE(eventually([&] { return status(view) == SimulatorStatus::Failed; }));
    EXPECT_TRUE(shows("Install Xcode to use the iOS Simulator"));
    EXPECT_TRUE(shows("Try Again"));
    EXPECT_FALSE(cx_.read(view).layout().valid);
    // From here an open succeeds, so leaving `Failed` shows that the click started the device
    // again.
    failure_.reset();
    // The button labelled "Try Again" has the id `simulator-start`.
    window_->simulate_click(centre("div#simulator-start"));
    ASSERT_TRUE(eventually([&] { return status(view) == SimulatorStatus::WaitingForDisplay; }));
    EXPECT_TRUE(shows("Waiting for Simulator display\u2026"));
}

// A running display is fitted into the screen area and takes clicks as touches.
TEST_F(SimulatorViewTest, RunningDisplayTakesTouches) {
    auto view = running();
    const simulator::ScreenLayout layout = cx_.read(view).layout();
    EXPECT_FALSE(shows("Waiting for Simulator display\u2026"));
    // The display, twice as high as wide, sits centred in the area.
    EXPECT_FLOAT_EQ(layout.display_size.y, layout.display_size.x * 2);
    const gui::Point<> mid{layout.display_origin.x + layout.display_size.x / 2,
                           layout.display_origin.y + layout.display_size.y / 4};
    window_->simulate_mouse_down(mid);
    window_->simulate_mouse_move({mid.x, mid.y + layout.display_size.y / 4},
                                 gui::MouseButton::Left);
    window_->simulate_mouse_up({mid.x, mid.y + layout.display_size.y / 4});
    // Positions are fractions of the display: a quarter of the height gives 0.25, and a further
    // quarter 0.5. Press and move both log 1, the release 2.
    EXPECT_EQ(calls(), "mouse 1 0.5 0.25 0\nmouse 1 0.5 0.5 0\nmouse 2 0.5 0.5 0\n");
    // Keys reach the device as HID usages with their modifiers.
    window_->simulate_keystroke("shift-a");
    // Shift (225) goes down before the letter (4) and comes up after it, so the device sees the
    // letter with shift held.
    EXPECT_EQ(calls(), "key 225 1\nkey 4 1\nkey 4 2\nkey 225 2\n");
}

// Rotating right four times passes 1, 2, 3, 0; left from 0 gives 3 (the device's values 4, 2,
// 3, 1 and 3).
TEST_F(SimulatorViewTest, Rotation) {
    auto view = running();
    for (int i = 0; i < 4; ++i)
        window_->simulate_click(centre("div#simulator-rotate-right"));
    window_->simulate_click(centre("div#simulator-rotate-left"));
    EXPECT_EQ(calls(), "orient 4\norient 2\norient 3\norient 1\norient 3\n");
    // The session keeps quarter turns, so one step left of 0 wraps to 3.
    EXPECT_EQ(cx_.read(cx_.read(view).session()).orientation(), 3u);
}

// Closing the pane with the finger down lifts it at the screen's centre and detaches once.
TEST_F(SimulatorViewTest, CloseLiftsAHeldTouchAndDetachesOnce) {
    auto view = running();
    const simulator::ScreenLayout layout = cx_.read(view).layout();
    // Pressed near the corner, so that a lift logged at 0.5 0.5 cannot be the place of the press.
    window_->simulate_mouse_down({layout.display_origin.x + 1, layout.display_origin.y + 1});
    ASSERT_TRUE(cx_.read(view).touching());
    (void)calls();
    cx_.update(view, [](SimulatorView& v, gui::Context<SimulatorView>& c) { v.close(c); });
    // The second close has to add neither another lift nor another detach.
    cx_.update(view, [](SimulatorView& v, gui::Context<SimulatorView>& c) { v.close(c); });
    EXPECT_EQ(calls(), "mouse 2 0.5 0.5 0\n");
    EXPECT_EQ(cx_.read(cx_.read(view).session()).users(), 0u);
}

// A copy shows the check mark for 1.2 s; a failed screenshot says so in the toolbar.
TEST_F(SimulatorViewTest, Screenshots) {
    auto view = running();
    window_->simulate_click(centre("div#simulator-screenshot"));
    ASSERT_TRUE(eventually([&] { return cx_.read(view).copied(); }));
    EXPECT_EQ(calls(), "screenshot 1 0\n") << "no frame artwork: the rounded screen";
    // Checks both sides of the limit: the mark is still there at 1100 ms and gone at 1100 + 100 =
    // 1200 ms.
    cx_.advance_clock(1100ms);
    window_->run_until_parked();
    EXPECT_TRUE(cx_.read(view).copied());
    cx_.advance_clock(100ms);
    window_->run_until_parked();
    EXPECT_FALSE(cx_.read(view).copied());

    zephrin_sim_fake_fail_screenshots(true);
    // Declared before the subscription whose callback writes to it, so it is destroyed after it.
    std::optional<SaveScreenshot> saved;
    auto sub = cx_.app().subscribe<SaveScreenshot>(
        view, [&](const auto&, const SaveScreenshot& e, gui::App&) { saved = e; });
    cx_.update(view, [](SimulatorView& v, gui::Context<SimulatorView>& c) {
        v.take_screenshot(ScreenshotMode::Save, c);
    });
    ASSERT_TRUE(eventually([&] { return cx_.read(view).message().has_value(); }));
    EXPECT_EQ(*cx_.read(view).message(), kScreenshotFailed);
    EXPECT_TRUE(shows("The screenshot failed"));
    EXPECT_FALSE(saved);

    zephrin_sim_fake_fail_screenshots(false);
    cx_.update(view, [](SimulatorView& v, gui::Context<SimulatorView>& c) {
        // Argument 0 is `ScreenOnly`.
        v.run_menu_entry(MenuKind::Style, 0, c);
        v.take_screenshot(ScreenshotMode::Save, c);
    });
    ASSERT_TRUE(eventually([&] { return saved.has_value(); }));
    EXPECT_EQ(saved->name, "iPhone 16.png");
    // A PNG file begins with one non-ASCII byte and then these three letters, hence offset 1.
    EXPECT_EQ(saved->bytes->substr(1, 3), "PNG");
    EXPECT_FALSE(cx_.read(view).message()) << "the next screenshot clears the failure";
}

// The options menu's entries reach the device; "Shut Down" shows the "Start" pill.
TEST_F(SimulatorViewTest, OptionsMenu) {
    auto view = running();
    window_->simulate_click(centre("div#simulator-options"));
    window_->run_until_parked();
    EXPECT_TRUE(shows("Device Frame"));
    EXPECT_TRUE(shows("Save As\u2026"));
    cx_.update(view, [](SimulatorView& v, gui::Context<SimulatorView>& c) {
        v.run_menu_entry(MenuKind::HardwareButton, 2, c);
        v.run_menu_entry(MenuKind::ShutDown, 0, c);
    });
    // On HID usage page 12, usage 233 is volume up; the line ending in 1 is the press, the one
    // ending in 2 the release.
    EXPECT_EQ(calls(), "hid 50 12 233 1\nhid 50 12 233 2\n") << "volume up";
    window_->run_until_parked();
    EXPECT_EQ(status(view), SimulatorStatus::ShutDown);
    EXPECT_TRUE(shows("iPhone 16 is shut down"));
    EXPECT_TRUE(shows("Start"));
}

// The toolbar makes room for the pane frame's fourth control.
TEST_F(SimulatorViewTest, ToolbarPadding) {
    auto view = open();
    ASSERT_TRUE(window_->element_bounds("div#simulator-options"));
    const float before = window_->element_bounds("div#simulator-options")->origin.x;
    cx_.update(view, [](SimulatorView& v, gui::Context<SimulatorView>& c) {
        v.set_pane_movable(true, c);
    });
    window_->run_until_parked();
    const float after = window_->element_bounds("div#simulator-options")->origin.x;
    // The controls shift left by 1.875 units of 16 pixels, which is 30 pixels.
    EXPECT_FLOAT_EQ(before - after, (7.75f - 5.875f) * 16);
}

}  // namespace
}  // namespace zephrin::simulator_view
