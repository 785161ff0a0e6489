#include "markdown_preview/view.h"

#include <algorithm>
#include <chrono>

#include "components/actions.h"
#include "components/find_bar.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/scroll/scrollable.h"
#include "components/theme/theme.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/element/text.h"
#include "gui/platform/clipboard.h"
#include "gui/platform/input_handler.h"
#include "gui/platform/platform.h"
#include "gui/window/window.h"
#include "markdown_preview/links.h"
#include "markdown_preview/row_element.h"
#include "zoom/zoom.h"

namespace zephrin::markdown_preview {

// ---- The document's editor

const components::InputState* InputEditor::read() const {
    auto strong = input_.upgrade();
    return strong ? &app_.read(*strong) : nullptr;
}

size_t InputEditor::length() const {
    const auto* s = read();
    return s ? s->text().len() : 0;
}

std::string InputEditor::text() const {
    const auto* s = read();
    return s ? s->text().to_string() : std::string();
}

std::string InputEditor::slice(Range r) const {
    const auto* s = read();
    if (!s)
        return {};
    size_t end = std::min(r.end, s->text().len());
    return s->text().substr(std::min(r.start, end), end);
}

uint64_t InputEditor::version() const {
    const auto* s = read();
    return s ? s->version() : 0;
}

std::optional<EditorChange> InputEditor::last_change() const {
    const auto* s = read();
    if (!s || !s->last_change())
        return std::nullopt;
    const auto& c = *s->last_change();
    return EditorChange{
        {c.old_range.start, c.old_range.end}, {c.new_range.start, c.new_range.end}, c.version};
}

std::optional<components::Rope> InputEditor::snapshot() const {
    const auto* s = read();
    if (!s)
        return std::nullopt;
    return s->text();
}

namespace {

template <typename F>
void update_input(const gui::WeakEntity<components::InputState>& input, gui::App& app, F f) {
    (void)input.update(
        app, [&](components::InputState& s, gui::Context<components::InputState>& c) { f(s, c); });
}

}  // namespace

void InputEditor::replace(Range range, std::string_view text) {
    update_input(input_, app_, [&](components::InputState& s, auto& c) {
        s.replace_bytes({range.start, range.end}, text, c);
    });
}

void InputEditor::start_new_undo_step() {
    update_input(input_, app_,
                 [](components::InputState& s, auto&) { s.history().start_new_group(); });
}

void InputEditor::undo() {
    update_input(input_, app_, [](components::InputState& s, auto& c) { s.undo(c); });
}

void InputEditor::redo() {
    update_input(input_, app_, [](components::InputState& s, auto& c) { s.redo(c); });
}

size_t InputEditor::anchor() const {
    const auto* s = read();
    return s ? s->anchor() : 0;
}

size_t InputEditor::head() const {
    const auto* s = read();
    return s ? s->head() : 0;
}

void InputEditor::select(size_t anchor, size_t head) {
    update_input(input_, app_, [&](components::InputState& s, auto& c) {
        s.move_to(anchor, components::ScrollDirection::Any, c);
        s.select_to(head, c);
    });
}

// ---- Platform text input

namespace {

// A range of the platform's UTF-16 code units as document offsets, each end clamped to the text.
std::optional<Range> bytes_of(const MarkdownPreview& m, std::optional<gui::Utf16Range> range) {
    if (!range)
        return std::nullopt;
    components::Rope rope(m.text());
    return Range{rope.utf16_to_offset(range->start), rope.utf16_to_offset(range->end)};
}

// Input methods count UTF-16 code units over the document's text; the model's text is that text
// at the synced version.
class PreviewInputHandler final : public gui::PlatformInputHandler {
public:
    PreviewInputHandler(gui::WeakEntity<PreviewView> view, gui::App& app)
        : view_(std::move(view)), app_(app) {}

