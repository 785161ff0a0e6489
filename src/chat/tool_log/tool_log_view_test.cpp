#include "chat/tool_log/tool_log_view.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/testing/env.h"
#include "chat/tool_log/connection_row.h"
#include "components/highlighter/language_registry.h"
#include "components/test_support/widget_test.h"
#include "gui/element/div.h"
#include "gui/element/view.h"

namespace zephrin::chat::tool_log {
namespace {

using namespace std::chrono_literals;

// A chat view stand-in: one tool-call entry drawn through the tool logs with a frame the test
// sets.
struct Host {
    gui::Entity<ToolLogs> logs;
    std::vector<ToolRow> calls;
    ToolLogFrame frame;
    std::vector<ToolLogs::EntryChanged> changes;
    std::vector<std::filesystem::path> opened;
    std::vector<std::uint64_t> copied;
    std::vector<gui::Subscription> subs;
};

struct ToolLogViewTest : ::testing::Test {
    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    std::shared_ptr<Host> host = std::make_shared<Host>();

    void SetUp() override {
        components::testing::install_widget_environment(cx.app());
        components::register_highlight_languages();
        host->logs = cx.new_entity<ToolLogs>([](gui::Context<ToolLogs>&) { return ToolLogs(); });
        host->subs.push_back(cx.app().subscribe<ToolLogs::EntryChanged>(
            host->logs, [h = host.get()](const auto&, const ToolLogs::EntryChanged& e, gui::App&) {
                h->changes.push_back(e);
            }));
        host->subs.push_back(cx.app().subscribe<ToolLogs::OpenPath>(
            host->logs, [h = host.get()](const auto&, const ToolLogs::OpenPath& e, gui::App&) {
                h->opened.push_back(e.path);
            }));
        host->subs.push_back(cx.app().subscribe<ToolLogs::Copied>(
            host->logs, [h = host.get()](const auto&, const ToolLogs::Copied& e, gui::App&) {
                h->copied.push_back(e.call);
            }));
    }

    void open() {
        window = gui::TestWindow::open(
            cx,
            [h = host](gui::Window& w, gui::App& app) -> gui::AnyElement {
                gui::AnyElement block =
                    app.update(h->logs, [&](ToolLogs& t, gui::Context<ToolLogs>& tcx) {
                        return t.render(h->calls, h->frame, w, tcx);
                    });
                return gui::div().size_full().flex_col().p(gui::px(16)).child(std::move(block));
            },
            {640, 480});
        window->run_until_parked();
    }
    void redraw() {
        cx.update(host->logs, [](ToolLogs&, gui::Context<ToolLogs>& tcx) { tcx.notify(); });
        window->run_until_parked();
    }
    bool shows(std::string_view name) { return window->element_bounds(name).has_value(); }
    std::string tree() { return window->element_tree(); }
    void click(std::string_view name) {
        auto b = window->element_bounds(name);
        ASSERT_TRUE(b) << name << "\n" << tree();
        window->simulate_click({b->origin.x + b->size.width / 2, b->origin.y + b->size.height / 2});
        window->run_until_parked();
    }
    const ToolLogState& state() { return *cx.read(host->logs).state(host->calls.front().sequence); }

