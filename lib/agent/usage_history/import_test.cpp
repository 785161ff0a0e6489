#include "agent/usage_history/import.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>

#include "agent/usage_history/usage_reader.h"
#include "agent/usage_history/usage_store.h"
#include "base/bounded_json.h"
#include "base/testing/env.h"
#include "base/testing/files.h"
#include "base/testing/wait.h"
#include "base/user_notice.h"
#include "watch/watcher.h"

namespace zephrin::agent::usage_history {
namespace {

using zephrin::testing::append_file;
using zephrin::testing::write_file;

std::string claude(const std::string& id, int output, const char* day = "2026-12-01",
                   const char* model = "opus", const char* at = "10:00:00") {
    return std::string(R"({"type":"assistant","timestamp":")") + day + "T" + at +
           R"(Z","message":{"id":")" + id + R"(","model":")" + model +
           R"(","usage":{"input_tokens":1,"output_tokens":)" + std::to_string(output) + "}}}\n";
}

class UsageImportTest : public ::testing::Test {
protected:
    void SetUp() override { db_.emplace(open_usage_store(dir_ / "usage.sqlite3").value()); }

    // Imports one file as the reader thread does; "skip" when the plan says so.
    std::string import(const std::filesystem::path& path,
                       UsageHarness harness = UsageHarness::Claude) {
        auto plan = plan_session_file(*db_, path);
        if (!plan)
            return plan.error().to_string();
        auto* p = std::get_if<ImportPlan>(&*plan);
        if (!p)
            return "skip";
        auto r = import_session_file(*db_, path, harness, std::move(*p), "2026-01-01", cancelled_);
        return r ? "ok" : r.error().to_string();
    }

    int64_t scalar(const std::string& sql) {
        auto st = db_->prepare(sql).value();
        EXPECT_TRUE(st.step().value()) << sql;
        return st.column_int64(0);
    }

    State state_of(const std::filesystem::path& path) {
        auto st = db_->prepare("SELECT state FROM sources WHERE path=?1").value();
        st.bind(1, path.string());
        EXPECT_TRUE(st.step().value());
        return read_state(st.column_text(0)).value();
    }

    zephrin::testing::TempDir dir_{"usage-import"};
    std::optional<sqlite::Database> db_;
    std::atomic<bool> cancelled_{false};
};

