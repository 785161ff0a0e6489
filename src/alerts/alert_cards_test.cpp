/*
 * Tests the cards in a test window whose clock moves only when a test advances it, so expiry,
 * slides and fades happen at exact times. The fixture's Host view draws alert_cards the way a
 * window's root would, and push adds cards straight to the Alerts entity, past the log. Tests that
 * look at the screen first let the window settle with run_until_parked, then find elements by ids
 * such as "div#alert#1". The last test needs no window and checks card_pose on a hand-made Alert.
 */
#include "alerts/alert_cards.h"

#include <gtest/gtest.h>

#include "assets/test_support/ui_environment.h"
#include "components/root.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "settings/settings_global.h"

namespace zephrin::alerts {
namespace {

using namespace std::chrono_literals;

// The relative, full-size div is the positioned ancestor that the absolutely placed card column
// needs.
struct Host {
    gui::Entity<Alerts> alerts;
    gui::AnyElement render(gui::Window& window, gui::Context<Host>& cx) {
        return gui::div().relative().size_full().child(alert_cards(alerts, window, cx.app()));
    }
};

class AlertCardsTest : public ::testing::Test {
protected:
    // Goes from the inside out: the host needs the Alerts entity, the root wraps the host, and the
    // window opens on the root. Ids start at 1, so a test's first card is "alert#1".
    void SetUp() override {
        zephrin::testing::install_ui_environment(cx_);
        alerts_ = cx_.new_entity<Alerts>(Alerts(1));
        host_ = cx_.new_entity<Host>(Host{*alerts_});
        root_ = cx_.new_entity<components::Root>(components::Root::wrapping(*host_));
        window_.emplace(gui::TestWindow::open(cx_, gui::root_view(*root_), {480, 200}));
    }
    void push(std::string title, std::optional<std::string> detail, uint32_t pane, bool emphasis,
              std::string icon) {
        cx_.update(*alerts_, [&](Alerts& a, gui::Context<Alerts>& c) {
            a.push(a.take_id(), PaneRef{pane, {}},
                   {std::move(title), std::move(detail), std::move(icon), emphasis}, c);
        });
    }
    // Declared before the handles and the window, so it is destroyed after them.
    gui::TestAppContext cx_;
    std::optional<gui::Entity<Alerts>> alerts_;
    std::optional<gui::Entity<Host>> host_;
    std::optional<gui::Entity<components::Root>> root_;
    std::optional<gui::TestWindow> window_;
};

TEST_F(AlertCardsTest, TwoSettledCardsLookLikeTheReference) {
    push("Codex finished", "Renamed the store and updated its three callers", 1, false,
         "icons/openai.svg");
    // The second card arrives while the first is still 320 ms short of the end of its 420 ms
    // slide, so the first is sent on to the second slot in mid-motion.
    cx_.advance_clock(100ms);
    push("Zephrin is up to date", "Version 0.1.0", 0, true, "icons/arrow-up-circle-fill.svg");
    // Longer than the slide and the fade-in, yet well under the 6 s lifetime: both cards are at
    // rest and still live.
    cx_.advance_clock(1s);
    window_->run_until_parked();
    EXPECT_EQ(zephrin::testing::compare_with_reference(*window_, "alerts", "alert_cards"), "");
}

TEST_F(AlertCardsTest, HoveringACardKeepsItAndItsCloseControlDismissesIt) {
    push("Codex finished", std::nullopt, 1, false, "icons/openai.svg");
    cx_.advance_clock(1s);
    window_->run_until_parked();
    auto card = window_->element_bounds("div#alert#1");
    ASSERT_TRUE(card);
    window_->simulate_mouse_move({card->origin.x + 20, card->origin.y + 10});
    window_->run_until_parked();
    EXPECT_EQ(cx_.read(*alerts_).hovered, 1u);
    // The clock now stands at 7 s. The expiry at 6 s found the card hovered and put itself off to
    // 7.5 s, so the card is still live.
    cx_.advance_clock(6s);
    EXPECT_EQ(cx_.read(*alerts_).live_count(), 1u);

    auto close = window_->element_bounds("div#dismiss-alert#1");
    ASSERT_TRUE(close);
    window_->simulate_click(
        {close->origin.x + close->size.width / 2, close->origin.y + close->size.height / 2});
    window_->run_until_parked();
    EXPECT_EQ(cx_.read(*alerts_).live_count(), 0u);
    // Dismissal only starts the departure. The card leaves the list in the first draw at least 200
    // ms later, hence both the wait and the explicit draw.
    cx_.advance_clock(250ms);
    window_->draw();
    EXPECT_TRUE(cx_.read(*alerts_).alerts.empty());
}

// Turning alerts off takes the cards on screen away too.
TEST_F(AlertCardsTest, TurningAlertsOffDismissesTheCardsOnScreen) {
    auto [tx, rx] = persist::channel<std::string>(1);
    settings::install_settings(cx_.app(),
                               settings::Settings(settings::Config{}, tx, rx, std::nullopt));
    push("Codex finished", std::nullopt, 1, false, "icons/openai.svg");
    cx_.advance_clock(1s);
    window_->run_until_parked();
    ASSERT_TRUE(window_->element_bounds("div#alert#1"));
    ASSERT_EQ(cx_.read(*alerts_).live_count(), 1u);
    settings::update_settings(cx_.app(), [](settings::Config& c) { c.alerts_enabled = false; });
    // The switch is looked at while the cards are being built, so the host has to draw again for
    // it to take effect.
    cx_.update(*host_, [](Host&, gui::Context<Host>& c) { c.notify(); });
    window_->run_until_parked();
    EXPECT_EQ(cx_.read(*alerts_).live_count(), 0u);
    cx_.advance_clock(250ms);
    window_->draw();
    EXPECT_FALSE(window_->element_bounds("div#alert#1"));
}

TEST_F(AlertCardsTest, ClickingACardAsksForItsPaneAndDismissesIt) {
    push("Pi needs input", std::nullopt, 9, false, "icons/pi-logo.webp");
    cx_.advance_clock(1s);
    window_->run_until_parked();
    std::vector<uint32_t> opened;
    auto sub = cx_.app().subscribe<OpenAlertPane>(
        *alerts_, [&](const gui::Entity<Alerts>&, const OpenAlertPane& e, gui::App&) {
            opened.push_back(e.pane.pane_id);
        });
    auto card = window_->element_bounds("div#alert#1");
    ASSERT_TRUE(card);
    // A point near the card's left edge, away from the close control at its right end, which would
    // dismiss the card without asking for the pane.
    window_->simulate_click({card->origin.x + 20, card->origin.y + 10});
    window_->run_until_parked();
    // Comparing the whole vector also checks that the event came exactly once.
    EXPECT_EQ(opened, std::vector<uint32_t>{9});
    EXPECT_EQ(cx_.read(*alerts_).live_count(), 0u);
}

TEST(CardPose, LiveCardsFadeInAndDismissedOnesRiseWhileTheyFadeOut) {
    gui::TimePoint t0{};
    Alert a;
    a.created_at = t0;
    a.moved_at = t0;
    // With equal start and target the slide adds nothing, so a change in y can come only from the
    // departure lift.
    a.from_y = 10;
    a.target_y = 10;
    EXPECT_FLOAT_EQ(card_pose(a, t0 + 110ms).opacity, 0.5f);
    EXPECT_FLOAT_EQ(card_pose(a, t0 + 220ms).opacity, 1.f);
    a.dismissed_at = t0 + 1s;
    // 100 ms of 200 ms gives p = 0.5: a lift of 8 * 0.5 = 4 px and an opacity of 1 - 0.25 = 0.75.
    CardPose half = card_pose(a, t0 + 1100ms);
    EXPECT_FLOAT_EQ(half.y, 10 - 4);
    EXPECT_FLOAT_EQ(half.opacity, 0.75f);
}

}  // namespace
}  // namespace zephrin::alerts
