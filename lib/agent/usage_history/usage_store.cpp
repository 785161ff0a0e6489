/*
 * Stores usage counts in SQLite and turns them into totals per day and per model. Counts enter as
 * contributions, one row per source and key, and each written key is also noted in the temporary
 * table affected. rebuild_events then merges the contributions of the noted keys into one event
 * per harness and key, and the triggers on events carry every insert and delete into daily, from
 * which the totals are summed. Writing and rebuilding must therefore use the same connection,
 * since a temporary table is visible to no other. Days travel as YYYY-MM-DD text, whose
 * alphabetical order is also date order, so SQL compares them directly.
 */
#include "agent/usage_history/usage_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/database_file.h"

namespace zephrin::agent::usage_history {

namespace {

// The contribution merge: the earliest instant names the model and the day; each count keeps
// the largest value read for the key.
constexpr const char* kSchema = R"(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
PRAGMA cache_size=-2048;
PRAGMA mmap_size=0;
PRAGMA temp_store=FILE;
PRAGMA temp.cache_size=-512;
PRAGMA cache_spill=ON;
CREATE TABLE IF NOT EXISTS sources(
    id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL, harness TEXT NOT NULL,
    device INTEGER, inode INTEGER, size INTEGER, modified INTEGER, state TEXT, head BLOB,
    anchor BLOB);
CREATE TABLE IF NOT EXISTS contributions(
    source INTEGER NOT NULL, key TEXT NOT NULL, day TEXT NOT NULL, model TEXT NOT NULL,
    input INTEGER, cached INTEGER, cache_write INTEGER, output INTEGER, at TEXT NOT NULL,
    PRIMARY KEY(source, key)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS contribution_keys ON contributions(key, source);
CREATE TABLE IF NOT EXISTS events(
    harness TEXT, key TEXT, day TEXT, model TEXT, input INTEGER, cached INTEGER,
    cache_write INTEGER, output INTEGER, PRIMARY KEY(harness, key)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS daily(
    day TEXT, model TEXT, input INTEGER, cached INTEGER, cache_write INTEGER, output INTEGER,
    PRIMARY KEY(day, model)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS retention(id INTEGER PRIMARY KEY CHECK(id=1), since TEXT NOT NULL);
CREATE TRIGGER IF NOT EXISTS event_added AFTER INSERT ON events BEGIN
    INSERT INTO daily(day, model, input, cached, cache_write, output)
    VALUES(new.day, new.model, new.input, new.cached, new.cache_write, new.output)
    ON CONFLICT(day, model) DO UPDATE SET input=input+new.input, cached=cached+new.cached,
        cache_write=cache_write+new.cache_write, output=output+new.output;
END;
CREATE TRIGGER IF NOT EXISTS event_removed AFTER DELETE ON events BEGIN
    UPDATE daily SET input=input-old.input, cached=cached-old.cached,
        cache_write=cache_write-old.cache_write, output=output-old.output
    WHERE day=old.day AND model=old.model;
END;
CREATE TEMP TABLE affected(key TEXT PRIMARY KEY) WITHOUT ROWID;
)";

// Writing the same contribution twice changes nothing, so a file can be read again without
// counting it double. If a key holds input 5 and later arrives with 3, it stays 5; with 8 it
// becomes 8, not 13. The right-hand sides see the row as it was before the update, so the model
// test still compares with the old instant although at is assigned too. On equal instants the
// stored model stays.
constexpr const char* kUpsert =
    "INSERT INTO contributions VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9) "
    "ON CONFLICT(source,key) DO UPDATE SET "
    "model=CASE WHEN excluded.at<at THEN excluded.model ELSE model END,"
    "day=min(day,excluded.day),"
    "at=min(at,excluded.at),"
    "input=max(input,excluded.input),"
    "cached=max(cached,excluded.cached),"
    "cache_write=max(cache_write,excluded.cache_write),"
    "output=max(output,excluded.output)";

// One row per key of `affected` with a contribution in a source of the harness: the earliest day,
// the model first in (at, source) order, the largest counts.
constexpr const char* kRebuild =
    "INSERT INTO events SELECT ?1,c.key,min(c.day),"
    "(SELECT c2.model FROM contributions c2 JOIN sources s2 ON s2.id=c2.source "
    " WHERE c2.key=c.key AND s2.harness=?1 ORDER BY c2.at,c2.source LIMIT 1),"
    "max(c.input),max(c.cached),max(c.cache_write),max(c.output) "
    "FROM contributions c JOIN sources s ON s.id=c.source "
    "WHERE s.harness=?1 AND c.key IN (SELECT key FROM affected) GROUP BY c.key";

// Turns the flag into an error so that ZTRY leaves the surrounding loop or transaction body at
// once. UsageReader::pass() tests the flag again before it reports, so this error is not sent to
// the listener.
Result<void> check_cancelled(const std::atomic<bool>& cancelled) {
    if (cancelled.load())
        return Error(kCancelled);
    return {};
}

}  // namespace

Result<sqlite::Database> open_usage_store(const std::filesystem::path& path) {
    auto db = ZTRY(open_database_file(path));
    // Set before the first statements below, so that a lock held by another connection is waited
    // for up to two seconds.
    db.set_busy_timeout(2000);
    ZTRY(require_known_tables(db, {"sources", "contributions", "events", "daily", "retention",
                                   "event_added", "event_removed"}));
    ZTRY(db.exec(kSchema));
    return db;
}

// Needs a connection from open_usage_store, because the second statement refers to the temporary
// table made there.
Result<ContributionWriter> ContributionWriter::prepare(sqlite::Database& db, int64_t source) {
    auto upsert = ZTRY(db.prepare(kUpsert));
    auto affected = ZTRY(db.prepare("INSERT OR IGNORE INTO affected VALUES(?1)"));
    return ContributionWriter(std::move(upsert), std::move(affected), source);
}

// Notes the key after its counts are stored, which is how rebuild_events learns what to merge
// again. A key written several times is noted once.
Result<void> ContributionWriter::write(const Contribution& c) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, and both
    // statements are reused for every contribution.
    upsert_.reset();
    upsert_.bind(1, source_)
        .bind(2, c.key)
        .bind(3, c.day)
        .bind(4, c.model)
        .bind(5, c.input)
        .bind(6, c.cached)
        .bind(7, c.cache_write)
        .bind(8, c.output)
        .bind(9, c.at);
    ZTRY(upsert_.run());
    affected_.reset();
    affected_.bind(1, c.key);
    return affected_.run();
}

// Deletes and inserts again instead of updating, because daily follows events through insert and
// delete triggers alone. If a day stands at 300 and one of its events grows from 100 to 150, the
// delete lowers it to 200 and the insert raises it to 350. The delete must come first, or the
// insert would hit the primary key. A noted key with no contribution left in the harness loses its
// event.
Result<void> rebuild_events(sqlite::Database& db, std::string_view harness) {
    auto remove = ZTRY(
        db.prepare("DELETE FROM events WHERE harness=?1 AND key IN (SELECT key FROM affected)"));
    remove.bind(1, harness);
    ZTRY(remove.run());
    auto insert = ZTRY(db.prepare(kRebuild));
    insert.bind(1, harness);
    return insert.run();
}

Result<void> apply_retention(sqlite::Database& db, std::string_view cutoff,
                             const std::atomic<bool>& cancelled) {
    {
        auto since = ZTRY(db.prepare("SELECT since FROM retention WHERE id=1"));
        // The trim runs once per cutoff, however many passes a day has. A store that was never
        // trimmed has no row here and goes on to the trim.
        if (ZTRY(since.step()) && since.column_text(0) == cutoff)
            return {};
    }
    return sqlite::in_transaction(db, sqlite::Begin::Deferred, [&]() -> Result<void> {
        // Deleting events fires event_removed, which lowers the counts in daily but leaves the
        // rows, so the third statement removes them. The cutoff day itself is kept: with
        // 2025-03-01, 2025-02-28 goes and 2025-03-01 stays.
        for (const char* sql :
             {"DELETE FROM contributions WHERE day<?1", "DELETE FROM events WHERE day<?1",
              "DELETE FROM daily WHERE day<?1"}) {
            ZTRY(check_cancelled(cancelled));
            auto st = ZTRY(db.prepare(sql));
            st.bind(1, cutoff);
            ZTRY(st.run());
        }
        // Files that are gone and left no usage, 256 at a time.
        auto page = ZTRY(db.prepare(
            "SELECT id,path FROM sources s WHERE id>?1 AND NOT EXISTS "
            "(SELECT 1 FROM contributions c WHERE c.source=s.id) ORDER BY id LIMIT 256"));
        auto remove = ZTRY(db.prepare("DELETE FROM sources WHERE id=?1"));
        int64_t last = 0;
        for (;;) {
            ZTRY(check_cancelled(cancelled));
            // The page is read in full before anything is deleted, so the query is not being
            // stepped while its table changes.
            std::vector<std::pair<int64_t, std::string>> rows;
            page.reset();
            page.bind(1, last);
            while (ZTRY(page.step()))
                rows.emplace_back(page.column_int64(0), page.column_text(1));
            if (rows.empty())
                break;
            for (const auto& [id, path] : rows) {
                ZTRY(check_cancelled(cancelled));
                struct stat st;
                // Only a path that does not exist counts as gone; a folder that cannot be read
                // keeps its row. lstat does not follow links, so a link with a missing target
                // still counts as present.
                if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
                    remove.reset();
                    remove.bind(1, id);
                    ZTRY(remove.run());
                }
                // Moves on past kept files too; otherwise a page of 256 existing files would be
                // returned forever.
                last = id;
            }
        }
        // Written last, so a cancelled or failed trim leaves the old cutoff in place and a later
        // pass trims again.
        auto record = ZTRY(db.prepare(
            "INSERT INTO retention(id,since) VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET since=?1"));
        record.bind(1, cutoff);
        return record.run();
    });
}

Result<UsageTotals> usage_daily_totals(sqlite::Database& db, std::string_view cutoff,
                                       std::string_view today) {
    auto cut = parse_day(cutoff);
    if (!cut)
        return Error("Invalid usage cutoff: " + std::string(cutoff));
    auto end = parse_day(today);
    if (!end)
        return Error("Invalid usage day: " + std::string(today));
    // Caps the range at 366 days. With the cutoff of retention_cutoff() it is normally 365; if
    // midnight passes between taking the cutoff and today, it is 366 and the oldest day still
    // fits. A cutoff after today gives an empty list of days.
    const int64_t start = std::max(*cut, *end - 365);
    const std::string first = format_day(start), last = format_day(*end);
    UsageTotals totals;

    // HAVING drops days whose rows the delete trigger has lowered to zero.
    auto days =
        ZTRY(db.prepare("SELECT day,sum(input),sum(cached),sum(cache_write),sum(output) FROM daily "
                        "WHERE day>=?1 AND day<=?2 GROUP BY day "
                        "HAVING sum(input+cached+cache_write+output)>0 ORDER BY day"));
    days.bind(1, first).bind(2, last);
    std::vector<DayUsage> rows;
    while (ZTRY(days.step())) {
        if (days.is_null(0))
            continue;
        auto count = [&](int col) { return std::max<int64_t>(days.column_int64(col), 0); };
        rows.push_back({days.column_text(0), count(1), count(2), count(3), count(4)});
    }
    size_t next = 0;
    // One entry per day, counted before the first: grown one at a time, the vector could keep
    // room for nearly twice as many for as long as the totals are held.
    totals.days.reserve(size_t(std::max<int64_t>(*end - start + 1, 0)));
    // Walks the calendar and the sorted rows side by side, so days without usage still get an
    // entry. The inner loop steps over a stored day that matches no calendar day, which would
    // otherwise block all rows after it.
    for (int64_t d = start; d <= *end; ++d) {
        DayUsage day{format_day(d)};
        while (next < rows.size() && rows[next].day < day.day)
            ++next;
        if (next < rows.size() && rows[next].day == day.day)
            day = rows[next];
        totals.days.push_back(std::move(day));
    }

    // Largest total first; the name settles ties, so the order is the same on each call.
    auto models = ZTRY(db.prepare(
        "SELECT model,sum(input+cached+cache_write+output) FROM daily WHERE day>=?1 AND day<=?2 "
        "GROUP BY model HAVING sum(input+cached+cache_write+output)>0 ORDER BY 2 DESC,model"));
    models.bind(1, first).bind(2, last);
    while (ZTRY(models.step())) {
        if (models.is_null(0))
            continue;
        totals.models.push_back(
            {models.column_text(0), std::max<int64_t>(models.column_int64(1), 0)});
    }
    totals.incomplete = ZTRY(has_incomplete_sources(db));
    return totals;
}

// SQLite extracts JSON true as 1, so both true and 1 match. A source with no state, or without the
// field, yields NULL and counts as complete. State that is not valid JSON makes the query fail,
// and usage_daily_totals with it.
Result<bool> has_incomplete_sources(sqlite::Database& db) {
    auto st = ZTRY(db.prepare(
        "SELECT EXISTS(SELECT 1 FROM sources WHERE json_extract(state,'$.incomplete')=1)"));
    if (!ZTRY(st.step()) || st.is_null(0) || st.is_text(0))
        return Error("Unexpected result of the usage completeness query");
    return st.column_int64(0) != 0;
}

// Counts years from 1 March, which puts the leap day last, and works in eras of 400 years, or
// 146097 days. Day 0 becomes 719468: era 4, day 135080 of the era, year 369, day 306 of that year,
// month index 10, which is January. The result is 1970-01-01.
std::string format_day(int64_t z) {
    // Days since the epoch to a civil date.
    z += 719468;
    // Division truncates toward zero, so negative values are shifted first to round down; the day
    // of the era then stays within 0 to 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    y += m <= 2;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return buf;
}

// The inverse of format_day. Takes exactly ten characters, so the fixed positions below are in
// range, and rejects signs and spaces.
std::optional<int64_t> parse_day(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return std::nullopt;
    int v[3] = {0, 0, 0};
    size_t pos[3][2] = {{0, 4}, {5, 2}, {8, 2}};
    for (int i = 0; i < 3; ++i)
        for (size_t k = pos[i][0]; k < pos[i][0] + pos[i][1]; ++k) {
            if (s[k] < '0' || s[k] > '9')
                return std::nullopt;
            v[i] = v[i] * 10 + (s[k] - '0');
        }
    int64_t y = v[0];
    unsigned m = static_cast<unsigned>(v[1]), d = static_cast<unsigned>(v[2]);
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // For months after February the -3 is converted to unsigned and wraps, which still gives the
    // right index: March becomes 0, December 9, January 10.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = era * 146097 + static_cast<int64_t>(doe) - 719468;
    // Days up to 31 pass the earlier test in every month, so the result is formatted back and
    // compared: 2025-02-30 comes out as 2025-03-02 and is refused.
    if (format_day(days) != s)
        return std::nullopt;  // 2025-02-30 and the like
    return days;
}

std::string utc_today() {
    auto now = std::chrono::system_clock::now();
    return format_day(std::chrono::floor<std::chrono::days>(now).time_since_epoch().count());
}

// Today and the 364 days before it make 365 kept days: on 2025-12-31 the cutoff is 2025-01-01. It
// uses UTC days, as utc_today() does.
std::string retention_cutoff() {
    auto now = std::chrono::system_clock::now();
    return format_day(std::chrono::floor<std::chrono::days>(now).time_since_epoch().count() - 364);
}

}  // namespace zephrin::agent::usage_history