    ToolRow call(std::uint64_t id, ToolKind kind, std::string target, std::string output = {}) {
        ToolRow r;
        r.sequence = id;
        r.kind = kind;
        r.name = "tool";
        r.target = std::move(target);
        r.output = LineText::from_text(std::move(output));
        r.started = cx.app().now();
        r.elapsed = 5s;
        return r;
    }
};

// A finished block says how long the agent worked and how many calls failed; a click opens its
// body with one row per call, another closes it for good.
TEST_F(ToolLogViewTest, HeaderLabelsAndToggle) {
    host->calls = {call(1, ToolKind::Run, "make", "ok\n"), call(2, ToolKind::Edit, "src/a.rs"),
                   call(3, ToolKind::Run, "false")};
    host->calls[1].failed = true;
    host->calls[2].failed = true;
    open();
    EXPECT_NE(tree().find("text \"Worked for 5s\""), std::string::npos) << tree();
    EXPECT_NE(tree().find("text \"2 failed\""), std::string::npos);
    EXPECT_FALSE(shows("div#tool-log-body#1"));

    click("div#tool-log-header#1");
    EXPECT_EQ(state().phase.kind, ToolLogPhase::Kind::Open);
    ASSERT_FALSE(host->changes.empty());
    EXPECT_EQ(host->changes.back().follow_transcript, false)
        << "opening stops the transcript following";
    EXPECT_TRUE(shows("div#tool-call#1"));
    EXPECT_TRUE(shows("div#tool-call#3"));
    EXPECT_NE(tree().find("text \"Failed\""), std::string::npos);
    EXPECT_FALSE(shows("div#tool-log-latest#1")) << "a body that follows its end offers no jump";

    click("div#tool-log-header#1");
    EXPECT_EQ(state().phase.kind, ToolLogPhase::Kind::Closed);
    EXPECT_FALSE(shows("div#tool-log-body#1"));
}

// While the chat works on the block the header shows "Working" with a clock that advances once a
// second; a chat that got no response is not working.
TEST_F(ToolLogViewTest, WorkingClockTicks) {
    host->calls = {call(1, ToolKind::Run, "sleep 5")};
    host->calls[0].elapsed.reset();
    host->frame.busy = true;
    host->frame.chat_working = true;
    open();
    EXPECT_NE(tree().find("text \"Working\""), std::string::npos) << tree();
    EXPECT_NE(tree().find("text \"0s\""), std::string::npos);
    cx.advance_clock(1s);
    window->run_until_parked();
    EXPECT_NE(tree().find("text \"1s\""), std::string::npos) << tree();
    EXPECT_GE(host->changes.size(), 1u) << "each tick asks for the entry's row again";

    host->frame.no_response = true;
    redraw();
    EXPECT_EQ(tree().find("text \"Working\""), std::string::npos);
    EXPECT_FALSE(state().ticking) << "the tick stops with the work";
}

// An unfinished call marked inactive no longer runs for the turn: it neither keeps the block
// working nor draws its row as live, while an unfinished active call does both.
TEST_F(ToolLogViewTest, AnInactiveUnfinishedCallIsNotLive) {
    host->frame.busy = true;
    host->frame.chat_working = true;
    for (bool inactive : {false, true}) {
        const std::uint64_t id = inactive ? 2 : 1;
        host->calls = {call(id, ToolKind::Run, "sleep 5", "tick\n")};
        host->calls[0].elapsed.reset();
        host->calls[0].inactive = inactive;
        if (window)
            redraw();
        else
            open();
        EXPECT_EQ(tree().find("text \"Working\"") != std::string::npos, !inactive)
            << inactive << tree();
        EXPECT_EQ(state().ticking, !inactive) << "only a working block ticks";
        click("div#tool-log-header#" + std::to_string(id));
        ASSERT_TRUE(shows("div#tool-call#" + std::to_string(id))) << tree();
        EXPECT_EQ(tree().find("tool-verb-shimmer") != std::string::npos, !inactive)
            << inactive << tree();
    }
}

// A call row with output opens on click to show its command and output; rows without output
// cannot be opened.
TEST_F(ToolLogViewTest, CallRowsOpen) {
    host->calls = {call(1, ToolKind::Run, "ls -la", "a\nb\n"),
                   call(2, ToolKind::Read, "notes.txt")};
    open();
    click("div#tool-log-header#1");
    click("div#tool-call#1");
    EXPECT_EQ(state().open_calls.at(1), true);
    EXPECT_FALSE(*state().following) << "opening a call above the last one stops following";
    EXPECT_NE(tree().find("text \"$\""), std::string::npos) << tree();
    EXPECT_NE(tree().find("text \"a\""), std::string::npos);

    click("div#tool-call#2");
    EXPECT_FALSE(state().open_calls.contains(2)) << "a read without output has nothing to open";
}

// A title comes from the agent: control and direction-override characters cannot reorder or
// break the row's label or suffix.
TEST_F(ToolLogViewTest, TitlesLoseControlAndDirectionCharacters) {
    host->calls = {call(1, ToolKind::Other, "rm\u202E\u2066txt.exe\x07\x1b[2J"),
                   call(2, ToolKind::Search, "Search for 'a\u202Eb' in s\u0085rc")};
    open();
    click("div#tool-log-header#1");
    EXPECT_NE(tree().find("text \"rmtxt.exe[2J\""), std::string::npos) << tree();
    EXPECT_NE(tree().find("text \"ab\""), std::string::npos) << tree();
    EXPECT_NE(tree().find("text \"in src\""), std::string::npos) << tree();
    EXPECT_EQ(tree().find("\u202E"), std::string::npos);
}

// A read whose target names a file of the chat's folder shows as a file chip once checked off
// the main thread; clicking the chip asks to open it.
TEST_F(ToolLogViewTest, FileChipOpensPath) {
    zephrin::testing::TempDir dir;
    std::ofstream(dir.path() / "main.rs") << "fn main() {}\n";
    host->frame.directory = dir.path();
    host->calls = {call(1, ToolKind::Edit, "main.rs", "+fn main() {}\n")};
    open();
    click("div#tool-log-header#1");
    window->run_until_parked();
    redraw();
    ASSERT_TRUE(shows("div#tool-file#1")) << tree();
    click("div#tool-file#1");
    ASSERT_EQ(host->opened.size(), 1u);
    EXPECT_EQ(host->opened[0], dir.path() / "main.rs");
}

// A file chip names a file of the folder that the agent chose: an override in its name shows as
// an escape on the chip.
TEST_F(ToolLogViewTest, AFileChipShowsTheControlsOfItsNameAsEscapes) {
    zephrin::testing::TempDir dir;
    std::ofstream(dir.path() / "a\u202Esr.js") << "x\n";
    host->frame.directory = dir.path();
    host->calls = {call(1, ToolKind::Edit, "a\u202Esr.js", "+x\n")};
    open();
    click("div#tool-log-header#1");
    window->run_until_parked();
    redraw();
    ASSERT_TRUE(shows("div#tool-file#1")) << tree();
    EXPECT_NE(tree().find("text \"a\\u{202E}sr.js\""), std::string::npos) << tree();
    // The icon is chosen by the name as it is; only what is drawn shows the escape.
    std::istringstream lines(tree());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("text \"") != std::string::npos) {
            EXPECT_EQ(line.find("\u202E"), std::string::npos) << line;
        }
    }
}

