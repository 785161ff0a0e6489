/*
 * Lays out, shapes and paints the text of an input and connects it to the platform's text entry.
 * The layout walk resolves the text style into style_; prepaint pushes that style again, brings
 * the wrapped rows up to date, settles the scroll offset and shapes the rows in view; paint draws
 * from the members prepaint filled, so the three depend on that order. Prepaint also writes the
 * scroll offset, bounds, content size and last layout back into the InputState, where the next
 * frame picks them up. Long texts are wrapped on a background task whose rows come back through
 * apply_background_wrap.
 */
#include "components/input/input_element.h"

#include <algorithm>
#include <cmath>

#include "components/input/blink_cursor.h"
#include "components/input/code_editor_mode.h"
#include "components/input/input_colors.h"
#include "components/input/search_panel.h"
#include "components/text/bevel.h"
#include "components/theme/theme.h"
#include "gui/text/paint_line.h"
#include "gui/text/shown_controls.h"
#include "gui/window/window.h"

namespace zephrin::components {

namespace {

// The platform's text-input calls, each one update of the input.
class InputHandler final : public gui::PlatformInputHandler {
public:
    // The handler is handed to the window, so it holds the input weakly and does not keep it
    // alive. The app is a plain reference and must outlive the handler.
    InputHandler(gui::WeakEntity<InputState> state, gui::App& app)
        : state_(std::move(state)), app_(app) {}

    std::optional<std::string> text_for_range(gui::Utf16Range& range) override {
        return with([&](InputState& s, auto&) { return s.ime_text_in_range(range); });
    }
    std::optional<gui::Utf16Selection> selected_text_range() override {
        return with([&](InputState& s, auto&) { return std::optional(s.ime_selected_range()); });
    }
    std::optional<gui::Utf16Range> marked_text_range() override {
        return with([&](InputState& s, auto&) { return s.ime_marked_range(); });
    }
    void unmark_text() override {
        // The empty optional<int> carries nothing: it gives the lambda a result type that `with`
        // can also build when the input is gone.
        with([&](InputState& s, auto& cx) {
            s.ime_unmark();
            // ime_unmark is not given the context, so the redraw is asked for here; the two
            // replacing calls below pass cx on instead.
            cx.notify();
            return std::optional<int>();
        });
    }
    void replace_text_in_range(std::optional<gui::Utf16Range> range,
                               std::string_view text) override {
        with([&](InputState& s, auto& cx) {
            s.replace_text_in_range(range, text, cx);
            return std::optional<int>();
        });
    }
    void replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
                                        std::optional<gui::Utf16Range> selected) override {
        with([&](InputState& s, auto& cx) {
            s.ime_replace_and_mark(range, text, selected, cx);
            return std::optional<int>();
        });
    }
    std::optional<gui::Bounds<>> bounds_for_range(gui::Utf16Range range) override {
        return with([&](InputState& s, auto&) { return s.ime_bounds_for_range(range); });
    }
    std::optional<size_t> character_index_for_point(gui::Point<> point) override {
        return with([&](InputState& s, auto&) { return s.ime_index_for_point(point); });
    }

private:
    // Runs f as one update of the input and returns its result. When the input no longer exists
    // the answer is an empty R, which the platform sees as no text, no range or no bounds.
    template <typename F>
    auto with(F f)
        -> decltype(f(std::declval<InputState&>(), std::declval<gui::Context<InputState>&>())) {
        using R =
            decltype(f(std::declval<InputState&>(), std::declval<gui::Context<InputState>&>()));
        // The strong handle lives until the update returns, so the input cannot be destroyed while
        // f runs.
        auto strong = state_.upgrade();
        if (!strong)
            return R{};
        return app_.update(*strong,
                           [&](InputState& s, gui::Context<InputState>& cx) { return f(s, cx); });
    }

