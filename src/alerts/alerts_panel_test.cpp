/*
 * Drives the alert log's popover through a test window whose clock the tests advance by hand, and
 * checks the age text separately as a pure function. The fixture builds a small rail with an
 * Alerts entry and a popup host, records alerts into one shared entity, opens the panel through
 * open_alerts_panel and then acts by pointer and keyboard. Results are read both from laid-out
 * elements, found by id, and from the entities' state. Input and clock steps are mostly followed
 * by run_until_parked, so that pending work and drawing are done before anything is inspected.
 */
#include "alerts/alerts_panel.h"

#include <gtest/gtest.h>

#include "assets/test_support/ui_environment.h"
#include "components/root.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/view.h"
#include "persist/channel.h"
#include "settings/settings_global.h"

namespace zephrin::alerts {
namespace {

using namespace std::chrono_literals;

TEST(AlertAge, NowThenMinutesHoursAndDays) {
    // Far enough from the clock's epoch that the largest age below, 400000 s or about 111 hours,
    // still gives a positive time.
    gui::TimePoint t0{std::chrono::hours(1000)};
    struct Case {
        gui::Duration ago;
        const char* text;
    };
    // The ages sit on both sides of each unit's boundary, and fractions are cut off: 3599 s is
    // 59m, and 400000 / 86400 = 4.63 days is 4d. The negative age stands for an alert created 5 s
    // after now, which must not show a negative number.
    const Case cases[] = {{-5s, "now"},    {0s, "now"},    {59s, "now"},
                          {60s, "1m"},     {3599s, "59m"}, {3600s, "1h"},
                          {86399s, "23h"}, {86400s, "1d"}, {400000s, "4d"}};
    for (const auto& c : cases)
        EXPECT_EQ(alert_age(t0 - c.ago, t0), c.text) << c.ago.count();
}

// A rail stand-in: the Alerts entry, the popup host, and the window's alerts.
struct Rail {
    gui::Entity<popup::PopupHost> host;
    // Shared with the opener: drawing the rail writes the entry's bounds here and
    // open_alerts_panel places the panel from them. It is empty until the first layout, and the
    // panel does not open while it is.
    std::shared_ptr<std::optional<gui::Bounds<>>> entry =
        std::make_shared<std::optional<gui::Bounds<>>>();
    gui::AnyElement render(gui::Window&, gui::Context<Rail>&) {
        // The canvas callback keeps its own share of the cell, so it needs no pointer back to this
        // Rail.
        auto cell = entry;
        return gui::div()
            .relative()
            .size_full()
            .bg(gui::rgb(0x0F0F0F))
            .child(gui::div()
                       .id("rail-alerts")
                       .absolute()
                       .left(gui::px(8))
                       .top(gui::px(40))
                       .size(gui::px(32))
                       .child(gui::canvas(
                                  [cell](gui::Bounds<> b, gui::Window&, gui::App&) { *cell = b; },
                                  nullptr)
                                  .absolute_fill()))
            .child(gui::view(host));
    }
};

class AlertsPanelTest : public ::testing::Test {
protected:
    // The order matters: settings are installed before the alerts that consult them, the host
    // exists before the rail that holds it, and the rail before the root and window that draw it.
    void SetUp() override {
        zephrin::testing::install_ui_environment(cx_);
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx_.app(),
                                   settings::Settings(settings::Config{}, tx, rx, std::nullopt));
        alerts_ = cx_.new_entity<Alerts>(Alerts(1));
        host_ = cx_.new_entity<popup::PopupHost>(popup::PopupHost());
        rail_ = cx_.new_entity<Rail>(Rail{*host_});
        root_ = cx_.new_entity<components::Root>(components::Root::wrapping(*rail_));
        window_.emplace(gui::TestWindow::open(cx_, gui::root_view(*root_), {520, 420}));
        // Completes the first layout, which fills the entry's bounds that open_panel depends on.
        window_->run_until_parked();
    }
    // Ids follow the order of recording from 1, so the first alert is found as alert-row#1 and
    // logged(1).
    void record(std::string title, std::optional<std::string> detail, uint32_t pane,
                agent::Harness harness, std::optional<WorkspaceChip> ws = std::nullopt) {
        cx_.update(*alerts_, [&](Alerts& a, gui::Context<Alerts>& c) {
            a.record_agent_alert({std::move(title), std::move(detail), "", false}, std::move(ws),
                                 harness, PaneRef{pane, {}}, c);
        });
        cx_.run_until_parked();
    }
    void open_panel() {
        panel_ = open_alerts_panel({*host_, *alerts_, cx_.read(*rail_).entry, panel_bounds_}, true,
                                   window_->window(), cx_.app());
        // 200 ms is past the 160 ms fade-in, so a later close starts from full opacity.
        cx_.advance_clock(200ms);
        window_->run_until_parked();
    }
    bool open() { return cx_.read(*host_).is_open(); }
    // A missing element fails the expectation but returns the origin, so the test goes on without
    // reading an empty optional.
    gui::Point<> centre_of(std::string_view element) {
        auto b = window_->element_bounds(element);
        EXPECT_TRUE(b) << element;
        return b ? gui::Point<>{b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2}
                 : gui::Point<>{};
    }
    // Points into the log itself, so look the entry up again after a change to the log. Null means
    // the entry is gone.
    const LoggedAlert* logged(uint64_t id) {
        for (const auto& l : cx_.read(*alerts_).log)
            if (l.id == id)
                return &l;
        return nullptr;
    }

