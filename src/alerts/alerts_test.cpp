/*
 * Checks the alerts' state without a window: the cards that slide in, make room and expire, and
 * the log that keeps entries after their cards go. Tests record alerts through record_agent_alert,
 * move the clock by hand and read the entity back. A card leaves in two steps, first stamped with
 * dismissed_at and later taken out of the list, so live_count can be lower than the number of
 * cards held. Ids start at 1 in each test and serve to find cards. The mapping from harness to
 * icon is checked on its own at the end.
 */
#include "alerts/alerts.h"

#include <gtest/gtest.h>

#include "gui/test/test_app_context.h"
#include "settings/settings_global.h"

namespace zephrin::alerts {
namespace {

using namespace std::chrono_literals;

class AlertsTest : public ::testing::Test {
protected:
    // Recording depends on the alerts_enabled setting, so settings are installed before any alert
    // is made.
    void SetUp() override {
        auto [tx, rx] = persist::channel<std::string>(1);
        settings::install_settings(cx_.app(),
                                   settings::Settings(settings::Config{}, tx, rx, std::nullopt));
        alerts_ = cx_.new_entity<Alerts>(Alerts(1));
    }
    // The entity id is left at its default, so two calls with the same number name the same pane.
    PaneRef pane(uint32_t id) { return PaneRef{id, gui::EntityId{}}; }
    void record(const std::string& title, PaneRef p) {
        cx_.update(*alerts_, [&](Alerts& a, gui::Context<Alerts>& c) {
            a.record_agent_alert({title, std::nullopt, "", false}, std::nullopt,
                                 agent::Harness::Claude, p, c);
        });
        cx_.run_until_parked();
    }
    const Alerts& state() { return cx_.read(*alerts_); }
    // Finds dismissed cards too, as long as they have not been removed from the list; after that
    // it returns null.
    const Alert* card(uint64_t id) {
        for (const auto& a : state().alerts)
            if (a.id == id)
                return &a;
        return nullptr;
    }
    // Sets the hovered card directly, since there is no window here to deliver pointer movement.
    void hover(std::optional<uint64_t> id) {
        cx_.update(*alerts_, [&](Alerts& a, gui::Context<Alerts>&) { a.hovered = id; });
    }

