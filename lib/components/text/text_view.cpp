#include "components/text/text_view.h"

#include "components/text/block.h"
#include "gui/app/app.h"
#include "gui/element/div.h"
#include "gui/element/text.h"

namespace zephrin::components::text {

void TextViewState::install(ParseResult result) {
    ++parses_;
    if (auto* doc = std::get_if<0>(&result)) {
        document_ = std::move(*doc);
        error_.reset();
    } else {
        error_ = std::move(std::get<1>(result));
    }
}

void TextViewState::offer(const TextSource& source, const TextViewStyle& style, gui::Context<TextViewState>& cx) {
    if (source_ && *source_ == source && style_ == style) return;
    source_ = source;
    style_ = style;
    if (!parsed_source_) {
        // The first text is parsed here, so the frame that shows the view shows it.
        parsed_source_ = source;
        parsed_style_ = style;
        install(parser_(*cache_, source, style, *style.syntax));
        cx.notify();
        return;
    }
    if (!parsing_) {
        parsing_ = true;
        // Holds only a weak handle: a dropped state ends it at its next step.
        cx.spawn(parse_task).detach();
    }
}

gui::Task<void> TextViewState::parse_task(gui::WeakEntity<TextViewState> self, gui::App& app) {
    while (true) {
        co_await gui::timer(kParseInterval);
        struct Job {
            Parser parser;
            std::shared_ptr<ParseCache> cache;
            TextSource source;
            TextViewStyle style;
        };
        std::optional<Job> job;
        auto taken = self.update(app, [&](TextViewState& s, gui::Context<TextViewState>&) {
            if (s.parsed_source_ == s.source_ && s.parsed_style_ == s.style_) {
                s.parsing_ = false;
                return;
            }
            s.parsed_source_ = s.source_;
            s.parsed_style_ = s.style_;
            job = Job{s.parser_, s.cache_, *s.source_, s.style_};
        });
        if (!taken || !job) co_return;
        // The cache is used by one parse at a time: the task is the only one that parses now.
        // Named, not temporaries inside co_await: g++ 12 destroys such temporaries twice.
        auto work = [w = std::move(*job)]() mutable {
            return w.parser(*w.cache, w.source, w.style, *w.style.syntax);
        };
        gui::Task<ParseResult> parse = app.background_spawn(std::move(work));
        ParseResult result = co_await parse;
        std::function<void(gui::App&)> after;
        auto installed = self.update(app, [&](TextViewState& s, gui::Context<TextViewState>& cx) {
            s.install(std::move(result));
            after = s.on_document;
            cx.notify();
        });
        if (!installed) co_return;
        if (after) after(app);
    }
}

bool TextViewState::set_pills(std::vector<TextPill> next) {
    if (next == *pills_) return false;
    pills_ = std::make_shared<const std::vector<TextPill>>(std::move(next));
    return true;
}

namespace {

// Whether the search's results for `key` were made from the text the view shows now, so that
// stale match positions are never painted over a changed text.
bool search_is_current(const TextViewState& s, gui::App& app) {
    if (!s.search || !s.document()) return false;
    const TextSearch& search = s.search->read(app);
    if (search.query != search.cache.query) return false;
    auto entry = search.cache.entries.find(s.search_key);
    auto source = search.sources.find(s.search_key);
    if (entry == search.cache.entries.end() || source == search.sources.end()) return false;
    if (!(source->second == entry->second.source) || !entry->second.plain_text) return false;
    return *entry->second.plain_text == *s.document()->plain_text;
}

}  // namespace

std::vector<RevealHighlight> TextViewState::reveal(const RevealOptions& options, gui::TimePoint now) {
    if (!document_) return {};
    // Most frames show the text they showed before with nothing fading: no comparison needed.
    if (reveal_ && reveal_plain_ == document_->plain_text && reveal_->spans().empty()) return {};
    const std::string& plain = *document_->plain_text;
    if (!reveal_) reveal_.emplace(plain, options.initial, now);
    reveal_->update(plain, options.duration, now);
    reveal_plain_ = document_->plain_text;
    std::vector<RevealHighlight> out;
    if (!options.duration) return out;
    for (const RevealSpan& span : reveal_->spans())
        out.push_back({span.start, span.end, span.started_at, *options.duration, options.blur, 1.f});
    return out;
}

gui::AnyElement render_document_root(const Node& root, const RenderContext& context, gui::Window& window,
                                     gui::App& app) {
    const Group* group = root.as<Group>();
    // A long document of a grouped view is cached in groups of top-level blocks, so a frame
    // looks at a few dozen cached sizes rather than every block; pictures change size after
    // layout, so a document with one is laid out whole.
    if (context.grouped && group && group->children.size() > kBlockGroupSize && !root.contains_image())
        return gui::div().id("div").flex_col().children(
            block_groups(group->children, std::make_shared<const RenderContext>(context)));
    return render_node(root, BlockContext{}, context, window, app);
}

gui::AnyElement text_view(const gui::Entity<TextViewState>& state, const TextSource& source,
                          const RenderContext& context, gui::Window& window, gui::App& app) {
    return text_view(state, source, context, RevealOptions{}, window, app);
}

gui::AnyElement text_view(const gui::Entity<TextViewState>& state, const TextSource& source,
                          const RenderContext& context_in, const RevealOptions& reveal, gui::Window& window,
                          gui::App& app) {
    RenderContext context = context_in;
    app.update(state, [&](TextViewState& s, gui::Context<TextViewState>& cx) {
        s.offer(source, *context.style, cx);
        if (reveal.duration) {
            auto highlights = s.reveal(reveal, app.now());
            if (!highlights.empty())
                context.reveal = std::make_shared<const std::vector<RevealHighlight>>(std::move(highlights));
        } else {
            (void)s.reveal(reveal, app.now());
        }
    });
    app.update(state, [&](TextViewState& s, auto&) { s.search_current = search_is_current(s, app); });
    const TextViewState& s = state.read(app);
    context.state = state;
    // A member of a shared selection hands its plain text to the group, so copying never parses
    // a text that is shown.
    if (s.selection_group && s.document()) {
        app.update(s.selection_group->selection, [&](TextSelection& sel, auto&) {
            auto it = sel.members.find(s.selection_group->key);
            if (it != sel.members.end()) it->second.plain_text = s.document()->plain_text;
        });
    }
    auto root = gui::div().key_context("TextView").relative().flex_col().w_full();
    if (s.error())
        root = std::move(root).child(gui::div()
                                         .flex_col()
                                         .gap(gui::px(3.5f))
                                         .child(gui::text("Failed to parse content"))
                                         .child(gui::text(*s.error())));
    if (s.document()) root = std::move(root).child(render_document_root(s.document()->root, context, window, app));
    return root;
}

}  // namespace zephrin::components::text
