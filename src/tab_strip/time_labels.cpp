#include "tab_strip/time_labels.h"

#include <date/tz.h>

#include <algorithm>

namespace zephrin::tab_strip {
namespace {

using namespace std::chrono;

date::local_days local_day(WallClock t, const date::time_zone* zone) {
    return date::floor<date::days>(zone->to_local(t));
}

}  // namespace

const date::time_zone* local_zone() {
    static const date::time_zone* zone = [] {
        try {
            return date::current_zone();
        } catch (const std::exception&) {
            return date::locate_zone("UTC");
        }
    }();
    return zone;
}

long local_days_ago(WallClock stamp, WallClock now, const date::time_zone* zone) {
    return static_cast<long>((local_day(now, zone) - local_day(stamp, zone)).count());
}

std::string tab_time_label(WallClock stamp, WallClock now, const date::time_zone* zone) {
    long d = local_days_ago(stamp, now, zone);
    if (d <= 0) {
        long long w = duration_cast<seconds>(now - stamp).count();
        long long m = std::max<long long>(w / 60, 1);
        if (w < 3600)
            return std::to_string(m) + "m";
        return std::to_string(m / 60) + "h";
    }
    auto local = zone->to_local(date::floor<seconds>(stamp));
    if (d <= 6)
        return date::format("%a", local);
    auto ymd = date::year_month_day(date::floor<date::days>(local));
    return date::format("%b ", local) + std::to_string(static_cast<unsigned>(ymd.day()));
}

WallClock next_local_day_start(WallClock now, const date::time_zone* zone) {
    date::local_seconds midnight{local_day(now, zone) + date::days(1)};
    auto info = zone->get_info(midnight);
    // The clock jumps over midnight: the day begins at the jump.
    if (info.result == date::local_info::nonexistent)
        return WallClock(info.second.begin);
    // Once, or twice (the earlier instant): in the offset that holds before any change.
    return WallClock(date::sys_seconds{midnight.time_since_epoch() - info.first.offset});
}

std::optional<WallClock> label_refresh_deadline(const std::vector<WallClock>& stamps, WallClock now,
                                                const date::time_zone* zone) {
    if (stamps.empty())
        return std::nullopt;
    WallClock deadline = next_local_day_start(now, zone);
    for (WallClock stamp : stamps) {
        if (stamp > now || local_days_ago(stamp, now, zone) > 0)
            continue;
        auto elapsed = duration_cast<seconds>(now - stamp);
        seconds step = elapsed < hours(1) ? seconds(60) : seconds(3600);
        WallClock next = stamp + step * (elapsed / step + 1);
        deadline = std::min(deadline, next);
    }
    return deadline;
}

}  // namespace zephrin::tab_strip