    std::optional<std::string> text_for_range(gui::Utf16Range& range) override {
        std::optional<std::string> out;
        with([&](PreviewView& v, auto&) {
            components::Rope rope(v.model().text());
            size_t a = rope.utf16_to_offset(range.start), b = rope.utf16_to_offset(range.end);
            range = {rope.offset_to_utf16(a), rope.offset_to_utf16(b)};
            out = rope.substr(a, b);
        });
        return out;
    }
    std::optional<gui::Utf16Selection> selected_text_range() override {
        std::optional<gui::Utf16Selection> out;
        with([&](PreviewView& v, auto&) {
            components::Rope rope(v.model().text());
            Range s = v.model().selection();
            out = gui::Utf16Selection{{rope.offset_to_utf16(s.start), rope.offset_to_utf16(s.end)},
                                      v.model().head() < v.model().anchor()};
        });
        return out;
    }
    std::optional<gui::Utf16Range> marked_text_range() override {
        std::optional<gui::Utf16Range> out;
        with([&](PreviewView& v, auto&) {
            if (auto m = v.model().marked_range()) {
                components::Rope rope(v.model().text());
                out = gui::Utf16Range{rope.offset_to_utf16(m->start), rope.offset_to_utf16(m->end)};
            }
        });
        return out;
    }
    void unmark_text() override {
        with([](PreviewView& v, auto& cx) {
            v.edit([](MarkdownPreview& m) { m.unmark_text(); }, cx);
        });
    }
    void replace_text_in_range(std::optional<gui::Utf16Range> range,
                               std::string_view text) override {
        with([&](PreviewView& v, auto& cx) {
            v.edit([&](MarkdownPreview& m) { m.commit_text(bytes_of(m, range), text); }, cx);
        });
    }
    void replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
                                        std::optional<gui::Utf16Range> selected) override {
        with([&](PreviewView& v, auto& cx) {
            v.edit(
                [&](MarkdownPreview& m) {
                    const size_t start = m.set_marked_text(text, bytes_of(m, range));
                    if (!selected)
                        return;
                    // Counted in UTF-16 from where the composition starts, in the text as it
                    // reads now.
                    components::Rope rope(m.text());
                    const size_t u = rope.offset_to_utf16(start);
                    m.select_in_composition(rope.utf16_to_offset(u + selected->start),
                                            rope.utf16_to_offset(u + selected->end));
                },
                cx);
        });
    }
    // One line high, from the range's start to its end or the end of its row, whichever comes
    // first, so a candidate window opens where the composition begins.
    std::optional<gui::Bounds<>> bounds_for_range(gui::Utf16Range range) override {
        std::optional<gui::Bounds<>> out;
        with([&](PreviewView& v, auto&) {
            const MarkdownPreview& m = v.model();
            if (!m.has_rows())
                return;
            components::Rope rope(m.text());
            const size_t a = rope.utf16_to_offset(std::min(range.start, range.end));
            const size_t b = rope.utf16_to_offset(std::max(range.start, range.end));
            const size_t r = m.row_of(a);
            const auto& paints = v.row_paints();
            auto it = paints.find(r);
            if (it == paints.end() || !it->second.layout.origin)
                return;
            const RowTextLayout& layout = it->second.layout;
            const MarkdownRow& row = m.row(r);
            // Measured in the text the row was drawn with, which its layout holds.
            const VisibleText& shown = it->second.visible;
            const gui::Point<> p1 =
                layout.position_for_offset(offset_to_visible(row, shown, a), Affinity::Downstream);
            const gui::Point<> p2 = layout.position_for_offset(
                offset_to_visible(row, shown, std::min(row.end, b)), Affinity::Downstream);
            out = gui::Bounds<>{{layout.origin->x + p1.x, layout.origin->y + p1.y},
                                {std::max(p1.x, p2.x) - p1.x, layout.line_height}};
        });
        return out;
    }
    std::optional<size_t> character_index_for_point(gui::Point<> point) override {
        std::optional<size_t> out;
        with([&](PreviewView& v, auto&) {
            if (auto o = v.offset_at(point)) {
                components::Rope rope(v.model().text());
                out = rope.offset_to_utf16(*o);
            }
        });
        return out;
    }

private:
    template <typename F>
    void with(F f) {
        (void)view_.update(app_, [&](PreviewView& v, gui::Context<PreviewView>& cx) { f(v, cx); });
    }
    gui::WeakEntity<PreviewView> view_;
    gui::App& app_;
};

std::optional<gui::ClipboardItem> read_clipboard(gui::App& app) {
    auto* g = app.try_global<gui::PlatformGlobal>();
    if (!g || !g->platform)
        return std::nullopt;
    return g->platform->read_from_clipboard();
}

// The markdown source itself, markup included, as one plain text.
void write_clipboard(gui::App& app, std::string text) {
    auto* g = app.try_global<gui::PlatformGlobal>();
    if (g && g->platform)
        g->platform->write_to_clipboard(gui::ClipboardItem::text(std::move(text)));
}

// The rows' visual lines for moves over them: a row as it was last drawn when it still shows the
// same text at the same size, else laid out for the question across the list's width.
class LaidOutGeometry final : public RowGeometry {
public:
    LaidOutGeometry(std::shared_ptr<RowPaints> paints, std::shared_ptr<RowStyle> style,
                    const MarkdownPreview& model)
        : paints_(std::move(paints)), style_(std::move(style)), model_(model) {}

    size_t line_count(size_t row) const override {
        auto laid = lay_out(row);
        return laid ? laid->lines.size() : 0;
    }
    std::optional<LinePlace> locate(size_t row, size_t offset, Affinity affinity) const override {
        auto laid = lay_out(row);
        if (!laid)
            return std::nullopt;
        const size_t index = offset_to_visible(model_.row(row), laid->visible, offset);
        const VisualLine line = laid->layout.line_of(index, affinity);
        size_t k = 0;
        while (k + 1 < laid->lines.size() &&
               !(laid->lines[k].start == line.start && laid->lines[k].cell == line.cell &&
                 laid->lines[k].y == line.y))
            ++k;
        return LinePlace{k, line.cell,
                         laid->text_left + laid->layout.position_for_offset(index, affinity).x};
    }
    std::optional<size_t> line_cell(size_t row, size_t line) const override {
        auto laid = lay_out(row);
        if (!laid || line >= laid->lines.size())
            return std::nullopt;
        return laid->lines[line].cell;
    }
    std::optional<size_t> edge_line(size_t row, float x, Edge edge) const override {
        auto laid = lay_out(row);
        if (!laid || laid->lines.empty())
            return std::nullopt;
        const size_t cell = laid->layout.nearest_cell(x - laid->text_left);
        std::optional<size_t> found;
        for (size_t k = 0; k < laid->lines.size(); ++k)
            if (laid->lines[k].cell == cell && (edge == Edge::End || !found))
                found = k;
        return found.value_or(0);
    }
    std::optional<CaretPlace> offset_at(size_t row, size_t line, float x) const override {
        auto laid = lay_out(row);
        if (!laid || line >= laid->lines.size())
            return std::nullopt;
        const CaretPlace at = laid->layout.offset_for_x(laid->lines[line], x - laid->text_left);
        return CaretPlace{
            visible_to_offset(model_.row(row), laid->visible, at.offset, Affinity::Downstream),
            at.affinity};
    }
    std::optional<Range> line_span(size_t row, size_t line) const override {
        auto laid = lay_out(row);
        if (!laid || line >= laid->lines.size())
            return std::nullopt;
        const MarkdownRow& r = model_.row(row);
        return Range{
            visible_to_offset(r, laid->visible, laid->lines[line].start, Affinity::Downstream),
            visible_to_offset(r, laid->visible, laid->lines[line].end, Affinity::Upstream)};
    }

private:
    struct LaidOut {
        RowTextLayout layout;
        std::vector<VisualLine> lines;
        VisibleText visible;
        float text_left{0};
    };
    std::optional<LaidOut> lay_out(size_t row) const {
        if (row >= model_.row_count() || !style_->text_system)
            return std::nullopt;
        RowTextInput input = row_text_input(model_, row, *style_);
        if (input.empty_delimiter)
            return std::nullopt;
        LaidOut out;
        out.text_left = input.text_left;
        if (auto it = paints_->find(row); it != paints_->end() &&
                                          it->second.layout.text == input.visible.text &&
                                          it->second.layout.line_height == input.line_height) {
            out.layout = it->second.layout;
        } else {
            out.layout = layout_row_text(input, *style_, input.text_width);
        }
        if (out.layout.cells.empty())
            return std::nullopt;
        out.lines = out.layout.visual_lines();
        out.visible = std::move(input.visible);
        return out;
    }
    std::shared_ptr<RowPaints> paints_;
    std::shared_ptr<RowStyle> style_;
    const MarkdownPreview& model_;
};

constexpr auto kBlink = std::chrono::milliseconds(500);
constexpr auto kSettle = std::chrono::milliseconds(300);

}  // namespace

