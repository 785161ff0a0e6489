#include "components/text/text_view.h"

#include "components/input/actions.h"
#include "components/input/text_boundaries.h"
#include "components/text/block.h"
#include "components/ui/builders.h"
#include "gui/app/app.h"
#include "gui/element/div.h"
#include "gui/element/list.h"
#include "gui/element/text.h"
#include "gui/window/window.h"

namespace zephrin::components::text {

void TextViewState::install(ParseResult result) {
    ++parses_;
    // Offsets into the old text mean nothing in the new one.
    clear_selection();
    if (auto* doc = std::get_if<0>(&result)) {
        document_ = std::move(*doc);
        error_.reset();
    } else {
        error_ = std::move(std::get<1>(result));
    }
}

void TextViewState::offer(const TextSource& source, const TextViewStyle& style,
                          gui::Context<TextViewState>& cx) {
    bool unchanged = source_ && *source_ == source && style_ == style;
    // Nothing installed yet, though a parse may be running in the background: the frame that
    // shows the view must show its text.
    if (unchanged && parses_ > 0)
        return;
    source_ = source;
    style_ = style;
    if (parses_ == 0) {
        parsed_source_ = source;
        parsed_style_ = style;
        // A running background parse still uses the old cache.
        if (parsing_)
            cache_ = std::make_shared<ParseCache>();
        ++foreground_parses_;
        install(parser_(*cache_, source, style, *style.syntax));
        cx.notify();
        return;
    }
    start_parse_task(false, cx);
}

void TextViewState::offer_ahead(const TextSource& source, const TextViewStyle& style,
                                gui::Context<TextViewState>& cx) {
    if (source_ && *source_ == source && style_ == style)
        return;
    source_ = source;
    style_ = style;
    start_parse_task(parses_ == 0, cx);
}

void TextViewState::start_parse_task(bool at_once, gui::Context<TextViewState>& cx) {
    if (parsing_)
        return;
    parsing_ = true;
    // Holds only a weak handle: a dropped state ends it at its next step.
    auto task = [at_once](gui::WeakEntity<TextViewState> self, gui::App& app) {
        return parse_task(std::move(self), app, at_once);
    };
    cx.spawn(std::move(task)).detach();
}

gui::Task<void> TextViewState::parse_task(gui::WeakEntity<TextViewState> self, gui::App& app,
                                          bool at_once) {
    for (bool wait = !at_once;; wait = true) {
        if (wait)
            co_await gui::timer(kParseInterval);
        struct Job {
            Parser parser;
            std::shared_ptr<ParseCache> cache;
            TextSource source;
            TextViewStyle style;
            uint64_t foreground_parses;
        };
        std::optional<Job> job;
        auto taken = self.update(app, [&](TextViewState& s, gui::Context<TextViewState>&) {
            if (s.parsed_source_ == s.source_ && s.parsed_style_ == s.style_) {
                s.parsing_ = false;
                return;
            }
            s.parsed_source_ = s.source_;
            s.parsed_style_ = s.style_;
            job = Job{s.parser_, s.cache_, *s.source_, s.style_, s.foreground_parses_};
        });
        if (!taken || !job)
            co_return;
        uint64_t taken_after = job->foreground_parses;
        // The cache is used by one parse at a time: the task is the only one that parses now, and
        // a parse on the main thread meanwhile takes a new cache.
        // Named, not temporaries inside co_await: g++ 12 destroys such temporaries twice.
        auto work = [w = std::move(*job)]() mutable {
            return w.parser(*w.cache, w.source, w.style, *w.style.syntax);
        };
        gui::Task<ParseResult> parse = app.background_spawn(std::move(work));
        ParseResult result = co_await parse;
        std::function<void(gui::App&)> after;
        auto installed = self.update(app, [&](TextViewState& s, gui::Context<TextViewState>& cx) {
            if (s.foreground_parses_ != taken_after)
                return;
            s.install(std::move(result));
            after = s.on_document;
            cx.notify();
        });
        if (!installed)
            co_return;
        if (after)
            after(app);
    }
}

bool TextViewState::set_pills(std::vector<TextPill> next) {
    if (next == *pills_)
        return false;
    pills_ = std::make_shared<const std::vector<TextPill>>(std::move(next));
    return true;
}

namespace {

// Whether the search's results for `key` were made from the text the view shows now, so that
// stale match positions are never painted over a changed text.
bool search_is_current(const TextViewState& s, gui::App& app) {
    if (!s.search || !s.document())
        return false;
    const TextSearch& search = s.search->read(app);
    if (search.query != search.cache.query)
        return false;
    auto entry = search.cache.entries.find(s.search_key);
    auto source = search.sources.find(s.search_key);
    if (entry == search.cache.entries.end() || source == search.sources.end())
        return false;
    if (!(source->second == entry->second.source) || !entry->second.plain_text)
        return false;
    const auto& searched = entry->second.plain_text;
    const auto& shown = s.document()->plain_text;
    return searched == shown || *searched == *shown;
}

}  // namespace

std::string trim_white_space(std::string_view text) {
    // Unicode White_Space at either end, decoded character by character.
    auto decode = [&](size_t i, size_t& len) -> char32_t {
        unsigned char c = static_cast<unsigned char>(text[i]);
        len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + len > text.size())
            len = 1;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        return cp;
    };
    size_t start = 0;
    while (start < text.size()) {
        size_t len = 1;
        if (!components::is_white_space(decode(start, len)))
            break;
        start += len;
    }
    size_t end = text.size();
    while (end > start) {
        size_t at = end - 1;
        while (at > start && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            --at;
        size_t len = 1;
        if (!components::is_white_space(decode(at, len)))
            break;
        end = at;
    }
    return std::string(text.substr(start, end - start));
}

std::vector<RevealHighlight> TextViewState::reveal(const RevealOptions& options,
                                                   gui::TimePoint now) {
    if (!document_)
        return {};
    // Most frames show the text they showed before with nothing fading: no comparison needed.
    if (reveal_ && reveal_plain_ == document_->plain_text && reveal_->spans().empty())
        return {};
    if (!reveal_)
        reveal_.emplace(document_->plain_text, options.initial, now);
    reveal_->update(document_->plain_text, options.duration, now);
    reveal_plain_ = document_->plain_text;
    std::vector<RevealHighlight> out;
    if (!options.duration)
        return out;
    for (const RevealSpan& span : reveal_->spans())
        out.push_back(
            {span.start, span.end, span.started_at, *options.duration, options.blur, 1.f});
    return out;
}

namespace {

// The view's root as painted: records where the view lies and, for a selectable view outside any
// group, drives the view's own selection with the pointer.
class ViewRoot final : public gui::Element {
public:
    ViewRoot(gui::Entity<TextViewState> state, gui::AnyElement child, bool selectable)
        : state_(std::move(state)), child_(std::move(child)), selectable_(selectable) {}

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override {
        return child_.request_layout(window, app);
    }
    void prepaint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override {
        hitbox_ = window.insert_hitbox(bounds);
        child_.prepaint(bounds, window, app);
    }
    void paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) override;
    std::string debug_name() const override { return "text view"; }

private:
    gui::Entity<TextViewState> state_;
    gui::AnyElement child_;
    bool selectable_{};
    uint64_t hitbox_{};
};

bool inside_inclusive(gui::Bounds<> b, gui::Point<> p) {
    return p.x >= b.left() && p.x <= b.right() && p.y >= b.top() && p.y <= b.bottom();
}

void ViewRoot::paint(gui::Bounds<> bounds, gui::Window& window, gui::App& app) {
    bool grouped = false, selecting = false, dragging = false;
    app.update(state_, [&](TextViewState& s, gui::Context<TextViewState>& cx) {
        // Text wraps anew at another size: a selection made by pixel positions is dropped.
        if (!(s.size == bounds.size)) {
            if (s.has_selection())
                cx.notify();
            s.clear_selection();
        }
        s.origin = bounds.origin;
        s.size = bounds.size;
        s.selectable = selectable_;
        if (!s.focus_handle || !window.is_focused(*s.focus_handle))
            s.dragging = false;
        grouped = s.selection_group.has_value();
        selecting = s.has_selection();
        dragging = s.dragging;
    });
    child_.paint(bounds, window, app);
    if (!selectable_ || grouped)
        return;
    window.on_mouse_event(
        [state = state_, bounds, hitbox = hitbox_, selecting, dragging](
            const gui::PlatformInput& in, gui::DispatchPhase phase, gui::Window& w, gui::App& a) {
            // View coordinates, taken inside the update that stores them.
            auto local = [](const TextViewState& s, gui::Point<> p) {
                return gui::Point<>{p.x - s.origin.x, p.y - s.origin.y};
            };
            auto change = [&](auto f) {
                a.update(state, [&](TextViewState& s, gui::Context<TextViewState>& cx) {
                    f(s);
                    cx.notify();
                });
            };
            if (const auto* down = std::get_if<gui::MouseDownEvent>(&in)) {
                if (phase == gui::DispatchPhase::Bubble && down->button == gui::MouseButton::Left &&
                    w.is_hovered(hitbox)) {
                    change([&](TextViewState& s) {
                        s.anchor = s.head = local(s, down->position);
                        s.click_count = static_cast<uint32_t>(std::max(down->click_count, 1));
                        s.dragging = true;
                    });
                    if (const auto& focus = state.read(a).focus_handle)
                        w.focus(*focus);
                } else if (selecting && phase == gui::DispatchPhase::Capture &&
                           !inside_inclusive(bounds, down->position)) {
                    change([](TextViewState& s) { s.clear_selection(); });
                }
                return;
            }
            if (!dragging)
                return;
            if (const auto* move = std::get_if<gui::MouseMoveEvent>(&in)) {
                if (phase == gui::DispatchPhase::Capture) {
                    // Something drawn above the view took the pointer.
                    if (bounds.contains(move->position) && !w.is_hovered(hitbox))
                        change([](TextViewState& s) { s.dragging = false; });
                } else if (state.read(a).dragging && state.read(a).anchor) {
                    change([&](TextViewState& s) { s.head = local(s, move->position); });
                }
            } else if (const auto* up = std::get_if<gui::MouseUpEvent>(&in)) {
                if (phase == gui::DispatchPhase::Capture && up->button == gui::MouseButton::Left)
                    change([](TextViewState& s) { s.dragging = false; });
            }
        });
}

}  // namespace

