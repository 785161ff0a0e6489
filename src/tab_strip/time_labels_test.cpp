#include "tab_strip/time_labels.h"

#include <date/tz.h>
#include <gtest/gtest.h>

namespace zephrin::tab_strip {
namespace {

using namespace std::chrono_literals;
using date::choose;
using date::local_days;
using date::local_seconds;
using date::locate_zone;
using date::time_zone;
using std::chrono::days;
using std::chrono::floor;
using std::chrono::hours;
using std::chrono::seconds;

constexpr date::year_month_day day(int y, unsigned m, unsigned d) {
    return date::year{y} / date::month{m} / date::day{d};
}

WallClock at_local(const char* zone, local_seconds t) {
    return WallClock(locate_zone(zone)->to_sys(t, choose::earliest));
}

TEST(TimeLabels, RecentRowsCountMinutesThenHoursThenNameTheDay) {
    const time_zone* z = locate_zone("Europe/Berlin");
    WallClock now = at_local("Europe/Berlin", local_days{day(2025, 3, 20)} + 10h);
    struct Case {
        WallClock stamp;
        const char* label;
    };
    std::vector<Case> cases = {
        {now - 30s, "1m"},   {now - 5min, "5m"},     {now - 2h - 5min, "2h"},
        {now + 10min, "1m"}, {now - days(1), "Wed"}, {now - days(9), "Mar 11"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tab_time_label(c.stamp, now, z), c.label);
}

TEST(TimeLabels, TheRefreshComesAtTheNextMinuteOrHourOrDay) {
    const time_zone* z = locate_zone("Europe/Berlin");
    WallClock now = at_local("Europe/Berlin", local_days{day(2025, 3, 20)} + 10h);
    EXPECT_FALSE(label_refresh_deadline({}, now, z));
    EXPECT_EQ(label_refresh_deadline({now - 90s}, now, z), now - 90s + 120s);
    EXPECT_EQ(label_refresh_deadline({now - 3h}, now, z), now - 3h + 4h);
    EXPECT_EQ(label_refresh_deadline({now - days(2)}, now, z),
              at_local("Europe/Berlin", local_days{day(2025, 3, 21)}));
}

TEST(TimeLabels, AMidnightTheClockSkipsStillSchedulesTheNextDay) {
    // Santiago moved its clocks from 00:00 to 01:00 on 8 September 2024: that midnight never was.
    const time_zone* z = locate_zone("America/Santiago");
    WallClock evening = at_local("America/Santiago", local_days{day(2024, 9, 7)} + 22h);
    WallClock next = next_local_day_start(evening, z);
    EXPECT_EQ(z->to_local(floor<seconds>(next)), local_days{day(2024, 9, 8)} + 1h);
    EXPECT_EQ(next - evening, hours(2)) << "the day begins where the clock lands";
    auto deadline = label_refresh_deadline({evening - days(3)}, evening, z);
    ASSERT_TRUE(deadline) << "labels do not freeze";
    EXPECT_EQ(*deadline, next);
}

}  // namespace
}  // namespace zephrin::tab_strip
