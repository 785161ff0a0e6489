#include "tab_strip/time_labels.h"

#include <date/tz.h>

#include <algorithm>
#include <ctime>

namespace zephrin::tab_strip {
namespace {

using namespace std::chrono;

// The machine's offset from UTC at `t`, as the C library tells it; UTC when it cannot.
seconds machine_offset(date::sys_seconds t) {
    const std::time_t c = static_cast<std::time_t>(t.time_since_epoch().count());
    std::tm tm{};
    if (::localtime_r(&c, &tm) == nullptr)
        return seconds(0);
    return seconds(tm.tm_gmtoff);
}

date::local_seconds to_local(WallClock t, const date::time_zone* zone) {
    // Offsets are whole seconds, so dropping the fraction first keeps the local date.
    const auto s = date::floor<seconds>(t);
    if (zone)
        return zone->to_local(s);
    return date::local_seconds{s.time_since_epoch() + machine_offset(s)};
}

date::local_days local_day(WallClock t, const date::time_zone* zone) {
    return date::floor<date::days>(to_local(t, zone));
}

// The first instant at which the machine's clock reads `midnight` or later. The offsets around it
// are walked as runs of one offset: the first run in which the clock reaches `midnight` gives the
// instant, which is the run's start when the clock jumped over `midnight` into it. No zone moves
// its clock by more than a day, and none changes its offset twice within an hour.
date::sys_seconds machine_day_start(date::local_seconds midnight) {
    constexpr seconds kReach = hours(26);
    constexpr seconds kStep = hours(1);
    const date::sys_seconds m{midnight.time_since_epoch()};
    date::sys_seconds begin = m - kReach;
    seconds offset = machine_offset(begin);
    while (begin < m + kReach) {
        date::sys_seconds end = begin + kStep;
        while (end < m + kReach && machine_offset(end) == offset)
            end += kStep;
        if (end < m + kReach) {
            // The offset changes in (end - kStep, end]: find the second it does.
            date::sys_seconds same = end - kStep;
            while (end - same > seconds(1)) {
                const date::sys_seconds mid = same + (end - same) / 2;
                (machine_offset(mid) == offset ? same : end) = mid;
            }
        }
        const date::sys_seconds reached = m - offset;
        if (reached < end)
            return std::max(begin, reached);
        begin = end;
        offset = machine_offset(begin);
    }
    return m - offset;
}

}  // namespace

const date::time_zone* local_zone() {
    // The C library reads the zone once; this makes that happen on the first call, which the
    // launch warm-up makes off the main thread.
    static const bool read = [] {
        ::tzset();
        return true;
    }();
    (void)read;
    return nullptr;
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
    auto local = to_local(stamp, zone);
    if (d <= 6)
        return date::format("%a", local);
    auto ymd = date::year_month_day(date::floor<date::days>(local));
    return date::format("%b ", local) + std::to_string(static_cast<unsigned>(ymd.day()));
}

WallClock next_local_day_start(WallClock now, const date::time_zone* zone) {
    date::local_seconds midnight{local_day(now, zone) + date::days(1)};
    if (!zone)
        return WallClock(machine_day_start(midnight));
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