    gui::TestAppContext cx_;
    std::optional<gui::Entity<Alerts>> alerts_;
};

TEST_F(AlertsTest, AThirdAlertDismissesTheFirstAndTheOthersSlideToTheirSlots) {
    record("one", pane(1));
    cx_.advance_clock(50ms);
    record("two", pane(2));
    cx_.advance_clock(50ms);
    record("three", pane(3));
    // The clock has not moved since the third alert, so dismissal and slide must carry exactly
    // this time.
    gui::TimePoint now = cx_.app().now();
    EXPECT_EQ(state().live_count(), 2u);
    EXPECT_EQ(card(1)->dismissed_at, now);
    // At most two cards stay live. The newest rests at 10 and the one below it at 72, so card 2
    // moves down one slot of 62 when card 3 arrives.
    EXPECT_EQ(card(2)->target_y, 72);
    EXPECT_EQ(card(2)->moved_at, now);
    // A new card starts at -54, above the top edge, and travels 64 down to 10.
    EXPECT_EQ(card(3)->from_y, -54);
    EXPECT_EQ(card(3)->target_y, 10);
    // Over 0.42 s with a fifth-power ease-out.
    cx_.advance_clock(210ms);
    // 210 ms is half the slide, so 1 - 1/32 = 0.96875 of the way is done: -54 + 64 * 0.96875 = 8,
    // only 2 short of the end.
    float half = 1 - 0.5f * 0.5f * 0.5f * 0.5f * 0.5f;
    EXPECT_NEAR(Alerts::card_offset(*card(3), cx_.app().now()), -54 + 64 * half, 1e-3);
    cx_.advance_clock(210ms);
    EXPECT_FLOAT_EQ(Alerts::card_offset(*card(3), cx_.app().now()), 10);
    EXPECT_FLOAT_EQ(Alerts::card_offset(*card(2), cx_.app().now()), 72);
}

TEST_F(AlertsTest, DismissingTheTopCardMovesTheOtherUpFromWhereItIs) {
    record("one", pane(1));
    record("two", pane(2));
    cx_.advance_clock(100ms);
    // After 100 of 420 ms card 1 is still on its way to the second slot. The two bounds below
    // prove that, so the next slide really begins in mid-movement.
    float shown = Alerts::card_offset(*card(1), cx_.app().now());
    EXPECT_GT(shown, 10);
    EXPECT_LT(shown, 72);
    cx_.update(*alerts_, [](Alerts& a, gui::Context<Alerts>& c) { a.dismiss(2, c); });
    // Starting from the shown offset, not from the old target of 72, keeps the card from jumping
    // when its slide is redirected.
    EXPECT_FLOAT_EQ(card(1)->from_y, shown);
    EXPECT_EQ(card(1)->target_y, 10);
}

TEST_F(AlertsTest, ACardExpiresAfterSixSecondsUnlessThePointerRestsOnIt) {
    record("one", pane(1));
    cx_.advance_clock(5999ms);
    EXPECT_EQ(state().live_count(), 1u);
    cx_.advance_clock(1ms);
    EXPECT_EQ(state().live_count(), 0u);

    record("two", pane(2));
    hover(2);
    // The pointer is on the card when its six seconds end, so expiry is put off and checked again
    // every 1.5 s.
    cx_.advance_clock(6s);
    EXPECT_EQ(state().live_count(), 1u) << "hovered at its sixth second";
    cx_.advance_clock(1500ms);
    EXPECT_EQ(state().live_count(), 1u) << "still hovered at the first check";
    hover(std::nullopt);
    // Checks fall at 6, 7.5 and 9 s. The pointer left just after the one at 7.5 s, so the card
    // survives to 8.999 s and goes at 9 s.
    cx_.advance_clock(1499ms);
    EXPECT_EQ(state().live_count(), 1u);
    cx_.advance_clock(1ms);
    EXPECT_EQ(state().live_count(), 0u) << "gone at the first check after the pointer left";
}

TEST_F(AlertsTest, ADismissedCardIsRemovedTwoHundredMillisecondsLater) {
    record("one", pane(1));
    cx_.update(*alerts_, [](Alerts& a, gui::Context<Alerts>& c) { a.dismiss(1, c); });
    cx_.advance_clock(199ms);
    // The result tells whether a card was removed. At 199 ms none is, and exactly 200 ms is
    // already enough.
    cx_.update(*alerts_, [&](Alerts& a, gui::Context<Alerts>&) {
        EXPECT_FALSE(a.remove_departed(cx_.app().now()));
    });
    cx_.advance_clock(1ms);
    cx_.update(*alerts_, [&](Alerts& a, gui::Context<Alerts>&) {
        EXPECT_TRUE(a.remove_departed(cx_.app().now()));
    });
    EXPECT_TRUE(state().alerts.empty());
}

TEST_F(AlertsTest, TheLogKeepsTheNewestFifteenAndIdsKeepGrowing) {
    for (uint32_t i = 1; i <= 16; ++i)
        record("alert " + std::to_string(i), pane(i));
    // Sixteen alerts against a limit of fifteen: the newest is at the front and id 1 has dropped
    // off the back. Ids are not reused, so the next is 17.
    ASSERT_EQ(state().log.size(), 15u);
    EXPECT_EQ(state().log.front().id, 16u);
    EXPECT_EQ(state().log.back().id, 2u);
    EXPECT_EQ(state().next_id, 17u);
}

TEST_F(AlertsTest, ASecondAlertAboutThePaneReplacesItsCardAndTheLogKeepsBoth) {
    record("first", pane(7));
    record("second", pane(7));
    // A pane has one live card at most; the earlier one is dismissed even though there is room for
    // two.
    EXPECT_EQ(state().live_count(), 1u);
    EXPECT_TRUE(card(1)->dismissed_at);
    EXPECT_FALSE(card(2)->dismissed_at);
    EXPECT_EQ(state().log.size(), 2u);
}

TEST_F(AlertsTest, NothingIsRecordedWhileAlertsAreOff) {
    settings::update_settings(cx_.app(), [](settings::Config& c) { c.alerts_enabled = false; });
    record("one", pane(1));
    EXPECT_TRUE(state().alerts.empty());
    EXPECT_TRUE(state().log.empty());
    // A suppressed alert does not use up an id either.
    EXPECT_EQ(state().next_id, 1u);
}

TEST_F(AlertsTest, ClearAllEmptiesTheLogAndDismissesEveryCardAtOneInstant) {
    int notified = 0;
    auto sub =
        cx_.app().observe(*alerts_, [&](const gui::Entity<Alerts>&, gui::App&) { ++notified; });
    cx_.update(*alerts_, [](Alerts& a, gui::Context<Alerts>& c) { a.clear_all(c); });
    cx_.run_until_parked();
    // Counted before any alert is recorded, so the single notification comes from the clear
    // itself.
    EXPECT_EQ(notified, 1) << "with nothing to clear it only notifies";

    record("one", pane(1));
    record("two", pane(2));
    cx_.update(*alerts_, [](Alerts& a, gui::Context<Alerts>& c) { a.clear_all(c); });
    EXPECT_TRUE(state().log.empty());
    EXPECT_EQ(state().live_count(), 0u);
    // Clearing only stamps the cards, so both can still be looked up here.
    EXPECT_EQ(card(1)->dismissed_at, card(2)->dismissed_at);
}

TEST_F(AlertsTest, OpeningALoggedAlertMarksItReadAndAsksForItsPane) {
    record("one", pane(4));
    std::vector<PaneRef> asked;
    auto sub = cx_.app().subscribe<OpenAlertPane>(
        *alerts_, [&](const gui::Entity<Alerts>&, const OpenAlertPane& e, gui::App&) {
            asked.push_back(e.pane);
        });
    cx_.update(*alerts_, [&](Alerts& a, gui::Context<Alerts>& c) { a.open_logged(1, pane(4), c); });
    // Lets the OpenAlertPane event reach the subscriber before the list is compared.
    cx_.run_until_parked();
    EXPECT_TRUE(state().log.front().read);
    EXPECT_EQ(asked, std::vector<PaneRef>{pane(4)});
}

TEST_F(AlertsTest, PruningForgetsEntriesAndCardsOfPanesThatWentAway) {
    record("kept", pane(1));
    record("gone", pane(2));
    // The list names the panes that still exist; entries and cards of any other pane go.
    cx_.update(*alerts_, [&](Alerts& a, gui::Context<Alerts>& c) { a.prune({pane(1)}, c); });
    ASSERT_EQ(state().log.size(), 1u);
    EXPECT_EQ(state().log.front().title, "kept");
    EXPECT_TRUE(card(2)->dismissed_at);
    EXPECT_FALSE(card(1)->dismissed_at);
    // The kept alert was recorded first and so held the lower slot at 72; it moves up once the
    // other card leaves.
    EXPECT_EQ(card(1)->target_y, 10);
}

TEST(HarnessIcon, EachHarnessHasItsLogoAndAlertsWithoutAPaneTheBell) {
    PaneRef some{3, {}};
    EXPECT_EQ(harness_icon(agent::Harness::Codex, some), "icons/openai.svg");
    EXPECT_EQ(harness_icon(agent::Harness::Claude, some), "icons/claude-logo.webp");
    EXPECT_EQ(harness_icon(agent::Harness::Pi, some), "icons/pi-logo.webp");
    EXPECT_EQ(harness_icon(agent::Harness::Orvik, some), "icons/orvik.svg");
    // A default PaneRef means no pane, and that takes precedence over the harness: Claude gets the
    // bell here.
    EXPECT_EQ(harness_icon(agent::Harness::Claude, PaneRef{}), "icons/notification-fill.svg");
}

}  // namespace
}  // namespace zephrin::alerts