// An appended line is read alone; an unchanged file is not opened; a rewritten one is read
// again from its start with its old usage removed; daily totals always equal the events.
TEST_F(UsageImportTest, IncrementalImport) {
    auto file = dir_ / "projects" / "a.jsonl";
    write_file(file, claude("m1", 10) + claude("m2", 20) + "{\"type\":\"assistant\"");
    EXPECT_EQ(import(file), "ok");
    EXPECT_EQ(scalar("SELECT sum(output) FROM daily"), 30);
    EXPECT_EQ(state_of(file).offset, (claude("m1", 10) + claude("m2", 20)).size());
    EXPECT_EQ(import(file), "skip");

    // The unfinished line completes and one more comes: only the new bytes are read.
    append_file(
        file,
        ",\"timestamp\":\"2026-12-02T00:00:00Z\",\"message\":{\"id\":\"m3\",\"usage\":{\"output_"
        "tokens\":5}}}\n" +
            claude("m4", 7));
    EXPECT_EQ(import(file), "ok");
    EXPECT_EQ(scalar("SELECT sum(output) FROM daily"), 42);
    EXPECT_EQ(scalar("SELECT count(*) FROM contributions"), 4);
    std::error_code ec;
    EXPECT_EQ(state_of(file).offset, std::filesystem::file_size(file, ec));

    // Rewritten with other content of a larger size: read again, the old usage goes.
    write_file(file, claude("n1", 100) + claude("n2", 100) + claude("n3", 100) + claude("n4", 1));
    EXPECT_EQ(import(file), "ok");
    EXPECT_EQ(scalar("SELECT sum(output) FROM daily"), 301);
    EXPECT_EQ(scalar("SELECT count(*) FROM events"), 4);

    // Touched without growing: read again, the same usage.
    struct timespec times[2] = {{0, UTIME_NOW}, {1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(import(file), "ok");
    EXPECT_EQ(scalar("SELECT sum(output) FROM daily"), 301);
    EXPECT_EQ(scalar("SELECT sum(input+cached+cache_write+output) FROM daily"),
              scalar("SELECT sum(input+cached+cache_write+output) FROM events"));
}

// One event per harness and key: the largest counts, the earliest day, the earliest model.
TEST_F(UsageImportTest, CopiesOfASessionMerge) {
    auto a = dir_ / "projects" / "a.jsonl";
    auto b = dir_ / "archive" / "a.jsonl";
    write_file(a, claude("m1", 10, "2026-12-02", "late", "10:00:00"));
    write_file(b, claude("m1", 30, "2026-12-01", "early", "09:00:00"));
    EXPECT_EQ(import(a), "ok");
    EXPECT_EQ(import(b), "ok");
    EXPECT_EQ(scalar("SELECT count(*) FROM events"), 1);
    auto st = db_->prepare("SELECT day,model,output FROM events").value();
    ASSERT_TRUE(st.step().value());
    EXPECT_EQ(st.column_text(0), "2026-12-01");
    EXPECT_EQ(st.column_text(1), "early");
    EXPECT_EQ(st.column_int64(2), 30);
    EXPECT_EQ(scalar("SELECT sum(output) FROM daily"), 30);
    // The same key under another harness is another event.
    auto pi = dir_ / "pi" / "a.jsonl";
    write_file(
        pi,
        R"({"type":"message","id":"m1","timestamp":"2026-12-01T00:00:00Z","message":{"role":"assistant","usage":{"output":3}}})"
        "\n");
    EXPECT_EQ(import(pi, UsageHarness::Pi), "ok");
    EXPECT_EQ(scalar("SELECT count(*) FROM events"), 2);
}

std::string nested_usage(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// A Codex token count of `output` tokens in total, the last turn's `last` of them; `extra` goes
// into its usage info as one more member.
std::string codex_count(int output, int last, const std::string& extra = "null") {
    auto counts = [](int n) {
        return R"({"input_tokens":10,"output_tokens":)" + std::to_string(n) +
               R"(,"total_tokens":)" + std::to_string(10 + n) + "}";
    };
    return R"({"timestamp":"2026-12-01T10:00:00Z","type":"event_msg","payload":{"type":)"
           R"("token_count","info":{"total_token_usage":)" +
           counts(output) + R"(,"last_token_usage":)" + counts(last) + R"(,"extra":)" + extra +
           "}}}\n";
}

// A line of a hundred thousand nested arrays in a harness's session file is passed over as a
// malformed line: the import goes on, the lines around it are imported, and the file's usage is
// marked incomplete.
TEST_F(UsageImportTest, ALineNestedTooDeeplyIsPassedOverAndTheRestImported) {
    const std::string deep = nested_usage(100'000);
    struct Case {
        UsageHarness harness;
        std::string text;
        int64_t output;  // imported in all
        int64_t contributions;
    } cases[] = {
        {UsageHarness::Claude,
         claude("m1", 10) +
             R"({"type":"assistant","timestamp":"2026-12-01T10:00:00Z","message":{"id":"d",)"
             R"("usage":{"output_tokens":1,"cache":)" +
             deep + "}}}\n" + claude("m2", 20),
         30, 2},
        {UsageHarness::Codex, codex_count(10, 10) + codex_count(20, 10, deep) + codex_count(30, 10),
         30, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto file = dir_ / "projects" / (std::to_string(++n) + ".jsonl");
        write_file(file, c.text);
        EXPECT_EQ(import(file, c.harness), "ok") << n;
        const std::string of_file =
            " FROM contributions WHERE source=(SELECT id FROM sources WHERE path='" +
            file.string() + "')";
        EXPECT_EQ(scalar("SELECT sum(output)" + of_file), c.output) << n;
        EXPECT_EQ(scalar("SELECT count(*)" + of_file), c.contributions) << n;
        EXPECT_EQ(state_of(file).offset, c.text.size()) << n;
        EXPECT_TRUE(state_of(file).incomplete) << n;
    }
}

// A failing write leaves nothing of the file's import; the error names the file.
TEST_F(UsageImportTest, AFailedImportLeavesNothing) {
    auto file = dir_ / "projects" / "a.jsonl";
    write_file(file, claude("m1", 10));
    ASSERT_TRUE(
        db_->exec("CREATE TEMP TRIGGER no_events BEFORE INSERT ON events BEGIN "
                  "SELECT RAISE(ABORT, 'disk says no'); END;"));
    auto error = import(file);
    EXPECT_EQ(error.rfind("Reading usage from " + file.string() + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("disk says no"), std::string::npos) << error;
    EXPECT_EQ(scalar("SELECT count(*) FROM sources"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM contributions"), 0);
}

// The first failing file ends the walk: nothing after it is read in that pass, neither in its
// root nor in the roots after it, and once the file reads again the next pass reads them all. Only
// regular "*.jsonl" files are read.
TEST_F(UsageImportTest, TheWalkStopsAtItsFirstFailingFileUntilItReadsAgain) {
    SessionRoot first{dir_ / "first", UsageHarness::Claude};
    SessionRoot second{dir_ / "projects", UsageHarness::Claude};
    const auto bad = first.folder / "bad.jsonl";
    write_file(bad, claude("m1", 1));
    write_file(second.folder / "good.jsonl", claude("m2", 2));
    write_file(second.folder / "nested" / "deeper" / "more.jsonl", claude("m3", 3));
    write_file(second.folder / "ignored.JSONL", claude("m4", 4));
    write_file(second.folder / ".jsonl", claude("m5", 5));
    write_file(second.folder / "x.jsonl.bak", claude("m6", 6));
    std::filesystem::create_symlink(second.folder / "good.jsonl", second.folder / "link.jsonl");
    // A stored state that cannot be read fails its file whenever it changed.
    ASSERT_TRUE(
        db_->exec("INSERT INTO sources(path,harness,device,inode,size,modified,state) "
                  "VALUES('" +
                  bad.string() + "','claude',0,0,0,0,'not json')"));
    for (int pass = 0; pass < 2; ++pass) {
        auto r = import_roots(*db_, {first, second}, "2026-01-01", cancelled_);
        ASSERT_FALSE(r) << pass;
        EXPECT_NE(r.error().to_string().find("bad.jsonl"), std::string::npos) << pass;
        EXPECT_EQ(scalar("SELECT coalesce(sum(output),0) FROM daily"), 0) << pass;
    }
    ASSERT_TRUE(db_->exec("DELETE FROM sources WHERE path='" + bad.string() + "'"));
    auto r = import_roots(*db_, {first, second}, "2026-01-01", cancelled_);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(scalar("SELECT sum(output) FROM daily"), 6);
}

TEST_F(UsageImportTest, Retention) {
    auto file = dir_ / "projects" / "a.jsonl";
    write_file(file, claude("old", 1, "2026-01-01") + claude("kept", 2, "2026-01-02"));
    EXPECT_EQ(import(file), "ok");
    // 600 vanished files without usage go, a present one stays.
    ASSERT_TRUE(
        db_->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600) "
                  "INSERT INTO sources(path,harness) SELECT '/nowhere/' || i, 'codex' FROM n"));
    write_file(dir_ / "empty.jsonl", "");
    ASSERT_TRUE(db_->exec("INSERT INTO sources(path,harness) VALUES('" +
                          (dir_ / "empty.jsonl").string() + "','codex')"));
    ASSERT_TRUE(apply_retention(*db_, "2026-01-02", cancelled_));
    EXPECT_EQ(scalar("SELECT count(*) FROM sources"), 2);
    EXPECT_EQ(scalar("SELECT count(*) FROM contributions"), 1);
    EXPECT_EQ(scalar("SELECT sum(output) FROM daily"), 2);
    EXPECT_EQ(scalar("SELECT count(*) FROM daily WHERE day<'2026-01-02'"), 0);
    cancelled_ = true;
    // The same cutoff again does nothing, not even notice the cancellation.
    EXPECT_TRUE(apply_retention(*db_, "2026-01-02", cancelled_));
    auto r = apply_retention(*db_, "2026-01-03", cancelled_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "Usage import cancelled");
}

TEST_F(UsageImportTest, Totals) {
    auto file = dir_ / "projects" / "a.jsonl";
    write_file(file, claude("a", 10, "2026-12-01", "b-model") +
                         claude("b", 10, "2026-12-02", "a-model") +
                         claude("c", 50, "2025-06-01", "old-model"));
    ASSERT_EQ(import(file), "ok");
    auto totals = usage_daily_totals(*db_, "2025-01-01", "2026-12-03").value();
    ASSERT_EQ(totals.days.size(), 366u);
    // Held as long as the home view shows them: no room for days that never come.
    EXPECT_EQ(totals.days.capacity(), totals.days.size());
    EXPECT_EQ(totals.days.front().day, "2025-12-03");
    EXPECT_EQ(totals.days.back().day, "2026-12-03");
    EXPECT_EQ(totals.days[363].output, 10);
    EXPECT_EQ(totals.days[363].input, 1);
    // Equal totals: by name.
    ASSERT_EQ(totals.models.size(), 2u);
    EXPECT_EQ(totals.models[0], (ModelUsage{"a-model", 11}));
    EXPECT_EQ(totals.models[1], (ModelUsage{"b-model", 11}));
    EXPECT_FALSE(totals.incomplete);
    append_file(file, "garbage\n");
    ASSERT_EQ(import(file), "ok");
    EXPECT_TRUE(usage_daily_totals(*db_, "2026-12-01", "2026-12-03").value().incomplete);
    EXPECT_EQ(usage_daily_totals(*db_, "2026-12-01", "2026-12-03").value().days.size(), 3u);
    EXPECT_FALSE(usage_daily_totals(*db_, "bad", "2026-12-03"));
}

// Usage days are UTC dates: the window and the retention end at today's UTC date whatever the
// local zone, in a zone ahead of UTC and in one behind it (one of them is always on another day).
TEST(UsageDays, TodayAndTheCutoffAreUtcDates) {
    auto utc_date = [](int64_t days_back) {
        std::time_t at = std::time(nullptr) - static_cast<std::time_t>(days_back) * 86400;
        std::tm tm{};
        ::gmtime_r(&at, &tm);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
        return std::string(text);
    };
    for (const char* zone : {"AHEAD-14", "BEHIND+12"}) {
        {
            zephrin::testing::ScopedEnv tz("TZ", zone);
            ::tzset();
            const std::string before = utc_date(0), cutoff_before = utc_date(364);
            const std::string today = utc_today(), cutoff = retention_cutoff();
            const std::string after = utc_date(0), cutoff_after = utc_date(364);
            // Run across midnight UTC, either date is right.
            EXPECT_TRUE(today == before || today == after) << zone << ": " << today;
            EXPECT_TRUE(cutoff == cutoff_before || cutoff == cutoff_after)
                << zone << ": " << cutoff;
        }
        ::tzset();
    }
}

TEST(UsageRoots, FoldersOfTheHarnesses) {
    zephrin::testing::TempDir home("usage-home");
    zephrin::testing::ScopedEnv h("HOME", home.path().string());
    zephrin::testing::ScopedEnv codex("CODEX_HOME", "~/codex-data");
    zephrin::testing::ScopedEnv claude("CLAUDE_CONFIG_DIR", std::nullopt);
    zephrin::testing::ScopedEnv pi("PI_CODING_AGENT_DIR", std::nullopt);
    zephrin::testing::ScopedEnv pi_sessions("PI_CODING_AGENT_SESSION_DIR", std::nullopt);
    std::filesystem::create_directories(home / ".pi" / "agent");
    std::ofstream(home / ".pi" / "agent" / "settings.json") << R"({"sessionDir":"~/pi-sessions"})";
    auto roots = session_roots().value();
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_EQ(roots[0].folder, home / "codex-data" / "sessions");
    EXPECT_EQ(roots[1].folder, home / "codex-data" / "archived_sessions");
    EXPECT_EQ(roots[2].folder, home / ".claude" / "projects");
    EXPECT_EQ(roots[3].folder, home / "pi-sessions");
    std::ofstream(home / ".pi" / "agent" / "settings.json") << R"({"sessionDir":42})";
    EXPECT_EQ(session_roots().value()[3].folder, home / ".pi" / "agent" / "sessions");
    {
        zephrin::testing::ScopedEnv none("HOME", std::nullopt);
        auto r = session_roots();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "Home directory unavailable");
    }
}

// The Pi session folder: the variable wins without the settings being read; settings that are
// not one JSON object with a string "sessionDir" (or that nest too deeply to be read) leave the
// default; an empty Claude variable makes the Claude root relative.
TEST(UsageRoots, PiSettingsAndEmptyVariables) {
    zephrin::testing::TempDir home("usage-home");
    zephrin::testing::ScopedEnv h("HOME", home.path().string());
    zephrin::testing::ScopedEnv codex("CODEX_HOME", std::nullopt);
    zephrin::testing::ScopedEnv claude("CLAUDE_CONFIG_DIR", "");
    zephrin::testing::ScopedEnv pi("PI_CODING_AGENT_DIR", std::nullopt);
    const auto pi_home = home / ".pi" / "agent";
    std::filesystem::create_directories(pi_home);
    const std::string deep =
        R"({"sessionDir":"~/pi-sessions","x":)" + nested_usage(kJsonDepthLimit) + "}";
    struct Case {
        std::string settings;
        std::optional<std::string> variable;
        std::filesystem::path root;
    };
    const Case cases[] = {
        {deep, std::nullopt, pi_home / "sessions"},
        {R"({"sessionDir":"~/pi-sessions"} )", std::nullopt, home / "pi-sessions"},
        {R"({"sessionDir":"~/pi-sessions"})", "~/from-variable", home / "from-variable"},
        {"not json", "/abs/sessions", "/abs/sessions"},
        {R"({"sessionDir":"~/a"}{"sessionDir":"~/b"})", std::nullopt, pi_home / "sessions"},
        {R"(["sessionDir"])", std::nullopt, pi_home / "sessions"},
        {R"({"sessionDir":null})", std::nullopt, pi_home / "sessions"},
        {R"({"sessionDir":"relative"})", std::nullopt, "relative"},
    };
    for (const Case& c : cases) {
        std::ofstream(pi_home / "settings.json", std::ios::trunc) << c.settings;
        zephrin::testing::ScopedEnv sessions("PI_CODING_AGENT_SESSION_DIR", c.variable);
        auto roots = session_roots().value();
        EXPECT_EQ(roots[3].folder, c.root) << c.settings;
        EXPECT_EQ(roots[2].folder, std::filesystem::path("projects"));
    }
    // The settings file is read no further than its first MiB.
    {
        std::ofstream out(pi_home / "settings.json", std::ios::trunc);
        out << R"({"sessionDir":"~/far")" << std::string(1 << 20, ' ') << "}";
    }
    zephrin::testing::ScopedEnv sessions("PI_CODING_AGENT_SESSION_DIR", std::nullopt);
    EXPECT_EQ(session_roots().value()[3].folder, pi_home / "sessions");
}

// A root that is missing walks as empty; one that cannot be listed fails the walk with its path.
TEST(UsageWalk, RootsThatCannotBeListed) {
    zephrin::testing::TempDir dir("usage-walk");
    std::atomic<bool> cancelled{false};
    int visited = 0;
    auto visit = [&](const std::filesystem::path&) -> Result<void> {
        ++visited;
        return {};
    };
    EXPECT_TRUE(walk_session_files({dir / "missing", UsageHarness::Codex}, cancelled, visit));
    std::ofstream(dir / "file") << "x";
    auto r = walk_session_files({dir / "file", UsageHarness::Codex}, cancelled, visit);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string().rfind("Reading " + (dir / "file").string() + ": ", 0), 0u)
        << r.error().to_string();
    // The root itself may be a link to a folder; links below it are not followed.
    std::filesystem::create_directories(dir / "real" / "inner");
    std::ofstream(dir / "real" / "inner" / "a.jsonl") << "";
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    std::filesystem::create_directory_symlink(dir / "real" / "inner", dir / "real" / "inner-link");
    EXPECT_TRUE(walk_session_files({dir / "link", UsageHarness::Codex}, cancelled, visit));
    EXPECT_EQ(visited, 1);
    cancelled = true;
    r = walk_session_files({dir / "link", UsageHarness::Codex}, cancelled, visit);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "Usage import cancelled");
}

// The thread: the stored totals, then a pass; a new line under a watched folder starts it again,
// and so does a refresh. Between passes no thread is kept.
TEST(UsageReaderThread, ImportsAndWakesOnChanges) {
    zephrin::testing::TempDir home("usage-reader");
    zephrin::testing::ScopedEnv h("HOME", home.path().string());
    zephrin::testing::ScopedEnv codex("CODEX_HOME", std::nullopt);
    zephrin::testing::ScopedEnv claude("CLAUDE_CONFIG_DIR", std::nullopt);
    zephrin::testing::ScopedEnv pi("PI_CODING_AGENT_DIR", std::nullopt);
    zephrin::testing::ScopedEnv pi_sessions("PI_CODING_AGENT_SESSION_DIR", std::nullopt);
    auto project = home / ".claude" / "projects" / "p";
    std::filesystem::create_directories(project);
    std::string today = utc_today();
    auto line = [&](const std::string& id) {
        return R"({"type":"assistant","timestamp":")" + today + R"(T00:00:01Z","message":{"id":")" +
               id + R"(","usage":{"output_tokens":5}}})" + "\n";
    };
    std::ofstream(project / "s.jsonl") << line("a");

    std::mutex m;
    std::condition_variable cv;
    std::vector<UsageUpdate> updates;
    auto watcher = watch::Watcher::start();
    ASSERT_TRUE(watcher.ok());
    auto started =
        UsageReader::start(home / "state" / "usage.sqlite3", *watcher, [&](UsageUpdate u) {
            std::lock_guard lock(m);
            updates.push_back(std::move(u));
            cv.notify_all();
            return true;
        });
    ASSERT_TRUE(started);
    auto reader = std::move(*started);
    auto wait_for_output = [&](int64_t output) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] {
            return !updates.empty() && updates.back().totals && !updates.back().refreshing &&
                   !updates.back().totals->days.empty() &&
                   updates.back().totals->days.back().output == output;
        });
    };
    ASSERT_TRUE(wait_for_output(5));
    {
        std::lock_guard lock(m);
        ASSERT_GE(updates.size(), 3u);
        EXPECT_TRUE(updates[0].refreshing && !updates[0].totals);
        EXPECT_TRUE(updates[1].refreshing && updates[1].totals);
        EXPECT_FALSE(updates[2].error) << *updates[2].error;
    }
    EXPECT_TRUE(zephrin::testing::wait_until([&] { return !reader->thread_running(); }));
    std::ofstream(project / "s.jsonl", std::ios::app) << line("b");
    EXPECT_TRUE(wait_for_output(10));
    EXPECT_TRUE(zephrin::testing::wait_until([&] { return !reader->thread_running(); }));
    // A file in a folder made after the run began is watched and imported too.
    std::filesystem::create_directories(project / "q");
    std::ofstream(project / "q" / "t.jsonl") << line("c");
    EXPECT_TRUE(wait_for_output(15));
    EXPECT_TRUE(zephrin::testing::wait_until([&] { return !reader->thread_running(); }));
    // A refresh with nothing new makes one more pass with the same totals.
    size_t before;
    {
        std::lock_guard lock(m);
        before = updates.size();
    }
    reader->wake();
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] {
            return updates.size() >= before + 2 && updates.back().totals &&
                   !updates.back().refreshing && updates.back().totals->days.back().output == 15;
        }));
        EXPECT_TRUE(updates[before].refreshing && !updates[before].totals);
    }
    reader->stop();
    EXPECT_FALSE(reader->thread_running());
    // A stopped reader starts no thread.
    reader->wake();
    EXPECT_FALSE(reader->thread_running());
}

