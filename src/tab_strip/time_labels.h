#pragma once

// The time labels of the tab list ("5m", "2h", "Tue", "Mar 5") and when they next change, in the
// local time zone.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace date {
class time_zone;
}

namespace zephrin::tab_strip {

using WallClock = std::chrono::sys_time<std::chrono::nanoseconds>;

// Every function below reads the time in `zone`, or, when it is null, in the machine's zone as the
// C library keeps it (the TZ variable, else the system's zone, else UTC). The machine's zone goes
// through the C library because that reads one zone file, where naming it in the zone database
// would first build the database's whole list of zones.

// The machine's time zone: null, for the C library's local time.
const date::time_zone* local_zone();

// Whole local days from the stamp's local date to now's (0 today, 1 yesterday, negative ahead).
long local_days_ago(WallClock stamp, WallClock now, const date::time_zone* zone);

// The label of a row left at `stamp`.
std::string tab_time_label(WallClock stamp, WallClock now, const date::time_zone* zone);

// The first instant of tomorrow's local date. Where a clock change skips local midnight the day
// starts when the clock jumps; where midnight occurs twice, at its earlier instant.
WallClock next_local_day_start(WallClock now, const date::time_zone* zone);

// When some label of `stamps` next changes: the next day start, or earlier when a stamp of today
// reaches its next minute (below an hour) or hour. None without stamps.
std::optional<WallClock> label_refresh_deadline(const std::vector<WallClock>& stamps, WallClock now,
                                                const date::time_zone* zone);

}  // namespace zephrin::tab_strip
