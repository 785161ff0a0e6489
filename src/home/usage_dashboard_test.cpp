/*
 * Checks the dashboard's number, date and week helpers, then how Home takes in updates. The helper
 * tests call plain functions; the Home tests go through apply_usage_update directly, through a
 * channel and installed Home with an observer counting notifications, and through a refresh
 * request that has no reader.
 */
#include "home/usage_dashboard.h"

#include <gtest/gtest.h>

#include "gui/test/test_app_context.h"
#include "usage_history/usage_state.h"

namespace zephrin::home {
namespace {

using agent::usage_history::DayUsage;
using agent::usage_history::ModelUsage;

// The cases sit on both sides of each change of form: where abbreviation starts, where the decimal
// is dropped at 99'950, and just below a million, where the count still reads in thousands.
TEST(FormatCount, CompactsLargeCounts) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},
        {9999, "9999"},
        {10'000, "10.0K"},
        {99'949, "99.9K"},
        {99'950, "100K"},
        {999'950, "1000K"},
        {999'999, "1000K"},
        {1'000'000, "1.0M"},
        {1'234'567, "1.2M"},
        {2'500'000'000, "2.5B"},
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(format_count(n), text) << n;
}

// Gives consecutive days with 1 input, 2 cached, 3 cache-write and 4 output tokens. The values
// differ so that a mixed-up counter shows in the sums.
std::vector<DayUsage> days_from(int64_t first, size_t n) {
    std::vector<DayUsage> days;
    for (size_t i = 0; i < n; ++i)
        days.push_back(
            {agent::usage_history::format_day(first + static_cast<int64_t>(i)), 1, 2, 3, 4});
    return days;
}

TEST(UsageWeeks, GroupsSevenDaysWithUsageAfterLeadingEmptyDays) {
    auto first = agent::usage_history::parse_day("2025-03-03").value();
    auto days = days_from(first, 8);
    // This empty day must be dropped, or the first week would start on Mar 1. The eight days left
    // make Mar 3 to 9 and a last week of Mar 10 alone.
    days.insert(days.begin(), DayUsage{"2025-03-01", 0, 0, 0, 0});
    auto weeks = usage_weeks(days);
    ASSERT_EQ(weeks.size(), 2u);
    EXPECT_EQ(weeks[0].input, 7u * (1 + 3));
    EXPECT_EQ(weeks[0].cached, 7u * 2);
    EXPECT_EQ(weeks[0].output, 7u * 4);
    EXPECT_EQ(weeks[0].label, "Mar 3, 2025 \u2013 Mar 9, 2025");
    EXPECT_EQ(weeks[1].label, "Mar 10, 2025 \u2013 Mar 10, 2025");
    // 200 days are 28 full weeks and 4 days, which makes 29.
    EXPECT_EQ(usage_weeks(days_from(first, 200)).size(), 29u);
    EXPECT_TRUE(usage_weeks({}).empty());
    EXPECT_EQ(format_usage_day("not a day"), "");
}

TEST(HomeUsage, EqualUpdatesChangeNothingAndLoadingOnlyClears) {
    usage_history::Home home;
    usage_history::UsageTotals totals{{{"2025-03-03", 1, 0, 0, 1}}, {{"gpt-5", 2}}, false};
    // The result tells whether Home changed. The same update sent again therefore gives false.
    EXPECT_TRUE(usage_history::apply_usage_update(home, {totals, std::nullopt, true}));
    EXPECT_TRUE(home.loading) << "stored totals while the first pass runs";
    EXPECT_FALSE(usage_history::apply_usage_update(home, {totals, std::nullopt, true}));
    EXPECT_TRUE(usage_history::apply_usage_update(home, {std::nullopt, std::nullopt, false}));
    EXPECT_FALSE(home.loading);
    EXPECT_EQ(home.snapshot->models.size(), 1u) << "an update without totals keeps the numbers";
    // Home does change here, so the result is true, but loading stays off once it has been
    // cleared.
    EXPECT_TRUE(usage_history::apply_usage_update(home, {std::nullopt, std::nullopt, true}));
    EXPECT_FALSE(home.loading) << "a wake-up spins the icon only";
    EXPECT_TRUE(
        usage_history::apply_usage_update(home, {std::nullopt, std::string("disk full"), false}));
    EXPECT_EQ(home.error, std::optional<std::string>("disk full"));
    // An update without an error clears the earlier one.
    EXPECT_TRUE(usage_history::apply_usage_update(home, {std::nullopt, std::nullopt, false}));
    EXPECT_EQ(home.error, std::nullopt);
}

// Only an update that changes something tells the home page's observers, which redraw windows.
TEST(HomeUsage, AnUnchangedUpdateNotifiesNobody) {
    gui::TestAppContext cx;
    auto [sender, receiver] = gui::unbounded_channel<usage_history::UsageUpdate>();
    usage_history::install_home(cx.app(), std::move(receiver), nullptr, std::nullopt);
    // Lets the work started by the installation finish before the observer is added, so that it is
    // not counted.
    cx.run_until_parked();
    int notified = 0;
    auto counting = cx.app().observe_global<usage_history::Home>([&](gui::App&) { ++notified; });
    usage_history::UsageTotals totals{{{"2025-03-03", 1, 0, 0, 1}}, {{"gpt-5", 2}}, false};
    // `notified` is the running count after the step, not the step's own: the first update and the
    // one that ends the refresh raise it, the other three leave it as it was.
    struct Step {
        usage_history::UsageUpdate update;
        int notified;
    };
    const Step steps[] = {
        {{totals, std::nullopt, true}, 1},       {{totals, std::nullopt, true}, 1},
        {{std::nullopt, std::nullopt, true}, 1}, {{std::nullopt, std::nullopt, false}, 2},
        {{totals, std::nullopt, false}, 2},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(sender.try_send(step.update), gui::SendStatus::Sent);
        // The update has to be taken from the channel and applied before the count is compared.
        cx.run_until_parked();
        EXPECT_EQ(notified, step.notified);
    }
    EXPECT_FALSE(cx.app().global<usage_history::Home>().loading);
}

TEST(HomeUsage, RefreshWithoutAReaderSaysItStopped) {
    // A default Home has no reader to ask. The request must then end both waiting states as well
    // as set the error, or the page would keep its skeletons.
    usage_history::Home home;
    home.loading = true;
    usage_history::request_usage_refresh(home);
    EXPECT_EQ(home.error, std::optional<std::string>(usage_history::kReaderStopped));
    EXPECT_FALSE(home.loading);
    EXPECT_FALSE(home.refreshing);
}

}  // namespace
}  // namespace zephrin::home
