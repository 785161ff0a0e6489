/*
 * Turns an agent's session listing into chat records, ordered by a time that is used for sorting
 * and then dropped. Each usable entry has its `updatedAt` text parsed by rfc3339_seconds, which
 * reads fixed-width fields through digits and counts days with days_from_civil. Wrongly typed or
 * absent fields cost an entry its place or fall back to a default, instead of failing the whole
 * list. No state is kept between calls.
 */
#include "agent/acp/session_list.h"

#include <algorithm>
#include <cctype>

#include "agent/updates/session_update.h"

namespace zephrin::agent {

using nlohmann::json;

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the end and month lengths follow one
    // formula. 1970-01-01 becomes year 1969, era 4, year 369 of the era, day 306; 584388 + 135080
    // - 719468 gives 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads exactly `n` decimal digits, with no sign or spaces. `out` is meaningful only when this
// returns true, as a failure can leave it partly built.
bool digits(std::string_view text, std::size_t at, std::size_t n, int& out) {
    if (at + n > text.size())
        return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> rfc3339_seconds(std::string_view t) {
    int year, month, day, hour, minute, second;
    // The length test must come before the fixed indexes: 19 characters of date and time plus at
    // least one for the zone.
    if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) ||
        t[7] != '-' || !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') ||
        !digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' ||
        !digits(t, 17, 2, second)) {
        return std::nullopt;
    }
    static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is checked before it indexes the table, whose 29 for February is then narrowed by
    // the leap test. Second 60 is accepted for leap seconds and counts as the next minute's first.
    if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] ||
        (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    std::size_t i = 19;
    if (i < t.size() && t[i] == '.') {
        ++i;
        std::size_t start = i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])))
            ++i;
        // A dot needs at least one digit after it; the fraction is otherwise ignored, so times are
        // cut to whole seconds.
        if (i == start)
            return std::nullopt;
    }
    std::int64_t offset = 0;
    if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
        ++i;
    } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        int oh, om;
        if (!digits(t, i + 1, 2, oh) || i + 3 >= t.size() || t[i + 3] != ':' ||
            !digits(t, i + 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        // Positive for zones ahead of UTC, hence subtracted below: 10:00:00+01:00 becomes 09:00:00
        // UTC.
        offset = (t[i] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;
    std::int64_t seconds =
        days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    // Tested after the offset is applied, so 1970-01-01T00:30:00+01:00, at -1800, is refused too.
    if (seconds < 0)
        return std::nullopt;
    return seconds;
}

std::vector<ChatState> read_session_list(const json& reply, const std::filesystem::path& folder,
                                         Harness harness) {
    std::vector<std::pair<std::int64_t, ChatState>> listed;
    auto sessions = reply.is_object() ? reply.find("sessions") : reply.end();
    if (!reply.is_object() || sessions == reply.end() || !sessions->is_array())
        return {};
    for (const json& entry : *sessions) {
        if (!entry.is_object())
            continue;
        auto id = entry.find("sessionId");
        if (id == entry.end() || !id->is_string())
            continue;
        auto cwd = entry.find("cwd");
        ChatState chat;
        chat.directory = cwd != entry.end() && cwd->is_string()
                             ? std::filesystem::path(cwd->get<std::string>())
                             : folder;
        chat.harness = harness;
        chat.session = id->get<std::string>();
        auto title = entry.find("title");
        std::string clean = title != entry.end() && title->is_string()
                                ? sanitize_chat_title(title->get<std::string>())
                                : "";
        chat.title = clean.empty() ? "Untitled" : clean;
        // A missing or unreadable time counts as 0, which places the entry after those with later
        // times instead of dropping it.
        std::int64_t updated = 0;
        auto at = entry.find("updatedAt");
        if (at != entry.end() && at->is_string())
            updated = rfc3339_seconds(at->get<std::string>()).value_or(0);
        listed.emplace_back(updated, std::move(chat));
    }
    // Stability keeps entries with equal times, including those without one, in the order of the
    // reply.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<ChatState> out;
    for (auto& [time, chat] : listed)
        out.push_back(std::move(chat));
    return out;
}

}  // namespace zephrin::agent
