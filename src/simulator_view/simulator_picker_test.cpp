/*
 * Drives the picker in a test window and checks what it shows, which rows match and which Chosen
 * events leave it. A test sets listed_ if it needs another answer, then calls open(), which
 * creates the picker, records its events and puts it in the host view. The listing runs on the
 * background executor, so tests that look at rows wait with loaded() first. Simulated typing and
 * keys then reach the search field, which create() focused.
 */
#include "simulator_view/simulator_picker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "assets/test_support/ui_environment.h"
#include "base/testing/wait.h"
#include "components/root.h"
#include "gui/element/div.h"
#include "gui/element/view.h"

namespace zephrin::simulator_view {
namespace {

using namespace std::chrono_literals;

struct Host {
    // Optional so that a test can drop the picker while the window stays open.
    std::optional<gui::Entity<SimulatorPicker>> picker;
    gui::AnyElement render(gui::Window&, gui::Context<Host>&) {
        auto root = gui::div().size_full();
        if (picker)
            root = std::move(root).child(gui::view(*picker));
        return root;
    }
};

std::vector<SimulatorDevice> devices() {
    // For the query "iphone 18" only index 0 matches: A holds both words, B has no "iphone", and C
    // runs 17.5.
    return {{"A", "iPhone 16 Pro", "iOS 18.0", std::nullopt, true},
            {"B", "iPad Air", "iOS 18.0", std::nullopt, false},
            {"C", "iPhone SE", "iOS 17.5", std::nullopt, false}};
}

// A picker whose listing answers what the test sets, once the test lets it.
class SimulatorPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        zephrin::testing::install_ui_environment(cx_);
        // create() reads this global, so it is set before a test can open a picker. The listing
        // may read listed_ on another thread, so tests set it before open().
        cx_.app().set_global(PickerLister{[this]() -> Result<std::vector<SimulatorDevice>> {
            std::unique_lock<std::mutex> guard(lock_);
            released_.wait(guard, [this] { return !hold_; });
            return listed_;
        }});
        host_ = cx_.new_entity<Host>(Host{});
        root_ = cx_.new_entity<components::Root>(components::Root::wrapping(*host_));
        window_.emplace(gui::TestWindow::open(cx_, gui::root_view(*root_), {480, 480}));
    }
    void TearDown() override { release(); }
    void release() {
        std::lock_guard<std::mutex> guard(lock_);
        hold_ = false;
        released_.notify_all();
    }
    // With park false it returns without running the loop, so the test sees the picker still
    // loading.
    gui::Entity<SimulatorPicker> open(bool park = true) {
        auto picker = SimulatorPicker::create(window_->window(), cx_.app());
        sub_ = cx_.app().subscribe<SimulatorPicker::Chosen>(
            picker, [this](const auto&, const SimulatorPicker::Chosen& e, gui::App&) {
                events_.push_back(e.device);
            });
        cx_.update(*host_, [&](Host& h, gui::Context<Host>& c) {
            h.picker = picker;
            c.notify();
        });
        if (park)
            window_->run_until_parked();
        return picker;
    }
    // Runs the window's loop until `done`, while the simulator's worker thread answers.
    template <typename F>
    bool eventually(F done) {
        // The loop is run while waiting, because the picker takes in a finished listing only on a
        // later turn of the app.
        return zephrin::testing::wait_until(done, [&] { window_->run_until_parked(); });
    }
    bool loaded(const gui::Entity<SimulatorPicker>& p) {
        return eventually([&] { return !cx_.read(p).loading(); });
    }
    bool shows(std::string_view text) {
        // The quotes make it match a whole text: "iOS 18.0" alone is not found in a row that reads
        // "iOS 18.0 · Booted".
        return window_->element_tree().find("\"" + std::string(text) + "\"") != std::string::npos;
    }
    std::vector<size_t> matches(const gui::Entity<SimulatorPicker>& p) {
        return cx_.read(cx_.read(p).list()).delegate.matches;
    }