gui::AnyElement render_document_root(const ParsedContent& document, const RenderContext& context,
                                     gui::Window& window, gui::App& app) {
    const Node& root = document.root;
    const Group* group = root.as<Group>();
    // A long document of a grouped view is cached in groups of top-level blocks, so a frame
    // looks at a few dozen cached sizes rather than every block; pictures change size after
    // layout, so a document with one is laid out whole.
    if (context.grouped && group && group->children.size() > kBlockGroupSize &&
        !document.contains_image) {
        auto shared = std::make_shared<const RenderContext>(context);
        // In a list's row, only the blocks in view are laid out.
        if (gui::ListRowLayout::current()) {
            std::shared_ptr<BlockColumnCache> cache;
            if (context.state)
                cache = context.state->read(app).column_cache;
            if (!cache) {
                auto& slot = window.element_state<std::shared_ptr<BlockColumnCache>>();
                if (!slot)
                    slot = std::make_shared<BlockColumnCache>();
                cache = slot;
            }
            return BlockColumn(root, std::move(cache), std::move(shared));
        }
        return gui::div().id("div").flex_col().children(block_groups(group->children, shared));
    }
    return render_node(root, BlockContext{}, context, window, app);
}

gui::AnyElement text_view(const gui::Entity<TextViewState>& state, const TextSource& source,
                          const RenderContext& context, gui::Window& window, gui::App& app) {
    return text_view(state, source, context, RevealOptions{}, window, app);
}

