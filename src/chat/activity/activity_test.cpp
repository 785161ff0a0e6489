/*
 * Checks activity tracking by feeding agent events through a small fixture and comparing the
 * results with exact values. Events and background work records change the conversation,
 * update_activity folds that into the tracked state, and gather_activity with activity_summary
 * turn both into the header. The clock is a plain field that tests advance by hand, so elapsed
 * times come out exact. Order matters: start instants are stamped during an update, so a summary
 * taken before one shows no elapsed time. The later tests call the text, address and file helpers
 * directly, without the fixture.
 */
#include "chat/activity/activity.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/testing/env.h"
#include "chat/model/event_applier.h"
#include "chat/test_support/fake_controller.h"

namespace zephrin::chat {
namespace {

using namespace std::chrono_literals;
namespace ev = agent::chat_event;
using agent::ChildStatus;

// A conversation fed with agent events, and the activity tracker beside it.
struct Activity {
    Conversation conversation;
    FakeController controller;
    Catalog catalog;
    ActivityState state;
    gui::TimePoint now = gui::TimePoint(100h);

    void apply(agent::ChatEvent event) {
        // Each event gets a fresh applier, so what must survive from one event to the next has to
        // live in the conversation, controller or catalog.
        EventApplier<FakeController>(conversation, controller, catalog).run(std::move(event));
    }
    void child(std::string id, ChildStatus status, std::vector<agent::ChildStep> steps = {},
               std::string label = {}) {
        // The label falls back to the id when empty. The child is written to JSON text and parsed
        // again, so the event carries plain JSON and the conversation has to read the fields back.
        agent::Child c{id, "", label.empty() ? id : label, status, "", std::move(steps), 0, {0, 0}};
        apply(ev::Child{nlohmann::json::parse(c.to_json().dump())});
    }
    void work(std::vector<WorkRecord> records) {
        conversation.set_background_work(std::move(records));
    }
    bool update() { return update_activity(state, conversation, now); }
    ActivitySummary summary(bool stale = false) {
        // Does not call update() first, which lets a test summarize a state that has no start
        // instants yet.
        return activity_summary(gather_activity(conversation, state, true), state,
                                "/home/dev/project", stale, now);
    }
};

// ---- bookkeeping ----

TEST(ActivityTracking, StartInstantsAndFinishedChildren) {
    Activity a;
    a.child("c1", ChildStatus::Running);
    EXPECT_TRUE(a.update()) << "a child seen for the first time";
    const gui::TimePoint first = a.state.started_at.at("c1");
    // Moves the clock so that a start instant stamped a second time would differ from `first` by 5
    // s and fail the comparison below.
    a.now += 5s;
    EXPECT_FALSE(a.update()) << "nothing changed";
    a.child("c1", ChildStatus::Complete);
    EXPECT_TRUE(a.update()) << "the child moved into the finished set";
    EXPECT_EQ(a.state.started_at.at("c1"), first);
    EXPECT_TRUE(a.state.finished_children.count("c1"));

    // A dismissed child that runs again shows again.
    a.state.dismissed.insert("c1");
    // Running again takes the id out of both the finished and the dismissed set, yet the start
    // instant stays the first one, so elapsed time counts from the first sighting.
    a.child("c1", ChildStatus::Running);
    EXPECT_TRUE(a.update());
    EXPECT_FALSE(a.state.finished_children.count("c1"));
    EXPECT_FALSE(a.state.dismissed.count("c1"));
    EXPECT_EQ(a.state.started_at.at("c1"), first);
}

TEST(ActivityTracking, CommandsComeAndGo) {
    Activity a;
    a.work({{"dev", "npm run dev", std::nullopt, std::nullopt}});
    // The return value is not symmetric for commands: stamping a start instant returns false,
    // while pruning it further down returns true.
    EXPECT_FALSE(a.update()) << "a command's start instant alone is not saved";
    EXPECT_TRUE(a.state.started_at.count("dev"));
    a.state.expanded_rows["dev"] = ActivityFold{true, a.now};
    // An id that matches no child, command or finished record; the next update has to drop it
    // along with the state kept for "dev".
    a.state.dismissed.insert("gone");
    a.work({});
    EXPECT_TRUE(a.update()) << "a start instant was pruned";
    EXPECT_FALSE(a.state.started_at.count("dev"));
    EXPECT_FALSE(a.state.expanded_rows.count("dev"));
    EXPECT_FALSE(a.state.dismissed.count("gone"));
}

TEST(ActivityTracking, ADismissedFailureStaysHiddenWhileItsRecordExists) {
    Activity a;
    a.work({{"build", "make", std::nullopt, std::nullopt}});
    a.update();
    a.apply(ev::TaskFinished{"build", "exit 2", true});
    // The command leaves the work list after its failure was recorded, so the finished record
    // alone keeps "build" known. That is why this dismissal survives the update, unlike an id with
    // no record behind it.
    a.work({});
    a.state.dismissed.insert("build");
    a.update();
    EXPECT_TRUE(a.state.dismissed.count("build"));
    EXPECT_TRUE(gather_activity(a.conversation, a.state, true).finished.empty());
}

TEST(ActivityTracking, OnlyFinishedChildrenStopTheOutputPolling) {
    Activity a;
    a.child("c1", ChildStatus::Complete);
    // Output text and a polling task are planted by hand. With a finished child and no running
    // command, one update must clear both.
    a.state.outputs["dev"] = "listening";
    a.state.output_task.emplace(gui::Task<void>());
    a.update();
    EXPECT_FALSE(a.state.output_task.has_value());
    EXPECT_TRUE(a.state.outputs.empty());
}

// ---- the header ----

TEST(ActivitySummaryText, Titles) {
    {
        Activity a;
        a.child("c1", ChildStatus::Running,
                {{"s1", agent::ToolKind::Read, "/home/dev/project/docs/guide.md", false, false}},
                "Explore   the\tcode");
        a.work({{"a", "npm run dev", std::nullopt, std::nullopt},
                {"b", "cargo watch", std::nullopt, std::nullopt}});
        // Stamps the start instants at the current clock; the 61 s added next then read as
        // "01:01".
        a.update();
        a.now += 61s;
        const ActivitySummary s = a.summary();
        EXPECT_EQ(s.title, "1 agent \u00B7 2 commands");
        EXPECT_EQ(s.icon, ActivityIcon::Spinner);
        EXPECT_EQ(s.detail, (ActivityDetail{"Explore the code", "docs/guide.md", false}));
        EXPECT_EQ(s.elapsed, "01:01");
        EXPECT_EQ(a.summary(true).icon, ActivityIcon::Clock);
    }
    {
        Activity a;
        // With commands alone the detail has no label, and only the first line of the command text
        // is shown.
        a.work({{"a", "npm run dev\nsecond line", std::nullopt, std::nullopt}});
        const ActivitySummary s = a.summary();
        EXPECT_EQ(s.title, "1 command");
        EXPECT_EQ(s.icon, ActivityIcon::Terminal);
        EXPECT_EQ(s.detail, (ActivityDetail{"", "npm run dev", true}));
        EXPECT_EQ(s.elapsed, std::nullopt) << "no start instant recorded yet";
    }
    {
        Activity a;
        a.child("c1", ChildStatus::Complete);
        a.child("c2", ChildStatus::Complete);
        a.child("c3", ChildStatus::Failed);
        // The failed command is counted together with the failed child: c1 and c2 make "2
        // finished", c3 and "t" make "2 failed". A failure decides the icon even beside completed
        // children.
        a.work({{"t", "make", std::nullopt, std::nullopt}});
        a.apply(ev::TaskFinished{"t", "boom", true});
        a.work({});
        const ActivitySummary s = a.summary();
        EXPECT_EQ(s.title, "2 finished, 2 failed");
        EXPECT_EQ(s.icon, ActivityIcon::Error);
    }
    {
        Activity a;
        for (const char* id : {"c1", "c2", "c3"})
            a.child(id, ChildStatus::Complete);
        EXPECT_EQ(a.summary().title, "3 finished");
        EXPECT_EQ(a.summary().icon, ActivityIcon::Check);
    }
    {
        Activity a;
        // A stopped child counts as finished in the title and differs from a completed one only by
        // its icon.
        a.child("c1", ChildStatus::Stopped);
        EXPECT_EQ(a.summary().title, "1 finished");
        EXPECT_EQ(a.summary().icon, ActivityIcon::Stopped);
    }
}

TEST(ActivitySummaryText, GoalAlone) {
    struct Case {
        const char* status;
        const char* title;
        ActivityIcon icon;
    };
    for (const Case& c : {Case{"paused", "Goal paused", ActivityIcon::Goal},
                          Case{"complete", "Goal", ActivityIcon::Check},
                          Case{"Waiting On CI", "Goal waiting on ci", ActivityIcon::Goal},
                          Case{"Étape ΣΟΦΟΣ", "Goal étape σοφο\u03C2", ActivityIcon::Goal},
                          Case{"budgetLimited", "Goal budget reached", ActivityIcon::Goal}}) {
        Activity a;
        a.apply(ev::Goal{nlohmann::json{{"objective", "Ship it"}, {"status", c.status}}});
        const ActivitySummary s = a.summary();
        EXPECT_EQ(s.title, c.title) << c.status;
        EXPECT_EQ(s.icon, c.icon) << c.status;
        EXPECT_EQ(s.detail, (ActivityDetail{"", "Ship it", false}));
    }
}

TEST(ActivitySummaryText, Elapsed) {
    // Minutes are padded to two digits but hours are not, and the hour part appears from 3600 s
    // on: 3599 gives "59:59", 3600 gives "1:00:00".
    for (auto [seconds, text] : std::vector<std::pair<int, const char*>>{{0, "00:00"},
                                                                         {59, "00:59"},
                                                                         {61, "01:01"},
                                                                         {3599, "59:59"},
                                                                         {3600, "1:00:00"},
                                                                         {36000, "10:00:00"}})
        EXPECT_EQ(format_elapsed(std::chrono::seconds(seconds)), text) << seconds;
}

// ---- local server addresses ----

TEST(LocalServerUrl, Search) {
    struct Case {
        const char* output;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"Serving HTTP on http://0.0.0.0:8000, press Ctrl-C", "http://localhost:8000/"},
        {"ready (localhost:3000).", "http://localhost:3000/"},
        {"bound to 127.0.0.1:0", std::nullopt},
        {"first localhost:3000 then later 127.0.0.1:4000", "http://127.0.0.1:4000/"},
        {"secure at https://[::1]:8443/x ok", "https://[::1]:8443/x"},
        {"user http://me:pw@localhost:3000/ here", "http://localhost:3000/"},
        {"elsewhere example.com:3000 and localhostx:1", std::nullopt},
        {"quoted 'localhost:5173'", "http://localhost:5173/"},
        {"nothing here", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(local_server_url(c.output), c.url) << c.output;
}

TEST(LocalServerUrl, OnlyTheLastSixteenKilobytesAreSearched) {
    std::string output = "early localhost:1111 ";
    // The filler alone is as long as the searched tail, so the early address falls just outside
    // it. The address appended next lies within the tail and is found.
    output += std::string(kOutputTail, 'x');
    EXPECT_EQ(local_server_url(output), std::nullopt);
    output += " late localhost:2222";
    EXPECT_EQ(local_server_url(output), "http://localhost:2222/");
}

// ---- texts ----

TEST(ActivityTexts, SummaryLineOfAnAnswer) {
    struct Case {
        const char* output;
        const char* line;
    };
    // Blank lines, code fences and leading heading, list, number and quote marks are skipped, so
    // "## 1. Summary" loses both its marks. Text inside a fence still counts, and blank input
    // gives an empty line.
    for (const Case& c :
         {Case{"\n## 1. Summary\nmore", "Summary"}, Case{"```\ncode\n```\nAfter", "code"},
          Case{"  \n\t\n", ""}, Case{"- item   one", "item one"}, Case{"3) Third", "Third"},
          Case{"> quoted", "quoted"}})
        EXPECT_EQ(output_summary_line(c.output), c.line) << c.output;
}

TEST(ActivityTexts, LinesAndTargets) {
    EXPECT_EQ(split_activity_lines("a\r\nb\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split_activity_lines(""), std::vector<std::string>{});
    EXPECT_EQ(split_activity_lines("one"), std::vector<std::string>{"one"});
    EXPECT_EQ(collapse_whitespace("  a \t b\n c  "), "a b c");
    EXPECT_EQ(activity_target_text("/home/dev/project/docs/guide.md", "/home/dev/project"),
              "docs/guide.md");
    // The folder must match as a whole path component; "projectx" merely shares its leading
    // characters, so the path stays complete.
    EXPECT_EQ(activity_target_text("/home/dev/projectx/a.md", "/home/dev/project"),
              "/home/dev/projectx/a.md");
    EXPECT_EQ(activity_target_text("grep -r foo\nsecond", "/home/dev/project"), "grep -r foo");
    // 200 characters are cut to 64, and the ellipsis comes on top of those.
    const std::string cut = activity_target_text(std::string(200, 'a'), "/");
    EXPECT_EQ(cut, std::string(64, 'a') + "\u2026");
}

// ---- output files ----

TEST(OutputTails, ReadsTheLastSixteenKilobytesOfRegularFilesOnly) {
    zephrin::testing::TempDir dir{"activity-tails"};
    auto write = [&](const char* name, std::string bytes) {
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is returned.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big.push_back(static_cast<char>('a' + i % 26));
    const std::string big_path = write("big.log", big);
    const std::string small_path = write("small.log", std::string(100, 'z'));
    const std::string bad_path = write("bad.log", "ok\xff\xfe!");
    const std::string fifo = (dir / "pipe").string();
    // Asserted because without the pipe its path would just be missing, and the check on "pipe"
    // would pass without testing anything.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    auto tails = read_output_tails({{"big", big_path},
                                    {"small", small_path},
                                    {"bad", bad_path},
                                    {"pipe", fifo},
                                    {"missing", (dir / "none").string()},
                                    {"folder", dir.path().string()}});
    // 20000 bytes less the 16384 kept leaves 3616 to skip. The repeating alphabet exposes a wrong
    // offset, which identical bytes would hide.
    EXPECT_EQ(tails.at("big"), big.substr(3616));
    EXPECT_EQ(tails.at("small"), std::string(100, 'z'));
    // Each invalid UTF-8 byte becomes one replacement character, and the valid text around them is
    // kept.
    EXPECT_EQ(tails.at("bad"), "ok\uFFFD\uFFFD!");
    EXPECT_FALSE(tails.count("pipe")) << "a FIFO is never read";
    EXPECT_FALSE(tails.count("missing"));
    EXPECT_FALSE(tails.count("folder"));
}

}  // namespace
}  // namespace zephrin::chat