    // Members are destroyed in reverse order, so the window and the entity handles go before the
    // app context they came from.
    gui::TestAppContext cx_;
    std::mutex lock_;
    std::condition_variable released_;
    bool hold_{false};
    Result<std::vector<SimulatorDevice>> listed_{devices()};
    std::vector<std::optional<SimulatorDevice>> events_;
    std::optional<gui::Subscription> sub_;
    std::optional<gui::Entity<Host>> host_;
    std::optional<gui::Entity<components::Root>> root_;
    std::optional<gui::TestWindow> window_;
};

// Without developer tools the list says so, and typing changes nothing.
TEST_F(SimulatorPickerTest, WithoutTheToolsTheTextStays) {
    listed_ = Error("Install Xcode to use the iOS Simulator");
    auto picker = open();
    ASSERT_TRUE(loaded(picker));
    EXPECT_TRUE(shows("Install Xcode to use the iOS Simulator"));
    window_->simulate_input("iphone");
    window_->run_until_parked();
    EXPECT_TRUE(shows("Install Xcode to use the iOS Simulator"));
    EXPECT_TRUE(matches(picker).empty());
    window_->simulate_keystroke("enter");
    EXPECT_TRUE(events_.empty()) << "Enter with no rows emits nothing";
}

TEST_F(SimulatorPickerTest, NoDevicesInstalled) {
    listed_ = std::vector<SimulatorDevice>{};
    auto picker = open();
    ASSERT_TRUE(loaded(picker));
    // The listing succeeded but was empty, so a query must not turn the text into the one for no
    // matches.
    window_->simulate_input("x");
    window_->run_until_parked();
    EXPECT_TRUE(shows("No iOS simulators are installed"));
}

// Typed while loading, the query filters the devices once they come; booted rows say so.
TEST_F(SimulatorPickerTest, TypingBeforeTheLoadFilters) {
    auto picker = open(false);
    EXPECT_TRUE(cx_.read(picker).loading());
    EXPECT_EQ(cx_.read(picker).empty_text(), kLoadingSimulators);
    // There are no devices to filter yet; the query takes effect when finish_loading() fills items
    // and calls refilter().
    cx_.read(cx_.read(picker).list()).query_input->set_text("iphone 18", cx_.app());
    ASSERT_TRUE(loaded(picker));
    EXPECT_EQ(matches(picker), std::vector<size_t>{0});
    EXPECT_TRUE(shows("iOS 18.0 \u00b7 Booted"));
    window_->simulate_keystroke("enter");
    ASSERT_EQ(events_.size(), 1u);
    ASSERT_TRUE(events_[0]);
    EXPECT_EQ(events_[0]->udid, "A");
}

// Nothing matching says so; Escape clears the query, a second one dismisses.
TEST_F(SimulatorPickerTest, EscapeClearsThenDismisses) {
    auto picker = open();
    ASSERT_TRUE(loaded(picker));
    window_->simulate_input("android");
    window_->run_until_parked();
    EXPECT_TRUE(shows("No matching simulators"));
    window_->simulate_keystroke("escape");
    window_->run_until_parked();
    // The first Escape only emptied the query: all three rows are back and nothing was emitted.
    EXPECT_EQ(matches(picker), (std::vector<size_t>{0, 1, 2}));
    EXPECT_TRUE(events_.empty());
    window_->simulate_keystroke("escape");
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_FALSE(events_[0]);
}

// A picker closed while the listing runs never applies it.
TEST_F(SimulatorPickerTest, ClosedWhileLoading) {
    auto picker = open(false);
    auto weak = picker.downgrade();
    cx_.update(*host_, [](Host& h, gui::Context<Host>& c) {
        h.picker.reset();
        c.notify();
    });
    sub_.reset();
    { auto drop = std::move(picker); }
    // The host's handle, the subscription and the local handle are gone, and the load task
    // captured only a weak one, so nothing may keep the picker alive.
    window_->run_until_parked();
    EXPECT_FALSE(weak.upgrade().has_value());
}

}  // namespace
}  // namespace zephrin::simulator_view