// A pass whose walk met an error trims nothing: usage older than the cutoff, and a vanished file
// the store still lists, stay until a pass walks every file without one.
TEST(UsageReaderThread, OldUsageIsTrimmedOnlyAfterAWalkWithoutErrors) {
    zephrin::testing::TempDir home("usage-reader");
    zephrin::testing::ScopedEnv h("HOME", home.path().string());
    zephrin::testing::ScopedEnv codex("CODEX_HOME", std::nullopt);
    zephrin::testing::ScopedEnv claude_home("CLAUDE_CONFIG_DIR", std::nullopt);
    zephrin::testing::ScopedEnv pi("PI_CODING_AGENT_DIR", std::nullopt);
    zephrin::testing::ScopedEnv pi_sessions("PI_CODING_AGENT_SESSION_DIR", std::nullopt);
    const auto project = home / ".claude" / "projects" / "p";
    const auto bad = project / "bad.jsonl";
    write_file(bad, claude("m1", 1, utc_today().c_str()));
    const auto store = home / "state" / "usage.sqlite3";
    auto count = [&](const std::string& sql) {
        auto db = open_usage_store(store);
        EXPECT_TRUE(db.ok());
        auto st = db->prepare(sql).value();
        EXPECT_TRUE(st.step().value());
        return st.column_int64(0);
    };
    {
        auto db = open_usage_store(store);
        ASSERT_TRUE(db.ok());
        // A stored state of a shape this version cannot read fails its file's import.
        ASSERT_TRUE(
            db->exec("INSERT INTO sources(path,harness,device,inode,size,modified,state) "
                     "VALUES('" +
                     bad.string() + "','claude',0,0,0,0,'{}')"));
        ASSERT_TRUE(db->exec("INSERT INTO sources(path,harness) VALUES('/nowhere/gone','claude')"));
        ASSERT_TRUE(
            db->exec("INSERT INTO events VALUES('claude','old','2001-01-01','opus',1,0,0,7)"));
    }
    const std::string old_usage = "SELECT count(*) FROM daily WHERE day='2001-01-01'";
    const std::string gone = "SELECT count(*) FROM sources WHERE path='/nowhere/gone'";
    ASSERT_EQ(count(old_usage), 1);

    std::mutex m;
    std::condition_variable cv;
    std::vector<UsageUpdate> ended;
    auto watcher = watch::Watcher::start();
    ASSERT_TRUE(watcher.ok());
    auto started = UsageReader::start(store, *watcher, [&](UsageUpdate u) {
        std::lock_guard lock(m);
        if (!u.refreshing)
            ended.push_back(std::move(u));
        cv.notify_all();
        return true;
    });
    ASSERT_TRUE(started);
    auto reader = std::move(*started);
    auto pass_ended = [&](size_t passes) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return ended.size() >= passes; });
    };
    ASSERT_TRUE(pass_ended(1));
    {
        std::lock_guard lock(m);
        ASSERT_TRUE(ended[0].error);
        EXPECT_NE(ended[0].error->find("bad.jsonl"), std::string::npos) << *ended[0].error;
    }
    ASSERT_TRUE(zephrin::testing::wait_until([&] { return !reader->thread_running(); }));
    EXPECT_EQ(count(old_usage), 1) << "trimmed after a walk that failed";
    EXPECT_EQ(count(gone), 1) << "a vanished file forgotten after a walk that failed";

    std::filesystem::remove(bad);
    reader->wake();
    ASSERT_TRUE(pass_ended(2));
    {
        std::lock_guard lock(m);
        EXPECT_FALSE(ended[1].error) << *ended[1].error;
    }
    reader->stop();
    EXPECT_EQ(count(old_usage), 0);
    EXPECT_EQ(count(gone), 0);
}