// ---- The view

PreviewView::PreviewView(gui::WeakEntity<components::InputState> input, gui::Window& window,
                         gui::Context<PreviewView>& cx)
    : editor_(std::make_unique<InputEditor>(input, cx.app())),
      cache_(std::make_shared<HighlightCache>()),
      list_(0, gui::ListAlignment::Top, 600),
      paints_(std::make_shared<RowPaints>()),
      focus_(window.focus_handle()),
      window_id_(window.id()) {
    syntax_ = components::theme::Theme::global(cx.app()).syntax;
    highlighter_ = std::make_unique<TreeSitterHighlighter>(cache_, syntax_);
    PreviewObserver observer;
    observer.rows_replaced = [list = list_, paints = paints_](size_t start, size_t end,
                                                              size_t count) mutable {
        // An empty list's scroll position is its end, which a splice would keep: the first
        // rows start at the top.
        if (list.item_count() == 0)
            list.reset(count);
        else
            list.splice({start, end}, count);
        paints->clear();
    };
    observer.caret_restarted = [blink = blink_asked_] { *blink = true; };
    observer.settle = [settle = settle_asked_] { *settle = true; };
    model_ = std::make_unique<MarkdownPreview>(*editor_, highlighter_.get(), std::move(observer));
    geometry_ = std::make_unique<LaidOutGeometry>(paints_, row_style_, *model_);
    model_->set_geometry(geometry_.get());
    model_->sync_from_document();
    if (auto strong = input.upgrade())
        subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
            *strong, [](PreviewView& v, const gui::Entity<components::InputState>&,
                        const components::InputEvent& e, gui::Context<PreviewView>& c) {
                if (e.as<components::InputEvent::Change>())
                    v.on_editor_changed(c);
            }));
    subscriptions_.push_back(cx.app().observe_global<zoom::Zoom>(
        [list = list_](gui::App&) mutable { list.remeasure(); }));
    subscriptions_.push_back(
        cx.app().observe_global<components::theme::Theme>([weak = cx.weak_entity()](gui::App& app) {
            (void)weak.update(app, [](PreviewView& v, gui::Context<PreviewView>& c) {
                v.syntax_ = components::theme::Theme::global(c.app()).syntax;
                // The model keeps its highlighter: only its colours change. The whole document is
                // highlighted again off the main thread (a long one takes seconds); until then
                // the rows keep their colours, and rows rebuilt by edits meanwhile get the new.
                v.highlighter_->set_syntax(v.syntax_);
                if (v.model_->active())
                    v.start_rebuild(std::chrono::milliseconds(0), c);
            });
        }));
}

void PreviewView::on_editor_changed(gui::Context<PreviewView>& cx) {
    if (!model_->active())
        return;
    edit([](MarkdownPreview& m) { m.on_document_changed(); }, cx);
}

void PreviewView::set_shown(bool shown, gui::Context<PreviewView>& cx) {
    if (shown == model_->active())
        return;
    edit([shown](MarkdownPreview& m) { m.set_active(shown); }, cx);
    if (!shown)
        reset_transient_state();
}

void PreviewView::reset_transient_state() {
    end_drag();
    images_->clear();
    settle_task_.reset();
    // A build still running keeps its share of the old cache; the next ones start afresh.
    cache_ = std::make_shared<HighlightCache>();
    highlighter_->set_cache(cache_);
    blink_task_.reset();
    model_->close_find();
}