    gui::TestAppContext cx_;
    std::optional<gui::Entity<Alerts>> alerts_;
    std::optional<gui::Entity<popup::PopupHost>> host_;
    std::optional<gui::Entity<Rail>> rail_;
    std::optional<gui::Entity<components::Root>> root_;
    std::optional<gui::TestWindow> window_;
    std::shared_ptr<std::optional<gui::Bounds<>>> panel_bounds_ =
        std::make_shared<std::optional<gui::Bounds<>>>();
    gui::WeakEntity<AlertsPanel> panel_;
};

TEST_F(AlertsPanelTest, AnEmptyLogShowsOnlyTheTitleAndNoAlerts) {
    open_panel();
    ASSERT_TRUE(open());
    EXPECT_TRUE(window_->element_bounds("div#alerts-empty"));
    EXPECT_FALSE(window_->element_bounds("div#clear-alerts"));
    ASSERT_TRUE(*panel_bounds_);
    auto entry = window_->element_bounds("div#rail-alerts");
    // Measured from the rail's left edge, the entry spans 8 to 40, so the panel starts at 48.
    EXPECT_FLOAT_EQ((*panel_bounds_)->left(), entry->right() + 8);
}

TEST_F(AlertsPanelTest, NewAlertsAreFreshUntilTheNextOpening) {
    record("Old one", std::nullopt, 1, agent::Harness::Codex);
    open_panel();
    // Drawing the open panel is what marks the entry fresh; recording alone is not tested here.
    EXPECT_TRUE(logged(1)->fresh);
    window_->simulate_keystroke("escape");
    cx_.advance_clock(200ms);
    window_->run_until_parked();
    EXPECT_FALSE(open());

    record("Claude finished", std::string("Wrote the migration"), 2, agent::Harness::Claude,
           WorkspaceChip{"zephrin", std::nullopt, 0x7DB7F5});
    record("Codex needs input", std::nullopt, 3, agent::Harness::Codex);
    open_panel();
    // The second opening first drops the old marks, then drawing marks just the two entries not
    // seen before.
    EXPECT_FALSE(logged(1)->fresh);
    EXPECT_TRUE(logged(2)->fresh);
    EXPECT_TRUE(logged(3)->fresh);
    // The picture covers a row seen earlier beside two fresh ones, with and without detail and
    // workspace.
    EXPECT_EQ(zephrin::testing::compare_with_reference(*window_, "alerts", "alerts_panel"), "");
}

TEST_F(AlertsPanelTest, DismissingARowRemovesItWithoutOpeningItsPane) {
    record("Codex finished", std::nullopt, 7, agent::Harness::Codex);
    int opened = 0;
    auto sub = cx_.app().subscribe<OpenAlertPane>(
        *alerts_, [&](const auto&, const OpenAlertPane&, gui::App&) { ++opened; });
    open_panel();
    // The pointer rests on the row before the close control is looked up, so its bounds come from
    // the hovered layout.
    window_->simulate_mouse_move(centre_of("div#alert-row#1"));
    window_->run_until_parked();
    window_->simulate_click(centre_of("div#dismiss-logged-alert#1"));
    window_->run_until_parked();
    EXPECT_EQ(logged(1), nullptr);
    // The close control belongs to the row, so its click must not also count as a click on the
    // row.
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(open());
}

TEST_F(AlertsPanelTest, ClickingARowMarksItReadOpensItsPaneAndClosesThePanel) {
    record("Codex finished", std::nullopt, 7, agent::Harness::Codex);
    std::vector<uint32_t> opened;
    auto sub = cx_.app().subscribe<OpenAlertPane>(
        *alerts_,
        [&](const auto&, const OpenAlertPane& e, gui::App&) { opened.push_back(e.pane.pane_id); });
    open_panel();
    EXPECT_TRUE(window_->element_bounds("div#unread-dot#1"));
    auto row = window_->element_bounds("div#alert-row#1");
    ASSERT_TRUE(row);
    window_->simulate_click({row->origin.x + 40, row->origin.y + 6});
    window_->run_until_parked();
    EXPECT_TRUE(logged(1)->read);
    EXPECT_EQ(opened, std::vector<uint32_t>{7});
    EXPECT_TRUE(open()) << "it fades out first";
    // The click only starts the 120 ms fade-out; 130 ms takes the clock past its end.
    cx_.advance_clock(130ms);
    window_->run_until_parked();
    EXPECT_FALSE(open());
}

TEST_F(AlertsPanelTest, EscapeTwiceStartsOneFadeAndTheRailEntryNeverClosesIt) {
    open_panel();
    // The entry lies outside the panel but is exempt from closing on an outside press. This rail
    // gives it no click handler, so nothing else closes the panel, and 500 ms would have shown any
    // fade that had begun.
    window_->simulate_click(centre_of("div#rail-alerts"));
    window_->run_until_parked();
    cx_.advance_clock(500ms);
    window_->run_until_parked();
    EXPECT_TRUE(open());

    window_->simulate_keystroke("escape");
    auto panel = panel_.upgrade();
    ASSERT_TRUE(panel);
    auto first = cx_.read(*panel).closing_at;
    ASSERT_TRUE(first);
    cx_.advance_clock(60ms);
    window_->simulate_keystroke("escape");
    EXPECT_EQ(cx_.read(*panel).closing_at, first);
    EXPECT_FLOAT_EQ(cx_.read(*panel).closing_from, 1);
    // Now 60 + 61 = 121 ms after the first Escape, just past the 120 ms fade. Had the second
    // Escape restarted it, only 61 ms would have run and the panel would still be open.
    cx_.advance_clock(61ms);
    window_->run_until_parked();
    EXPECT_FALSE(open());
}

TEST_F(AlertsPanelTest, TheLogIsRedrawnWhileLookedAtAndTheRefreshEndsAfterwards) {
    record("Codex finished", std::nullopt, 7, agent::Harness::Codex);
    open_panel();
    EXPECT_TRUE(cx_.read(*alerts_).refresh);
    window_->simulate_keystroke("escape");
    cx_.advance_clock(200ms);
    window_->run_until_parked();
    // The check about 30 s after opening finds the last drawing less than 31 s old, so the refresh
    // carries on for another round.
    cx_.advance_clock(31s);
    cx_.run_until_parked();
    EXPECT_TRUE(cx_.read(*alerts_).refresh) << "viewed 31 s ago still counts as recent";
    // Brings the clock to about 61 s after opening. The next check falls at about 60 s, when the
    // last drawing is well over 31 s old, and the refresh stops.
    cx_.advance_clock(30s);
    cx_.run_until_parked();
    EXPECT_FALSE(cx_.read(*alerts_).refresh);
}

}  // namespace
}  // namespace zephrin::alerts
