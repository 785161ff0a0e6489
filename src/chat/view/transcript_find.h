#pragma once

// TranscriptFind: the find bar over a chat's transcript. It searches the user messages and the
// agent's text in the background, keeps its matches by the entries' stable keys (so a removed
// entry never leaves a highlight pointing into another entry's text), steps through them and
// scrolls the transcript to the current one. The find bar is a part of its chat view: what acts on
// the chat is a static call on the view that owns the bar. Main thread only.

#include <cstdint>
#include <map>
#include <optional>

#include "components/text/search.h"
#include "gui/app/app.h"
#include "gui/executor/task.h"

namespace gui {
class Window;
}
namespace zephrin::components {
class InputState;
}

namespace zephrin::chat {

class ChatView;
class Conversation;

// What a find bar searches: each user message and agent text under its entry's stable key.
std::map<uint64_t, components::text::TextSource> find_sources(const Conversation& conversation);

class TranscriptFind {
public:
    enum class Step : std::uint8_t { Next, Previous };

    bool is_open() const { return bar_.has_value(); }
    // The bar's query field; none while it is closed.
    const gui::Entity<components::InputState>* input() const;
    // The bar's search; none while it is closed.
    const components::text::TextSearch* search(const gui::App& app) const;
    // The match the bar is on: its entry's stable key and byte range.
    std::optional<components::text::TextMatch> current_match(const gui::App& app) const;

    // Opens the bar (or selects its query when it is open) and focuses it; the transcript stops
    // following its end.
    static void open(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx);
    // Closes the bar and gives the composer the focus.
    static void close(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx);
    // Moves to the next or previous match and scrolls to it.
    static void step(ChatView& view, Step step, gui::Context<ChatView>& cx);
    // The transcript's text changed: the search runs again over the new text.
    static void refresh(ChatView& view, gui::Context<ChatView>& cx);
    // A background search of `generation` ended with `result`.
    static void finish(ChatView& view, components::text::SearchResult result, uint64_t generation,
                       gui::Context<ChatView>& cx);

private:
    struct Bar {
        gui::Entity<components::InputState> input;
        gui::Subscription input_subscription;
        // Shared with the rows' text views, which paint its matches.
        gui::Entity<components::text::TextSearch> search;
        std::optional<gui::Task<void>> task;
    };

    void start(gui::Context<ChatView>& cx);
    void reveal_current(ChatView& view, gui::App& app);
    // Changes the bar's search and tells its readers (the rows painting its matches).
    template <typename F>
    auto update_search(gui::App& app, F f) {
        return bar_->search.update(app, [&](components::text::TextSearch& s,
                                            gui::Context<components::text::TextSearch>& scx) {
            scx.notify();
            return f(s);
        });
    }

    std::optional<Bar> bar_;
};

}  // namespace zephrin::chat