void PreviewView::open_find(gui::Window& window, gui::Context<PreviewView>& cx) {
    if (!find_query_) {
        find_query_ = cx.app().new_entity<components::InputState>(
            [&](gui::Context<components::InputState>& icx) {
                return components::InputState(window, icx).placeholder("Find");
            });
        subscriptions_.push_back(cx.template subscribe<components::InputEvent>(
            *find_query_, [](PreviewView& v, const gui::Entity<components::InputState>& query,
                             const components::InputEvent& e, gui::Context<PreviewView>& c) {
                if (!e.as<components::InputEvent::Change>())
                    return;
                std::string text = c.app().read(query).text_string();
                v.edit([&](MarkdownPreview& m) { m.on_find_query_changed(text); }, c);
            }));
    }
    // A selection within one line is the query to start from.
    std::string seed = model_->copy();
    if (!seed.empty() && seed.find('\n') == std::string::npos)
        find_query_->update(
            cx.app(), [&](components::InputState& s, gui::Context<components::InputState>& icx) {
                s.set_value(seed, icx);
            });
    std::string text = cx.app().read(*find_query_).text_string();
    edit(
        [&](MarkdownPreview& m) {
            m.open_find();
            m.search(text);
        },
        cx);
    find_query_->update(cx.app(),
                        [&](components::InputState& s, gui::Context<components::InputState>& icx) {
                            s.select_all(icx);
                            s.focus(window, icx);
                        });
}

void PreviewView::find_step(Step step, gui::Window& window, gui::Context<PreviewView>& cx) {
    edit([step](MarkdownPreview& m) { m.select_match(step); }, cx);
    if (step == Step::Close)
        window.focus(focus_);
}

void PreviewView::settle_if_asked(gui::Context<PreviewView>& cx) {
    if (!*settle_asked_)
        return;
    *settle_asked_ = false;
    start_rebuild(kSettle, cx);
}

void PreviewView::start_rebuild(std::chrono::milliseconds delay, gui::Context<PreviewView>& cx) {
    settle_task_ = cx.spawn([delay, cache_in = cache_, syntax_in = syntax_](
                                gui::WeakEntity<PreviewView> self,
                                gui::App& app) -> gui::Task<void> {
        auto cache = cache_in;
        auto syntax = syntax_in;
        if (delay.count() > 0)
            co_await gui::timer(delay);
        // The text is copied once the wait is over, not on every key that restarts it. A copy,
        // not the editor's rope: the rope's pieces are not to be read from another thread while
        // the editor goes on changing.
        std::shared_ptr<const std::string> text;
        uint64_t wanted = 0;
        if (!self.update(app,
                         [&](PreviewView& v, gui::Context<PreviewView>&) {
                             text = std::make_shared<const std::string>(v.model_->text());
                             wanted = v.model_->synced_version();
                         })
                 .ok())
            co_return;
        // Spawned first and awaited apart: a temporary holding shared pointers inside the
        // awaited expression is destroyed twice by the compiler's coroutine lowering.
        auto building = app.background_spawn([text, cache, syntax] {
            TreeSitterHighlighter highlighter(cache, syntax);
            return markdown_build_rows(*text, 0, {}, &highlighter);
        });
        BuildResult built = co_await building;
        std::optional<BuildResult> rest;
        (void)self.update(app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
            rest = v.model_->apply_settled(std::move(built), wanted);
            c.notify();
        });
        // Tens of thousands of rows take a while to free: not on the main thread.
        if (rest && !rest->rows.empty())
            app.background_spawn([r = std::make_shared<BuildResult>(std::move(*rest))] { (void)r; })
                .detach();
    });
}

void PreviewView::reveal_caret_row(size_t r) {
    const auto viewport = list_.viewport_bounds();
    const float top = viewport ? viewport->origin.y : 0;
    const float bottom = viewport ? viewport->origin.y + viewport->size.height : 0;
    if (auto b = list_.bounds_for_item(r)) {
        // A row partly in view stays where it is.
        if (b->origin.y + b->size.height <= top || b->origin.y >= bottom)
            list_.scroll_to_reveal_item(r);
        return;
    }
    // Not laid out: where it is is unknown. Jump to it unless it is among the rows just
    // replaced and those are in view.
    const Range changed = model_->changed_rows();
    const size_t t = list_.logical_scroll_top().item;
    auto jump = [&] { list_.scroll_to({std::min(r, list_.item_count()), 0}); };
    if (r < changed.start || r >= changed.end || r < t) {
        jump();
    } else if (auto after = list_.bounds_for_item(changed.end)) {
        if (after->origin.y > bottom)
            jump();
    } else if (auto before =
                   changed.start > 0 ? list_.bounds_for_item(changed.start - 1) : std::nullopt) {
        if (before->origin.y + before->size.height >= bottom)
            jump();
    } else if (changed.start > t) {
        jump();
    }
}

void PreviewView::restart_blink_if_asked(gui::Context<PreviewView>& cx) {
    if (!*blink_asked_)
        return;
    *blink_asked_ = false;
    if (!model_->has_rows())
        return;
    // While the pointer drags a selection the pointer decides what shows; the blink goes on.
    if (drag_point_) {
        reveal_caret_ = false;
        cx.notify();
        return;
    }
    // The row drawn next brings the caret itself into view; the list first brings its row
    // near, when that row is out of view.
    reveal_caret_ = true;
    reveal_caret_row(model_->row_of(model_->head()));
    caret_visible_ = true;
    blink_task_ = cx.spawn([window_in = window_id_](gui::WeakEntity<PreviewView> self,
                                                    gui::App& app) -> gui::Task<void> {
        const uint64_t window_id = window_in;
        while (true) {
            co_await gui::timer(kBlink);
            gui::Window* window = gui::find_window(app, window_id);
            if (!window)
                co_return;
            // Only while the preview itself holds the focus: with the find bar's query (or
            // anything else) focused the caret keeps the phase it had.
            bool alive = self.update(app,
                                     [&](PreviewView& v, gui::Context<PreviewView>& c) {
                                         if (!window->is_focused(v.focus_))
                                             return;
                                         v.caret_visible_ = !v.caret_visible_;
                                         c.notify();
                                     })
                             .ok();
            if (!alive)
                co_return;
        }
    });
}

