/*
 * Checks the tab list's time labels and their refresh times against fixed instants in named zones,
 * then checks that the two ways of reading local time agree. A zone pointer makes the functions
 * use the zone database, while null makes them use the C library, which MachineZone points at a
 * zone through TZ. The comparison walks through days around clock changes and expects equal
 * results from both.
 */
#include "tab_strip/time_labels.h"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/testing/env.h"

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

// Passing choose::earliest matters: without a choice, to_sys throws for a local time that occurs
// twice or not at all. With it, a repeated time gives its first instant and a skipped one the
// instant of the jump.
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
    // Now is a Thursday at 10:00. Minutes are rounded down but never below 1, so both 30 seconds
    // ago and a stamp 10 minutes ahead read "1m"; 125 minutes give "2h". From seven local days on,
    // the date replaces the weekday.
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
    // The steps count from the stamp, not from the clock's full minutes: at 90 s old the label
    // changes at 120 s, and at 3 h old it changes at 4 h.
    EXPECT_EQ(label_refresh_deadline({now - 90s}, now, z), now - 90s + 120s);
    EXPECT_EQ(label_refresh_deadline({now - 3h}, now, z), now - 3h + 4h);
    // A stamp from an earlier day has no minute or hour step, which leaves the next midnight as
    // the deadline.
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

// Makes the C library read the machine's zone from TZ for one test.
class MachineZone {
public:
    // The member sets TZ before the body runs, so tzset reads the new value. The call is needed
    // because localtime_r is not required to look at TZ again.
    explicit MachineZone(const char* name) : tz_("TZ", name) { ::tzset(); }
    ~MachineZone() { ::tzset(); }

private:
    zephrin::testing::ScopedEnv tz_;
};

TEST(TimeLabels, TheMachineZoneGivesWhatTheZoneDatabaseGivesForTheSameZone) {
    // Days around clock changes, many of them at midnight, where the labels and the next day start
    // are easiest to get wrong.
    struct Case {
        const char* zone;
        date::year_month_day change;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"Europe/Berlin", day(2025, 3, 30), "spring forward at 02:00"},
        {"Europe/Berlin", day(2025, 10, 26), "fall back at 03:00"},
        {"America/Santiago", day(2024, 9, 8), "midnight skipped"},
        {"America/Santiago", day(2024, 4, 7), "back from 24:00 to 23:00"},
        {"America/Sao_Paulo", day(2018, 2, 18), "back from midnight to 23:00"},
        {"America/Havana", day(2023, 11, 5), "back from 01:00: midnight twice"},
        {"Pacific/Apia", day(2011, 12, 30), "a whole day skipped"},
        {"Australia/Lord_Howe", day(2025, 4, 6), "half an hour back"},
        {"Asia/Kolkata", day(2025, 6, 1), "half-hour offset, no change"},
        {"UTC", day(2025, 1, 1), "no offset"},
    };
    // The ages reach each form of label: minutes, hours, weekday and date. Six and seven days lie
    // on either side of the change from weekday to date.
    const std::vector<seconds> ages = {seconds(30), std::chrono::minutes(50),
                                       hours(3),    hours(23),
                                       days(1),     days(3),
                                       days(6),     days(7),
                                       days(40)};
    for (const Case& c : cases) {
        const time_zone* z = locate_zone(c.zone);
        MachineZone machine(c.zone);
        const auto from =
            z->to_sys(local_seconds{local_days{c.change} - days(2)}, choose::earliest);
        // The walk runs from two days before the change to two days after it. As 17 minutes does
        // not divide an hour, the samples fall on shifting minutes instead of the same few in each
        // hour.
        for (seconds step{0}; step < days(4); step += std::chrono::minutes(17)) {
            const WallClock now{from + step};
            SCOPED_TRACE(std::string(c.zone) + ", " + c.why + ", " +
                         date::format("%F %T UTC", floor<seconds>(now)));
            EXPECT_EQ(next_local_day_start(now, nullptr), next_local_day_start(now, z));
            std::vector<WallClock> stamps;
            for (seconds age : ages) {
                const WallClock stamp = now - age;
                stamps.push_back(stamp);
                EXPECT_EQ(local_days_ago(stamp, now, nullptr), local_days_ago(stamp, now, z));
                EXPECT_EQ(tab_time_label(stamp, now, nullptr), tab_time_label(stamp, now, z));
            }
            EXPECT_EQ(label_refresh_deadline(stamps, now, nullptr),
                      label_refresh_deadline(stamps, now, z));
        }
    }
}

TEST(TimeLabels, TheLocalZoneIsTheMachineOne) {
    MachineZone machine("America/Santiago");
    const WallClock evening = at_local("America/Santiago", local_days{day(2024, 9, 7)} + 22h);
    // With local_zone() the result must follow TZ: from 22:00 the skipped midnight is two hours
    // away.
    EXPECT_EQ(next_local_day_start(evening, local_zone()) - evening, hours(2));
}

}  // namespace
}  // namespace zephrin::tab_strip
