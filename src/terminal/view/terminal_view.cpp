/*
 * Connects a shell session to a window element: input goes out as bytes, and the terminal's screen
 * comes back as painted frames. A pump coroutine waits for the session's wake-ups, answers the
 * program's queries, tracks titles and agent activity, and asks for a repaint. Render builds the
 * element tree; its prepaint step measures cells, resizes the session and builds a frame under the
 * terminal lock, and its paint step draws that frame and installs the input handler. PaintState is
 * shared by view, frame closures and input handler, so mouse positions and composed text refer to
 * the geometry last laid out. Reading or changing the terminal requires its mutex.
 */
#include "terminal/view/terminal_view.h"

#include <algorithm>
#include <cmath>

#include "base/panic.h"
#include "base/utf8.h"
#include "common/actions.h"
#include "common/cleanup.h"
#include "components/theme/colors.h"
#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/executor/channel.h"
#include "gui/platform/input_handler.h"
#include "gui/text/paint_line.h"
#include "gui/text/text_system.h"
#include "gui/window/window.h"
#include "terminal/copy/terminal_copy.h"
#include "terminal/paint/terminal_frame.h"
#include "terminal/paint/terminal_palette.h"
#include "terminal/view/terminal_actions.h"
#include "terminal/view/terminal_keys.h"
#include "terminal/view/texts.h"
#include "zoom/zoom.h"