// Scrolling the body away from its end stops it following and offers "Jump to latest", which
// brings it back.
TEST_F(ToolLogViewTest, JumpToLatest) {
    host->calls = {call(1, ToolKind::Run, "seq 100", "")};
    std::string out;
    for (int i = 0; i < 60; ++i)
        out += std::to_string(i) + "\n";
    host->calls[0].output = LineText::from_text(out);
    open();
    click("div#tool-log-header#1");
    click("div#tool-call#1");
    click("div#tool-expand#1");
    EXPECT_FALSE(*state().following) << "expanding an output is the reader's own";
    ASSERT_TRUE(shows("div#tool-log-latest#1")) << tree();
    click("div#tool-log-latest#1");
    EXPECT_TRUE(*state().following);
    EXPECT_EQ(state().phase.kind, ToolLogPhase::Kind::Open) << "the jump does not reach the header";
    EXPECT_FALSE(shows("div#tool-log-latest#1"));
}

}  // namespace
}  // namespace zephrin::chat::tool_log

namespace zephrin::chat::tool_log {
namespace {

// The connection row stands under its own row only, and never beside an error.
TEST(ConnectionRow, Placement) {
    EXPECT_FALSE(render_connection_check(std::nullopt, 0, 0, false));
    EXPECT_FALSE(render_connection_check(ConnectionCheck::Waiting, 3, 2, false));
    EXPECT_FALSE(render_connection_check(ConnectionCheck::NoResponse, 3, 3, true));
    EXPECT_TRUE(render_connection_check(ConnectionCheck::NoResponse, 3, 3, false));
    EXPECT_TRUE(render_connection_check(ConnectionCheck::Waiting, 0, 0, false));
}

}  // namespace
}  // namespace zephrin::chat::tool_log
