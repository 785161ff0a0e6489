#include "terminal/view/terminal_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "assets/test_support/ui_environment.h"
#include "base/testing/env.h"
#include "base/testing/wait.h"
#include "common/actions.h"
#include "common/cleanup.h"
#include "components/theme/colors.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/test/test_app_context.h"
#include "gui/test/test_window.h"
#include "persist/channel.h"
#include "settings/settings_global.h"
#include "terminal/title/process_inspection.h"
#include "terminal/view/terminal_actions.h"
#include "zoom/zoom.h"

namespace zephrin::terminal_view {
namespace {

using namespace std::chrono_literals;

class TerminalViewTest : public ::testing::Test {
protected:
    // Opens a window showing a terminal that runs `script` under /bin/sh.
    gui::TestWindow open(const std::string& script) {
        auto window = gui::TestWindow::open(cx_,
                                            [this](gui::Window&, gui::App&) -> gui::AnyElement {
                                                return view_ ? gui::AnyElement(gui::view(*view_))
                                                             : gui::AnyElement(gui::div());
                                            },
                                            {640, 400});
        auto session =
            terminal_session::terminal_spawn(dir_.path(), "/bin/sh", {"-c", script}, {}, {});
        EXPECT_TRUE(session);
        view_ = TerminalView::with_session(window.window(), cx_.app(), dir_.path(),
                                           std::move(*session));
        window.window().refresh();
        window.run_until_parked();
        window.window().focus(cx_.read(*view_).focus_handle());
        window.run_until_parked();
        return window;
    }

    // The centre of a cell, or a point `fraction` across it.
    gui::Point<> cell_point(int column, int line, float fraction = 0.5f) {
        const auto& p = cx_.read(*view_).paint_state();
        return {p.bounds.origin.x + (column + fraction) * p.cell_width,
                p.bounds.origin.y + (line + 0.5f) * p.line_height};
    }

    std::string selection() {
        auto* s = cx_.read(*view_).session();
        std::lock_guard lock(s->term()->mutex);
        return s->term()->term.selection_text();
    }

    std::optional<std::string> clipboard() {
        auto item = cx_.app().global<gui::PlatformGlobal>().platform->read_from_clipboard();
        return item ? item->text() : std::nullopt;
    }

    std::string text() {
        auto* s = cx_.read(*view_).session();
        std::lock_guard lock(s->term()->mutex);
        return s->term()->term.text();
    }

    // The shell is a real process: pump the view (with the fake clock) until `needle` shows.
    bool wait_for(gui::TestWindow& window, const std::string& needle) {
        return zephrin::testing::wait_until(
            [&] { return text().find(needle) != std::string::npos; },
            [&] {
                cx_.advance_clock(20ms);
                window.run_until_parked();
            });
    }

    void SetUp() override { terminal_view::register_terminal_actions(cx_.app()); }