bool PreviewView::inside_rows(gui::Point<> position) const {
    for (const auto& [index, paint] : *paints_) {
        if (index >= model_->row_count())
            continue;
        if (auto b = list_.bounds_for_item(index);
            b && position.y >= b->origin.y && position.y < b->origin.y + b->size.height)
            return true;
    }
    return false;
}

std::optional<CaretPlace> PreviewView::hit(gui::Point<> position) const {
    if (paints_->empty() || !model_->has_rows())
        return std::nullopt;
    // The row under the point, else the nearest one drawn. Only rows the list laid out in its
    // last frame count: a row scrolled away keeps the paint of where it was.
    const RowPaint* best = nullptr;
    size_t best_index = 0;
    float best_distance = 0;
    float best_shift = 0;
    for (const auto& [index, paint] : *paints_) {
        if (index >= model_->row_count() || !paint.layout.origin || paint.layout.cells.empty())
            continue;
        auto placed = list_.bounds_for_item(index);
        if (!placed)
            continue;
        float top = placed->origin.y, bottom = top + placed->size.height;
        float d = position.y < top      ? top - position.y
                  : position.y > bottom ? position.y - bottom
                                        : 0;
        if (!best || d < best_distance) {
            best = &paint;
            best_index = index;
            best_distance = d;
            best_shift = placed->origin.y + paint.lead - paint.bounds.origin.y;
        }
    }
    if (!best)
        return std::nullopt;
    // The cell nearest the point across, then its visual line under the point.
    const RowTextLayout& layout = best->layout;
    const gui::Point<> origin{layout.origin->x, layout.origin->y + best_shift};
    const float x = position.x - origin.x;
    const size_t cell = layout.nearest_cell(x);
    std::vector<VisualLine> lines;
    for (const VisualLine& v : layout.visual_lines())
        if (v.cell == cell)
            lines.push_back(v);
    if (lines.empty())
        return CaretPlace{model_->row(best_index).start, Affinity::Downstream};
    size_t k = 0;
    if (position.y >= origin.y && layout.line_height > 0)
        k = std::min(lines.size() - 1,
                     static_cast<size_t>((position.y - origin.y) / layout.line_height));
    const CaretPlace at = layout.offset_for_x(lines[k], x);
    return CaretPlace{
        visible_to_offset(model_->row(best_index), best->visible, at.offset, Affinity::Downstream),
        at.affinity};
}

std::optional<size_t> PreviewView::offset_at(gui::Point<> position) const {
    auto h = hit(position);
    return h ? std::optional<size_t>(h->offset) : std::nullopt;
}

void PreviewView::follow_link(std::string_view url, gui::Context<PreviewView>& cx) {
    LinkTarget target = resolve_link(url, model_->rows(), model_->text(), folder);
    switch (target.kind) {
        case LinkKind::None:
            return;
        case LinkKind::Anchor:
            edit([&](MarkdownPreview& m) { m.set_selection(target.offset, target.offset); }, cx);
            return;
        case LinkKind::File:
            if (open_path)
                open_path(target.path.string());
            return;
        case LinkKind::External:
            if (auto* g = cx.app().try_global<gui::PlatformGlobal>(); g && g->platform)
                (void)g->platform->open_url(target.url);
            return;
    }
}

void PreviewView::press(gui::Point<> position, gui::Modifiers modifiers, int clicks,
                        gui::Context<PreviewView>& cx) {
    const bool extend = modifiers.shift;
    if (modifiers.control || modifiers.platform) {
        if (auto offset = offset_at(position); offset && model_->has_rows()) {
            const MarkdownRow& row = model_->row(model_->row_of(*offset));
            for (const RowLink& link : row.links)
                if (link.range.start <= *offset && *offset < link.range.end) {
                    std::string url = link.url;
                    follow_link(url, cx);
                    return;
                }
        }
    }
    for (const auto& [index, paint] : *paints_) {
        if (!paint.task_box || index >= model_->row_count() || !list_.bounds_for_item(index))
            continue;
        const auto& b = *paint.task_box;
        if (position.x >= b.origin.x && position.x <= b.origin.x + b.size.width &&
            position.y >= b.origin.y && position.y <= b.origin.y + b.size.height) {
            if (const RowPrefix* item = model_->row(index).item();
                item && item->marker.kind == ListMarkerKind::Task) {
                size_t at = item->marker.offset;
                edit([at](MarkdownPreview& m) { m.toggle_task(at); }, cx);
                return;
            }
        }
    }
    end_drag();
    if (!model_->has_rows() || !inside_rows(position)) {
        // The empty document area: above the first row is the document's start, anywhere else
        // (below the last row) its end.
        const auto first = list_.bounds_for_item(0);
        const size_t p = first && position.y < first->origin.y ? size_t{0} : model_->text().size();
        drag_ = Drag{};
        edit([&](MarkdownPreview& m) { m.set_selection(extend ? m.anchor() : p, p); }, cx);
        return;
    }
    auto at = hit(position);
    if (!at)
        return;
    const std::optional<size_t> offset = at->offset;
    edit(
        [&](MarkdownPreview& m) {
            if (clicks == 2 || clicks >= 3) {
                const Range unit =
                    clicks == 2 ? m.word_range_at(*offset) : m.line_range_at(*offset);
                drag_ = Drag{clicks == 2 ? DragUnit::Word : DragUnit::Line, unit};
                m.set_selection(unit.start, unit.end);
            } else {
                drag_ = Drag{};
                m.set_selection(extend ? m.anchor() : *offset, *offset, at->affinity);
            }
        },
        cx);
}

void PreviewView::end_drag() {
    drag_.reset();
    drag_point_.reset();
    autoscroll_at_.reset();
}

