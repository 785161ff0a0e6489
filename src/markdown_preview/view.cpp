#include "markdown_preview/view.h"

#include <algorithm>
#include <chrono>

#include "components/actions.h"
#include "components/find_bar.h"
#include "components/input/actions.h"
#include "components/input/input.h"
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
            v.edit(
                [&](MarkdownPreview& m) {
                    if (range) {
                        components::Rope rope(m.text());
                        size_t a = rope.utf16_to_offset(range->start);
                        size_t b = rope.utf16_to_offset(range->end);
                        m.unmark_text();
                        m.insert_text(std::min(a, b), std::max(a, b), text);
                    } else {
                        m.type_text(text);
                    }
                },
                cx);
        });
    }
    void replace_and_mark_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text,
                                        std::optional<gui::Utf16Range> selected) override {
        with([&](PreviewView& v, auto& cx) {
            v.edit(
                [&](MarkdownPreview& m) {
                    if (range) {
                        components::Rope rope(m.text());
                        size_t a = rope.utf16_to_offset(range->start);
                        size_t b = rope.utf16_to_offset(range->end);
                        m.unmark_text();
                        m.set_selection(std::min(a, b), std::max(a, b));
                    }
                    std::optional<size_t> caret;
                    if (selected) {
                        components::Rope typed{std::string(text)};
                        caret = typed.utf16_to_offset(selected->end);
                    }
                    m.set_marked_text(text, caret);
                },
                cx);
        });
    }
    std::optional<gui::Bounds<>> bounds_for_range(gui::Utf16Range) override {
        std::optional<gui::Bounds<>> out;
        with([&](PreviewView& v, auto&) {
            size_t head = v.model().head();
            const auto& paints = v.row_paints();
            if (v.model().rows().empty())
                return;
            auto it = paints.find(row_at(v.model().rows(), head));
            if (it == paints.end() || !it->second.layout)
                return;
            const MarkdownRow& row = v.model().rows()[it->first];
            size_t index = offset_to_visible(row, it->second.visible, head);
            gui::Point<> p = it->second.layout->position_for_index(index);
            out = gui::Bounds<>{{it->second.origin.x + p.x, it->second.origin.y + p.y},
                                {1, it->second.layout->line_height()}};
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
      focus_(window.focus_handle()) {
    syntax_ = components::theme::Theme::global(cx.app()).syntax;
    highlighter_ = std::make_unique<TreeSitterHighlighter>(cache_, syntax_);
    PreviewObserver observer;
    observer.rows_replaced = [list = list_, paints = paints_](size_t start, size_t end,
                                                              size_t count) mutable {
        list.splice({start, end}, count);
        paints->clear();
    };
    observer.caret_restarted = [blink = blink_asked_] { *blink = true; };
    observer.settle = [settle = settle_asked_] { *settle = true; };
    model_ = std::make_unique<MarkdownPreview>(*editor_, highlighter_.get(), std::move(observer));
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
                // The model keeps its highlighter: only its colours change.
                v.highlighter_->set_syntax(v.syntax_);
                v.edit([](MarkdownPreview& m) { m.rebuild(); }, c);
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
    if (!shown) {
        settle_task_.reset();
        blink_task_.reset();
        images_->clear();
    }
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
    // A copy of the text, not of the editor's rope: the rope's pieces are not to be read from
    // another thread while the editor goes on changing.
    auto text = std::make_shared<const std::string>(model_->text());
    const uint64_t version = model_->synced_version();
    settle_task_ =
        cx.spawn([text_in = std::move(text), version, cache_in = cache_, syntax_in = syntax_](
                     gui::WeakEntity<PreviewView> self, gui::App& app) -> gui::Task<void> {
            const std::shared_ptr<const std::string> text = text_in;
            const uint64_t wanted = version;
            auto cache = cache_in;
            auto syntax = syntax_in;
            co_await gui::timer(kSettle);
            // Spawned first and awaited apart: a temporary holding shared pointers inside the
            // awaited expression is destroyed twice by the compiler's coroutine lowering.
            auto building = app.background_spawn([text, cache, syntax] {
                TreeSitterHighlighter highlighter(cache, syntax);
                return markdown_build_rows(*text, 0, {}, &highlighter);
            });
            BuildResult built = co_await building;
            (void)self.update(app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                v.model_->apply_settled(std::move(built), wanted);
                c.notify();
            });
        });
}

void PreviewView::restart_blink_if_asked(gui::Context<PreviewView>& cx) {
    if (!*blink_asked_)
        return;
    *blink_asked_ = false;
    reveal_caret_ = true;
    // The caret's row comes into view (not while the pointer drags a selection).
    if (!dragging_ && !model_->rows().empty())
        list_.scroll_to_reveal_item(row_at(model_->rows(), model_->head()));
    caret_visible_ = true;
    blink_task_ = cx.spawn([](gui::WeakEntity<PreviewView> self, gui::App& app) -> gui::Task<void> {
        while (true) {
            co_await gui::timer(kBlink);
            bool alive = self.update(app,
                                     [](PreviewView& v, gui::Context<PreviewView>& c) {
                                         v.caret_visible_ = !v.caret_visible_;
                                         c.notify();
                                     })
                             .ok();
            if (!alive)
                co_return;
        }
    });
}

std::optional<size_t> PreviewView::offset_at(gui::Point<> position) const {
    if (paints_->empty() || model_->rows().empty())
        return std::nullopt;
    // The row under the point, else the nearest one drawn.
    const RowPaint* best = nullptr;
    size_t best_index = 0;
    float best_distance = 0;
    for (const auto& [index, paint] : *paints_) {
        if (index >= model_->rows().size() || !paint.layout)
            continue;
        float top = paint.bounds.origin.y, bottom = top + paint.bounds.size.height;
        float d = position.y < top      ? top - position.y
                  : position.y > bottom ? position.y - bottom
                                        : 0;
        if (!best || d < best_distance) {
            best = &paint;
            best_index = index;
            best_distance = d;
        }
    }
    if (!best)
        return std::nullopt;
    const MarkdownRow& row = model_->rows()[best_index];
    gui::Point<> local{position.x - best->origin.x, position.y - best->origin.y};
    local.y =
        std::clamp(local.y, 0.f, std::max(0.f, best->layout->size_for_width(std::nullopt).height));
    size_t index = best->layout->index_for_position(local);
    return visible_to_offset(row, best->visible, index, true);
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
        if (auto offset = offset_at(position); offset && !model_->rows().empty()) {
            const MarkdownRow& row = model_->rows()[row_at(model_->rows(), *offset)];
            for (const RowLink& link : row.links)
                if (link.range.start <= *offset && *offset < link.range.end) {
                    std::string url = link.url;
                    follow_link(url, cx);
                    return;
                }
        }
    }
    for (const auto& [index, paint] : *paints_) {
        if (!paint.task_box || index >= model_->rows().size())
            continue;
        const auto& b = *paint.task_box;
        if (position.x >= b.origin.x && position.x <= b.origin.x + b.size.width &&
            position.y >= b.origin.y && position.y <= b.origin.y + b.size.height) {
            if (const RowPrefix* item = model_->rows()[index].item();
                item && item->marker.kind == ListMarkerKind::Task) {
                size_t at = item->marker.offset;
                edit([at](MarkdownPreview& m) { m.toggle_task(at); }, cx);
                return;
            }
        }
    }
    auto offset = offset_at(position);
    if (!offset)
        return;
    dragging_ = true;
    edit(
        [&](MarkdownPreview& m) {
            if (clicks >= 2) {
                // A word (or with three clicks the row) around the press.
                const std::string& t = m.text();
                const MarkdownRow& r = m.rows()[row_at(m.rows(), *offset)];
                size_t a = *offset, b = *offset;
                if (clicks >= 3) {
                    a = r.start;
                    b = r.end;
                } else {
                    auto word = [&](size_t i) {
                        unsigned char c = static_cast<unsigned char>(t[i]);
                        return c >= 0x80 || std::isalnum(c) || c == '_';
                    };
                    while (a > r.start && word(a - 1))
                        --a;
                    while (b < r.end && word(b))
                        ++b;
                }
                m.set_selection(a, b);
            } else {
                m.set_selection(extend ? m.anchor() : *offset, *offset);
            }
        },
        cx);
}

void PreviewView::drag_to(gui::Point<> position, gui::Context<PreviewView>& cx) {
    if (!dragging_)
        return;
    auto offset = offset_at(position);
    if (!offset || *offset == model_->head())
        return;
    edit([&](MarkdownPreview& m) { m.set_selection(m.anchor(), *offset); }, cx);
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
    RowContext context;
    context.entity = cx.entity();
    context.paints = paints_;
    context.focused = window.is_focused(focus_);
    context.caret_visible = caret_visible_;
    context.reveal = std::exchange(reveal_caret_, false);
    context.images = images_;
    context.folder = folder;
    images_->begin_frame();
    const MarkdownPreview& m = *model_;
    if (list_.item_count() != m.rows().size())
        list_.reset(m.rows().size());
    auto list = gui::list(list_, [context](size_t index, gui::Window& w, gui::App& a) {
                    return render_row(context, index, w, a);
                }).size_full();

    auto root =
        gui::div()
            .id("markdown-preview")
            .key_context("Input")
            .track_focus(focus_)
            .flex_1()
            .min_h(gui::px(0))
            .size_full()
            .relative()
            .pt(gui::rems(36.f / 16.f))
            .pl(gui::px(24))
            .pr(gui::px(24))
            .cursor(gui::CursorStyle::IBeam)
            .on_action<input::Backspace>(act([](MarkdownPreview& m) { m.delete_backward(); }))
            .on_action<input::Delete>(act([](MarkdownPreview& m) { m.delete_forward(); }))
            .on_action<input::Enter>(act([](MarkdownPreview& m) { m.newline(); }))
            .on_action<input::Indent>(act([](MarkdownPreview& m) { m.indent(); }))
            .on_action<input::IndentInline>(act([](MarkdownPreview& m) { m.indent(); }))
            .on_action<input::Outdent>(act([](MarkdownPreview& m) { m.outdent(); }))
            .on_action<input::OutdentInline>(act([](MarkdownPreview& m) { m.outdent(); }))
            .on_action<input::MoveLeft>(
                act([](MarkdownPreview& m) { m.move_horizontally(false, false); }))
            .on_action<input::MoveRight>(
                act([](MarkdownPreview& m) { m.move_horizontally(true, false); }))
            .on_action<input::MoveUp>(act([](MarkdownPreview& m) { m.move_vertically(-1, false); }))
            .on_action<input::MoveDown>(
                act([](MarkdownPreview& m) { m.move_vertically(1, false); }))
            .on_action<ui::SelectLeft>(
                act([](MarkdownPreview& m) { m.move_horizontally(false, true); }))
            .on_action<ui::SelectRight>(
                act([](MarkdownPreview& m) { m.move_horizontally(true, true); }))
            .on_action<ui::SelectUp>(act([](MarkdownPreview& m) { m.move_vertically(-1, true); }))
            .on_action<ui::SelectDown>(act([](MarkdownPreview& m) { m.move_vertically(1, true); }))
            .on_action<input::MoveHome>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(false, false); }))
            .on_action<input::MoveEnd>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(true, false); }))
            .on_action<input::MoveToStartOfLine>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(false, false); }))
            .on_action<input::MoveToEndOfLine>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(true, false); }))
            .on_action<input::SelectToStartOfLine>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(false, true); }))
            .on_action<input::SelectToEndOfLine>(
                act([](MarkdownPreview& m) { m.move_to_line_edge(true, true); }))
            .on_action<input::MoveToStart>(
                act([](MarkdownPreview& m) { m.move_to_document_edge(false, false); }))
            .on_action<input::MoveToEnd>(
                act([](MarkdownPreview& m) { m.move_to_document_edge(true, false); }))
            .on_action<input::SelectToStart>(
                act([](MarkdownPreview& m) { m.move_to_document_edge(false, true); }))
            .on_action<input::SelectToEnd>(
                act([](MarkdownPreview& m) { m.move_to_document_edge(true, true); }))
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
    // The input method's side: registered for this frame while the preview has the focus.
    root = std::move(root).child(
        gui::canvas([](gui::Bounds<>, gui::Window&, gui::App&) {},
                    [weak, focus = focus_](gui::Bounds<>, gui::Window& w, gui::App& a) {
                        if (w.is_focused(focus))
                            w.handle_input(focus, std::make_unique<PreviewInputHandler>(weak, a));
                    })
            .absolute_fill());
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
            .on_mouse_move([weak, app](const gui::MouseMoveEvent& e, gui::Window&, gui::App&) {
                (void)weak.update(*app, [&](PreviewView& v, gui::Context<PreviewView>& c) {
                    if (e.has_pressed_button && e.pressed_button == gui::MouseButton::Left)
                        v.drag_to(e.position, c);
                    else
                        v.release();
                });
            })
            .on_mouse_up(gui::MouseButton::Left,
                         [weak, app](const gui::MouseUpEvent&, gui::Window&, gui::App&) {
                             (void)weak.update(
                                 *app,
                                 [](PreviewView& v, gui::Context<PreviewView>&) { v.release(); });
                         })
            .flex_1()
            .min_h(gui::px(0))
            .size_full()
            .child(std::move(list)));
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
        root = std::move(root).child(gui::div()
                                         .absolute()
                                         .top(gui::rems(2.5f))
                                         .right(gui::px(16))
                                         .w(gui::px(360))
                                         .flex()
                                         .flex_row()
                                         .justify_end()
                                         .child(std::move(bar)));
    }
    return std::move(root);
}

}  // namespace zephrin::markdown_preview