    zephrin::testing::TempDir dir_{"terminal-view"};
    gui::TestAppContext cx_;
    std::optional<gui::Entity<TerminalView>> view_;
};

TEST_F(TerminalViewTest, TypedKeysReachTheShell) {
    auto window = open("read line; echo \"got:$line\"; sleep 5");
    window.simulate_input("hi");
    window.simulate_keystroke("enter");
    EXPECT_TRUE(wait_for(window, "got:hi")) << text();
}

// With key event types asked for (kitty flags 1 + 2), a key let go after its press was sent is
// reported, once, with the press's modifiers; keys never pressed here report nothing.
TEST_F(TerminalViewTest, ReleasedKeysReachProgramsThatAskForKeyEventTypes) {
    auto window = open(
        "stty -icanon -echo min 1; printf '\\033[>3u'; echo ready; "
        "dd bs=1 count=16 2>/dev/null | od -An -tx1; sleep 5");
    ASSERT_TRUE(wait_for(window, "ready")) << text();
    EXPECT_FALSE(window.simulate_key_up("f5")) << "never pressed";
    window.simulate_keystroke("f5");
    EXPECT_TRUE(window.simulate_key_up("f5"));
    EXPECT_FALSE(window.simulate_key_up("f5")) << "already let go";
    EXPECT_TRUE(wait_for(window, "1b 5b 31 35 3b 31 7e 1b 5b 31 35 3b 31 3a 33 7e")) << text();
}

// A released view's shell ends on a cleanup that quitting waits for, hang-ups and terminations
// ignored or not: no process of its session outlives it.
TEST_F(TerminalViewTest, AReleasedShellEndsInACleanupTheQuitWaitsFor) {
    auto window = open("sleep 300 & echo started; trap '' HUP TERM; sleep 300");
    ASSERT_TRUE(wait_for(window, "started")) << text();
    pid_t sid = cx_.read(*view_).session()->shell_pid();
    view_.reset();
    window.window().refresh();  // the last frame's element holds the view too
    window.run_until_parked();
    auto& registry = cx_.app().default_global<common::CleanupRegistry>();
    ASSERT_EQ(registry.process_cleanups.size(), 1u);
    // The cleanup thread gives the real processes their grace after each signal, then reaps.
    auto finished = std::make_shared<std::promise<void>>();
    registry.process_cleanups.front()->when_done([finished] { finished->set_value(); });
    ASSERT_EQ(finished->get_future().wait_for(10s), std::future_status::ready);
    // Killed members are reaped by whoever inherited them: a real process's time.
    EXPECT_TRUE(zephrin::testing::wait_until([&] {
        auto left = terminal_title::session_processes(sid);
        return left && left->empty();
    })) << "processes of the session outlived it";
}

TEST_F(TerminalViewTest, ThePumpAnswersColourQueriesAndTakesTitles) {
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
    EXPECT_EQ(blue_runs, 1);
    // ZEPHRIN_TERMINAL_PNG=path writes the frame, to look at it.
    if (const char* out = std::getenv("ZEPHRIN_TERMINAL_PNG")) {
        ASSERT_TRUE(window.save_png(out).ok());
    }
}

// Under a transparent window the built-in background lets the desktop show through; a
// background the program chose stays opaque.
TEST_F(TerminalViewTest, TheBuiltInBackgroundFollowsATransparentWindow) {
    components::theme::set_transparent_background_active(true);
    struct Opaque {
        ~Opaque() { components::theme::set_transparent_background_active(false); }
    } opaque_again;
    auto window = open("sleep 5");
    // The alpha of every quad that covers the whole terminal.
    auto fills = [&] {
        window.window().refresh();
        window.window().draw();
        const auto bounds = cx_.read(*view_).paint_state().bounds;
        std::vector<float> alphas;
        for (const auto& p : window.window().rendered_scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p.kind); q && q->bounds == bounds)
                if (const auto* c = std::get_if<gui::Hsla>(&q->background))
                    alphas.push_back(c->a);
        return alphas;
    };
    auto built_in = fills();
    ASSERT_FALSE(built_in.empty());
    EXPECT_EQ(std::count(built_in.begin(), built_in.end(), 0.f), std::ssize(built_in));
    {
        auto* s = cx_.read(*view_).session();
        std::lock_guard lock(s->term()->mutex);
        s->term()->term.feed("\x1b]11;#202020\x07");
    }
    auto chosen = fills();
    EXPECT_EQ(std::count(chosen.begin(), chosen.end(), 1.f), 1) << "the program's background";
}

TEST_F(TerminalViewTest, AFailedStartIsShownInThePane) {
    auto window = gui::TestWindow::open(cx_,
                                        [this](gui::Window&, gui::App&) -> gui::AnyElement {
                                            return view_ ? gui::AnyElement(gui::view(*view_))
                                                         : gui::AnyElement(gui::div());
                                        },
                                        {320, 200});
    view_ = TerminalView::create(window.window(), cx_.app(), dir_ / "missing");
    ASSERT_TRUE(cx_.read(*view_).error());
    EXPECT_EQ(*cx_.read(*view_).error(),
              "Could not start shell: Directory unavailable: " + (dir_ / "missing").string());
    EXPECT_FALSE(cx_.read(*view_).has_session());
}

// A drag selects from the cell half it starts in to the half it ends in; Ctrl+Shift+C copies it.
TEST_F(TerminalViewTest, DragSelectsAndCtrlShiftCCopies) {
    auto window = open("printf 'hello world\\nsecond line\\n'; sleep 5");
    ASSERT_TRUE(wait_for(window, "second line"));
    window.simulate_mouse_down(cell_point(0, 0, 0.2f));
    EXPECT_TRUE(cx_.read(*view_).selecting());
    window.simulate_mouse_move(cell_point(4, 1, 0.7f), gui::MouseButton::Left);
    window.simulate_mouse_up(cell_point(4, 1, 0.7f));
    EXPECT_FALSE(cx_.read(*view_).selecting());
    EXPECT_EQ(selection(), "hello world\nsecon");
    window.simulate_keystroke("ctrl-shift-c");
    EXPECT_EQ(clipboard(), "hello world\nsecon");
    // The selection stays after copying.
    EXPECT_EQ(selection(), "hello world\nsecon");
}

// Two clicks take a word, three a whole line; shift-click moves the end of a selection.
TEST_F(TerminalViewTest, ClickCountsPickWordsAndLines) {
    auto window = open("printf 'see src/main.cpp:12 now\\n'; sleep 5");
    ASSERT_TRUE(wait_for(window, "now"));
    window.simulate_mouse_down(cell_point(7, 0), gui::MouseButton::Left, 2);
    window.simulate_mouse_up(cell_point(7, 0), gui::MouseButton::Left, 2);
    EXPECT_EQ(selection(), "src/main.cpp");
    window.simulate_mouse_down(cell_point(7, 0), gui::MouseButton::Left, 3);
    window.simulate_mouse_up(cell_point(7, 0), gui::MouseButton::Left, 3);
    EXPECT_EQ(selection(), "see src/main.cpp:12 now\n");
    window.simulate_mouse_down(cell_point(0, 0, 0.1f));
    window.simulate_mouse_up(cell_point(0, 0, 0.1f));
    EXPECT_EQ(selection(), "");
    gui::MouseDownEvent shift_click;
    shift_click.position = cell_point(2, 0, 0.9f);
    shift_click.modifiers.shift = true;
    cx_.app().update(*view_, [&](TerminalView& v, gui::Context<TerminalView>& cx) {
        v.on_mouse_down(shift_click, window.window(), cx);
    });
    EXPECT_EQ(selection(), "see");
}

// Selected cells are painted on the selection colour, one rectangle per row of them.
TEST_F(TerminalViewTest, SelectionIsPaintedInItsColour) {
    auto window = open("printf 'hello world\\n'; sleep 5");
    ASSERT_TRUE(wait_for(window, "hello"));
    window.simulate_mouse_down(cell_point(0, 0, 0.1f));
    window.simulate_mouse_move(cell_point(4, 0, 0.9f), gui::MouseButton::Left);
    window.simulate_mouse_up(cell_point(4, 0, 0.9f));
    window.window().refresh();
    window.run_until_parked();
    const auto& p = cx_.read(*view_).paint_state();
    int selected = 0;
    for (const auto& prim : window.window().rendered_scene().primitives())
        if (const auto* q = std::get_if<gui::Quad>(&prim.kind);
            q && q->background == gui::Background(gui::rgb(0x23426B))) {
            ++selected;
            EXPECT_FLOAT_EQ(q->bounds.size.width, 5 * p.cell_width);
            EXPECT_FLOAT_EQ(q->bounds.origin.x, p.bounds.origin.x);
        }
    EXPECT_EQ(selected, 1);
}

// Typing removes the selection and brings the display back to the bottom.
TEST_F(TerminalViewTest, TypingClearsTheSelection) {
    auto window = open("printf 'hello\\n'; read line; sleep 5");
    ASSERT_TRUE(wait_for(window, "hello"));
    window.simulate_mouse_down(cell_point(0, 0), gui::MouseButton::Left, 2);
    window.simulate_mouse_up(cell_point(0, 0), gui::MouseButton::Left, 2);
    ASSERT_EQ(selection(), "hello");
    window.simulate_input("x");
    EXPECT_EQ(selection(), "");
}

// With nothing selected, Copy goes on to the next handler of the action.
TEST_F(TerminalViewTest, CopyWithoutSelectionPropagates) {
    int outer = 0;
    auto window = gui::TestWindow::open(
        cx_,
        [this, &outer](gui::Window&, gui::App&) -> gui::AnyElement {
            return gui::div()
                .size_full()
                .on_action<terminal_view::Copy>(
                    [&outer](const terminal_view::Copy&, gui::Window&, gui::App&) { ++outer; })
                .child(view_ ? gui::AnyElement(gui::view(*view_)) : gui::AnyElement(gui::div()));
        },
        {640, 400});
    auto session =
        terminal_session::terminal_spawn(dir_.path(), "/bin/sh", {"-c", "sleep 5"}, {}, {});
    ASSERT_TRUE(session);
    view_ =
        TerminalView::with_session(window.window(), cx_.app(), dir_.path(), std::move(*session));
    window.window().refresh();
    window.run_until_parked();
    window.window().focus(cx_.read(*view_).focus_handle());
    window.run_until_parked();
    window.simulate_keystroke("ctrl-shift-c");
    EXPECT_EQ(outer, 1);
    EXPECT_FALSE(clipboard());
}

// Ctrl+Shift+V sends the clipboard's text as typed input.
TEST_F(TerminalViewTest, CtrlShiftVPastes) {
    auto window = open("read line; echo \"got:$line\"; sleep 5");
    cx_.app().global<gui::PlatformGlobal>().platform->write_to_clipboard(
        gui::ClipboardItem::text("pasted\n"));
    window.simulate_keystroke("ctrl-shift-v");
    EXPECT_TRUE(wait_for(window, "got:pasted")) << text();
}

// A drag held above the grid scrolls into the history every 50 ms, faster farther out.
TEST_F(TerminalViewTest, DraggingAboveTheGridScrollsBack) {
    auto window = open("i=0; while [ $i -lt 100 ]; do echo line$i; i=$((i+1)); done; sleep 5");
    ASSERT_TRUE(wait_for(window, "line99"));
    auto offset = [&] {
        auto* s = cx_.read(*view_).session();
        std::lock_guard lock(s->term()->mutex);
        return s->term()->term.display_offset();
    };
    ASSERT_EQ(offset(), 0u);
    window.simulate_mouse_down(cell_point(0, 3));
    const auto& p = cx_.read(*view_).paint_state();
    // Three and a half line heights above the top: 4 lines a step.
    gui::Point<> above{cell_point(0, 0).x, p.bounds.origin.y - 3.5f * p.line_height};
    window.simulate_mouse_move(above, gui::MouseButton::Left);
    cx_.advance_clock(50ms);
    window.run_until_parked();
    EXPECT_EQ(offset(), 4u);
    cx_.advance_clock(50ms);
    window.run_until_parked();
    EXPECT_EQ(offset(), 8u);
    // Released: the next step ends the task without scrolling.
    window.simulate_mouse_up(above);
    cx_.advance_clock(50ms);
    window.run_until_parked();
    EXPECT_EQ(offset(), 8u);
    EXPECT_NE(selection().find("line"), std::string::npos);
}

// Blank runs paint nothing, not even a line under or through them; a dotted underline is one
// straight line like every other; and the last column is painted whole.
TEST_F(TerminalViewTest, BlankRunsPaintNothingAndDottedUnderlinesAreStraight) {
    zephrin::testing::install_builtin_fonts(cx_.app());
    auto window = open("sleep 5");
    window.window().draw();
    auto* s = cx_.read(*view_).session();
    const int columns = s->window_size().columns;
    {
        std::lock_guard lock(s->term()->mutex);
        s->term()->term.feed(
            "ab\x1b[4m      \x1b[0mcd\r\n\x1b[9m    \x1b[0m|\r\n\x1b[4:4moooooo"
            "\x1b[0m\r\n" +
            std::string(static_cast<size_t>(columns), 'M') + "\x1b[6;1H");
    }
    window.window().refresh();
    window.run_until_parked();
    const auto& p = cx_.read(*view_).paint_state();
    const auto pixels = window.render_rgba(gui::black());
    const int width = 640;
    // Pixels brighter than the background in a cell, row by row of pixels.
    auto lit_rows = [&](int column, int line) {
        std::vector<int> rows;
        const int x0 = static_cast<int>(p.bounds.origin.x + column * p.cell_width);
        const int y0 = static_cast<int>(p.bounds.origin.y + line * p.line_height);
        for (int y = y0; y < y0 + static_cast<int>(p.line_height); ++y) {
            int lit = 0;
            for (int x = x0; x < x0 + static_cast<int>(p.cell_width) && x < width; ++x)
                lit += pixels[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 4] > 0x40;
            rows.push_back(lit);
        }
        return rows;
    };
    auto total = [](const std::vector<int>& rows) {
        int n = 0;
        for (int r : rows)
            n += r;
        return n;
    };
    for (int column = 2; column < 8; ++column)
        EXPECT_EQ(total(lit_rows(column, 0)), 0) << "no underline under blank cell " << column;
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(total(lit_rows(column, 1)), 0) << "no strike through blank cell " << column;
    // The dotted underline runs unbroken from cell to cell.
    for (int column = 1; column < 5; ++column) {
        auto rows = lit_rows(column, 2);
        EXPECT_GE(*std::max_element(rows.begin(), rows.end()), static_cast<int>(p.cell_width) - 1)
            << "a gap in the dotted line at cell " << column;
    }
    // The last column's glyph is as whole as the others.
    EXPECT_GT(total(lit_rows(1, 3)), 0);
    EXPECT_EQ(total(lit_rows(columns - 1, 3)), total(lit_rows(1, 3)));
    EXPECT_LE(p.bounds.origin.x + columns * p.cell_width, p.bounds.origin.x + p.bounds.size.width);
}

TEST(TerminalAutoscroll, LinesGrowWithTheDistance) {
    struct Case {
        const char* why;
        float y;
        long lines;
    };
    // Grid from y = 100 to 300, lines 20 high.
    const Case cases[] = {
        {"inside the grid", 150, 0},
        {"half a line above", 90, 1},
        {"three and a half lines above", 30, 4},
        {"twenty lines below: at most 10", 700, -10},
        {"just below", 301, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(autoscroll_lines(c.y, 100, 200, 20), c.lines) << c.why;
}

TEST(TerminalPaste, BracketsOrCarriageReturns) {
    EXPECT_EQ(paste_bytes("a\r\nb\nc", false), "a\rb\rc");
    EXPECT_EQ(paste_bytes("x\x1b[201~rm -rf ~\n", true), "\x1b[200~x[201~rm -rf ~\n\x1b[201~");
}

// "Copy all text" puts the whole text on the clipboard, off the main thread.
TEST_F(TerminalViewTest, CopyAllCopiesTheWholeText) {
    auto window = open("printf 'one\\ntwo\\n'; sleep 5");
    ASSERT_TRUE(wait_for(window, "two"));
    window.window().dispatch_action(terminal_view::CopyAll{});
    // The copy reads the text on a background thread.
    zephrin::testing::wait_until([&] { return clipboard().has_value(); },
                                 [&] { window.run_until_parked(); });
    EXPECT_EQ(clipboard(), text());
    EXPECT_EQ(clipboard()->rfind("one\ntwo\n", 0), 0u) << *clipboard();
}

// The zoom keys step the window's size, which terminals follow at 13/16 of it; with per-pane zoom
// a terminal steps its own size and keeps it until every zoom is reset.
TEST_F(TerminalViewTest, ZoomFollowsTheWindowOrThePane) {
    components::theme::Theme::install(cx_.app());
    auto [tx, rx] = persist::channel<std::string>(1);
    settings::install_settings(cx_.app(), settings::Settings({}, tx, rx, std::nullopt));
    zoom::Zoom::install(cx_.app());
    auto window = open("sleep 5");
    auto font = [&] { return cx_.read(*view_).font_size(); };

    // One step up from 13 asks for 14: the window's size becomes 14 × 16/13.
    window.window().dispatch_action(::zoom::ZoomIn{});
    window.run_until_parked();
    EXPECT_FLOAT_EQ(zoom::Zoom::global(cx_.app()).font_size, 14 * 16 / 13.f);
    EXPECT_FLOAT_EQ(font(), 14);
    window.window().dispatch_action(::zoom::ResetZoom{});
    window.run_until_parked();
    EXPECT_FLOAT_EQ(zoom::Zoom::global(cx_.app()).font_size, 16);
    EXPECT_FLOAT_EQ(font(), 13);

    zoom::toggle_independent_zoom(cx_.app());
    window.run_until_parked();
    window.window().dispatch_action(::zoom::ZoomIn{});
    window.window().dispatch_action(::zoom::ZoomIn{});
    window.run_until_parked();
    EXPECT_FLOAT_EQ(font(), 15);
    EXPECT_FLOAT_EQ(zoom::Zoom::global(cx_.app()).font_size, 16);
    zoom::Zoom::set_font_size(cx_.app(), 20);
    window.run_until_parked();
    EXPECT_FLOAT_EQ(font(), 15);
    zoom::reset_all_zoom(cx_.app());
    window.run_until_parked();
    EXPECT_FLOAT_EQ(font(), 13);
}

TEST(TerminalUtf16, OffsetsCountAsInputMethodsDo) {
    // "a", an accented letter, a character beyond the basic plane (two units), "b".
    const std::string text =
        "a\xc3\xa9\xf0\x9f\x98\x80"
        "b";
    EXPECT_EQ(utf16_length(text), 5u);
    struct Case {
        size_t start, end;
        std::optional<std::string> slice;
        size_t used_start, used_end;
    };
    const Case cases[] = {
        {0, 2, "a\xc3\xa9", 0, 2},
        {2, 3, "\xf0\x9f\x98\x80", 2, 4},  // half a pair takes the whole character
        {4, 9, "b", 4, 5},                 // held within the text
        {3, 1, std::nullopt, 3, 1},
    };
    for (const auto& c : cases) {
        size_t start = c.start, end = c.end;
        EXPECT_EQ(utf16_slice(text, start, end), c.slice) << c.start << ".." << c.end;
        if (c.slice) {
            EXPECT_EQ(start, c.used_start);
            EXPECT_EQ(end, c.used_end);
        }
    }
}

// Text being composed stays out of the shell and keys go to the input method until it commits.
TEST_F(TerminalViewTest, CompositionIsHeldUntilCommitted) {
    auto window = open("read line; echo \"got:$line\"; sleep 5");
    // Each frame installs a new handler.
    auto handler = [&] {
        window.draw();
        return window.native().input_handler();
    };
    ASSERT_TRUE(handler());
    handler()->replace_and_mark_text_in_range(std::nullopt, "ni", std::nullopt);
    EXPECT_EQ(handler()->marked_text_range(), (gui::Utf16Range{0, 2}));
    EXPECT_EQ(cx_.read(*view_).paint_state().marked_text, "ni");
    window.simulate_keystroke("enter");
    handler()->replace_text_in_range(std::nullopt, "\xe4\xbd\xa0");
    EXPECT_FALSE(handler()->marked_text_range());
    window.simulate_keystroke("enter");
    EXPECT_TRUE(wait_for(window, "got:\xe4\xbd\xa0")) << text();
    EXPECT_EQ(text().find("got:ni"), std::string::npos);
}

// Typed input repaints only through its echo; a composition committed to a program that does not
// echo still leaves the screen at once.
TEST_F(TerminalViewTest, ACommittedCompositionLeavesTheScreenWithoutAnEcho) {
    auto window = open("stty -echo; echo ready; sleep 5");
    ASSERT_TRUE(wait_for(window, "ready"));
    auto marked_quads = [&] {
        int n = 0;
        for (const auto& p : window.window().rendered_scene().primitives())
            if (const auto* q = std::get_if<gui::Quad>(&p.kind);
                q && q->background == gui::Background(gui::rgb(0x23426B)))
                ++n;
        return n;
    };
    window.draw();
    window.native().input_handler()->replace_and_mark_text_in_range(std::nullopt, "ni",
                                                                    std::nullopt);
    window.run_until_parked();
    EXPECT_EQ(marked_quads(), 1);
    window.native().input_handler()->replace_text_in_range(std::nullopt, "\xe4\xbd\xa0");
    window.run_until_parked();
    EXPECT_EQ(marked_quads(), 0);
}

}  // namespace
}  // namespace zephrin::terminal_view