// A usage store that is not one (a file of another program, random bytes) ends the run with its
// error, is left as it is, and the user is told once.
TEST(UsageReaderThread, AnUnreadableStoreIsKeptAndTheUserIsTold) {
    user_notice::testing::reset();
    zephrin::testing::TempDir home("usage-reader");
    zephrin::testing::ScopedEnv h("HOME", home.path().string());
    zephrin::testing::ScopedEnv codex("CODEX_HOME", std::nullopt);
    zephrin::testing::ScopedEnv claude("CLAUDE_CONFIG_DIR", std::nullopt);
    zephrin::testing::ScopedEnv pi("PI_CODING_AGENT_DIR", std::nullopt);
    zephrin::testing::ScopedEnv pi_sessions("PI_CODING_AGENT_SESSION_DIR", std::nullopt);
    std::filesystem::create_directories(home / "state");
    const std::string junk(8192, '\x42');
    std::ofstream(home / "state" / "usage.sqlite3", std::ios::binary) << junk;
    std::mutex m;
    std::condition_variable cv;
    std::optional<std::string> error;
    auto watcher = watch::Watcher::start();
    ASSERT_TRUE(watcher.ok());
    auto started =
        UsageReader::start(home / "state" / "usage.sqlite3", *watcher, [&](UsageUpdate u) {
            std::lock_guard lock(m);
            if (u.error)
                error = u.error;
            cv.notify_all();
            return true;
        });
    ASSERT_TRUE(started);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return error.has_value(); }));
    }
    (*started)->stop();
    auto notices = user_notice::take();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "Usage history unavailable: file is not a database; original data has been "
              "retained");
    std::ifstream in(home / "state" / "usage.sqlite3", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), junk);
}

}  // namespace
}  // namespace zephrin::agent::usage_history