    gui::WeakEntity<InputState> state_;
    gui::App& app_;
};

// Digits needed to write n, with 0 taking one: 1000 is divided to 100, 10 and 1, which gives 4.
size_t decimal_digits(size_t n) {
    size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// Copies of the returned function share one LineWrapper through the shared pointer, so passing the
// function around does not build another wrapper.
WrapFn wrap_fn(gui::Window& window, const gui::Font& font, float size) {
    auto wrapper =
        std::make_shared<gui::LineWrapper>(window.text_system().line_wrapper(font, size));
    return [wrapper](std::string_view line, float width) {
        std::vector<size_t> out;
        for (const auto& b : wrapper->wrap_line(line, width))
            out.push_back(b.index);
        return out;
    };
}

// The first visible row's start before a re-wrap, so that the same text can be kept at the top.
struct ScrollAnchor {
    // The byte offset in the text where the top row starts. It still means the same place after a
    // re-wrap, while the row index does not.
    size_t offset{0};
    size_t row{0};
    // The vertical scroll offset at that moment, zero or negative, as it was and not rounded to a
    // row, so a partly scrolled row stays partly scrolled.
    float y{0};
    float line_height{0};
};

// Must be taken before the wrapper's rows are replaced. With an offset of -50, no top padding and
// lines of 20, floor(2.5) makes row 2 the anchor. Without an earlier layout or without rows there
// is nothing to anchor.
std::optional<ScrollAnchor> scroll_anchor(const InputState& s, const TextWrapper& wrapper) {
    if (!s.last_layout() || wrapper.total_rows() == 0 || s.last_layout()->line_height <= 0)
        return std::nullopt;
    float lh = s.last_layout()->line_height;
    // A pending scroll has not reached a frame yet but is what the next prepaint starts from, so
    // it goes before the handle's offset.
    float y = s.pending_scroll.value_or(s.scroll_handle().offset()).y;
    auto top = static_cast<size_t>(std::max(0.f, std::floor(-(y + s.top_padding) / lh)));
    // A code editor may be scrolled beyond its last row, so the row is limited to one that exists.
    top = std::min(top, wrapper.total_rows() - 1);
    size_t at = wrapper.row_start(top).first;
    // The row is looked up from the offset, the same way keep_scroll_anchor does it after the
    // re-wrap, so the two rows can be subtracted.
    return ScrollAnchor{at, wrapper.row_for_offset(at).row, y, lh};
}

// After a re-wrap: when the selection has not moved since the last autoscroll, the anchor's text
// stays where it was on screen; otherwise the caret is brought into view again.
void keep_scroll_anchor(InputState& s, const std::optional<ScrollAnchor>& anchor) {
    if (!anchor)
        return;  // never painted: nothing on screen to keep
    // An empty autoscroll_selection counts as moved too. Clearing it makes prepaint take its caret
    // branch, and dropping the pending scroll makes it start from the handle's offset.
    if (s.autoscroll_selection != std::optional(s.selected_range())) {
        s.autoscroll_selection.reset();
        s.pending_scroll.reset();
        return;
    }
    // If the anchor's text was on row 10 and is now on row 14, moved is -4; an offset of -200 with
    // lines of 20 becomes -280, and the same text is at the top again.
    float moved = static_cast<float>(anchor->row) -
                  static_cast<float>(s.text_wrapper().row_for_offset(anchor->offset).row);
    gui::Point<> offset{s.scroll_handle().offset().x, anchor->y + moved * anchor->line_height};
    // Set in both places: prepaint reads pending_scroll first, and whoever asks the handle before
    // then gets the same offset.
    s.scroll_handle().set_offset(offset);
    s.pending_scroll = offset;
}

// Texts this long re-wrap on the background executor, 35 ms after the last change of width.
constexpr size_t kBackgroundWrapBytes = 65536;
constexpr std::chrono::milliseconds kWrapDelay{35};

// Works in three hops: a delayed post, the wrap itself on the background executor, and a post that
// hands the rows to the input. The first two use copies of the text, font and width and leave the
// InputState alone; it is touched again in the last hop.
void start_background_wrap(InputState& s, gui::Context<InputState>& cx, gui::Window& window,
                           const gui::Font& font, float font_size, float width) {
    s.clear_pending_wrap();
    // Shared by pending_wrap and the posted tasks, and atomic because the background task reads
    // it. The pointer also identifies the request, as the last hop compares it.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    s.pending_wrap = InputState::PendingWrap{font, font_size, width, s.version(), cancelled};
    gui::App& app = cx.app();
    gui::Dispatcher& d = app.dispatcher();
    // The task wraps this copy of the text, so edits made meanwhile do not disturb it; the version
    // taken with it tells later whether the rows still fit.
    Rope text = s.text();
    uint64_t version = s.version();
    // Made here, where the window is at hand, so the background task needs the function but not
    // the window.
    WrapFn fn = wrap_fn(window, font, font_size);
    // A weak handle, so a waiting wrap does not keep a closed input alive.
    auto weak = cx.weak_entity();
    d.post_after(kWrapDelay, [=, &app, &d] {
        // Checked before the expensive part, so a request cancelled during the delay costs no
        // wrapping.
        if (cancelled->load())
            return;
        d.post_background([=, &app, &d] {
            auto fresh = std::make_shared<TextWrapper>();
            fresh->configure(font, font_size, width, fn);
            // The flag goes into rebuild as well, so a long wrap can be given up midway. A false
            // result or a flag set since then ends the request with the input unchanged.
            if (!fresh->rebuild(text, cancelled.get()) || cancelled->load())
                return;
            d.post([=, &app] {
                (void)weak.update(app, [&](InputState& st, gui::Context<InputState>& c) {
                    const auto& p = st.pending_wrap;
                    // Rows of another text version would point at wrong byte offsets, and rows of
                    // an older request would have the wrong width or font, so both are thrown away
                    // here.
                    if (cancelled->load() || st.version() != version || !p ||
                        p->cancelled != cancelled)
                        return;
                    InputElement::apply_background_wrap(st, std::move(*fresh), c);
                });
            });
        });
    });
}

// Splits `runs` (covering bytes from `start`) at the ends of `range` and changes the runs inside.
template <typename F>
void overlay(std::vector<gui::TextRun>& runs, size_t start, ByteRange range, F change) {
    // The pieces add up to the length of the runs they came from. A run of 10 bytes at 100 with
    // the range 103 to 106 is cut at 100, 103, 106 and 110 into pieces of 3, 3 and 4, and `change`
    // is applied to the middle one.
    std::vector<gui::TextRun> out;
    size_t at = start;
    for (const gui::TextRun& run : runs) {
        size_t a = at, b = at + run.len;
        size_t cuts[] = {a, std::clamp(range.start, a, b), std::clamp(range.end, a, b), b};
        for (int i = 0; i < 3; ++i) {
            // Clamping makes cuts coincide when the range misses a run or covers it whole.
            // Skipping those empty pieces lets the run through uncut and keeps zero-length runs
            // out of the list.
            if (cuts[i + 1] <= cuts[i])
                continue;
            gui::TextRun piece = run;
            piece.len = cuts[i + 1] - cuts[i];
            if (cuts[i] >= range.start && cuts[i + 1] <= range.end)
                change(piece);
            out.push_back(piece);
        }
        at = b;
    }
    runs = std::move(out);
}

const SyntaxTheme& syntax_theme(const gui::App& app) {
    if (const auto* t = app.try_global<theme::Theme>(); t && t->syntax)
        return *t->syntax;
    // Built on first use and kept for the life of the program, so the returned reference stays
    // valid.
    static const std::shared_ptr<const SyntaxTheme> fallback = theme::Theme::build_syntax_map();
    return *fallback;
}

// The owner's text style over the inherited one, and the family the input draws in, for one
// walk of the element.
class OwnerTextStyle {
public:
    // Pushes at most one style, with the owner's refinement and the family merged into it. Such
    // objects must be destroyed in the reverse order of their making, since the destructor pops
    // whatever is on top.
    OwnerTextStyle(gui::Window& window, const InputState& s,
                   std::optional<std::string_view> family = std::nullopt)
        : window_(window), pushed_(s.owner_text_style.has_value() || family.has_value()) {
        if (!pushed_)
            return;
        gui::TextStyleRefinement style = s.owner_text_style.value_or(gui::TextStyleRefinement{});
        // Replaces a family named in the owner's style as well. That loses nothing here, because
        // input_family has already given the owner's family preference.
        if (family)
            style.font_family = std::string(*family);
        window_.push_text_style(style);
    }
    ~OwnerTextStyle() {
        if (pushed_)
            window_.pop_text_style();
    }
    // A copy would pop the same style a second time and take a stranger's style off the stack.
    OwnerTextStyle(const OwnerTextStyle&) = delete;
    OwnerTextStyle& operator=(const OwnerTextStyle&) = delete;

private:
    gui::Window& window_;
    bool pushed_;
};

// The text style the input was laid out in, on the window's stack for one walk: the prepaint and
// the measuring do not see the styles of the boxes around the input, so without it the rows would
// be shaped in the window's bare default instead of the size and line the owner asked for.
class LaidOutStyle {
public:
    LaidOutStyle(gui::Window& window, const gui::TextStyle& style) : window_(window) {
        window_.push_text_style(style);
    }
    ~LaidOutStyle() { window_.pop_text_style(); }
    LaidOutStyle(const LaidOutStyle&) = delete;
    LaidOutStyle& operator=(const LaidOutStyle&) = delete;

private:
    gui::Window& window_;
};

// The family an input draws in: the owner's, else for a code editor the theme's monospace family
// (columns of code line up whatever surrounds the editor), else the one it inherits where it is
// laid out. Only the layout walk sees the inherited style, so the family is taken there and
// carried into the measuring, prepaint and paint.
std::string input_family(const InputState& s, gui::Window& window, gui::App& app) {
    // A style that sets just a size or colour does not count as the owner's family, so a code
    // editor keeps the monospace one in that case.
    const bool own = s.owner_text_style && s.owner_text_style->font_family;
    if (s.is_code_editor() && !own)
        return theme::Theme::global(app).mono_font_family;
    // With the owner's style pushed, the stack answers both remaining cases: the owner's family if
    // it names one, else the inherited family. The string is copied into the result before the
    // destructor pops the style.
    const OwnerTextStyle owner(window, s);
    return window.text_style().font_family;
}

// Depends on the style on top of the window's stack, so call it while an OwnerTextStyle or
// LaidOutStyle of the input is alive.
float line_height_of(gui::Window& window) {
    return window.text_style().line_height_px(window.rem_size());
}

}  // namespace

void InputElement::apply_background_wrap(InputState& s, TextWrapper fresh,
                                         gui::Context<InputState>& cx) {
    TextWrapper& old = s.text_wrapper();
    // Has to come before the rows are replaced: it reads the old rows to learn which text is at
    // the top of the view.
    auto anchor = scroll_anchor(s, old);
    // The fresh wrapper was built from the text, font and width alone. Revision, spacer rows and
    // collapsed ranges live in the old one and are carried over before it is overwritten, or they
    // would be lost with it.
    fresh.set_revision(old.revision());
    fresh.set_spacer_rows(old.spacer_rows());
    fresh.set_collapsed_ranges(old.collapsed_ranges());
    old = std::move(fresh);
    keep_scroll_anchor(s, anchor);
    // The request is fulfilled. The stored font, size and width now match what prepaint asks for,
    // so it will not start another wrap.
    s.pending_wrap.reset();
    ++s.background_wraps;
    // The row count and the caret's place on its row may both have changed with the new rows, so
    // what is derived from them is worked out again before the redraw.
    s.recompute_auto_grow_rows();
    s.update_cursor_x();
    cx.notify();
}

// Gives the size the input wants for the width on offer. With `laid_out` the style is complete and
// is pushed as it is; without it the owner's style is put over whatever is on the window's stack.
gui::Size<> measure_input_size(const InputState& s, gui::Window& window,
                               gui::Size<std::optional<float>> known,
                               gui::Size<gui::AvailableSpace> available,
                               const gui::TextStyle* laid_out) {
    // One of the two gets filled, and they live to the end of the function so the style stays
    // pushed for all the measuring below.
    std::optional<OwnerTextStyle> owner;
    std::optional<LaidOutStyle> taken;
    if (laid_out)
        taken.emplace(window, *laid_out);
    else
        owner.emplace(window, s);
    // When the layout asks for a minimum or maximum content size there is no width to wrap at: the
    // rows are counted unwrapped and the returned width is 0.
    bool definite = known.width || available.width.kind == gui::AvailableSpace::Kind::Definite;
    float w = known.width.value_or(definite ? available.width.value : 0.f);
    std::optional<float> wrap_width;
    // The same 10 pixels are kept free as in prepaint, so the rows counted here are the rows shown
    // later: an offer of 300 wraps at 290. The floor of 1 keeps the width positive in a very
    // narrow box.
    if (s.soft_wraps() && definite)
        wrap_width = std::max(w - 10, 1.f);
    const gui::TextStyle& ts = window.text_style();
    const float font_size = ts.font_size_px(window.rem_size());
    const gui::Font font = ts.font();
    const TextWrapper& stored = s.text_wrapper();
    size_t total;
    // The stored rows count only if font, size and width all match; otherwise their number belongs
    // to another layout.
    if (stored.built() && stored.font() == font && stored.font_size() == font_size &&
        stored.wrap_width() == wrap_width) {
        total = stored.total_rows();
    } else {
        // Before the first paint, or at another width: the rows this width would give (lines
        // over 16 KiB take several rows even unwrapped).
        TextWrapper probe;
        probe.configure(font, font_size, wrap_width,
                        wrap_width ? wrap_fn(window, font, font_size) : WrapFn{});
        // The probe is local, so a layout that tries several widths leaves the rows in use
        // untouched.
        probe.rebuild(s.text());
        total = probe.total_rows();
    }
    size_t rows = 1;
    // With limits of 2 and 5, a text of one row gets 2 and a text of nine rows gets 5. Other
    // modes, and a maximum of 1, measure as a single row.
    if (const auto* a = std::get_if<AutoGrowMode>(&s.mode()); a && a->max_rows > 1)
        rows = std::clamp(total, a->min_rows, a->max_rows);
    rows = std::max<size_t>(rows, 1);
    float height = known.height.value_or(0);
    if (!known.height) {
        // Rounds up to whole device pixels so the last row is not cut: one row of 18.2 at scale 2
        // is 36.4 device pixels, becomes 37, and gives 18.5.
        float scale = std::max(window.native().scale_factor(), 1.f);
        height = std::ceil(line_height_of(window) * static_cast<float>(rows) * scale) / scale;
    }
    return {definite ? w : 0.f, height};
}

gui::LayoutId InputElement::request_layout(gui::Window& window, gui::App& app) {
    const InputState& s = app.read(state_);
    // Found before the style below is pushed, because it has to see the inherited family where no
    // other is chosen.
    const std::string family = input_family(s, window, app);
    const OwnerTextStyle owner(window, s, family);
    // Copied while the owner's style is on the stack. The measuring callback and the later walks
    // push this copy, so all of them shape with the same font and line height.
    style_ = window.text_style();
    float lh = line_height_of(window);
    gui::LayoutStyle style;
    style.size.width = gui::length(gui::fraction(1));
    style.flex_grow = 1;
    if (!s.is_multi_line()) {
        style.size.height = gui::length(gui::px(lh));
    } else if (auto* a = std::get_if<AutoGrowMode>(&s.mode())) {
        // The height follows the rows the text takes at the width the layout offers.
        style.min_size.height =
            gui::length(gui::px(lh * static_cast<float>(std::max<size_t>(1, a->min_rows))));
        // The callback runs after this function has returned and its style has been popped, hence
        // the copy of style_ in the capture. App and window are captured by reference and must
        // last through the layout.
        return window.layout_engine().request_measured_layout(
            style,
            [state = state_, &app, &window, laid_out = style_](
                gui::Size<std::optional<float>> known, gui::Size<gui::AvailableSpace> available) {
                return measure_input_size(app.read(state), window, known, available, &laid_out);
            });
    } else {
        // Other multi-line modes fill the height their parent gives them, and longer text scrolls
        // inside.
        style.size.height = gui::length(gui::fraction(1));
    }
    return window.layout_engine().request_layout(style, {});
}

// Describes a row as a start, a length, a top edge and a function from byte index to x. The
// function holds the shaped layout itself, so it stays usable after prepaint has moved the Row
// away.
RangeRow InputElement::range_row(const Row& row, const PaintedLine& line, bool collapsed,
                                 bool masked) {
    if (masked) {
        // Byte offsets map to the mask character shown for them.
        return {row.start, row.end - row.start, row.y,
                [layout = row.layout, offsets = line.mask_offsets, start = row.start](size_t i) {
                    // For a text of a two-byte and a one-byte character the offsets are 0, 2 and
                    // 3; byte 2 is found at position 1, the left edge of the second mask
                    // character.
                    auto it = std::lower_bound(offsets.begin(), offsets.end(), start + i);
                    return layout->x_for_index(static_cast<size_t>(it - offsets.begin()));
                }};
    }
    // A collapsed range's row shows its label, not its text: it stands for the range's start.
    size_t len = collapsed ? 0 : row.shown.size();
    // An index beyond the shown text, such as that of a dropped '\r', is held at the row's right
    // edge.
    return {row.start, len, row.y,
            [layout = row.layout, len](size_t i) { return layout->x_for_index(std::min(i, len)); }};
}

// Needs the finished range_rows_ and the final sideways offset, which arrives as `left`; it
// therefore runs near the end of prepaint.
void InputElement::build_range_paths(const InputState& s,
                                     const std::shared_ptr<const std::vector<ByteRange>>& matches,
                                     std::optional<size_t> current, float left) {
    if (range_rows_.empty())
        return;
    const float lh = line_height_;
    if (!s.selected_range().empty())
        selection_path_ = range_path(s.selected_range(), range_rows_, lh, left);
    if (!matches)
        return;
    // The bytes the visible rows cover. The matches must be in text order: a binary search finds
    // the first one ending after `from`, and the loop stops at the first one starting after `to`.
    size_t from = range_rows_.front().start, to = range_rows_.back().start + range_rows_.back().len;
    auto it = std::lower_bound(matches->begin(), matches->end(), from,
                               [](const ByteRange& m, size_t at) { return m.end <= at; });
    for (; it != matches->end() && it->start <= to; ++it) {
        // A match hidden wholly inside a collapsed range has nothing to show.
        if (auto c = s.text_wrapper().collapsed_range_of(s.text().line_of_offset(it->start));
            c && it->end <= s.text().line_end(c->end - 1))
            continue;
        // `current` counts in the whole list of matches, so it is compared with the distance from
        // the list's beginning and not with a count of visible ones.
        if (auto path = range_path(*it, range_rows_, lh, left))
            match_paths_.push_back(
                {std::move(*path),
                 current && *current == static_cast<size_t>(it - matches->begin())});
    }
}

// Turns the state into drawable rows for one frame. The order matters: rows are wrapped first,
// then the vertical offset is settled from them, then the visible rows are shaped, and last the
// sideways offset, which needs their widths.
void InputElement::prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    const LaidOutStyle taken(window, style_);
    const gui::TextStyle& ts = window.text_style();
    const float font_size = ts.font_size_px(window.rem_size());
    const float lh = line_height_of(window);
    const gui::Font font = ts.font();
    line_height_ = lh;
    rows_.clear();
    selection_path_.reset();
    match_paths_.clear();
    range_rows_.clear();
    caret_.reset();
    InputColors colors = input_colors(app);