namespace zephrin::terminal_view {

namespace {

using namespace std::chrono_literals;
using terminal_core::Rgb;
using terminal_core::Side;

constexpr const char* kFontFamily = "Geist Mono";
constexpr Rgb kErrorText = terminal_paint::rgb_of(role::terminal_foreground);
constexpr Rgb kMarkedTextColor = terminal_paint::rgb_of(role::terminal_foreground);
constexpr size_t kMaxArchiveBytes = 2'500'000;

// Packs the channels as 0xRRGGBB, so {0x12, 0x34, 0x56} becomes 0x123456. The casts widen each
// byte before it is shifted.
gui::Hsla to_hsla(Rgb c) {
    return gui::rgb((uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b);
}

// The built-in background lets a transparent window show through; a colour a program chose for
// it stays opaque.
gui::Hsla default_background(Rgb c) {
    const uint32_t hex = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    // The choice is made on the colour value alone: equality with the theme's background hex
    // selects the theme's conversion, and anything else goes through to_hsla.
    return hex == role::terminal_background ? components::theme::hsla_from_rgb_hex(hex)
                                            : to_hsla(c);
}

// Ending a shell's processes sleeps between signals: never on the UI thread. Quitting waits for
// the application's registry of such cleanups, so no shell outlives the application; a view
// dropped outside any application has no registry to join.
void drop_on_cleanup_thread(std::unique_ptr<terminal_session::TerminalSession> session,
                            gui::App* application) {
    // A view can be closed more than once, for example on release and then in its destructor. The
    // second time the session is already gone and nothing is started.
    if (!session)
        return;
    // The cleanup holds the only reference: the last one must not stay on this thread.
    auto release = [shared = std::shared_ptr<terminal_session::TerminalSession>(
                        std::move(session))]() mutable { shared.reset(); };
    if (!application) {
        common::CleanupRegistry unjoined;
        common::start_cleanup(unjoined, std::move(release));
        return;
    }
    auto& registry = application->default_global<common::CleanupRegistry>();
    registry.add_process_cleanup(common::start_cleanup(registry, std::move(release)));
}

// True when the program asked for mouse reports of some kind. Presses, releases and the wheel then
// go to the program instead of the selection or the history, unless Shift is held.
bool mouse_mode(const terminal_core::TermModes& m) {
    return m.mouse_click || m.mouse_drag || m.mouse_motion;
}

// Button numbers as terminal_mouse_report() takes them. Back and Forward share 3, which
// on_mouse_move() also uses for no button held, so its test for codes below 3 admits just left,
// middle and right.
int button_code(gui::MouseButton button) {
    switch (button) {
        case gui::MouseButton::Left:
            return 0;
        case gui::MouseButton::Middle:
            return 1;
        case gui::MouseButton::Right:
            return 2;
        case gui::MouseButton::Back:
        case gui::MouseButton::Forward:
            return 3;
    }
    return 0;
}

TermModifiers term_modifiers(const gui::Modifiers& m) {
    return TermModifiers{m.control, m.alt, m.shift, m.platform};
}

// Typed and composed text from the platform's input method. The terminal has no editable text of
// its own: the text being composed is held (and drawn at the cursor) until the input method
// commits it, and committed text goes to the shell as it is.
class TerminalInputHandler final : public gui::PlatformInputHandler {
public:
    // A new handler is made on each focused paint, so nothing about the composition can live in
    // the handler itself. It stays in the shared PaintState, and the weak view reference lets the
    // view go while a handler still exists.
    TerminalInputHandler(gui::WeakEntity<TerminalView> view, gui::App& app,
                         std::shared_ptr<PaintState> paint)
        : view_(std::move(view)), app_(app), paint_(std::move(paint)) {}
    // The range is passed by reference on purpose: utf16_slice() writes back the offsets it really
    // used, after moving them to character boundaries.
    std::optional<std::string> text_for_range(gui::Utf16Range& range) override {
        return utf16_slice(paint_->marked_text, range.start, range.end);
    }
    // Offsets count UTF-16 units inside the composed text, not in the terminal's screen. With no
    // composition both are 0, an empty selection at the start.
    std::optional<gui::Utf16Selection> selected_text_range() override {
        return gui::Utf16Selection{{paint_->marked_start, paint_->marked_end}, false};
    }
    // No composition is reported as no range at all rather than as an empty one. Otherwise the
    // range spans the whole composed text.
    std::optional<gui::Utf16Range> marked_text_range() override {
        if (paint_->marked_text.empty())
            return std::nullopt;
        return gui::Utf16Range{0, utf16_length(paint_->marked_text)};
    }
    // Drops the composed text without sending it to the shell.
    void unmark_text() override { set_marked({}, 0, 0); }
    // The range is ignored, since there is no editable text to replace: the committed text is
    // simply sent.
    void replace_text_in_range(std::optional<gui::Utf16Range>, std::string_view text) override {
        const bool was_composing = !paint_->marked_text.empty();
        // Cleared before the text is sent and whether or not the view still exists. While marked
        // text remains, on_key_down() refuses every key, so leaving it here would block the
        // keyboard.
        paint_->marked_text.clear();
        paint_->marked_start = paint_->marked_end = 0;
        if (auto view = view_.upgrade())
            app_.update(*view, [&](TerminalView& v, gui::Context<TerminalView>& cx) {
                v.send_input(std::string(text), cx);
                // The composition drawn at the cursor goes, whether or not the program echoes.
                if (was_composing)
                    cx.notify();
            });
    }
    void replace_and_mark_text_in_range(std::optional<gui::Utf16Range>, std::string_view text,
                                        std::optional<gui::Utf16Range> selected) override {
        // Without a selection from the input method the caret goes to the end. For three ASCII
        // letters both start and end become 3.
        const size_t n = utf16_length(text);
        set_marked(std::string(text), selected ? selected->start : n, selected ? selected->end : n);
    }
    std::optional<gui::Bounds<>> bounds_for_range(gui::Utf16Range) override {
        // The same rectangle answers every range: the cursor cell stored by the last prepaint that
        // had a cursor to show.
        return paint_->cursor_rect;
    }
    std::optional<size_t> character_index_for_point(gui::Point<>) override { return 0; }

private:
    void set_marked(std::string text, size_t start, size_t end) {
        paint_->marked_text = std::move(text);
        paint_->marked_start = start;
        paint_->marked_end = end;
        // A repaint is needed because the composition is drawn from PaintState by paint_frame();
        // no terminal output would cause one.
        if (auto view = view_.upgrade())
            app_.update(*view, [](TerminalView&, gui::Context<TerminalView>& cx) { cx.notify(); });
    }

    gui::WeakEntity<TerminalView> view_;
    gui::App& app_;
    std::shared_ptr<PaintState> paint_;
};

// One cell of the terminal font, in whole device pixels.
std::pair<float, float> measure_cell(gui::Window& window, float font_size) {
    // Rounding is done in device pixels and then divided back by the scale. At scale 2 an advance
    // of 8.3 gives 16.6, rounds to 17 and returns 8.5. Fractional cells would let columns drift
    // off the pixel grid.
    float s = window.native().scale_factor();
    gui::Font font{kFontFamily, gui::FontWeight::Normal, gui::FontStyle::Normal, {}, {}};
    auto metrics = window.text_system().metrics(font, font_size);
    // The cells are as wide as the built-in font's "M": a font without one is a broken build.
    if (!(metrics.m_advance > 0))
        panic("font has no M glyph");
    // Each side is at least one device pixel, so the divisions by cell width and line height in
    // prepaint and cell_at() cannot meet a zero.
    return {std::max(std::round(s * metrics.m_advance), 1.f) / s,
            std::max(std::round(s * (metrics.ascent + metrics.descent)), 1.f) / s};
}

// Nothing but white space: no glyph to draw.
bool blank(std::string_view text) {
    // The loop has no increment of its own because decode() moves i past the character it read.
    // Empty text counts as blank.
    for (size_t i = 0; i < text.size();)
        if (!utf8::is_space(utf8::decode(text, i)))
            return false;
    return true;
}

// Clamping comes before the cast, since converting a float outside the target's range is
// undefined. 70000 becomes 65535, -3 becomes 0, and 8.7 is cut to 8.
uint16_t saturate16(float v) {
    return static_cast<uint16_t>(std::clamp(v, 0.f, 65535.f));
}

// What a frame paints, built in prepaint under the terminal lock.
struct FrameSlot {
    // Stays empty when prepaint finds the view or its session gone; the paint step then draws
    // nothing.
    std::optional<terminal_paint::TerminalFrame> frame;
};

// Draws back to front: background, coloured cell rectangles, text, cursor, then the composition.
// The order matters, as later items cover earlier ones. Frame positions are in cells and become
// window positions by adding the bounds' origin to column times width and line times height.
void paint_frame(const terminal_paint::TerminalFrame& frame, const PaintState& state,
                 float font_size, gui::Window& window) {
    const float x = state.bounds.origin.x;
    const float y = state.bounds.origin.y;
    const float cw = state.cell_width;
    const float lh = state.line_height;
    // Fills the whole bounds rather than the grid, so the strip left over when the size is not a
    // whole number of cells is covered too.
    window.scene().paint_quad(gui::Quad{
        state.bounds, {}, default_background(frame.background), {}, gui::transparent_black()});
    for (const auto& r : frame.rects)
        window.scene().paint_quad(
            gui::Quad{gui::Bounds<>{{x + cw * r.column, y + lh * r.line}, {cw * r.cells, lh}},
                      {},
                      to_hsla(r.color),
                      {},
                      gui::transparent_black()});
    for (const auto& run : frame.runs) {
        using terminal_core::Underline;
        // A run of blanks paints nothing, underlined or struck through as it may be.
        if (blank(run.text))
            continue;
        gui::Font font{kFontFamily,
                       run.style.bold ? gui::FontWeight::Bold : gui::FontWeight::Normal,
                       run.style.italic ? gui::FontStyle::Italic : gui::FontStyle::Normal,
                       {},
                       {}};
        gui::TextRun style{run.text.size(), font,         to_hsla(run.color),
                           std::nullopt,    std::nullopt, std::nullopt};
        // Each character keeps its cell: a control drawn as its abbreviation would overlap the
        // next ones.
        style.show_controls = false;
        // Every underline kind is one straight line in the text colour (dotted and dashed
        // included); only the curly one waves.
        if (run.style.underline != Underline::None) {
            gui::UnderlineStyle u;
            u.thickness = 1;
            u.color = to_hsla(run.color);
            u.wavy = run.style.underline == Underline::Curly;
            style.underline = u;
        }
        if (run.style.strike) {
            gui::StrikethroughStyle st;
            st.thickness = 1;
            st.color = to_hsla(run.color);
            style.strikethrough = st;
        }
        // Only ASCII runs hand the cell width to the shaper; other runs are shaped without one.
        // Each run still starts at its own column, so a width difference inside one run does not
        // shift the runs after it.
        auto shaped =
            window.text_system().shape_line(run.text, font_size, std::span(&style, 1),
                                            run.ascii ? std::optional<float>(cw) : std::nullopt);
        const gui::Point<> origin{x + cw * run.column, y + lh * run.line};
        gui::paint_line(window.scene(), origin, lh, *shaped, std::span(&style, 1));
    }
    // Leaving here skips the composition as well, because it is placed at the cursor's position.
    if (!frame.cursor_shape)
        return;
    const float cx = x + cw * frame.cursor_column;
    const float cy = y + lh * frame.cursor_line;
    const gui::Hsla cursor = to_hsla(terminal_paint::kCursorColor);
    // The bar is 2 wide at the cell's left edge, and the underline is 2 high at its bottom edge.
    // Other shapes add no quad here.
    if (*frame.cursor_shape == terminal_paint::CursorShape::Bar)
        window.scene().paint_quad(
            gui::Quad{gui::Bounds<>{{cx, cy}, {2, lh}}, {}, cursor, {}, gui::transparent_black()});
    else if (*frame.cursor_shape == terminal_paint::CursorShape::Underline)
        window.scene().paint_quad(gui::Quad{
            gui::Bounds<>{{cx, cy + lh - 2}, {cw, 2}}, {}, cursor, {}, gui::transparent_black()});
    // The input method's composition, over the cell at the cursor and what follows it.
    if (!state.marked_text.empty()) {
        gui::Font font{kFontFamily, gui::FontWeight::Normal, gui::FontStyle::Normal, {}, {}};
        gui::UnderlineStyle underline;
        underline.thickness = 1;
        underline.color = to_hsla(kMarkedTextColor);
        gui::TextRun style{state.marked_text.size(),
                           font,
                           to_hsla(kMarkedTextColor),
                           to_hsla(terminal_paint::kSelectionBackground),
                           underline,
                           std::nullopt};
        // Shaped without a cell width, so composed text takes the font's own advances and may run
        // past the cursor cell.
        auto shaped = window.text_system().shape_line(state.marked_text, font_size,
                                                      std::span(&style, 1), std::nullopt);
        gui::paint_line(window.scene(), {cx, cy}, lh, *shaped, std::span(&style, 1));
    }
}

}  // namespace

// Length in the units input methods count in. Characters from U+10000 up take two units: "a"
// followed by an emoji gives 1 + 2 = 3, though it is five bytes of UTF-8.
size_t utf16_length(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size();)
        n += utf8::decode(text, i) >= 0x10000 ? 2 : 1;
    return n;
}

// Cuts a UTF-16 range out of UTF-8 text and reports the adjusted range through start and end. In
// "a", emoji, "b", the range 1 to 2 ends inside the emoji, so end becomes 3 and the whole emoji is
// returned. Offsets past the end become the text's length. A reversed range gives nothing and
// leaves both offsets alone.
std::optional<std::string> utf16_slice(std::string_view text, size_t& start, size_t& end) {
    if (end < start)
        return std::nullopt;
    // Byte offset and UTF-16 offset of each character boundary, rounding up.
    auto locate = [&](size_t& units) {
        size_t i = 0, at = 0;
        // Walks whole characters until the wanted offset is reached or passed; that is what makes
        // an offset in the middle of a surrogate pair round up.
        while (i < text.size() && at < units)
            at += utf8::decode(text, i) >= 0x10000 ? 2 : 1;
        units = at;
        return i;
    };
    const size_t from = locate(start);
    const size_t to = locate(end);
    return std::string(text.substr(from, to - from));
}

// With bracketed paste the text is wrapped in the start and end markers and its line breaks stay
// as they are. Without it line breaks become carriage returns, which is what Enter sends:
// "a\r\nb\nc" turns into "a\rb\rc".
std::string paste_bytes(std::string_view text, bool bracketed) {
    std::string out;
    if (bracketed) {
        // Pasted text must not be able to end the bracket and run as typed commands.
        for (char c : text)
            if (c != '\x1b')
                out += c;
        return "\x1b[200~" + out + "\x1b[201~";
    }
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair must yield one carriage return; without skipping the LF the shell would see
        // Enter twice. A lone CR falls through to the last branch unchanged.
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

// Lines to scroll per step while a drag is outside the pane: positive above it, towards the
// history, negative below it, and 0 inside or exactly on an edge.
long autoscroll_lines(float pointer_y, float top, float height, float line_height) {
    auto lines = [&](float d) {
        // The speed grows with distance. With a line height of 20, a pointer 45 above gives 2 + 1
        // = 3 lines, and one just 5 below gives 1, returned as -1. The limit is 10.
        return std::min<long>(static_cast<long>(d / line_height) + 1, 10);
    };
    if (float above = top - pointer_y; above > 0)
        return lines(above);
    if (float below = pointer_y - (top + height); below > 0)
        return -lines(below);
    return 0;
}

// ---- State and construction

TerminalView::TerminalView(std::filesystem::path directory, gui::FocusHandle focus)
    : directory_(std::move(directory)), focus_(std::move(focus)) {}

// There is no application to pass here. After a normal release the handler from attach() has
// already closed the view, and this call finds no session left.
TerminalView::~TerminalView() {
    close(nullptr);
}

// The factories below build a view as a local and return it by value into the entity. A moved-from
// view holds no session, so destroying it ends no shell.
TerminalView::TerminalView(TerminalView&&) noexcept = default;
TerminalView& TerminalView::operator=(TerminalView&&) noexcept = default;

// Hands back a view in both cases: if the shell cannot be started, the view shows the error text
// instead of a terminal.
gui::Entity<TerminalView> TerminalView::create(
    gui::Window& window, gui::App& app, std::filesystem::path directory,
    std::optional<terminal_session::TerminalRestore> restore) {
    auto session = terminal_session::terminal_spawn_login_shell(directory, restore);
    if (!session)
        return failed(window, app, std::move(directory),
                      texts::kCouldNotStartShell + session.error().to_string());
    return with_session(window, app, std::move(directory), std::move(*session));
}

// The view has no session and no pump. It is still attached, so it follows zoom changes like the
// others.
gui::Entity<TerminalView> TerminalView::failed(gui::Window& window, gui::App& app,
                                               std::filesystem::path directory,
                                               std::string message) {
    return app.new_entity<TerminalView>([&](gui::Context<TerminalView>& cx) {
        TerminalView view(std::move(directory), window.focus_handle());
        view.error_ = std::move(message);
        view.attach(cx);
        return view;
    });
}

gui::Entity<TerminalView> TerminalView::with_session(
    gui::Window& window, gui::App& app, std::filesystem::path directory,
    std::unique_ptr<terminal_session::TerminalSession> session) {
    return app.new_entity<TerminalView>([&](gui::Context<TerminalView>& cx) {
        TerminalView view(directory, window.focus_handle());
        // The session has to be in place for the pump, which finishes for good as soon as it finds
        // none.
        view.session_ = std::move(session);
        view.start_pump(cx);
        view.attach(cx);
        return view;
    });
}

// Makes a view with neither session nor error, which renders as plain background. The directory is
// kept because restore() starts the shell there, and archive_ stays set until a restore succeeds.
gui::Entity<TerminalView> TerminalView::awaiting_archive(gui::Window& window, gui::App& app,
                                                         std::filesystem::path directory,
                                                         int64_t archive) {
    return app.new_entity<TerminalView>([&](gui::Context<TerminalView>& cx) {
        TerminalView view(std::move(directory), window.focus_handle());
        view.archive_ = archive;
        view.attach(cx);
        return view;
    });
}

bool TerminalView::restore(Result<terminal_session::TerminalRestore> archived,
                           gui::Context<TerminalView>& cx) {
    // The new shell is started before anything in the view changes. If the archive could not be
    // read, is out of range or the shell fails, the old state survives apart from the error text,
    // and false tells the caller.
    auto started = [&]() -> Result<std::unique_ptr<terminal_session::TerminalSession>> {
        if (!archived)
            return archived.error();
        const auto& a = *archived;
        // Sizes follow the limits that prepaint puts on a live terminal: 2 to 1000 columns and 1
        // to 1000 lines.
        if (a.columns < 2 || a.columns > 1000 || a.lines < 1 || a.lines > 1000 ||
            a.output.size() > kMaxArchiveBytes)
            return Error(texts::kInvalidArchive);
        return terminal_session::terminal_spawn_login_shell(directory_, a);
    }();
    if (!started) {
        error_ = texts::kCouldNotRestore + started.error().to_string();
        cx.notify();
        return false;
    }
    // Must come before the new session is stored and its pump started: close() drops both the pump
    // task and whatever session_ holds.
    close(&cx.app());
    session_ = std::move(*started);
    start_pump(cx);
    archive_.reset();
    error_.reset();
    // What follows belongs to the previous shell. The title flag would suppress the new session's
    // title, remembered keys would produce releases for presses the new shell did not get, and
    // leftover marked text would block typing.
    session_title_found_ = false;
    pressed_keys_.clear();
    paint_->marked_text.clear();
    paint_->marked_start = paint_->marked_end = 0;
    cx.notify();
    return true;
}

// Can be called repeatedly. Without an application the shell's cleanup is started outside the
// application's registry, so callers that have one should pass it.
void TerminalView::close(gui::App* app) {
    // The tasks go before the session, since the pump waits on a receiver that the session owns.
    pump_task_.reset();
    autoscroll_task_.reset();
    copy_task_.reset();
    drop_on_cleanup_thread(std::move(session_), app);
}

void TerminalView::attach(gui::Context<TerminalView>& cx) {
    follow_zoom(cx);
    // The release callback still has the application at hand, which the destructor does not, so
    // the shell's cleanup joins the registry that quitting waits for.
    release_subscription_ = cx.on_release([](TerminalView& v, gui::App& app) { v.close(&app); });
}

void TerminalView::follow_zoom(gui::Context<TerminalView>& cx) {
    const auto* zoom = cx.app().try_global<zoom::Zoom>();
    if (!zoom)
        return;
    // Remembered before observing, so that the first zoom change is not mistaken for a reset.
    // Without a Zoom global the view keeps its initial size and zoom_to() does nothing.
    zoom_generation_ = zoom->reset_generation;
    zoom_subscription_ = cx.observe_global<zoom::Zoom>(
        [](TerminalView& v, gui::Context<TerminalView>& c) { v.apply_zoom(c); });
}

void TerminalView::apply_zoom(gui::Context<TerminalView>& cx) {
    const auto* zoom = cx.app().try_global<zoom::Zoom>();
    if (!zoom)
        return;
    // A pane with a size of its own keeps it until every zoom is reset at once.
    const bool reset = zoom->reset_generation != zoom_generation_;
    zoom_generation_ = zoom->reset_generation;
    // With independent zoom on and the generation unchanged, the pane's size stays. With it off,
    // or after a reset, the size is derived from the window's. The scroll remainder is a fraction
    // of the old line height and is dropped with it.
    if (reset || !zoom->independent) {
        font_size_ = zoom::derived_terminal_size(zoom->font_size);
        scroll_remainder_ = 0;
    }
    cx.notify();
}

void TerminalView::zoom_to(gui::Entity<TerminalView> view, float size, gui::App& app) {
    if (!app.try_global<zoom::Zoom>())
        return;
    // Outside the view's update: without per-pane zoom the window's size changes, and the
    // view hears of it through its zoom observer.
    float own = app.read(view).font_size_;
    zoom::zoom_pane_font(own, false, app, size);
    // Read after zooming. When panes are independent the new size is stored in this view alone;
    // otherwise apply_zoom() sets it from the shared size.
    const bool independent = zoom::Zoom::global(app).independent;
    app.update(view, [&](TerminalView& v, gui::Context<TerminalView>& cx) {
        if (independent)
            v.font_size_ = own;
        v.scroll_remainder_ = 0;
        cx.notify();
    });
}

void TerminalView::copy_all(gui::Context<TerminalView>& cx) {
    if (!session_)
        return;
    // The agent is looked up here, before the background work, and its kind is passed along by
    // value so that the task need not touch the view.
    session_->refresh_foreground_agent();
    std::optional<terminal_title::AgentHarness> agent;
    if (const auto& process = session_->foreground_agent())
        agent = process->harness;
    // The task captures the terminal rather than the view, so cleaning can finish even if the view
    // goes away. Keeping the task in copy_task_ means a second copy replaces the first, and
    // closing the view drops it.
    copy_task_ = cx.spawn([term = session_->term(), agent](gui::WeakEntity<TerminalView> self,
                                                           gui::App& app) -> gui::Task<void> {
        auto clean = [term, agent] {
            // Held for the whole cleaning, so the screen cannot change halfway through. Painting
            // and input that need the same lock wait for that long.
            std::lock_guard lock(term->mutex);
            return terminal_copy::clean_copied_terminal_text(term->term, agent);
        };
        // Named, not a temporary inside co_await: g++ 12 destroys such temporaries twice.
        gui::Task<std::string> cleaning = app.background_spawn(std::move(clean));
        std::string text = co_await cleaning;
        // An empty result leaves the clipboard as it was, and a copy whose view has gone is
        // discarded.
        if (text.empty() || !self.upgrade())
            co_return;
        if (auto* platform = app.try_global<gui::PlatformGlobal>(); platform && platform->platform)
            platform->platform->write_to_clipboard(gui::ClipboardItem::text(std::move(text)));
    });
}

// Asks the shell first, for the side effect of updating directory_. If that fails, the last known
// directory is the answer, even after the shell has ended.
std::filesystem::path TerminalView::current_directory() {
    (void)shell_directory();
    return directory_;
}

Result<std::filesystem::path> TerminalView::shell_directory() {
    if (!session_)
        return Error("The shell has exited");
    auto cwd = session_->shell_cwd();
    // Only a successful answer replaces the stored directory, so a failed query does not lose the
    // last good one.
    if (cwd)
        directory_ = *cwd;
    return cwd;
}

void TerminalView::start_pump(gui::Context<TerminalView>& cx) {
    // Each round ends in one of three ways: a wake-up runs pump_events(), 500 ms of silence
    // refreshes just the agent status, and a closed channel or missing view ends the loop. The
    // timeout lets an agent's start or exit be noticed even when the terminal prints nothing.
    pump_task_ = cx.spawn([](gui::WeakEntity<TerminalView> self, gui::App& app) -> gui::Task<void> {
        for (;;) {
            gui::Receiver<bool>* wakes = nullptr;
            if (auto view = self.upgrade()) {
                // Looked up again every round, and the strong view handle is released before the
                // wait. Holding it across the wait would keep a closed view alive until the next
                // wake-up.
                auto* s = app.read(*view).session_.get();
                if (!s)
                    co_return;
                wakes = &s->wakes();
            } else {
                co_return;
            }
            auto woken = co_await wakes->recv_or_timeout(500ms);
            if (!woken.timed_out && !woken.value)
                co_return;  // the session's channels are gone
            {
                // Held only for the cycle: a view released meanwhile must not wait for the pump.
                auto view = self.upgrade();
                if (!view)
                    co_return;
                if (!woken.timed_out)
                    app.update(*view, [](TerminalView& v, gui::Context<TerminalView>& cx) {
                        v.pump_events(cx);
                    });
                else
                    app.update(*view, [](TerminalView& v, gui::Context<TerminalView>& cx) {
                        v.refresh_agent_status(cx);
                    });
            }
            // At most one woken cycle per frame, whatever the output rate.
            co_await gui::timer(16ms);
        }
    });
}

void TerminalView::pump_events(gui::Context<TerminalView>& cx) {
    if (!session_)
        return;
    auto& s = *session_;
    std::vector<std::string> titles;
    // Empties the queue in one go and answers queries in the order they arrived. Replies go
    // straight to the session, not through send_input(), so they neither clear the selection nor
    // scroll the view.
    while (auto event = s.events().try_recv()) {
        if (auto* write = std::get_if<terminal_session::PtyWrite>(&*event)) {
            s.write(std::move(write->bytes));
        } else if (auto* area = std::get_if<terminal_core::TextAreaQuery>(&*event)) {
            auto size = s.window_size();
            s.write(area->reply(size.lines, size.columns, size.cell_width, size.cell_height));
        } else if (auto* color = std::get_if<terminal_core::ColorQuery>(&*event)) {
            std::array<std::optional<Rgb>, 269> overrides;
            {
                // Locked just long enough to copy the overrides; working out the reply and writing
                // it happen outside the lock.
                std::lock_guard lock(s.term()->mutex);
                overrides = s.term()->term.color_overrides();
            }
            s.write(color->reply(terminal_paint::query_color(color->index, overrides)));
        } else if (auto* title = std::get_if<terminal_session::TitleSet>(&*event)) {
            titles.push_back(std::move(title->title));
        }
    }
    // The newest title wins for display, but every one is offered to handle_title(). If "a", "b"
    // and "c" arrive together, title_ becomes "c", yet "a" may be the one that names the agent's
    // session.
    if (!titles.empty())
        title_ = titles.back();
    for (const auto& title : titles)
        handle_title(title, cx);
    // Checked after the queue is drained, so titles and replies already queued are dealt with
    // before listeners hear of the exit.
    if (!s.is_running())
        cx.emit(TerminalExited{});
    refresh_agent_status(cx);
    cx.notify();
}

void TerminalView::handle_title(const std::string& title, gui::Context<TerminalView>& cx) {
    // One session title is announced per shell. The early returns below leave the flag unset, so a
    // title that arrives before the agent is recognised does not stop a later one from matching.
    if (session_title_found_ || !session_)
        return;
    session_->refresh_foreground_agent();
    const auto& agent = session_->foreground_agent();
    if (!agent)
        return;
    // For Pi the directory is that of the agent's own process; for other agents it is the shell's
    // current directory.
    auto directory = agent->harness == terminal_title::AgentHarness::Pi
                         ? terminal_title::process_cwd(agent->pid)
                         : session_->shell_cwd();
    if (!directory)
        return;
    auto found = terminal_title::session_title_of(agent->harness, title, *directory);
    if (!found)
        return;
    session_title_found_ = true;
    cx.emit(AgentSessionTitle{std::move(*found)});
}

void TerminalView::refresh_agent_status(gui::Context<TerminalView>& cx) {
    // Starting from no agent and no activity makes a view without a session report exactly that,
    // which clears a status shown earlier.
    std::optional<terminal_title::AgentHarness> agent;
    AgentActivity activity = AgentActivity::None;
    if (session_) {
        auto& s = *session_;
        s.refresh_foreground_agent();
        if (const auto& found = s.foreground_agent())
            agent = found->harness;
        auto& tracker = s.agent_tracker();
        // Takes one title per call. With no agent in the foreground the title is used up and the
        // tracker keeps its previous activity.
        if (auto title = s.titles().try_recv()) {
            if (agent == terminal_title::AgentHarness::Pi)
                tracker.title_activity = AgentActivity::Idle;
            else if (agent)
                tracker.title_activity = terminal_title::title_activity(tracker, *agent, *title);
        }
        if (agent == terminal_title::AgentHarness::Pi) {
            // Pi's activity is read from the screen contents, which needs the terminal lock; the
            // other agents' activity comes from their titles.
            std::lock_guard lock(s.term()->mutex);
            activity = terminal_title::pi_screen_activity(tracker, s.term()->term,
                                                          terminal_title::Clock::now());
        } else {
            activity = tracker.title_activity;
        }
    }
    // The pump calls this at least every half second while idle, so listeners are told only when
    // the agent or its activity really differs.
    if (agent == agent_ && activity == agent_activity_)
        return;
    agent_ = agent;
    agent_activity_ = activity;
    cx.emit(TerminalAgentChanged{});
}

// Returns a copy of the modes. It takes the terminal lock itself, so call it before locking, not
// inside a locked block, and only with a session present.
terminal_core::TermModes TerminalView::modes() const {
    std::lock_guard lock(session_->term()->mutex);
    return session_->term()->term.modes();
}

// ---- Keys and typed text

void TerminalView::send_input(std::string bytes, gui::Context<TerminalView>& cx) {
    // Typed, composed and pasted text all leave through here. Mouse reports, key releases and
    // focus reports write to the session directly, so they do not clear the selection or count as
    // input.
    if (bytes.empty() || !session_)
        return;
    bool shown_changed = false;
    {
        std::lock_guard lock(session_->term()->mutex);
        auto& term = session_->term()->term;
        // Must be read before the two calls below, which would make both conditions false.
        shown_changed = term.has_selection() || term.display_offset() != 0;
        term.clear_selection();
        term.scroll_to_bottom();
    }
    session_->write(std::move(bytes));
    cx.emit(TerminalInputSent{});
    // The echo comes back through the pump, which repaints; a frame now would show the screen
    // unchanged unless a selection went or the view came back to the bottom.
    if (shown_changed)
        cx.notify();
}

bool TerminalView::on_key_down(const gui::Keystroke& keystroke, bool held,
                               gui::Context<TerminalView>& cx) {
    // While the input method composes, keys are its own.
    if (!session_ || !paint_->marked_text.empty())
        return false;
    // From here on, returning true means the key has been used. False leaves it free to come back
    // as typed text.
    const auto& m = keystroke.modifiers;
    auto mode = modes();
    // Moving through the history stays in the pane, even in full-screen programs.
    if (m.shift && !m.control && !m.platform) {
        const std::string& key = keystroke.key;
        if (key == "home" || key == "end" || key == "pageup" || key == "pagedown") {
            std::lock_guard lock(session_->term()->mutex);
            auto& term = session_->term()->term;
            long page = term.lines();
            // Positive amounts move back into the history. In a 24-line pane Page Up scrolls by 24
            // and Page Down by -24, while Home asks for the full history size.
            if (key == "home")
                term.scroll_display(static_cast<long>(term.history_size()));
            else if (key == "end")
                term.scroll_to_bottom();
            else
                term.scroll_display(key == "pageup" ? page : -page);
            cx.notify();
            return true;
        }
    }
    TermKeystroke k{keystroke.key,
                    keystroke.key_char.empty() ? std::nullopt : std::optional(keystroke.key_char),
                    term_modifiers(m)};
    auto bytes = terminal_key_bytes(k, mode, held ? KeyEventKind::Repeat : KeyEventKind::Press);
    // Keys without an encoding are typed text: they arrive through the input handler.
    if (!bytes)
        return false;
    // The keystroke is kept so that its release is encoded with the modifiers of the press, even
    // if they were let go first. A held key arrives here repeatedly and just overwrites its entry.
    pressed_keys_.insert_or_assign(keystroke.key, std::move(k));
    send_input(std::move(*bytes), cx);
    return true;
}

bool TerminalView::on_key_up(const gui::Keystroke& keystroke) {
    auto pressed = pressed_keys_.find(keystroke.key);
    // Keys that were not sent as bytes, such as plain typed text or history scrolling, have no
    // entry and so no release to report.
    if (pressed == pressed_keys_.end())
        return false;
    const TermKeystroke k = std::move(pressed->second);
    // Removed before the session check, so an entry does not linger when the shell has already
    // gone.
    pressed_keys_.erase(pressed);
    if (!session_)
        return false;
    // The modes are read afresh, as the program may have changed its keyboard mode since the
    // press. No bytes means that no release is sent.
    auto bytes = terminal_key_bytes(k, modes(), KeyEventKind::Release);
    if (!bytes)
        return false;
    // A release neither clears the selection nor counts as input.
    session_->write(std::move(*bytes));
    return true;
}

void TerminalView::paste(const std::string& text, gui::Context<TerminalView>& cx) {
    if (!session_ || text.empty())
        return;
    // The program's own setting decides whether the text is bracketed, so it is read at the moment
    // of pasting.
    send_input(paste_bytes(text, modes().bracketed_paste), cx);
}

std::optional<std::string> TerminalView::selected_text() const {
    if (!session_)
        return std::nullopt;
    std::string text;
    {
        std::lock_guard lock(session_->term()->mutex);
        text = session_->term()->term.selection_text();
    }
    // An empty selection counts as none, which lets the Copy action pass on to another handler
    // instead of emptying the clipboard.
    if (text.empty())
        return std::nullopt;
    return text;
}

// ---- Mouse

TerminalView::Cell TerminalView::cell_at(gui::Point<> position) const {
    const PaintState& p = *paint_;
    int columns = 1, lines = 1;
    if (session_) {
        columns = session_->window_size().columns;
        lines = session_->window_size().lines;
    }
    // With the origin at 10 and cells 8 wide, x = 31 gives 21 / 8 = 2.625: column 2, and the right
    // half because .625 is at least .5. The geometry is that of the last prepaint.
    float c = (position.x - p.bounds.origin.x) / p.cell_width;
    float l = (position.y - p.bounds.origin.y) / p.line_height;
    Cell cell;
    // Points outside the pane land on the nearest edge cell, which a drag beyond the border relies
    // on. Without a session the grid counts as 1 by 1, so the answer is cell 0, 0.
    cell.column = std::clamp(static_cast<int>(std::floor(c)), 0, std::max(columns - 1, 0));
    cell.line = std::clamp(static_cast<int>(std::floor(l)), 0, std::max(lines - 1, 0));
    cell.side = c - std::floor(c) >= 0.5f ? Side::Right : Side::Left;
    return cell;
}

void TerminalView::on_mouse_down(const gui::MouseDownEvent& event, gui::Window& window,
                                 gui::Context<TerminalView>& cx) {
    // Focus is taken before the session check, so a click focuses a pane that has no shell too.
    window.focus(focus_);
    if (!session_)
        return;
    Cell cell = cell_at(event.position);
    auto mode = modes();
    if (mouse_mode(mode) && !event.modifiers.shift) {
        // Remembered so that on_mouse_up() reports a release only for a button whose press was
        // reported.
        pressed_button_ = event.button;
        session_->write(terminal_mouse_report(button_code(event.button), cell.column, cell.line,
                                              true, term_modifiers(event.modifiers), mode));
    } else if (event.button == gui::MouseButton::Left) {
        using terminal_core::SelectionKind;
        // One click selects freely, two use the semantic kind, and three or more select lines.
        SelectionKind kind = event.click_count >= 3   ? SelectionKind::Lines
                             : event.click_count == 2 ? SelectionKind::Semantic
                                                      : SelectionKind::Simple;
        {
            std::lock_guard lock(session_->term()->mutex);
            auto& term = session_->term()->term;
            terminal_core::GridPoint point{cell.line - static_cast<long>(term.display_offset()),
                                           cell.column};
            // A single Shift-click moves the end of an existing selection; otherwise a new one
            // begins at the clicked cell.
            if (event.click_count <= 1 && event.modifiers.shift && term.has_selection())
                term.update_selection(point, cell.side);
            else
                term.start_selection(kind, point, cell.side);
        }
        selecting_ = true;
        drag_position_ = event.position;
    }
    last_mouse_cell_ = cell;
    cx.notify();
}

void TerminalView::on_mouse_move(const gui::MouseMoveEvent& event) {
    if (!session_)
        return;
    Cell cell = cell_at(event.position);
    auto mode = modes();
    // Motion is reported once per cell entered, not per pixel moved. A local selection in progress
    // and a held Shift both suppress reports.
    if (!selecting_ && !event.modifiers.shift &&
        (!last_mouse_cell_ || !(*last_mouse_cell_ == cell))) {
        std::optional<int> code;
        // 3 stands for no button, and 32 is added to mark motion. Dragging with the left button
        // gives 32, with the right 34, and moving with no button 35. Drag mode alone reports
        // nothing unless a plain button is down.
        int held = event.has_pressed_button ? button_code(event.pressed_button) : 3;
        bool plain_button = event.has_pressed_button && held < 3;
        if (mode.mouse_motion)
            code = plain_button ? 32 + held : 35;
        else if (mode.mouse_drag && plain_button)
            code = 32 + held;
        if (code)
            session_->write(terminal_mouse_report(*code, cell.column, cell.line, true,
                                                  term_modifiers(event.modifiers), mode));
    }
    // Updated even when nothing was reported, so a later report still depends on a real change of
    // cell.
    last_mouse_cell_ = cell;
}

void TerminalView::on_mouse_up(const gui::MouseUpEvent& event) {
    if (session_) {
        auto mode = modes();
        // The mode is checked again because the program may have switched mouse reporting off
        // since the press.
        if (pressed_button_ && *pressed_button_ == event.button && mouse_mode(mode) &&
            !selecting_ && !event.modifiers.shift) {
            Cell cell = cell_at(event.position);
            session_->write(terminal_mouse_report(button_code(event.button), cell.column, cell.line,
                                                  false, term_modifiers(event.modifiers), mode));
        }
    }
    // Cleared whatever happened above, even without a session; otherwise a drag would go on after
    // the button is up.
    pressed_button_.reset();
    selecting_ = false;
    drag_position_.reset();
}

void TerminalView::selection_extend_to(gui::Point<> position) {
    if (!session_)
        return;
    Cell cell = cell_at(position);
    std::lock_guard lock(session_->term()->mutex);
    auto& term = session_->term()->term;
    // The scroll offset is read under the same lock as the update. After the view scrolls, the
    // same pointer position refers to a different grid line.
    term.update_selection({cell.line - static_cast<long>(term.display_offset()), cell.column},
                          cell.side);
}

void TerminalView::drag_selection_move(gui::Point<> position, gui::Context<TerminalView>& cx) {
    if (!selecting_)
        return;
    drag_position_ = position;
    selection_extend_to(position);
    const PaintState& p = *paint_;
    // Moves arrive only while the pointer moves, so a pointer resting outside the pane needs a
    // timer to keep scrolling. The running flag keeps further moves from starting a second one.
    if (autoscroll_lines(position.y, p.bounds.origin.y, p.bounds.size.height, p.line_height) != 0 &&
        !autoscroll_running_)
        start_autoscroll(cx);
    cx.notify();
}

void TerminalView::start_autoscroll(gui::Context<TerminalView>& cx) {
    autoscroll_running_ = true;
    autoscroll_task_ =
        cx.spawn([](gui::WeakEntity<TerminalView> self, gui::App& app) -> gui::Task<void> {
            for (;;) {
                co_await gui::timer(50ms);
                auto view = self.upgrade();
                if (!view)
                    co_return;
                bool go_on = app.update(*view, [](TerminalView& v, gui::Context<TerminalView>& cx) {
                    long lines = 0;
                    // Every step looks at the state anew: ending the drag, losing the session or
                    // moving back inside gives 0 lines and stops the loop.
                    if (v.selecting_ && v.drag_position_ && v.session_) {
                        const PaintState& p = *v.paint_;
                        lines = autoscroll_lines(v.drag_position_->y, p.bounds.origin.y,
                                                 p.bounds.size.height, p.line_height);
                    }
                    if (lines == 0) {
                        // Cleared before the task finishes, so the next time the pointer leaves
                        // the pane scrolling can start again.
                        v.autoscroll_running_ = false;
                        return false;
                    }
                    {
                        std::lock_guard lock(v.session_->term()->mutex);
                        v.session_->term()->term.scroll_display(lines);
                    }
                    // Comes after the scroll, so the selection's end lands on the line just
                    // brought into view, and after the lock above is released, as
                    // selection_extend_to() takes it itself.
                    v.selection_extend_to(*v.drag_position_);
                    cx.notify();
                    return true;
                });
                if (!go_on)
                    co_return;
            }
        });
}

void TerminalView::on_scroll_wheel(const gui::ScrollWheelEvent& event,
                                   gui::Context<TerminalView>& cx) {
    if (!session_)
        return;
    const float line_height = paint_->line_height;
    float pixels = event.is_lines ? event.delta.y * line_height : event.delta.y;
    // Small movements add up across events. With a line height of 20, 30 pixels make 1.5: one line
    // now and 0.5 kept; another 10 pixels complete the next line. Truncating towards zero treats
    // both directions alike.
    float acc = scroll_remainder_ + pixels / line_height;
    // One event sends at most 100 steps; whatever lies beyond that stays in the remainder for the
    // next event.
    long n = std::clamp<long>(static_cast<long>(std::trunc(acc)), -100, 100);
    scroll_remainder_ = acc - static_cast<float>(n);
    auto mode = modes();
    // The wheel has three destinations: reports to a program that wants the mouse, arrow keys on
    // the alternate screen when alternate scroll is on, and the pane's own history otherwise.
    // Shift picks the history in every case.
    if (mouse_mode(mode) && !event.modifiers.shift) {
        Cell cell = cell_at(event.position);
        for (long i = 0; i < std::labs(n); ++i)
            session_->write(terminal_mouse_report(n > 0 ? 64 : 65, cell.column, cell.line, true,
                                                  term_modifiers(event.modifiers), mode));
    } else if (mode.alt_screen && mode.alternate_scroll && !event.modifiers.shift) {
        for (long i = 0; i < std::labs(n); ++i)
            session_->write(n > 0 ? "\x1bOA" : "\x1bOB");
    } else {
        std::lock_guard lock(session_->term()->mutex);
        session_->term()->term.scroll_display(n);
    }
    cx.notify();
}

// ---- Rendering

gui::AnyElement TerminalView::render(gui::Window&, gui::Context<TerminalView>& cx) {
    auto weak = cx.weak_entity();
    // Runs f on the view if it still exists. Otherwise it returns the result type's default value,
    // false or an empty optional, which the handlers below treat as not handled.
    auto with_view = [weak](gui::App& app, auto f) {
        if (auto view = weak.upgrade())
            return app.update(*view, f);
        using R =
            decltype(f(std::declval<TerminalView&>(), std::declval<gui::Context<TerminalView>&>()));
        return R();
    };
    auto root =
        gui::div()
            .id(gui::ElementId("terminal"))
            .key_context("Terminal")
            .track_focus(focus_)
            .size_full()
            .relative()
            .overflow_hidden()
            // With a session the canvas fills the whole element with the terminal's background:
            // filling it here too only costs a frame a second pass over every pixel.
            .bg(session_ ? gui::transparent_black()
                         : default_background(terminal_paint::query_color(257, {})))
            .on_key_down([with_view](const gui::KeyDownEvent& e, gui::KeyPropagation& prop,
                                     gui::Window&, gui::App& app) {
                bool handled = with_view(app, [&](TerminalView& v, gui::Context<TerminalView>& cx) {
                    if (!v.paint_ || !v.session_)
                        return false;
                    return v.on_key_down(e.keystroke, e.is_held, cx);
                });
                if (handled)
                    prop.consume();
            })
            .on_key_up([with_view](const gui::KeyUpEvent& e, gui::KeyPropagation& prop,
                                   gui::Window&, gui::App& app) {
                bool sent = with_view(app, [&](TerminalView& v, gui::Context<TerminalView>&) {
                    return v.on_key_up(e.keystroke);
                });
                if (sent)
                    prop.stop_propagation();
            })
            .on_action<terminal_view::Copy>([with_view](const terminal_view::Copy&,
                                                        gui::ActionPropagation& p, gui::Window&,
                                                        gui::App& app) {
                auto text = with_view(app, [](TerminalView& v, gui::Context<TerminalView>&) {
                    return v.selected_text();
                });
                auto* platform = app.try_global<gui::PlatformGlobal>();
                if (!text || !platform || !platform->platform) {
                    p.propagate();
                    return;
                }
                platform->platform->write_to_clipboard(gui::ClipboardItem::text(std::move(*text)));
            })
            .on_action<terminal_view::CopyAll>([with_view](const terminal_view::CopyAll&,
                                                           gui::Window&, gui::App& app) {
                with_view(app,
                          [](TerminalView& v, gui::Context<TerminalView>& cx) { v.copy_all(cx); });
            })
            .on_action<::zoom::ZoomIn>([weak](const ::zoom::ZoomIn&, gui::Window&, gui::App& app) {
                // Upgrades the handle itself instead of using with_view(), because zoom_to() has
                // to run outside an update of the view.
                if (auto view = weak.upgrade())
                    zoom_to(*view, app.read(*view).font_size_ + 1, app);
            })
            .on_action<::zoom::ZoomOut>(
                [weak](const ::zoom::ZoomOut&, gui::Window&, gui::App& app) {
                    if (auto view = weak.upgrade())
                        zoom_to(*view, app.read(*view).font_size_ - 1, app);
                })
            .on_action<::zoom::ResetZoom>(
                [weak](const ::zoom::ResetZoom&, gui::Window&, gui::App& app) {
                    if (auto view = weak.upgrade())
                        zoom_to(*view, zoom::kTerminalReference, app);
                })
            .on_action<terminal_view::Paste>(
                [with_view](const terminal_view::Paste&, gui::Window&, gui::App& app) {
                    std::string text;
                    // Joins the clipboard's text entries in order and skips other kinds. If there
                    // are none the text stays empty and paste() does nothing.
                    if (auto* p = app.try_global<gui::PlatformGlobal>(); p && p->platform)
                        if (auto item = p->platform->read_from_clipboard())
                            for (const auto& entry : item->entries)
                                if (const auto* s = std::get_if<gui::ClipboardString>(&entry))
                                    text += s->text;
                    with_view(app, [&](TerminalView& v, gui::Context<TerminalView>& cx) {
                        v.paste(text, cx);
                    });
                })
            .on_scroll_wheel(
                [with_view](const gui::ScrollWheelEvent& e, gui::Window& w, gui::App& app) {
                    bool had = with_view(app, [&](TerminalView& v, gui::Context<TerminalView>& cx) {
                        if (!v.session_)
                            return false;
                        v.on_scroll_wheel(e, cx);
                        return true;
                    });
                    if (had)
                        w.stop_propagation();
                })
            .on_mouse_move([with_view](const gui::MouseMoveEvent& e, gui::Window&, gui::App& app) {
                with_view(
                    app, [&](TerminalView& v, gui::Context<TerminalView>&) { v.on_mouse_move(e); });
            });
    // Presses are taken on the element itself; releases are listened for on the window, in the
    // paint step below, since they may happen outside the element.
    for (auto button : {gui::MouseButton::Left, gui::MouseButton::Right, gui::MouseButton::Middle,
                        gui::MouseButton::Back, gui::MouseButton::Forward})
        root = std::move(root).on_mouse_down(
            button, [with_view](const gui::MouseDownEvent& e, gui::Window& w, gui::App& app) {
                with_view(app, [&](TerminalView& v, gui::Context<TerminalView>& cx) {
                    v.on_mouse_down(e, w, cx);
                });
            });

    // The message takes the canvas's place, so there is no prepaint, no resizing and no input
    // handler while an error is shown.
    if (error_) {
        return std::move(root).child(
            gui::div().p(gui::px(12)).text_color(to_hsla(kErrorText)).child(gui::text(*error_)));
    }

    // Carries one frame from prepaint to paint. Each render makes a fresh slot, so a frame from an
    // earlier render cannot be painted by mistake.
    auto slot = std::make_shared<FrameSlot>();
    auto paint = paint_;
    float font_size = font_size_;
    auto focus = focus_;
    auto prepaint = [weak, slot, paint, font_size, focus](gui::Bounds<> bounds, gui::Window& w,
                                                          gui::App& app) {
        // Stored before the view is looked at, as cell_at(), the autoscroll and paint_frame() all
        // work from these values.
        paint->bounds = bounds;
        auto [cell_w, line_h] = measure_cell(w, font_size);
        paint->cell_width = cell_w;
        paint->line_height = line_h;
        auto view = weak.upgrade();
        if (!view)
            return;
        app.update(*view, [&](TerminalView& v, gui::Context<TerminalView>&) {
            terminal_session::TerminalSession* s = v.session_.get();
            if (!s)
                return;
            // Only whole cells count: a width of 805 with 8-wide cells is 100.6, so 100 columns.
            // The limits keep a tiny or huge pane within 2 to 1000 columns.
            int columns = std::min(
                std::max(static_cast<int>(std::floor(bounds.size.width / cell_w)), 2), 1000);
            int lines = std::min(
                std::max(static_cast<int>(std::floor(bounds.size.height / line_h)), 1), 1000);
            // Comes before the frame is built, so that the frame is laid out for the new size.
            s->resize(terminal_core::WindowSize{saturate16(lines), saturate16(columns),
                                                saturate16(std::round(cell_w)),
                                                saturate16(std::round(line_h))});
            // The pane counts as focused only if its window is active too, so switching to another
            // window is a loss of focus for the program.
            bool focused = w.is_focused(focus) && w.native().is_active();
            if (focused != paint->focused) {
                // Keys let go elsewhere never come back up here.
                if (!focused)
                    v.pressed_keys_.clear();
                if (v.modes().focus_reports)
                    s->write(focused ? "\x1b[I" : "\x1b[O");
                paint->focused = focused;
            }
            bool cursor_shown = focused && s->is_running();
            {
                std::lock_guard lock(s->term()->mutex);
                slot->frame = terminal_paint::build_terminal_frame(s->term()->term, cursor_shown);
            }
            // Without a cursor the previous rectangle is kept, so the input method still has a
            // place for its window.
            if (slot->frame->cursor_shape)
                paint->cursor_rect =
                    gui::Bounds<>{{bounds.origin.x + cell_w * slot->frame->cursor_column,
                                   bounds.origin.y + line_h * slot->frame->cursor_line},
                                  {cell_w, line_h}};
        });
    };
    // The selecting flag is captured at render time. on_mouse_down() asks for a repaint, and it is
    // that frame which installs the drag listener.
    auto paint_fn = [weak, slot, paint, font_size, focus, selecting = selecting_](
                        gui::Bounds<>, gui::Window& w, gui::App& app) {
        if (selecting)
            w.on_mouse_event([weak](const gui::PlatformInput& in, gui::DispatchPhase phase,
                                    gui::Window&, gui::App& app) {
                const auto* move = std::get_if<gui::MouseMoveEvent>(&in);
                // Listening on the window rather than the element keeps the drag alive when the
                // pointer leaves the pane, which is where autoscroll begins.
                if (!move || phase != gui::DispatchPhase::Bubble || !move->has_pressed_button ||
                    move->pressed_button != gui::MouseButton::Left)
                    return;
                if (auto view = weak.upgrade())
                    app.update(*view, [&](TerminalView& v, gui::Context<TerminalView>& cx) {
                        v.drag_selection_move(move->position, cx);
                    });
            });
        // A release ends a drag or a reported press wherever the pointer is.
        w.on_mouse_event([weak](const gui::PlatformInput& in, gui::DispatchPhase phase,
                                gui::Window&, gui::App& app) {
            const auto* up = std::get_if<gui::MouseUpEvent>(&in);
            // The capture phase is used so that the release is seen before the bubble phase, where
            // another handler could stop it.
            if (!up || phase != gui::DispatchPhase::Capture ||
                (up->button != gui::MouseButton::Left && up->button != gui::MouseButton::Right &&
                 up->button != gui::MouseButton::Middle))
                return;
            if (auto view = weak.upgrade())
                app.update(*view, [&](TerminalView& v, gui::Context<TerminalView>&) {
                    v.on_mouse_up(*up);
                });
        });
        // Uses the focus found by this frame's prepaint, so an unfocused pane does not take typed
        // text.
        if (paint->focused)
            w.handle_input(focus, std::make_unique<TerminalInputHandler>(weak, app, paint));
        if (slot->frame)
            paint_frame(*slot->frame, *paint, font_size, w);
    };
    return std::move(root).child(gui::canvas(std::move(prepaint), std::move(paint_fn)).size_full());
}

}  // namespace zephrin::terminal_view