namespace {

// The rows' viewport: its top and bottom in window coordinates, none before the first layout
// or while it has no height.
std::optional<std::pair<float, float>> viewport_span(const gui::ListState& list) {
    const auto bounds = list.viewport_bounds();
    if (!bounds || bounds->size.height <= 0)
        return std::nullopt;
    return std::pair{bounds->origin.y, bounds->origin.y + bounds->size.height};
}

}  // namespace

void PreviewView::drag_to(gui::Point<> position, gui::Context<PreviewView>& cx) {
    if (!drag_ || !model_->has_rows())
        return;
    const auto span = viewport_span(list_);
    if (!span)
        return;
    // Past the top or bottom the pointer selects at that edge (where autoscroll brings rows).
    position.y = std::clamp(position.y, span->first, std::max(span->second - 1, span->first));
    auto offset = offset_at(position);
    if (!offset)
        return;
    size_t anchor = model_->anchor(), head = *offset;
    if (drag_->unit != DragUnit::Char) {
        const Range unit = drag_->unit == DragUnit::Word ? model_->word_range_at(*offset)
                                                         : model_->line_range_at(*offset);
        const Range origin = drag_->origin;
        if (unit.start < origin.start) {
            anchor = origin.end;
            head = unit.start;
        } else {
            anchor = origin.start;
            head = std::max(unit.end, origin.end);
        }
    }
    if (anchor == model_->anchor() && head == model_->head())
        return;
    edit([&](MarkdownPreview& m) { m.set_selection(anchor, head); }, cx);
}

void PreviewView::drag_move(gui::Point<> position, bool left_held, gui::Context<PreviewView>& cx) {
    if (!drag_)
        return;
    if (left_held) {
        drag_point_ = position;
        reveal_caret_ = false;
        drag_to(position, cx);
    } else {
        end_drag();
    }
    cx.notify();
}

void PreviewView::drag_release(gui::Point<> position, gui::Context<PreviewView>& cx) {
    if (drag_point_) {
        drag_point_ = position;
        drag_to(position, cx);
    }
    end_drag();
}

bool PreviewView::autoscroll_step(bool focused_and_active, gui::Context<PreviewView>& cx) {
    if (!drag_point_)
        return false;
    if (!focused_and_active) {
        end_drag();
        return false;
    }
    const auto span = viewport_span(list_);
    if (!span || !model_->has_rows())
        return false;
    const auto [top, bottom] = *span;
    // The rows under a pointer held still move while the list scrolls.
    drag_to(*drag_point_, cx);
    const auto* zoom = cx.app().try_global<zoom::Zoom>();
    const float line = (zoom ? zoom->font_size : 16.f) * 0.875f * 1.5f;
    const float zone = std::min((bottom - top) * 0.5f, line);
    const float y = drag_point_->y;
    float f = 0;
    if (y < top + zone)
        f = (y - top - zone) / zone;
    else if (y > bottom - zone)
        f = (y - bottom + zone) / zone;
    if (f == 0 || zone <= 0) {
        autoscroll_at_.reset();
        return false;
    }
    float room = 0;
    if (f < 0) {
        room = list_.scroll_offset();
    } else if (auto last = list_.bounds_for_item(model_->row_count() - 1)) {
        room = last->origin.y + last->size.height - bottom;
    } else {
        room = line;
    }
    room = std::max(room, 0.f);
    if (room <= 0) {
        autoscroll_at_.reset();
        return false;
    }
    const gui::TimePoint now = cx.app().now();
    // The first step after the pointer enters the zone only starts the clock.
    const float dt =
        autoscroll_at_
            ? std::min(std::chrono::duration<float>(now - *autoscroll_at_).count(), 0.05f)
            : 0.f;
    autoscroll_at_ = now;
    const float distance = std::min(room, line * std::abs(f) * 12.f * dt);
    if (distance > 0) {
        list_.scroll_by(f < 0 ? -distance : distance);
        cx.notify();
    }
    return true;
}