    app.update(state_, [&](InputState& s, gui::Context<InputState>& cx) {
        const Rope& text = s.text();
        TextWrapper& wrapper = s.text_wrapper();
        bool multi = s.is_multi_line();

        // Gutter for line numbers.
        gutter_width_ = 0;
        if (auto* c = std::get_if<CodeEditorMode>(&s.mode()); c && c->line_numbers) {
            // At least three digits, so the text does not shift when a file grows from 9 to 10 or
            // from 99 to 100 lines; at 1000 lines the gutter widens to four.
            s.gutter_digits = std::max<size_t>(3, decimal_digits(text.line_count()));
            std::string zeros(s.gutter_digits, '0');
            gui::TextRun run = ts.to_run(zeros.size());
            auto shaped = window.text_system().shape_line(zeros, font_size, std::span(&run, 1));
            // Digits, 6 pixels between them and the gutter's edge, and 10 more before the text.
            // Paint subtracts the same two numbers, so change them together.
            gutter_width_ = shaped->width + 6 + 10;
        }

        // Compared after the wrapping below: a different revision means that this call has changed
        // the rows.
        const size_t revision_before = wrapper.revision();
        // Rows: wrap when wanted, at the width left of the gutter.
        bool wrap =
            s.soft_wraps() && multi && text.len() <= kLargeTextBytes && !wrapper.large_text();
        // Stays empty when the text is not wrapped. Otherwise a box 400 wide with a gutter of 46
        // wraps at 344.
        std::optional<float> width;
        if (wrap)
            width = std::max(bounds.size.width - gutter_width_ - 10, 1.f);
        if (!wrapper.built()) {
            // The first rows come from the parameters the input was made with (no wrap width:
            // nothing is shaped), so a large text shows at once; the rows for the element's
            // width follow below, in the background for large texts.
            wrapper.rebuild(text);
        }
        if (!(wrapper.font() == font) || wrapper.font_size() != font_size ||
            wrapper.wrap_width() != width) {
            const auto& p = s.pending_wrap;
            if (wrap && text.len() >= kBackgroundWrapBytes) {
                // A request for exactly these rows is left to run. Restarting it in each frame
                // would begin the delay anew each time; until it is done the old rows go on being
                // drawn.
                bool same = p && p->text_version == s.version() && p->font == font &&
                            p->font_size == font_size && p->wrap_width == *width;
                if (!same)
                    start_background_wrap(s, cx, window, font, font_size, *width);
            } else {
                // The rows are made right here, so a background result for an earlier width must
                // not replace them afterwards.
                s.clear_pending_wrap();
                // Taken before set_font replaces the rows it reads.
                auto anchor = scroll_anchor(s, wrapper);
                wrapper.set_font(font, wrap, font_size, width, wrap_fn(window, font, font_size));
                keep_scroll_anchor(s, anchor);
            }
        } else {
            // The stored rows already fit, for instance because the width went back to what it
            // was, so a wrap still waiting for another width is dropped.
            s.clear_pending_wrap();
        }
        s.recompute_auto_grow_rows();
        if (wrapper.revision() != revision_before) {
            // New rows may change the height an auto-growing input asks for.
            window.request_animation_frame();
            cx.notify();
        }
        const SyntaxHighlighter* highlighter = nullptr;
        if (auto* c = std::get_if<CodeEditorMode>(&s.mode());
            c && c->syntax && c->syntax->highlighter())
            highlighter = &*c->syntax->highlighter();
        const SyntaxTheme& syntax = syntax_theme(app);
        std::shared_ptr<const std::vector<ByteRange>> matches;
        std::optional<size_t> current_match;
        // The panel's matches are held through a shared pointer, so the list lasts until the paths
        // are built further down. A closed panel shows no matches.
        if (s.search_panel) {
            const SearchPanel& panel = app.read(*s.search_panel);
            if (panel.open) {
                matches = panel.search.matches;
                current_match = panel.search.current;
            }
        }
        atomic_boxes_.clear();
        line_backgrounds_.clear();
        collapsed_rows_.clear();
        guides_.clear();
        // The width of two spaces, one step of indentation. Left empty for inputs that are not
        // code editors and for very large texts, which turns the guides off.
        std::optional<float> indent_unit;
        // Guides of the last line that had text, repeated on blank lines so that they run through
        // a block without gaps.
        std::vector<float> remembered_guides;
        if (s.is_code_editor() && text.len() <= kLargeTextBytes) {
            gui::TextRun sp = ts.to_run(2);
            indent_unit =
                window.text_system().shape_line("  ", font_size, std::span(&sp, 1))->width;
        }

        // Scrolling: pending offset, the caret kept in view, the centre request.
        gui::Point<> offset = s.pending_scroll.value_or(s.scroll_handle().offset());
        // Used once: if it stayed set, it would override the user's own scrolling in later frames.
        s.pending_scroll.reset();
        const bool selection_moved = s.autoscroll_selection != std::optional(s.selected_range());
        float view_h = std::max(lh, bounds.size.height - s.top_padding);
        size_t total = std::max<size_t>(1, wrapper.total_rows());
        auto caret_pos = wrapper.row_for_offset(s.head());
        // With a height of 400, lines of 20 and no padding, row 50 gets (400 - 20) / 2 - 1000 =
        // -810. Near the top the result would be positive, and 0 is used.
        if (s.center_request) {
            auto pos = wrapper.row_for_offset(*s.center_request);
            offset.y = std::min((bounds.size.height - lh) * 0.5f -
                                    (s.top_padding + static_cast<float>(pos.row) * lh),
                                0.f);
            s.center_request.reset();
            // Marks the selection as dealt with, so the caret branch does not undo the centring in
            // the next frame.
            s.autoscroll_selection = s.selected_range();
        } else if (selection_moved) {
            // Selecting everything leaves the view where it is. A huge unwrapped text keeps more
            // room below the caret.
            bool whole = s.selected_range().start == 0 && s.selected_range().end == text.len();
            float margin = text.len() > kLargeTextBytes ? std::max(lh, 64.f) : lh;
            // With a view of 200, lines of 20 and a margin of 20, a caret on row 12 has its top at
            // 240; the offset becomes -(240 + 20 - 200) = -60, which puts that row at the lower
            // edge.
            float top = static_cast<float>(caret_pos.row) * lh;
            if (whole)
                ;
            else if (top + margin + offset.y > view_h)
                offset.y = -(top + margin - view_h);
            else if (top + offset.y < 0)
                offset.y = -top;
            // While the selection stays the same, later frames skip this branch and the user can
            // scroll away from the caret.
            s.autoscroll_selection = s.selected_range();
        }
        // A code editor scrolls on until its last row sits max(half the view, three rows) above
        // the bottom edge.
        const float h = bounds.size.height;
        float overscroll = s.is_code_editor() ? std::max(h * 0.5f, lh * 3) : 0.f;
        // A code editor 400 high with 100 lines of 20 has an overscroll of 200 and a content
        // height of 2200, so its offset may go down to -1800.
        float content_h = std::max(h, overscroll + s.top_padding + static_cast<float>(total) * lh);
        // Also catches offsets left over from a longer text or a smaller box. A single-line input
        // has no vertical scrolling.
        offset.y = multi ? std::clamp(offset.y, std::min(h - content_h, 0.f), 0.f) : 0.f;
        if (multi && wrap)
            offset.x = 0;

        // Lines in view.
        // The space above the first row scrolls away with it.
        auto first_row =
            static_cast<size_t>(std::max(0.f, std::floor(-(offset.y + s.top_padding) / lh)));
        // Rows partly in view at either edge are included: with a height of 400, an offset of -50
        // and lines of 20, the range is rows 2 to 23.
        auto last_row = static_cast<size_t>(
            std::max(0.f, std::ceil((bounds.size.height - (offset.y + s.top_padding)) / lh)));
        // The syntax colours of the lines in view, each line's kept from the frames before while
        // it is unchanged. A line longer than 16 KiB is coloured in its first 16 KiB only, so a
        // huge line in view never costs more than that.
        std::vector<HighlightSpan> spans;
        if (highlighter && !s.is_masked()) {
            // Overscroll and short texts let the view reach beyond the last row, so both ends are
            // limited to rows that exist.
            size_t first_line = wrapper.line_for_row(std::min(first_row, total - 1));
            size_t last_line = wrapper.line_for_row(std::min(last_row, total - 1));
            std::vector<size_t> shown_lines;
            for (size_t l = first_line; l <= last_line; ++l) {
                // A collapsed range shows its label, not its lines: none of them is coloured.
                if (auto c = wrapper.collapsed_range_of(l)) {
                    // Goes to the range's last line; the loop's own step then leaves the range.
                    l = c->end - 1;
                    continue;
                }
                shown_lines.push_back(l);
            }
            spans = highlighter->highlight_lines(shown_lines, kMaxRowBytes, syntax);
        }
        LastLayout layout;
        layout.line_height = lh;
        layout.gutter_width = gutter_width_;
        // The window y of row 0, above the view's top once the text is scrolled. Row tops below
        // are this plus row times line height.
        float origin_y = bounds.origin.y + offset.y + s.top_padding;
        size_t head_line = text.line_of_offset(s.head());
        size_t line = wrapper.line_for_row(std::min(first_row, total - 1));
        size_t line_count = text.line_count();
        // The owner's highlights that can touch a row in view, in their order: each row looks
        // through these instead of every highlight of the text.
        std::vector<const std::pair<ByteRange, HighlightStyle>*> near_highlights;
        if (!s.highlight_ranges.empty() && !s.is_masked()) {
            // No row of a line past the one holding the last row in view is drawn.
            const size_t view_start = text.line_start(line);
            const size_t view_end =
                text.line_end(wrapper.line_for_row(std::min(last_row, total - 1)));
            // Keeps pointers into the state's list, which must not change until the rows are done.
            // The order is preserved because a later highlight is laid over an earlier one.
            for (const auto& h : s.highlight_ranges)
                if (h.first.end > view_start && h.first.start <= view_end)
                    near_highlights.push_back(&h);
        }
        auto marked = s.marked_range();
        for (; line < line_count; ++line) {
            size_t count =
                wrapper.large_text() || wrapper.built() ? wrapper.line_row_count(line) : 1;
            // A line without rows of its own has nothing to draw.
            if (count == 0)
                continue;
            size_t line_first = wrapper.line_first_row(line);
            if (line_first > last_row)
                break;
            // Spacer rows stand above the line's first text row, so the line's top is that many
            // rows higher than its text.
            size_t spacer = wrapper.counted_spacer_rows(line);
            size_t ls = text.line_start(line);
            size_t le = text.line_end(line);
            PaintedLine painted;
            painted.line = line;
            painted.start = ls;
            painted.len = le - ls;
            painted.spacer_rows = spacer;
            painted.row_count = count;
            painted.top = origin_y + static_cast<float>(line_first - spacer) * lh;
            // A long wrapped line may begin above the view: if its first row is 10 and the view
            // starts at 13, shaping starts with its row 3.
            size_t k0 = first_row > line_first ? first_row - line_first : 0;
            painted.first_row = std::min(k0, count - 1);
            for (size_t k = painted.first_row; k < count; ++k) {
                size_t row = line_first + k;
                if (row > last_row)
                    break;
                // Row ranges count from the start of the line; adding `ls` gives offsets in the
                // whole text, which selection, highlights and caret use.
                ByteRange r = wrapper.row_range(line, k);
                Row out;
                out.start = ls + r.start;
                out.end = ls + r.end;
                out.y = origin_y + static_cast<float>(row) * lh;
                if (s.is_masked() && !multi) {
                    // One mask character per character, not per byte. A one-byte and a two-byte
                    // character give "**" and the offsets 0, 1 and 3; the last is the end, so a
                    // caret behind the text has a place too.
                    size_t chars = 0;
                    for (size_t i = out.start; i < out.end; i = text.next_char_boundary(i)) {
                        painted.mask_offsets.push_back(i);
                        ++chars;
                    }
                    painted.mask_offsets.push_back(out.end);
                    out.shown.assign(chars, '*');
                } else {
                    out.shown = text.substr(out.start, out.end);
                    if (!out.shown.empty() && out.shown.back() == '\r')
                        out.shown.pop_back();
                }
                gui::TextRun run = ts.to_run(out.shown.size());
                run.color = colors.foreground;
                // A colour the surrounding style left at its default is not a choice.
                if (ts.color != gui::TextStyle{}.color)
                    run.color = ts.color;
                out.runs.clear();
                // Syntax colours, for no more than the first 16 KiB of a line.
                size_t shown_end = out.start + out.shown.size();
                size_t hl_end = std::min(shown_end, ls + kMaxRowBytes);
                if (highlighter && !s.is_masked() && out.start < hl_end) {
                    auto it = std::lower_bound(
                        spans.begin(), spans.end(), out.start,
                        [](const HighlightSpan& sp, size_t at) { return sp.range.end <= at; });
                    // The runs must cover the shown text without holes, or colours would slide
                    // along it. For a row of 10 bytes with one span from 2 to 5, this makes a
                    // plain run of 2, a coloured one of 3 and a plain one of 5.
                    size_t at = out.start;
                    for (; it != spans.end() && at < hl_end; ++it) {
                        size_t a = std::max(at, it->range.start),
                               b = std::min(hl_end, it->range.end);
                        if (a > at) {  // a gap the query did not cover
                            gui::TextRun gap = run;
                            gap.len = a - at;
                            out.runs.push_back(gap);
                        }
                        if (b > a) {
                            gui::TextRun r = run;
                            r.len = b - a;
                            if (it->style.color)
                                r.color = *it->style.color;
                            out.runs.push_back(r);
                            at = b;
                        }
                    }
                    if (at < hl_end) {
                        gui::TextRun r = run;
                        r.len = hl_end - at;
                        out.runs.push_back(r);
                    }
                    if (shown_end > hl_end) {
                        gui::TextRun rest = run;
                        rest.len = shown_end - hl_end;
                        out.runs.push_back(rest);
                    }
                }
                // No syntax colours were laid down, so the row is a single run in the base colour.
                if (out.runs.empty())
                    out.runs = {run};
                if (!s.is_masked()) {
                    // Later overlays win over earlier ones: atomic ranges replace the text colour
                    // a highlight has set, and the underline of marked text goes on last.
                    for (const auto* near : near_highlights) {
                        const auto& [range, style] = *near;
                        // A range cutting into a character cannot be drawn: it is ignored.
                        if (range.end <= out.start || range.start >= shown_end ||
                            range.end > text.len() || !text.is_char_boundary(range.start) ||
                            !text.is_char_boundary(range.end))
                            continue;
                        overlay(out.runs, out.start, range,
                                [&](gui::TextRun& r) { style.apply_to(r); });
                    }
                    for (const ByteRange& a : s.atomic_ranges()) {
                        if (a.end <= out.start || a.start >= shown_end)
                            continue;
                        overlay(out.runs, out.start, a,
                                [&](gui::TextRun& r) { r.color = colors.atomic_foreground; });
                    }
                    if (marked && marked->end > out.start && marked->start < shown_end) {
                        overlay(out.runs, out.start, *marked, [&](gui::TextRun& r) {
                            r.underline = gui::UnderlineStyle{1, run.color, false};
                        });
                    }
                }
                auto collapsed = wrapper.collapsed_range_of(line);
                if (collapsed && multi) {
                    // A collapsed range shows as one row with its label.
                    size_t n = collapsed->end - collapsed->start;
                    out.shown = std::to_string(n) + " unchanged line" + (n == 1 ? "" : "s");
                    gui::TextRun label = run;
                    label.len = out.shown.size();
                    label.color = colors.muted_foreground;
                    out.runs = {label};
                    out.collapsed = true;
                    gui::Bounds<> row_bounds{{bounds.origin.x, out.y}, {bounds.size.width, lh}};
                    // The hitbox covers the whole width of the row, gutter included, so the hand
                    // cursor shows wherever the row is pointed at.
                    gui::HitboxId hitbox = window.insert_hitbox(row_bounds);
                    window.set_cursor_style(gui::CursorStyle::PointingHand, hitbox);
                    collapsed_rows_.push_back(row_bounds);
                }
                // `lines` is half-open, and a wrapped line adds one rectangle for each of its rows
                // in view.
                for (const auto& [lines, color] : s.line_backgrounds) {
                    if (line >= lines.start && line < lines.end)
                        line_backgrounds_.push_back(
                            {{{bounds.origin.x, out.y}, {bounds.size.width, lh}}, color});
                }
                // Comes after the label and the overlays, since text and runs must be final when
                // the row is shaped.
                out.layout = window.text_system().shape_line(out.shown, font_size, out.runs);
                // A wrapped line is numbered on its first row; the rows that continue it stay
                // blank.
                if (gutter_width_ > 0 && k == 0) {
                    // The row of a collapsed range stands for many lines: it has no number.
                    out.line_number = collapsed && multi ? std::string() : std::to_string(line + 1);
                    out.current_line = line == head_line;
                }
                // Turns a text offset into an x within this row, through the mask offsets when the
                // text is masked. Otherwise offsets past the shown text end at its right edge.
                auto x_of = [&](size_t at) {
                    if (!painted.mask_offsets.empty()) {
                        auto it = std::lower_bound(painted.mask_offsets.begin(),
                                                   painted.mask_offsets.end(), at);
                        return out.layout->x_for_index(
                            static_cast<size_t>(it - painted.mask_offsets.begin()));
                    }
                    return out.layout->x_for_index(std::min(at, out.start + out.shown.size()) -
                                                   out.start);
                };
                // Uses the sideways offset from before the caret is brought into view; a later
                // correction is added to the boxes, guides and caret below.
                float text_x = bounds.origin.x + gutter_width_ + offset.x;
                if (!s.is_masked() && !collapsed) {
                    for (const ByteRange& a : s.atomic_ranges()) {
                        if (a.end <= out.start || a.start > out.end)
                            continue;
                        // The range is cut to this row, so one that wraps gets a box on each row
                        // it touches. Each box reaches 0.2 of a line height past its text on both
                        // sides.
                        float x0 = x_of(std::max(a.start, out.start)),
                              x1 = x_of(std::min(a.end, out.end));
                        gui::Bounds<> box{{text_x + x0 - 0.2f * lh, out.y + 1},
                                          {x1 - x0 + 0.4f * lh, lh - 1}};
                        if (!atomic_boxes_.empty() &&
                            atomic_boxes_.back().origin.y == box.origin.y) {
                            gui::Bounds<>& prev = atomic_boxes_.back();
                            float prev_right = prev.origin.x + prev.size.width;
                            if (box.origin.x - prev_right < 0.1f * lh) {
                                // Neighbouring boxes would touch or overlap because of that
                                // widening. With lines of 20, a right edge of 58 and a next box at
                                // 57, the middle is 57.5; the edges move to 56.5 and 58.5, leaving
                                // a gap of 2.
                                float m = (prev_right + box.origin.x) / 2;
                                prev.size.width = m - 0.05f * lh - prev.origin.x;
                                float right = box.origin.x + box.size.width;
                                box.origin.x = m + 0.05f * lh;
                                box.size.width = right - box.origin.x;
                            }
                        }
                        atomic_boxes_.push_back(box);
                    }
                }
                if (indent_unit && k == painted.first_row) {
                    // Guides stand on the line's first row, also when it is scrolled out of view.
                    float top = origin_y + static_cast<float>(line_first) * lh;
                    bool skip = collapsed.has_value();
                    for (const auto& [lines, color] : s.line_backgrounds)
                        skip |= line >= lines.start && line < lines.end;
                    if (skip) {
                        // A collapsed or shaded line ends the block, so blank lines after it do
                        // not continue guides from above it.
                        remembered_guides.clear();
                    } else if (le == ls) {
                        for (float gx : remembered_guides)
                            guides_.push_back({{gx, top}, {gx, top + lh}});
                    } else {
                        // Counts leading whitespace with a tab as two columns, looking no further
                        // than the first 16 KiB of the line.
                        size_t columns = 0;
                        for (char c : text.substr(ls, std::min(le, ls + kMaxRowBytes))) {
                            if (c == ' ')
                                columns += 1;
                            else if (c == '\t')
                                columns += 2;
                            else
                                break;
                        }
                        remembered_guides.clear();
                        // Rounds up, so an odd column still gets its guide: 4 columns give two
                        // guides, 5 give three. The first stands at the text's left edge.
                        for (size_t g = 0; g < (columns + 1) / 2; ++g) {
                            float gx = bounds.origin.x + gutter_width_ + offset.x +
                                       static_cast<float>(g) * *indent_unit;
                            remembered_guides.push_back(gx);
                            guides_.push_back({{gx, top}, {gx, top + lh}});
                        }
                    }
                }
                range_rows_.push_back(
                    range_row(out, painted, collapsed.has_value(), s.is_masked() && !multi));
                PaintedLine::Row stored{r.start, r.end, out.layout};
                painted.rows.push_back(stored);
                // Where a line wraps, one offset can be the end of a row and the start of the
                // next. Comparing with caret_pos.row draws the caret once, on the row the wrapper
                // chose.
                if (line == head_line && caret_pos.row == row) {
                    float cx_ = text_x + x_of(s.head());
                    // With lines of 20 the caret is 17 high, or 15 in a small input, and is
                    // centred on the row.
                    float h = lh * (s.size.kind == InputSizeKind::Small ? 0.75f : 0.85f);
                    caret_ = gui::Bounds<>{{cx_, out.y + (lh - h) / 2}, {1.5f, h}};
                    layout.cursor_bounds = caret_;
                }
                // Moves the row away, so whatever still reads `out` has to stand above this.
                rows_.push_back(std::move(out));
            }
            layout.lines.push_back(std::move(painted));
        }

        // The content's width: what the rows need (a long unwrapped text is estimated from its
        // longest line, which is not shaped), with room for the gutter and a margin when wider
        // than the view.
        float text_w = 0;
        for (const Row& row : rows_)
            text_w = std::max(text_w, row.layout->width);
        if (multi && wrap) {
            text_w = *width;
        } else if (multi) {
            gui::TextRun m = ts.to_run(1);
            float em = window.text_system().shape_line("M", font_size, std::span(&m, 1))->width;
            // An upper estimate for most fonts' text: the longest line's bytes times the width of
            // an "M", capped at the bytes one row can hold.
            text_w = std::max(text_w, static_cast<float>(std::min<size_t>(
                                          wrapper.longest_line_len(), kMaxRowBytes)) *
                                          em);
        }
        float content_w =
            gutter_width_ + text_w + 10 > bounds.size.width ? gutter_width_ + text_w + 10 : text_w;

        // Sideways: a single-line input keeps its caret in view, and so does an unwrapped
        // multi-line one when its caret moved (typing past the right edge); nothing scrolls past
        // the content.
        float x = offset.x;
        // A wrapped text has no sideways scroll. An unwrapped multi-line one follows the caret
        // just when the selection moved, so that the user can scroll sideways away from it.
        if (caret_ && (!multi || (selection_moved && !wrap))) {
            // The 2 pixels leave room for the caret's own width of 1.5. A caret at 530 with this
            // edge at 498 moves the offset by -32.
            float right = bounds.origin.x + bounds.size.width - 2;
            float left = bounds.origin.x + gutter_width_;
            if (caret_->origin.x > right)
                x += right - caret_->origin.x;
            else if (caret_->origin.x < left)
                x += left - caret_->origin.x;
        }
        x = multi && wrap ? 0.f : std::clamp(x, std::min(bounds.size.width - content_w, 0.f), 0.f);
        // Rows need no shift, because paint takes their x from text_bounds. Line backgrounds and
        // collapsed rows span the full box and stay put.
        if (float dx = x - offset.x; dx != 0) {
            // The decorations were placed at the offset the rows were laid out with.
            auto shift = [dx](gui::Bounds<>& b) { b.origin.x += dx; };
            if (caret_)
                shift(*caret_);
            std::for_each(atomic_boxes_.begin(), atomic_boxes_.end(), shift);
            for (auto& [from, to] : guides_) {
                from.x += dx;
                to.x += dx;
            }
            layout.cursor_bounds = caret_;
            offset.x = x;
        }
        // The paths hold window positions, so they are built after the sideways offset is final.
        build_range_paths(s, matches, current_match, bounds.origin.x + gutter_width_ + offset.x);
        // Asks the surroundings to scroll as well. Limited to a moved selection in the focused
        // input, so it does not pull the page back while the user scrolls elsewhere.
        if (selection_moved && caret_ && std::holds_alternative<AutoGrowMode>(s.mode()) &&
            window.is_focused(s.focus_handle()))
            window.scroll_into_view(*caret_);
        // Writes back the limited offset, so the next frame starts from a position that exists.
        s.scroll_handle().set_offset(offset);
        s.last_bounds = bounds;
        s.text_bounds =
            gui::Bounds<>{{bounds.origin.x + offset.x, bounds.origin.y + offset.y}, bounds.size};
        gui::Size<> content{content_w, content_h};
        // The comparison ends the cycle: a frame requested without a change would request the next
        // one, and so on.
        if (!(content == s.content_size)) {
            s.content_size = content;
            // The scrollbar drawn around the element reads it: show the new extent next frame.
            window.request_animation_frame();
            cx.notify();
        }
        // Replaced last, because the scroll anchor above still had to read the line height of the
        // previous frame.
        s.last_layout_ = std::move(layout);

        empty_ = text.empty();
        placeholder_.clear();
        if (empty_ && !s.placeholder_text().empty()) {
            // A multi-line input shows each line of its placeholder on a row of its own.
            std::string_view rest = s.placeholder_text();
            while (true) {
                // A single-line input takes npos at once and shapes the whole placeholder as one
                // piece. In a multi-line one, "a" and "b" around a newline become two rows.
                size_t cut = multi ? rest.find('\n') : std::string_view::npos;
                std::string piece(rest.substr(0, cut));
                gui::TextRun run = ts.to_run(piece.size());
                run.color = colors.muted_foreground;
                placeholder_.push_back(
                    {run, window.text_system().shape_line(piece, font_size, std::span(&run, 1))});
                if (cut == std::string_view::npos)
                    break;
                rest.remove_prefix(cut + 1);
            }
        }
        (void)cx;
    });
}