gui::AnyElement text_view(const gui::Entity<TextViewState>& state, const TextSource& source,
                          const RenderContext& context_in, const RevealOptions& reveal,
                          gui::Window& window, gui::App& app) {
    if (gui::ListRowLayout* row = gui::ListRowLayout::current()) {
        row->prepares_ahead = true;
        if (row->ahead) {
            app.update(state, [&](TextViewState& s, gui::Context<TextViewState>& cx) {
                s.offer_ahead(source, *context_in.style, cx);
            });
            return gui::div();
        }
    }
    RenderContext context = context_in;
    app.update(state, [&](TextViewState& s, gui::Context<TextViewState>& cx) {
        s.offer(source, *context.style, cx);
        if (reveal.duration) {
            auto highlights = s.reveal(reveal, app.now());
            if (!highlights.empty())
                context.reveal =
                    std::make_shared<const std::vector<RevealHighlight>>(std::move(highlights));
        } else {
            (void)s.reveal(reveal, app.now());
        }
    });
    app.update(state, [&](TextViewState& s, auto&) {
        s.search_current = search_is_current(s, app);
        if (!s.focus_handle)
            s.focus_handle = window.focus_handle();
    });
    const TextViewState& s = state.read(app);
    context.state = state;
    // A member of a shared selection hands its plain text to the group, so copying never parses
    // a text that is shown.
    if (s.selection_group && s.document()) {
        app.update(s.selection_group->selection, [&](TextSelection& sel, auto&) {
            auto it = sel.members.find(s.selection_group->key);
            if (it != sel.members.end())
                it->second.plain_text = s.document()->plain_text;
        });
    }
    // As wide as the space it is given, never as wide as its longest word: asking a long text for
    // its narrowest layout would lay every block out a second time, every word on a line of its
    // own.
    auto root = gui::div().key_context("TextView").relative().flex_col().w_full().min_w(gui::px(0));
    // A member of a shared selection lets the pointer and copying to the group's area.
    if (!s.selection_group)
        root = std::move(root)
                   .track_focus(*s.focus_handle)
                   .on_action<input::Copy>([state](const input::Copy&, gui::Window&, gui::App& a) {
                       const auto& doc = state.read(a).document();
                       if (!doc)
                           return;
                       ::zephrin::ui::copy_text(trim_white_space(doc->root.selected_text()), a);
                   });
    if (s.error())
        root = std::move(root).child(gui::div()
                                         .flex_col()
                                         .gap(gui::px(3.5f))
                                         .child(gui::text("Failed to parse content"))
                                         .child(gui::text(*s.error())));
    if (s.document())
        root = std::move(root).child(render_document_root(*s.document(), context, window, app));
    return ViewRoot(state, std::move(root), context.selectable);
}

}  // namespace zephrin::components::text
