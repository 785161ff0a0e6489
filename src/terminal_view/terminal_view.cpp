/*
 * Runs one shell session inside a pane and paints its grid. A pump coroutine waits on the
 * session's wake channel, and pump_events answers the queued queries, takes titles and asks for a
 * repaint. render builds a canvas whose first callback fits the grid to the pane and whose second
 * paints it. Keys with a terminal encoding go through handle_key, while other text arrives by
 * TerminalInputHandler and type_text. The grid is shared with the session, so it is read and
 * scrolled under the mutex beside it, which is released before anything is written to the shell. A
 * view whose shell failed to start has an error and no session, hence the null checks on session_.
 */
#include "terminal_view/terminal_view.h"

#include "base/utf8.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/platform/input_handler.h"
#include "gui/executor/channel.h"
#include "gui/text/paint_line.h"
#include "gui/text/text_system.h"
#include "gui/window/window.h"
#include "terminal_view/terminal_keys.h"
#include "terminal_view/terminal_palette.h"

namespace zephrin::terminal_view {

namespace {

using namespace std::chrono_literals;
using terminal_core::CellColor;
using terminal_core::Rgb;

constexpr const char* kFontFamily = "Geist Mono";

// Packs the channels as 0xRRGGBB, so (0x70, 0xAB, 0xDC) becomes 0x70ABDC.
gui::Hsla to_hsla(Rgb c) {
    return gui::rgb((uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b);
}

// Turns a cell's colour into RGB. Slots past the 256 indexed colours hold the defaults: 256 for
// text and 257 for the background; the cursor is painted from 258.
Rgb resolve(const CellColor& color, bool foreground,
            const std::array<std::optional<Rgb>, 269>& overrides) {
    switch (color.kind) {
        case CellColor::Kind::Rgb: return color.rgb;
        case CellColor::Kind::Indexed: return query_color(color.index, overrides);
        case CellColor::Kind::Default: break;
    }
    // A default colour means a different slot for text than for background, which is why the
    // caller has to say which one it is resolving.
    return query_color(foreground ? 256 : 257, overrides);
}

// A grid cell: the advance of "M" by the font's height with some leading, in whole pixels.
std::pair<float, float> cell_size(gui::TextSystem& text, float font_size) {
    gui::Font font{kFontFamily, gui::FontWeight::Normal, gui::FontStyle::Normal, {}, {}};
    auto metrics = text.metrics(font, font_size);
    // An advance of 7.8 gives a width of 8, and an ascent of 10 with a descent of 3 gives 16.25,
    // so a height of 17. The floor of 1 matters because render divides the pane's size by these
    // values, and whole pixels survive the cast to uint16_t in the resize unchanged.
    return {std::max(1.f, std::round(metrics.m_advance)),
            std::max(1.f, std::ceil((metrics.ascent + metrics.descent) * 1.25f))};
}

// Ending a shell's processes sleeps between signals: never on the UI thread.
void drop_on_cleanup_thread(std::unique_ptr<session::TerminalSession> session) {
    // A view without a session, such as a moved-from one or one showing an error, passes null here
    // and starts no thread.
    if (!session)
        return;
    try {
        std::thread([s = std::move(session)]() mutable {
            // Linux allows 15 characters and a terminating null in a thread name; this one uses
            // all 15, and a longer one would be refused.
            pthread_setname_np(pthread_self(), "zephrin-cleanup");
            s.reset();
        }).detach();
    } catch (const std::system_error&) {
        // No thread: end it here rather than leave the shell running.
        session.reset();
    }
}

// The visible rows as painted text: one shaped line per row with a run per style change, and
// the cell backgrounds that differ from the pane's.
struct PaintedRow {
    std::string text;
    // In text order and without gaps: the lengths are UTF-8 bytes and add up to the size of text.
    std::vector<gui::TextRun> runs;
    // Counted in grid columns, not bytes. The two part as soon as a character takes several bytes
    // or two columns, so a run's length must not be used to place a background.
    std::vector<std::pair<int, std::pair<int, gui::Hsla>>> backgrounds;  // column, (count, colour)
};

// Walks the cells from left to right, appending each cell's characters to the text and either
// extending the last run and background or starting new ones. The caller holds the terminal's lock
// when the line belongs to a live terminal.
PaintedRow paint_row(const terminal_core::Line& line,
                     const std::array<std::optional<Rgb>, 269>& overrides) {
    PaintedRow row;
    Rgb pane = query_color(257, overrides);
    for (size_t col = 0; col < line.size(); ++col) {
        const auto& cell = line[col];
        // A cell of width 0 adds no text and no background; its column is covered by the width of
        // the wide cell before it.
        if (cell.width == 0)
            continue;
        Rgb fg = resolve(cell.fg, true, overrides);
        Rgb bg = resolve(cell.bg, false, overrides);
        // Swapped after resolving, so default colours swap too: an inverse cell with both defaults
        // gets a background in the text colour, which then differs from the pane's and is painted.
        if (cell.inverse)
            std::swap(fg, bg);
        // Bold text in one of the first eight indexed colours takes the bright one eight places
        // up, so index 2 becomes 10. RGB and default colours are not shifted.
        if (cell.bold && cell.fg.kind == CellColor::Kind::Indexed && cell.fg.index < 8)
            fg = query_color(cell.fg.index + 8, overrides);
        size_t start = row.text.size();
        // A blank cell still needs a character, or the text after it would move left and no longer
        // match its columns.
        if (cell.chars.empty())
            row.text += ' ';
        // One cell can hold several code points, for instance a letter and a combining mark; they
        // stay together in one run.
        for (char32_t c : cell.chars)
            utf8::append(row.text, c);
        gui::Font font{kFontFamily,
                       cell.bold ? gui::FontWeight::Bold : gui::FontWeight::Normal,
                       cell.italic ? gui::FontStyle::Italic : gui::FontStyle::Normal,
                       {},
                       {}};
        // The length is what this cell added in bytes: 1 for "a", 2 for "é".
        gui::TextRun run{row.text.size() - start, font, to_hsla(fg), std::nullopt, std::nullopt,
                         std::nullopt};
        if (cell.underline != terminal_core::Underline::None)
            run.underline = gui::UnderlineStyle{};
        if (cell.strike)
            run.strikethrough = gui::StrikethroughStyle{};
        // Extends the last run while font, colour, underline and strikethrough all match. Two
        // plain cells "ab" give one run of length 2. The background plays no part, since it is
        // kept apart from the runs.
        if (!row.runs.empty() && row.runs.back().font == run.font &&
            row.runs.back().color == run.color && row.runs.back().underline == run.underline &&
            row.runs.back().strikethrough == run.strikethrough)
            row.runs.back().len += run.len;
        else
            row.runs.push_back(std::move(run));
        if (!(bg == pane)) {
            gui::Hsla color = to_hsla(bg);
            int width = std::max<int>(cell.width, 1);
            // Joins this cell to the last background when that one ends exactly at this column and
            // has the same colour. Nine blue cells from column 15 end up as {15, {9, blue}},
            // painted as a single quad.
            if (!row.backgrounds.empty() &&
                row.backgrounds.back().first + row.backgrounds.back().second.first == int(col) &&
                row.backgrounds.back().second.second == color)
                row.backgrounds.back().second.first += width;
            else
                row.backgrounds.push_back({int(col), {width, color}});
        }
    }
    return row;
}

// Typed and composed text from the platform's input method. The terminal has no editable text of
// its own, so ranges are empty; committed text goes to the shell as it is.
class TerminalInputHandler final : public gui::PlatformInputHandler {
public:
    TerminalInputHandler(gui::WeakEntity<TerminalView> view, gui::App& app) : view_(std::move(view)), app_(app) {}
    std::optional<std::string> text_for_range(gui::Utf16Range& range) override {
        range = {};
        return std::string();
    }
    std::optional<gui::Utf16Selection> selected_text_range() override { return gui::Utf16Selection{}; }
    std::optional<gui::Utf16Range> marked_text_range() override { return std::nullopt; }
    void unmark_text() override {}
    // Takes committed text. The range is ignored, since what has been sent to the shell cannot be
    // replaced. The notify repaints the pane because type_text may have scrolled it.
    void replace_text_in_range(std::optional<gui::Utf16Range>, std::string_view text) override {
        if (auto view = view_.upgrade())
            app_.update(*view, [&](TerminalView& v, gui::Context<TerminalView>& cx) {
                v.type_text(std::string(text));
                cx.notify();
            });
    }
    // Text still being composed is neither shown nor sent; the shell gets it once it is committed
    // through replace_text_in_range.
    void replace_and_mark_text_in_range(std::optional<gui::Utf16Range>, std::string_view,
                                        std::optional<gui::Utf16Range>) override {}
    std::optional<gui::Bounds<>> bounds_for_range(gui::Utf16Range) override { return std::nullopt; }
    std::optional<size_t> character_index_for_point(gui::Point<>) override { return std::nullopt; }

private:
    // Weak, so a handler held by the window does not keep a closed pane and its shell alive; text
    // that arrives after the view is gone is dropped.
    gui::WeakEntity<TerminalView> view_;
    gui::App& app_;
};

}  // namespace

// Builds the bytes without touching the session, so it needs no lock. The caller must pass the
// mode the program has set at the time of the paste.
std::string paste_bytes(std::string_view text, bool bracketed) {
    std::string out;
    if (bracketed) {
        // Pasted text must not be able to end the bracket and run as typed commands.
        for (char c : text)
            if (c != '\x1b')
                out += c;
        // Line ends stay as they are between the brackets; they are converted in the unbracketed
        // form below.
        return "\x1b[200~" + out + "\x1b[201~";
    }
    for (size_t i = 0; i < text.size(); ++i) {
        // CR LF must become one CR, since two would press Enter twice. "a", CR, LF, LF, "b" gives
        // "a", CR, CR, "b". The bounds check lets a CR at the very end fall through and be copied
        // as it is.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += '\r';
            ++i;
        } else if (text[i] == '\n') {
            out += '\r';
        } else {
            out += text[i];
        }
    }
    return out;
}

void TerminalView::type_text(std::string text) {
    if (!session_ || text.empty())
        return;
    {
        // Typing while scrolled back returns to the live screen, where the echo will appear. The
        // block ends the lock before the write.
        std::lock_guard lock(session_->term()->mutex);
        session_->term()->term.scroll_to_bottom();
    }
    session_->write(std::move(text));
}

// Leaves the view with neither session nor error; create and with_session fill in one of them.
TerminalView::TerminalView(std::filesystem::path directory, gui::FocusHandle focus)
    : directory_(std::move(directory)), focus_(std::move(focus)) {}

TerminalView::~TerminalView() {
    // The pump may be suspended on a channel that belongs to the session, so its task has to go
    // before the session is handed to another thread and destroyed.
    pump_task_.reset();
    drop_on_cleanup_thread(std::move(session_));
}

// Views are built by value and moved into their entity after the pump has been started. That works
// because the pump finds the view through a weak entity and not through its address.
TerminalView::TerminalView(TerminalView&&) noexcept = default;
TerminalView& TerminalView::operator=(TerminalView&&) noexcept = default;

gui::Entity<TerminalView> TerminalView::create(gui::Window& window, gui::App& app,
                                                std::filesystem::path directory,
                                                std::optional<session::TerminalRestore> restore) {
    auto session = session::terminal_spawn_login_shell(directory, restore);
    if (!session) {
        std::string message = session.error().to_string();
        return app.new_entity<TerminalView>([&](gui::Context<TerminalView>&) {
            TerminalView view(directory, window.focus_handle());
            // The failure becomes a view of its own, without session or pump, so the caller gets a
            // pane either way and render shows the message.
            view.error_ = message;
            return view;
        });
    }
    return with_session(window, app, std::move(directory), std::move(*session));
}

gui::Entity<TerminalView> TerminalView::with_session(
    gui::Window& window, gui::App& app, std::filesystem::path directory,
    std::unique_ptr<session::TerminalSession> session) {
    return app.new_entity<TerminalView>([&](gui::Context<TerminalView>& cx) {
        TerminalView view(directory, window.focus_handle());
        // Set before the pump starts: a pump that finds no session ends and is not started again.
        view.session_ = std::move(session);
        view.start_pump(cx);
        return view;
    });
}

void TerminalView::start_pump(gui::Context<TerminalView>& cx) {
    pump_task_ = cx.spawn([](gui::WeakEntity<TerminalView> self, gui::App& app) -> gui::Task<void> {
        for (;;) {
            // Fetched again on every cycle. The strong handle lives only inside the if, so a pump
            // waiting for output does not keep the view alive.
            gui::Receiver<bool>* wakes = nullptr;
            if (auto view = self.upgrade()) {
                auto* s = app.read(*view).session_.get();
                if (!s)
                    co_return;
                wakes = &s->wakes();
            } else {
                co_return;
            }
            // Wakes on output, or after half a second without any, so that a change of the
            // foreground program is noticed in a silent terminal too.
            auto woken = co_await wakes->recv_or_timeout(500ms);
            if (!woken.timed_out && !woken.value)
                co_return;  // the session's channels are gone
            // The view may have been dropped during the wait, so the earlier check no longer
            // counts.
            auto view = self.upgrade();
            if (!view)
                co_return;
            // A wake runs the full cycle and repaints. A timeout only refreshes the foreground
            // agent, without a notify from here, so an idle terminal does not repaint twice a
            // second.
            if (!woken.timed_out)
                app.update(*view, [](TerminalView& v, gui::Context<TerminalView>& cx) {
                    v.pump_events(cx);
                });
            else
                app.update(*view, [](TerminalView& v, gui::Context<TerminalView>&) {
                    if (v.session_)
                        v.session_->refresh_foreground_agent();
                });
            // At most one woken cycle per frame, whatever the output rate.
            co_await gui::timer(16ms);
        }
    });
}

void TerminalView::pump_events(gui::Context<TerminalView>& cx) {
    if (!session_)
        return;
    auto& s = *session_;
    // Empties the queue without waiting. With 16 ms between cycles there are at most about 62 a
    // second, so whatever piled up in between has to be handled in one go.
    while (auto event = s.events().try_recv()) {
        if (auto* write = std::get_if<session::PtyWrite>(&*event)) {
            s.write(std::move(write->bytes));
        } else if (auto* area = std::get_if<terminal_core::TextAreaQuery>(&*event)) {
            auto size = s.window_size();
            // The program asked for the size of the text area; the reply uses the size last given
            // to the session by the canvas.
            s.write(area->reply(size.lines, size.columns, size.cell_width, size.cell_height));
        } else if (auto* color = std::get_if<terminal_core::ColorQuery>(&*event)) {
            // The overrides are copied under the lock, and the reply is built and written after it
            // is released.
            std::array<std::optional<Rgb>, 269> overrides;
            {
                std::lock_guard lock(s.term()->mutex);
                overrides = s.term()->term.color_overrides();
            }
            s.write(color->reply(query_color(color->index, overrides)));
        } else if (auto* title = std::get_if<session::TitleSet>(&*event)) {
            title_ = title->title;
        }
    }
    // Read after the events, so a title from this channel wins over a TitleSet handled in the same
    // cycle.
    if (auto latest = s.titles().try_recv())
        title_ = *latest;
    // Checked after the queue is empty, so the last queries and titles are handled first. Each
    // cycle that finds the shell ended emits again, so a subscriber must cope with more than one.
    if (!s.is_running())
        cx.emit(TerminalExited{});
    s.refresh_foreground_agent();
    cx.notify();
}

// Returns true when the key was used here, and the caller then consumes the event. False lets it
// travel on, which is how plain characters reach the input method.
bool TerminalView::handle_key(const gui::Keystroke& keystroke, bool held) {
    if (!session_)
        return false;
    const auto& m = keystroke.modifiers;
    // Scrolling back through history stays in the pane.
    if (m.shift && !m.control && !m.alt && !m.platform &&
        (keystroke.key == "pageup" || keystroke.key == "pagedown")) {
        std::lock_guard lock(session_->term()->mutex);
        auto& term = session_->term()->term;
        // One line less than the screen, so a line of context stays visible: 24 lines scroll by
        // 23. A one-line terminal still moves by 1 instead of 0.
        long page = std::max<long>(1, term.lines() - 1);
        term.scroll_display(keystroke.key == "pageup" ? page : -page);
        return true;
    }
    // The encoding of a key depends on modes the running program sets, so they are read afresh for
    // each key.
    terminal_core::TermModes modes;
    {
        std::lock_guard lock(session_->term()->mutex);
        modes = session_->term()->term.modes();
    }
    // The encoder takes a missing character as nullopt, while the platform reports it as an empty
    // string.
    TermKeystroke k{keystroke.key,
                    keystroke.key_char.empty() ? std::nullopt : std::optional(keystroke.key_char),
                    TermModifiers{m.control, m.alt, m.shift, m.platform}};
    auto bytes = terminal_key_bytes(k, modes, held ? KeyEventKind::Repeat : KeyEventKind::Press);
    // Keys without an encoding are typed text: they arrive through the input handler.
    if (!bytes)
        return false;
    {
        // Reached only for keys that send something, so a key without an encoding leaves the
        // scrolled-back view where it is.
        std::lock_guard lock(session_->term()->mutex);
        session_->term()->term.scroll_to_bottom();
    }
    session_->write(std::move(*bytes));
    return true;
}

void TerminalView::paste(const std::string& text) {
    if (!session_ || text.empty())
        return;
    // The lock covers just the reading of the mode; filtering a long paste does not hold up the
    // terminal.
    bool bracketed;
    {
        std::lock_guard lock(session_->term()->mutex);
        bracketed = session_->term()->term.modes().bracketed_paste;
    }
    std::string out = paste_bytes(text, bracketed);
    session_->write(std::move(out));
}

gui::AnyElement TerminalView::render(gui::Window& window, gui::Context<TerminalView>& cx) {
    // The event callbacks hold the view weakly and do nothing once it is gone, so an element tree
    // does not prolong the shell's life.
    auto weak = cx.weak_entity();
    Rgb background = query_color(257, {});
    auto root = gui::div()
                    .id(gui::ElementId("terminal"))
                    .key_context("Terminal")
                    .track_focus(focus_)
                    .size_full()
                    .relative()
                    .overflow_hidden()
                    .bg(to_hsla(background))
                    .on_key_down([weak](const gui::KeyDownEvent& e, gui::KeyPropagation& prop, gui::Window&,
                                         gui::App& app) {
                        auto view = weak.upgrade();
                        if (!view)
                            return;
                        const auto& k = e.keystroke;
                        // Tested before handle_key, which could otherwise encode the combination
                        // and send it to the program. Shift can make the key arrive as either
                        // case.
                        if (k.modifiers.control && k.modifiers.shift && !k.modifiers.alt &&
                            (k.key == "v" || k.key == "V")) {
                            std::string text;
                            // Without a platform, a clipboard item or text in it, the string stays
                            // empty and paste ignores it; the key is consumed all the same.
                            if (auto* p = app.try_global<gui::PlatformGlobal>(); p && p->platform)
                                if (auto item = p->platform->read_from_clipboard())
                                    text = item->text().value_or("");
                            app.update(*view, [&](TerminalView& v, gui::Context<TerminalView>& cx) {
                                v.paste(text);
                                cx.notify();
                            });
                            prop.consume();
                            return;
                        }
                        bool handled = app.update(*view, [&](TerminalView& v, gui::Context<TerminalView>& cx) {
                            bool h = v.handle_key(k, e.is_held);
                            if (h)
                                cx.notify();
                            return h;
                        });
                        if (handled)
                            prop.consume();
                    })
                    .on_scroll_wheel([weak](const gui::ScrollWheelEvent& e, gui::Window& w, gui::App& app) {
                        auto view = weak.upgrade();
                        if (!view)
                            return;
                        app.update(*view, [&](TerminalView& v, gui::Context<TerminalView>& cx) {
                            if (!v.session_)
                                return;
                            std::lock_guard lock(v.session_->term()->mutex);
                            auto& term = v.session_->term()->term;
                            // Pixel deltas count 20 to a line and are rounded per event: 50 pixels
                            // are 2.5 lines and scroll by 3, while 8 pixels are 0.4 and scroll by
                            // 0. A positive delta goes back in history, as Page Up does.
                            float lines = e.is_lines ? e.delta.y : e.delta.y / 20.f;
                            term.scroll_display(std::lround(lines));
                            cx.notify();
                        });
                        w.stop_propagation();
                    })
                    .on_mouse_down(gui::MouseButton::Left,
                                   [focus = focus_](const gui::MouseDownEvent&, gui::Window& w, gui::App&) {
                                       w.focus(focus);
                                   });

    // Returns before the canvas is added, so a failed pane has no grid to size and registers no
    // input handler.
    if (error_) {
        return std::move(root).child(
            gui::div().p(gui::px(12)).text_color(to_hsla(query_color(256, {}))).child(gui::text(*error_)));
    }

    // Shared ownership lets the canvas callbacks use the grid and its mutex without going through
    // the view.
    std::shared_ptr<session::LockedTerm> term = session_ ? session_->term() : nullptr;
    float font_size = font_size_;
    session::TerminalSession* session = session_.get();
    return std::move(root).child(
        gui::canvas(
            [term, font_size, session](gui::Bounds<> bounds, gui::Window& w, gui::App&) {
                if (!term || !session)
                    return;
                // Both callbacks compute the cell from the same font size, so the grid is sized
                // with the very cell it is painted with.
                auto [cell_w, cell_h] = cell_size(w.text_system(), font_size);
                // A 640 pixel pane with 8 pixel cells gets 80 columns, and a partial cell at the
                // edge stays empty. The clamp keeps a collapsed pane at 2 columns by 1 line and
                // the values within uint16_t.
                auto columns = uint16_t(std::clamp<float>(std::floor(bounds.size.width / cell_w), 2, 1000));
                auto lines = uint16_t(std::clamp<float>(std::floor(bounds.size.height / cell_h), 1, 1000));
                session->resize(terminal_core::WindowSize{lines, columns, uint16_t(cell_w), uint16_t(cell_h)});
            },
            [term, font_size, focused = window.is_focused(focus_), focus = focus_, weak](
                gui::Bounds<> bounds, gui::Window& w, gui::App& app) {
                if (!term)
                    return;
                // Registered anew with each paint and tied to the focus handle, so text goes to
                // the pane that has the focus.
                w.handle_input(focus, std::make_unique<TerminalInputHandler>(weak, app));
                auto [cell_w, cell_h] = cell_size(w.text_system(), font_size);
                // Held until the cursor is painted: rows, colours and cursor then come from one
                // state of the grid, and the overrides are a reference into it.
                std::lock_guard lock(term->mutex);
                const auto& t = term->term;
                const auto& overrides = t.color_overrides();
                for (int row = 0; row < t.lines(); ++row) {
                    auto line = t.viewport_line(row);
                    if (line.empty())
                        continue;
                    PaintedRow painted = paint_row(line, overrides);
                    gui::Point<> origin{bounds.origin.x, bounds.origin.y + row * cell_h};
                    // Backgrounds go into the scene before the row's text, or they would cover it.
                    for (const auto& [col, fill] : painted.backgrounds) {
                        w.scene().paint_quad(gui::Quad{
                            gui::Bounds<>{{origin.x + col * cell_w, origin.y}, {fill.first * cell_w, cell_h}},
                            {}, fill.second, {}, gui::transparent_black()});
                    }
                    auto shaped = w.text_system().shape_line(painted.text, font_size, painted.runs, cell_w);
                    gui::paint_line(w.scene(), origin, cell_h, *shaped, painted.runs);
                }
                auto cursor = t.cursor();
                // The cursor's line belongs to the live screen; scrolled back, the same position
                // shows history, so no cursor is drawn.
                if (cursor.visible && t.display_offset() == 0) {
                    gui::Bounds<> cell{{bounds.origin.x + cursor.column * cell_w,
                                        bounds.origin.y + cursor.line * cell_h},
                                       {cell_w, cell_h}};
                    gui::Hsla color = to_hsla(query_color(258, overrides));
                    // Without focus the cursor is a one-pixel outline, whatever shape the program
                    // chose.
                    if (!focused) {
                        w.scene().paint_quad(gui::Quad{cell, {}, gui::transparent_black(),
                                                       gui::Edges<>::all(1), color});
                    } else if (cursor.shape == terminal_core::CursorState::Shape::Bar) {
                        cell.size.width = 2;
                        w.scene().paint_quad(gui::Quad{cell, {}, color, {}, gui::transparent_black()});
                    } else if (cursor.shape == terminal_core::CursorState::Shape::Underline) {
                        // Moves down to the last two pixels of the cell: with a height of 17 the
                        // underline starts at 15.
                        cell.origin.y += cell_h - 2;
                        cell.size.height = 2;
                        w.scene().paint_quad(gui::Quad{cell, {}, color, {}, gui::transparent_black()});
                    } else {
                        // The block is painted over the text, so it is made translucent to keep
                        // the character under it readable.
                        color.a = 0.7f;
                        w.scene().paint_quad(gui::Quad{cell, {}, color, {}, gui::transparent_black()});
                    }
                }
            })
            .size_full());
}

}  // namespace zephrin::terminal_view
