#include "markdown_preview/view.h"

#include <algorithm>
#include <chrono>

#include "components/scroll/scrollable.h"
#include "components/theme/theme.h"
#include "gui/window/window.h"
#include "markdown_preview/links.h"
#include "markdown_preview/row_element.h"
#include "markdown_preview/view_parts.h"
#include "zoom/zoom.h"

// The view's state over time: construction, showing and hiding, the find bar, the delayed
// rebuild, the caret's blink and reveal, and what lies under a point. Pointer handling is in
// view_pointer.cpp, drawing and the key bindings in view_render.cpp.

namespace zephrin::markdown_preview {

namespace {

constexpr auto kBlink = std::chrono::milliseconds(500);
constexpr auto kSettle = std::chrono::milliseconds(300);

}  // namespace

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
    geometry_ = laid_out_geometry(paints_, row_style_, *model_);
    model_->set_geometry(geometry_.get());
    model_->sync_from_document();
    // The first build's parse tree is gone: its pages go back to the system off the main thread.
    if (const size_t bytes = model_->text().size(); bytes >= kReturnFreedAbove)
        cx.app().background_spawn([bytes] { return_freed_memory(bytes); }).detach();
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
                v.model_->restyle();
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
    settle_task_ =
        cx.spawn([delay, cache_in = cache_, syntax_in = syntax_](gui::WeakEntity<PreviewView> self,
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
                BuildResult built = markdown_build_rows(*text, 0, {}, &highlighter);
                return_freed_memory(text->size());
                return built;
            });
            BuildResult built = co_await building;
            std::optional<BuildResult> rest;
            (void)self.update(app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                rest = v.model_->apply_settled(std::move(built), wanted);
                c.notify();
            });
            // Tens of thousands of rows take a while to free: not on the main thread.
            if (rest && !rest->rows.empty()) {
                auto rows = std::make_shared<BuildResult>(std::move(*rest));
                const size_t bytes = text->size();
                auto free_rows = [rows = std::move(rows), bytes]() mutable {
                    rows.reset();
                    return_freed_memory(bytes);
                };
                app.background_spawn(std::move(free_rows)).detach();
            }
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

}  // namespace zephrin::markdown_preview