// Draws from back to front, so the order of the blocks decides what covers what. It relies on the
// rows, paths and boxes of the prepaint before it.
void InputElement::paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    const InputState& s = app.read(state_);
    const LaidOutStyle taken(window, style_);
    InputColors colors = input_colors(app);
    const gui::TextStyle& ts = window.text_style();
    float font_size = ts.font_size_px(window.rem_size());
    gui::Scene& scene = window.scene();
    // Clips to the element, since rows at the edges and text scrolled sideways reach beyond it.
    // The matching pop is near the end, so an early return in between would leave the mask on.
    window.push_content_mask(bounds);

    for (const auto& [b, color] : line_backgrounds_)
        scene.paint_quad({b, {}, color, {}});
    // Run backgrounds lie under the guides, chips, matches and selection; the glyphs over them.
    const float text_x = s.text_bounds ? s.text_bounds->origin.x + gutter_width_ : bounds.origin.x;
    for (const Row& row : rows_) {
        if (!row.collapsed)
            gui::paint_line_backgrounds(scene, {text_x, row.y}, line_height_, *row.layout,
                                        row.runs);
    }
    if (!guides_.empty()) {
        gui::PathBuilder path;
        // All guides go into one path and are stroked together.
        for (const auto& [from, to] : guides_)
            path.move_to(from).line_to(to);
        if (auto built = path.build()) {
            gui::Hsla guide = colors.guide;
            guide.a *= 0.85f;
            scene.paint_path({std::move(*built), gui::PathStroke{guide, 1, gui::LineCap::Butt,
                                                                 gui::LineJoin::Miter, 4}});
        }
    }
    for (const auto& b : atomic_boxes_)
        text::pill_bevel(0.3f * line_height_, b, colors.atomic_background, window);
    // Another window has the user's attention: what is selected there is not.
    const bool active = window.native().is_active();
    if (active) {
        for (const auto& [path, current] : match_paths_) {
            // The current match is the selection colour made lighter: a lightness of 0.4 becomes
            // 0.64, and the result stops at 1.
            gui::Hsla c = colors.selection;
            if (current)
                c.l = std::min(1.f, c.l * 1.6f);
            scene.paint_path({path, gui::PathFill{c}});
        }
        if (selection_path_)
            scene.paint_path(
                {*selection_path_, gui::PathFill{s.selection_color_.value_or(colors.selection)}});
    }

    for (const Row& row : rows_) {
        if (row.collapsed)
            continue;
        gui::paint_control_marks(scene, {text_x, row.y}, line_height_, *row.layout, row.shown,
                                 row.runs);
        // The backgrounds are down already.
        if (std::ranges::none_of(
                row.runs, [](const gui::TextRun& r) { return r.background_color.has_value(); })) {
            gui::paint_line(scene, {text_x, row.y}, line_height_, *row.layout, row.runs);
            continue;
        }
        // The runs are copied with their backgrounds removed, because drawing those again here
        // would cover the selection and matches painted in between. Rows without backgrounds skip
        // the copy above.
        std::vector<gui::TextRun> runs = row.runs;
        for (gui::TextRun& run : runs)
            run.background_color.reset();
        gui::paint_line(scene, {text_x, row.y}, line_height_, *row.layout, runs);
    }
    if (gutter_width_ > 0) {
        // Painted after the text, so glyphs scrolled to the left disappear behind the gutter. The
        // 10 pixels before the text are left uncovered.
        gui::Bounds<> gutter{bounds.origin, {gutter_width_ - 10, bounds.size.height}};
        scene.paint_quad({gutter, {}, colors.background, {}});
        for (const Row& row : rows_) {
            if (!row.line_number)
                continue;
            gui::TextRun run = ts.to_run(row.line_number->size());
            run.color = row.current_line ? colors.foreground : colors.muted_foreground;
            auto shaped =
                window.text_system().shape_line(*row.line_number, font_size, std::span(&run, 1));
            // Numbers are aligned to the right: in a gutter of 46, one that is 10 wide starts at
            // 20 and ends 6 pixels before the gutter's edge.
            float x = bounds.origin.x + gutter_width_ - 10 - 6 - shaped->width;
            gui::paint_line(scene, {x, row.y}, line_height_, *shaped, std::span(&run, 1));
        }
    }
    // Collapsed ranges: a shaded full-width row over the gutter too, its label at the text's left
    // edge whatever the sideways scroll.
    for (const auto& b : collapsed_rows_)
        scene.paint_quad({b, {}, colors.subtle_overlay, {}});
    // A second pass, since these labels must lie on top of the gutter and the shading just drawn.
    for (const Row& row : rows_) {
        if (row.collapsed)
            gui::paint_line(scene, {bounds.origin.x + gutter_width_, row.y}, line_height_,
                            *row.layout, row.runs);
    }
    // Starts below the top padding and ignores the scroll offset, as the text is empty whenever
    // there is a placeholder.
    float placeholder_y = bounds.origin.y + s.top_padding;
    for (const auto& [run, shaped] : placeholder_) {
        gui::paint_line(scene, {bounds.origin.x + gutter_width_, placeholder_y}, line_height_,
                        *shaped, std::span(&run, 1));
        placeholder_y += line_height_;
    }

    bool focused = window.is_focused(s.focus_handle());
    const BlinkCursor& blink = app.read(s.blink_cursor());
    // A paused blink shows the caret steadily. It is left out without focus, in an inactive
    // window, or when its row is not in view.
    if (focused && active && caret_ && (blink.visible() || blink.paused()))
        scene.paint_quad({*caret_, {}, colors.caret, {}});
    window.pop_content_mask();

    // Registered in each paint of a focused input, so the platform's text entry goes to the input
    // that has the focus.
    if (focused)
        window.handle_input(s.focus_handle(),
                            std::make_unique<InputHandler>(state_.downgrade(), app));
}

}  // namespace zephrin::components