gui::AnyElement PreviewView::render(gui::Window& window, gui::Context<PreviewView>& cx) {
    auto weak = cx.weak_entity();
    gui::App* app = &cx.app();
    // Keys reach the preview only while it holds the focus itself, not while a child such as the
    // find bar's query does.
    auto act = [weak, app](auto f) {
        return [weak, app, f](const auto&, gui::ActionPropagation& p, gui::Window& w, gui::App&) {
            (void)weak.update(*app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                if (w.is_focused(v.focus_))
                    v.edit([&](MarkdownPreview& m) { f(m); }, c);
                else
                    p.propagate();
            });
        };
    };
    // Every size of the rows derives from the body size; the rows read it, the list's width and
    // the window's text system from here, for drawing and for laying out rows out of view.
    const auto* zoom = cx.app().try_global<zoom::Zoom>();
    const float base = zoom ? zoom->font_size : 16.f;
    row_style_->body = base * 0.875f;
    row_style_->text_system = &window.text_system();
    row_style_->rem = window.rem_size();
    if (auto viewport = list_.viewport_bounds())
        row_style_->list_width = viewport->size.width;
    RowContext context;
    context.entity = cx.entity();
    context.paints = paints_;
    context.style = row_style_;
    context.focused = window.is_focused(focus_);
    context.caret_visible = caret_visible_;
    context.reveal = std::exchange(reveal_caret_, false);
    context.reveal_margin = !drag_point_.has_value();
    context.list = list_;
    context.images = images_;
    context.folder = folder;
    images_->begin_frame();
    const MarkdownPreview& m = *model_;
    if (list_.item_count() != m.row_count())
        list_.reset(m.row_count());
    auto list = gui::list(list_, [context](size_t index, gui::Window& w, gui::App& a) {
                    return render_row(context, index, w, a);
                }).size_full();

    // A page is counted in lines of body text, whatever the rows in view are.
    const float page_line = base * 0.875f * 1.5f;
    auto root =
        gui::div()
            .id("markdown-preview")
            .key_context("Input")
            .track_focus(focus_)
            .flex_1()
            .min_h(gui::px(0))
            .size_full()
            .relative()
            .flex()
            .flex_col()
            .cursor(gui::CursorStyle::IBeam)
            .on_action<input::Backspace>(act([](MarkdownPreview& m) { m.delete_backward(); }))
            .on_action<input::Delete>(act([](MarkdownPreview& m) { m.delete_forward(); }))
            .on_action<input::Enter>(act([](MarkdownPreview& m) { m.newline(); }))
            .on_action<input::Indent>(act([](MarkdownPreview& m) { m.indent(); }))
            .on_action<input::IndentInline>(act([](MarkdownPreview& m) { m.indent(); }))
            .on_action<input::Outdent>(act([](MarkdownPreview& m) { m.outdent(); }))
            .on_action<input::OutdentInline>(act([](MarkdownPreview& m) { m.outdent(); }))
            .on_action<input::MoveLeft>(act([](MarkdownPreview& m) {
                m.move_horizontally(Direction::Backward, Selecting::No);
            }))
            .on_action<input::MoveRight>(act(
                [](MarkdownPreview& m) { m.move_horizontally(Direction::Forward, Selecting::No); }))
            .on_action<input::MoveUp>(
                act([](MarkdownPreview& m) { m.move_vertically(-1, Selecting::No); }))
            .on_action<input::MoveDown>(
                act([](MarkdownPreview& m) { m.move_vertically(1, Selecting::No); }))
            .on_action<ui::SelectLeft>(act([](MarkdownPreview& m) {
                m.move_horizontally(Direction::Backward, Selecting::Yes);
            }))
            .on_action<ui::SelectRight>(act([](MarkdownPreview& m) {
                m.move_horizontally(Direction::Forward, Selecting::Yes);
            }))
            .on_action<ui::SelectUp>(
                act([](MarkdownPreview& m) { m.move_vertically(-1, Selecting::Yes); }))
            .on_action<ui::SelectDown>(
                act([](MarkdownPreview& m) { m.move_vertically(1, Selecting::Yes); }))
            .on_action<input::MoveHome>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(Edge::Start, Selecting::No); }))
            .on_action<input::MoveEnd>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(Edge::End, Selecting::No); }))
            .on_action<input::MoveToStartOfLine>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(Edge::Start, Selecting::No); }))
            .on_action<input::MoveToEndOfLine>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(Edge::End, Selecting::No); }))
            .on_action<input::SelectToStartOfLine>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(Edge::Start, Selecting::Yes); }))
            .on_action<input::SelectToEndOfLine>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(Edge::End, Selecting::Yes); }))
            .on_action<input::MoveToStart>(act(
                [](MarkdownPreview& m) { m.move_to_document_edge(Edge::Start, Selecting::No); }))
            .on_action<input::MoveToEnd>(
                act([](MarkdownPreview& m) { m.move_to_document_edge(Edge::End, Selecting::No); }))
            .on_action<input::SelectToStart>(act(
                [](MarkdownPreview& m) { m.move_to_document_edge(Edge::Start, Selecting::Yes); }))
            .on_action<input::SelectToEnd>(
                act([](MarkdownPreview& m) { m.move_to_document_edge(Edge::End, Selecting::Yes); }))
            .on_action<input::MoveToPreviousWord>(
                act([](MarkdownPreview& m) { m.move_by_word(Direction::Backward, Selecting::No); }))
            .on_action<input::MoveToNextWord>(
                act([](MarkdownPreview& m) { m.move_by_word(Direction::Forward, Selecting::No); }))
            .on_action<input::SelectToPreviousWordStart>(act(
                [](MarkdownPreview& m) { m.move_by_word(Direction::Backward, Selecting::Yes); }))
            .on_action<input::SelectToNextWordEnd>(
                act([](MarkdownPreview& m) { m.move_by_word(Direction::Forward, Selecting::Yes); }))
            .on_action<input::MovePageUp>(act([list = list_, page_line](MarkdownPreview& m) {
                m.move_by_page(Direction::Backward, Selecting::No, list.viewport_height(),
                               page_line);
            }))
            .on_action<input::MovePageDown>(act([list = list_, page_line](MarkdownPreview& m) {
                m.move_by_page(Direction::Forward, Selecting::No, list.viewport_height(),
                               page_line);
            }))
            .on_action<input::DeleteToPreviousWordStart>(
                act([](MarkdownPreview& m) { m.delete_by_word(Direction::Backward); }))
            .on_action<input::DeleteToNextWordEnd>(
                act([](MarkdownPreview& m) { m.delete_by_word(Direction::Forward); }))
            .on_action<input::DeleteToBeginningOfLine>(
                act([](MarkdownPreview& m) { m.delete_to_line_edge(Edge::Start); }))
            .on_action<input::DeleteToEndOfLine>(
                act([](MarkdownPreview& m) { m.delete_to_line_edge(Edge::End); }))
            .on_action<input::SelectAll>(act([](MarkdownPreview& m) { m.select_all(); }))
            .on_action<input::Undo>(act([](MarkdownPreview& m) { m.undo_redo(false); }))
            .on_action<input::Redo>(act([](MarkdownPreview& m) { m.undo_redo(true); }))
            .on_action<input::Escape>([weak, app](const input::Escape&, gui::ActionPropagation& p,
                                                  gui::Window& w, gui::App&) {
                // The find bar closes first, then a selection collapses; otherwise Escape is for
                // the handlers around the preview.
                (void)weak.update(*app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                    if (v.model().find_open())
                        v.find_step(Step::Close, w, c);
                    else if (!v.model().selection().empty())
                        v.edit([](MarkdownPreview& m) { m.set_selection(m.head(), m.head()); }, c);
                    else
                        p.propagate();
                });
            })
            .on_action<input::Search>([weak, app](const input::Search&, gui::Window& w, gui::App&) {
                (void)weak.update(
                    *app, [&](PreviewView& v, gui::Context<PreviewView>& c) { v.open_find(w, c); });
            })
            .on_action<input::Copy>([weak, app](const input::Copy&, gui::Window&, gui::App&) {
                (void)weak.update(*app, [&](PreviewView& v, gui::Context<PreviewView>&) {
                    std::string text = v.model().copy();
                    if (!text.empty())
                        write_clipboard(*app, std::move(text));
                });
            })
            .on_action<input::Cut>([weak, app](const input::Cut&, gui::Window&, gui::App&) {
                (void)weak.update(*app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                    std::string text;
                    v.edit([&](MarkdownPreview& m) { text = m.cut(); }, c);
                    if (!text.empty())
                        write_clipboard(*app, std::move(text));
                });
            })
            .on_action<input::Paste>([weak, app](const input::Paste&, gui::Window&, gui::App&) {
                auto item = read_clipboard(*app);
                if (!item)
                    return;
                std::string joined;
                bool any = false;
                for (const auto& entry : item->entries)
                    if (const auto* s = std::get_if<gui::ClipboardString>(&entry)) {
                        joined += s->text;
                        any = true;
                    }
                if (!any)
                    return;
                (void)weak.update(*app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                    v.edit([&](MarkdownPreview& m) { m.paste(joined); }, c);
                });
            });
    // Painted every frame the preview is drawn: the input method's side while the preview has
    // the focus, the pointer listeners of a drag wherever the pointer goes, and its autoscroll.
    root = std::move(root).child(
        gui::canvas(
            [](gui::Bounds<>, gui::Window&, gui::App&) {},
            [weak, focus = focus_, recording = drag_point_.has_value()](
                gui::Bounds<>, gui::Window& w, gui::App& a) {
                const bool focused = w.is_focused(focus);
                if (focused)
                    w.handle_input(focus, std::make_unique<PreviewInputHandler>(weak, a));
                w.on_mouse_event([weak](const gui::PlatformInput& in, gui::DispatchPhase phase,
                                        gui::Window&, gui::App& app) {
                    if (phase != gui::DispatchPhase::Bubble)
                        return;
                    if (const auto* move = std::get_if<gui::MouseMoveEvent>(&in)) {
                        const bool left = move->has_pressed_button &&
                                          move->pressed_button == gui::MouseButton::Left;
                        (void)weak.update(app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                            v.drag_move(move->position, left, c);
                        });
                    } else if (const auto* up = std::get_if<gui::MouseUpEvent>(&in);
                               up && up->button == gui::MouseButton::Left) {
                        (void)weak.update(app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                            v.drag_release(up->position, c);
                        });
                    }
                });
                if (!recording)
                    return;
                const bool live = focused && w.is_active();
                // After this frame: the step scrolls the list this frame laid out, and
                // its redraw brings the next step while the pointer stays in a zone.
                a.defer_to_next_turn([weak, live, window = w.id()](gui::App& app) {
                    bool scrolling = false;
                    (void)weak.update(app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                        scrolling = v.autoscroll_step(live, c);
                    });
                    if (gui::Window* win = gui::find_window(app, window); win && scrolling)
                        win->request_animation_frame();
                });
            })
            .absolute_fill());
    if (m.find_open() && find_query_) {
        auto bar =
            components::FindBar(
                *find_query_,
                [weak, app](components::FindBarAction action, gui::Window& w, gui::App&) {
                    (void)weak.update(*app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                        v.find_step(action == components::FindBarAction::Next       ? Step::Next
                                    : action == components::FindBarAction::Previous ? Step::Previous
                                                                                    : Step::Close,
                                    w, c);
                    });
                })
                .current(m.current_match())
                .match_count(m.matches().size())
                .show_count(cx.app().read(*find_query_).text().len() > 0)
                .render(window, cx.app());
        // Above the rows, not over them: the rows start below the bar while it is open.
        root = std::move(root).child(gui::div()
                                         .flex_none()
                                         .w_full()
                                         .flex()
                                         .flex_row()
                                         .justify_end()
                                         .pt(gui::rems(2.5f))
                                         .pr(gui::rems(1))
                                         .pl(gui::rems(0.25f))
                                         .child(gui::div().w(gui::px(360)).child(std::move(bar))));
    }
    root = std::move(root).child(
        gui::div()
            .id("markdown-document")
            .relative()
            .on_mouse_down(gui::MouseButton::Left,
                           [weak, app](const gui::MouseDownEvent& e, gui::Window& w, gui::App&) {
                               (void)weak.update(
                                   *app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                                       w.focus(v.focus_);
                                       v.press(e.position, e.modifiers, e.click_count, c);
                                   });
                           })
            .flex_1()
            .min_h(gui::px(0))
            .w_full()
            // Room above the first row, less of it while the find bar stands there.
            .pt(gui::rems(m.find_open() ? 0.5f : 2.75f))
            .child(std::move(list))
            .child(components::scroll::scrollbar_layer(
                "scrollbar_layer", std::make_shared<components::scroll::ListScrollSource>(list_))));
    return root;
}

}  // namespace zephrin::markdown_preview
