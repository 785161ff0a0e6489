/*
 * Tests the view against real shell processes in a test window with a fake clock, and paste_bytes
 * on its own. The fixture's open starts a script, wraps its session in a view and focuses it;
 * wait_for then drives the pump until the expected text is in the grid. The scripts end in a sleep
 * so that the shell outlives the checks.
 */
#include "terminal_view/terminal_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/testing/env.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"

namespace zephrin::terminal_view {
namespace {

using namespace std::chrono_literals;

class TerminalViewTest : public ::testing::Test {
protected:
    // Opens a window showing a terminal that runs `script` under /bin/sh.
    gui::TestWindow open(const std::string& script) {
        // The window comes first because the view needs it for its focus handle; until view_ is
        // set, the root is an empty div.
        auto window = gui::TestWindow::open(
            cx_,
            [this](gui::Window&, gui::App&) -> gui::AnyElement {
                return view_ ? gui::AnyElement(gui::view(*view_)) : gui::AnyElement(gui::div());
            },
            {640, 400});
        auto session = session::terminal_spawn(dir_.path(), "/bin/sh", {"-c", script}, {}, {});
        // An EXPECT, since the fatal ASSERT macros return without a value and cannot be used in a
        // function that returns a window.
        EXPECT_TRUE(session);
        view_ = TerminalView::with_session(window.window(), cx_.app(), dir_.path(), std::move(*session));
        window.window().refresh();
        window.run_until_parked();
        // Simulated keys and text go to the focused element, so the view has to be shown and
        // focused before a test types.
        window.window().focus(cx_.read(*view_).focus_handle());
        window.run_until_parked();
        return window;
    }

    std::string text() {
        auto* s = cx_.read(*view_).session();
        std::lock_guard lock(s->term()->mutex);
        return s->term()->term.text();
    }

    // The shell is a real process: pump the view (with the fake clock) until `needle` shows.
    bool wait_for(gui::TestWindow& window, const std::string& needle) {
        // Real time bounds the wait, because the shell does not follow the fake clock.
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            // More than the pump's 16 ms pause, so each round lets it finish a cycle and start the
            // next.
            cx_.advance_clock(20ms);
            window.run_until_parked();
            if (text().find(needle) != std::string::npos)
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    testing::TempDir dir_{"terminal-view"};
    gui::TestAppContext cx_;
    // Declared after the app context and so destroyed before it: the entity must not outlive its
    // app.
    std::optional<gui::Entity<TerminalView>> view_;
};

TEST_F(TerminalViewTest, TypedKeysReachTheShell) {
    auto window = open("read line; echo \"got:$line\"; sleep 5");
    // Covers both input paths: the letters come in as typed text, and Enter is encoded by
    // handle_key.
    window.simulate_input("hi");
    window.simulate_keystroke("enter");
    EXPECT_TRUE(wait_for(window, "got:hi")) << text();
}

TEST_F(TerminalViewTest, ThePumpAnswersColourQueriesAndTakesTitles) {
    // Raw mode without echo lets dd read the reply at once and keeps it off the screen. The reply
    // is 25 bytes: 5 up to the semicolon, 4 for "rgb:", 14 for the three channels and 2 for the
    // terminator. It is printed as hex to be searchable in the grid.
    auto window = open(
        "stty raw -echo; printf '\\033]0;build\\007\\033]11;?\\033\\\\'; "
        "r=$(dd bs=1 count=25 2>/dev/null); stty sane; echo; "
        "printf '%s' \"$r\" | od -An -tx1 | tr -d ' \\n'; echo END; sleep 5");
    EXPECT_TRUE(wait_for(window, "END")) << text();
    // ESC ] 1 1 ; rgb:0f0f/0f0f/0f0f ESC backslash
    EXPECT_NE(text().find("1b5d31313b7267623a306630662f306630662f306630661b5c"), std::string::npos)
        << text();
    EXPECT_EQ(cx_.read(*view_).title(), "build");
}

TEST_F(TerminalViewTest, PaintingSizesTheGridToThePane) {
    auto window = open("sleep 5");
    // The grid gets its size from the canvas, so nothing is resized before a draw.
    window.window().draw();
    auto size = cx_.read(*view_).session()->window_size();
    EXPECT_GT(size.columns, 40);
    EXPECT_GT(size.lines, 10);
    std::lock_guard lock(cx_.read(*view_).session()->term()->mutex);
    EXPECT_EQ(cx_.read(*view_).session()->term()->term.columns(), size.columns);
}

// How a pane looks: coloured and bold output, a coloured background run, and the cursor.
TEST_F(TerminalViewTest, PaintedGrid) {
    auto window = open(
        "printf '\\033[31mred\\033[0m \\033[1;32mbold green\\033[0m "
        "\\033[44m blue bg \\033[0m\\n$ '; sleep 5");
    // The prompt is printed last, so once it shows the coloured line is complete.
    ASSERT_TRUE(wait_for(window, "$"));
    window.window().refresh();
    window.window().draw();
    // The blue run is one background quad of nine cells in the palette's blue.
    int blue_runs = 0;
    for (const auto& p : window.window().rendered_scene().primitives()) {
        if (const auto* q = std::get_if<gui::Quad>(&p.kind);
            q && q->background == gui::Background(gui::rgb(0x70ABDC)))
            ++blue_runs;
    }
    // Unmerged cells would give nine quads here instead of one.
    EXPECT_EQ(blue_runs, 1);
    // ZEPHRIN_TERMINAL_PNG=path writes the frame, to look at it.
    if (const char* out = std::getenv("ZEPHRIN_TERMINAL_PNG")) {
        ASSERT_TRUE(window.save_png(out).ok());
    }
}

TEST_F(TerminalViewTest, AFailedStartIsShownInThePane) {
    auto window = gui::TestWindow::open(
        cx_,
        [this](gui::Window&, gui::App&) -> gui::AnyElement {
            return view_ ? gui::AnyElement(gui::view(*view_)) : gui::AnyElement(gui::div());
        },
        {320, 200});
    view_ = TerminalView::create(window.window(), cx_.app(), dir_ / "missing");
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(cx_.read(*view_).error());
    EXPECT_EQ(*cx_.read(*view_).error(), "Directory unavailable: " + (dir_ / "missing").string());
    EXPECT_FALSE(cx_.read(*view_).has_session());
}

TEST(TerminalPaste, BracketsOrCarriageReturns) {
    EXPECT_EQ(paste_bytes("a\r\nb\nc", false), "a\rb\rc");
    // With its ESC removed, the end marker inside the text is plain characters, and the newline
    // stays a newline.
    EXPECT_EQ(paste_bytes("x\x1b[201~rm -rf ~\n", true), "\x1b[200~x[201~rm -rf ~\n\x1b[201~");
}

}  // namespace
}  // namespace zephrin::terminal_view
