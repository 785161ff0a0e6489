#pragma once

// SearchPanel: the find-and-replace panel of a searchable input. It searches the input's text for
// a literal query off the main thread (30 ms after the last change), keeps a window of matches
// and a current match, steps through them (fetching neighbouring windows past either end), and
// replaces the current match or all of them. Stale results are rejected by a generation counter.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "components/input/input_state.h"
#include "components/input/literal_search.h"
#include "gui/app/app.h"

namespace zephrin::components {

inline constexpr std::chrono::milliseconds kSearchDelay{30};
inline constexpr size_t kReplaceAllLimit = size_t{1} << 30;
inline constexpr const char* kReplacementTooLarge = "Replacement exceeds 1 GiB";

class SearchPanel {
public:
    SearchPanel(gui::Window& window, gui::WeakEntity<InputState> input,
                gui::Context<SearchPanel>& cx);

    void start_search(MatchWindow window, bool select, gui::Context<SearchPanel>& cx);
    void update_query(gui::Context<SearchPanel>& cx);
    void select_next(gui::Context<SearchPanel>& cx);
    void select_previous(gui::Context<SearchPanel>& cx);
    void close(gui::Window& window, gui::Context<SearchPanel>& cx);
    void replace_current(gui::Context<SearchPanel>& cx);
    void replace_all(gui::Context<SearchPanel>& cx);
    // The input's new text (every change); restarts the search while open.
    void set_text(const Rope& text, gui::Context<SearchPanel>& cx);
    // Opens with the input's text and focuses the query field.
    void open_panel(const Rope& text, gui::Window& window, gui::Context<SearchPanel>& cx);
    void toggle_case(gui::Context<SearchPanel>& cx);
    void toggle_replace_mode(gui::Window& window, gui::Context<SearchPanel>& cx);

    // "3 / 120", "0 / 0", "10005 / 20000+", or the error.
    std::string counter_text() const;

    gui::AnyElement render(gui::Window& window, gui::Context<SearchPanel>& cx);

    LiteralSearch search;
    gui::Entity<InputState> query_input;
    gui::Entity<InputState> replace_input;
    gui::WeakEntity<InputState> input;
    uint64_t generation{0};
    std::optional<std::string> error;
    bool case_insensitive{true};
    bool replace_mode{false};
    bool open{true};

private:
    void reveal(size_t at, gui::App& app);
    void cancel_task();

    std::shared_ptr<std::atomic<bool>> task_cancel_;
    std::vector<gui::Subscription> subscriptions_;
};

// The replaced text, or none when cancelled or over the limit.
std::optional<Rope> build_replaced_text(const Rope& text, const LiteralMatcher& matcher,
                                        std::string_view replacement,
                                        const std::atomic<bool>& cancel,
                                        size_t limit = kReplaceAllLimit);

}  // namespace zephrin::components
