/*
 * Drives the find bar of one chat view. Opening it builds the query field and a search entity
 * shared with the transcript; a changed query or transcript text is put into that entity, and
 * start sends a snapshot of it to a background task. The result comes back through finish, which
 * stores it, scrolls to the active match and starts another search when asked to. bar_ is the
 * state they share: callers of update_search check it first, because update_search dereferences it
 * unchecked.
 */
#include "chat/view/transcript_find.h"

#include "chat/model/conversation.h"
#include "chat/transcript/transcript.h"
#include "chat/view/chat_view.h"
#include "components/input/input_state.h"
#include "gui/window/window.h"

namespace zephrin::chat {

namespace {

using components::InputEvent;
using components::InputState;
using components::text::TextSearch;

// The sources, query and cache are taken by value so that they live in the coroutine's frame;
// references to the caller's data could dangle once the search is awaited.
gui::Task<void> run_search(gui::WeakEntity<ChatView> weak, gui::App& app,
                           std::map<uint64_t, components::text::TextSource> sources,
                           std::string query, components::text::SearchCache cache,
                           uint64_t generation) {
    // The background work reads its own captures, never the live search entity, which the user may
    // change meanwhile. The closure is mutable so that the cache can be moved onward.
    gui::Task<components::text::SearchResult> searching =
        app.background_spawn([sources = std::move(sources), query = std::move(query),
                              cache = std::move(cache)]() mutable {
            return components::text::search_sources(sources, query, std::move(cache),
                                                    components::text::SyntaxTheme{});
        });
    components::text::SearchResult result = co_await searching;
    (void)weak.update(app, [&](ChatView& v, gui::Context<ChatView>& cx) {
        // The generation from the start of the search travels with the result, since the query or
        // the text may have changed while it ran.
        TranscriptFind::finish(v, std::move(result), generation, cx);
    });
}

}  // namespace

// Entries of other kinds are skipped, so the map can be smaller than the conversation. Should a
// key occur twice, emplace keeps the first text.
std::map<uint64_t, components::text::TextSource> find_sources(const Conversation& c) {
    std::map<uint64_t, components::text::TextSource> sources;
    for (size_t i = 0; i < c.size(); ++i) {
        if (const auto* user = std::get_if<transcript_entry::User>(&c.entry(i)))
            sources.emplace(c.entry_key(i), components::text::TextSource::plain(user->text));
        else if (const auto* text = std::get_if<transcript_entry::Text>(&c.entry(i)))
            sources.emplace(c.entry_key(i), text->source);
    }
    return sources;
}

const gui::Entity<InputState>* TranscriptFind::input() const {
    return bar_ ? &bar_->input : nullptr;
}

const TextSearch* TranscriptFind::search(const gui::App& app) const {
    return bar_ ? &bar_->search.read(app) : nullptr;
}

std::optional<components::text::TextMatch> TranscriptFind::current_match(
    const gui::App& app) const {
    const TextSearch* s = search(app);
    // The index is checked against the list before use: a current of 3 with three matches yields
    // no match instead of a read past the end.
    if (!s || !s->current || *s->current >= s->matches.size())
        return std::nullopt;
    return s->matches[*s->current];
}

void TranscriptFind::open(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx) {
    TranscriptFind& self = view.find_;
    // Built only when closed; opening an open bar skips to selecting the query, so typing replaces
    // it.
    if (!self.bar_) {
        auto search = cx.app().new_entity<TextSearch>(TextSearch());
        // The rows scroll a chosen match's line into view within this list.
        search.update(cx.app(), [&](TextSearch& s, auto&) { s.list = view.transcript_; });
        auto input = cx.app().new_entity<InputState>([&](gui::Context<InputState>& icx) {
            return InputState(window, icx).placeholder(chat_texts::kFindPlaceholder);
        });
        Bar bar{std::move(input), {}, search, {}};
        bar.input_subscription = cx.subscribe<InputEvent>(
            bar.input, [](ChatView& v, const gui::Entity<InputState>& input, const InputEvent& e,
                          gui::Context<ChatView>& vcx) {
                TranscriptFind& self = v.find_;
                if (!self.bar_ || !e.as<InputEvent::Change>())
                    return;
                std::string query = input.read(vcx.app()).text_string();
                // A search starts only when set_query returns true, but the view is notified for
                // each change.
                if (self.update_search(
                        vcx.app(), [&](TextSearch& s) { return s.set_query(std::move(query)); }))
                    self.start(vcx);
                vcx.notify();
            });
        self.bar_ = std::move(bar);
        view.transcript_view_.update(cx.app(), [&](Transcript& t, gui::Context<Transcript>& tcx) {
            t.set_search(self.bar_->search, tcx);
        });
        // Must follow the assignment of bar_, since refresh returns at once without a bar. While
        // the query is empty this only stores the sources, as start then stops early.
        refresh(view, cx);
    }
    *view.follow_tail_ = false;
    self.bar_->input.update(cx.app(), [&](InputState& s, gui::Context<InputState>& icx) {
        s.select_all(icx);
        s.focus(window, icx);
    });
    cx.notify();
}

void TranscriptFind::close(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx) {
    TranscriptFind& self = view.find_;
    // Releases the field, its subscription, the search handle and the task together. A result that
    // still arrives finds no bar in finish and is discarded.
    self.bar_.reset();
    view.transcript_view_.update(cx.app(), [&](Transcript& t, gui::Context<Transcript>& tcx) {
        t.set_search(std::nullopt, tcx);
    });
    *view.follow_tail_ = false;
    view.focus_input(window, cx.app());
    cx.notify();
}

void TranscriptFind::refresh(ChatView& view, gui::Context<ChatView>& cx) {
    TranscriptFind& self = view.find_;
    if (!self.bar_)
        return;
    std::map<uint64_t, components::text::TextSource> sources =
        find_sources(view.controller().conversation());
    if (self.update_search(cx.app(),
                           [&](TextSearch& s) { return s.set_sources(std::move(sources)); }))
        self.start(cx);
}

void TranscriptFind::start(gui::Context<ChatView>& cx) {
    if (!bar_)
        return;
    const TextSearch& search = bar_->search.read(cx.app());
    // One search runs at a time. A change made during a running search starts nothing here; finish
    // starts the next one if finish_search returns true.
    if (search.query.empty() || search.searching)
        return;
    // Set before the task is spawned, so another call to start stops at the check above.
    update_search(cx.app(), [](TextSearch& s) { s.searching = true; });
    bar_->task.emplace(cx.spawn(
        [sources = search.sources, query = search.query, cache = search.cache,
         generation = search.generation](gui::WeakEntity<ChatView> weak, gui::App& app) mutable {
            return run_search(std::move(weak), app, std::move(sources), std::move(query),
                              std::move(cache), generation);
        }));
}

void TranscriptFind::finish(ChatView& view, components::text::SearchResult result,
                            uint64_t generation, gui::Context<ChatView>& cx) {
    TranscriptFind& self = view.find_;
    if (!self.bar_)
        return;
    const Conversation& c = view.controller().conversation();
    const size_t top = view.transcript_.logical_scroll_top().item;
    // The key of the entry at the top of the view, passed on with the result. With three entries
    // and a scroll top of 3, or with no entries, there is no such entry and UINT64_MAX stands in.
    const uint64_t top_key = top < c.size() ? c.entry_key(top) : UINT64_MAX;
    const bool again = self.update_search(cx.app(), [&](TextSearch& s) {
        return s.finish_search(std::move(result), generation, top_key);
    });
    self.reveal_current(view, cx.app());
    if (again)
        self.start(cx);
    cx.notify();
}

void TranscriptFind::reveal_current(ChatView& view, gui::App& app) {
    if (!bar_)
        return;
    const TextSearch& search = bar_->search.read(app);
    if (!search.active)
        return;
    // Matches hold keys, not positions, so the index is looked up at each call; if the entry is
    // gone, nothing scrolls.
    if (auto index = view.controller().conversation().index_of_key(search.active->item))
        view.transcript_.scroll_to_reveal_item(*index);
}

void TranscriptFind::step(ChatView& view, Step step, gui::Context<ChatView>& cx) {
    TranscriptFind& self = view.find_;
    if (!self.bar_ || self.bar_->search.read(cx.app()).matches.empty())
        return;
    self.update_search(cx.app(), [&](TextSearch& s) {
        if (step == Step::Next)
            s.select_next();
        else
            s.select_previous();
    });
    self.reveal_current(view, cx.app());
    cx.notify();
}

}  // namespace zephrin::chat
