#pragma once

// Completions of "@" file mentions and "$" skill mentions in the chat composer. `Completions`
// watches the composer's input, finds the mention word under the cursor, searches files through a
// `PathPicker` rooted at the chat's folder or matches the skills discovered for the chat's harness,
// and on acceptance replaces the word in one undoable edit. Recognised "$name" mentions become
// atomic ranges of the input, so the cursor steps over them as one token.
//
// Skills are discovered in the background as soon as the chat's folder and harness are known, so
// the list is there when the first "$" is typed; opening the list discovers them afresh.
//
// Owned by the composer with its input; a chat on a remote machine never completes.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "agent/records/harness.h"
#include "agent/skills/skills.h"
#include "chat/completion/path_picker.h"
#include "components/input/rope.h"
#include "gui/app/app.h"
#include "gui/element/div.h"
#include "gui/element/element.h"

namespace gui {
class Window;
}

namespace zephrin::components {
class InputState;
}

namespace zephrin::chat::completion {

using SkillEntry = agent::Skill;

struct FilesState {
    gui::Entity<PathPicker> picker;
    gui::Subscription observing;
};
struct SkillsState {
    std::size_t selected = 0;
    std::vector<std::size_t> matches;
};
using CompletionState = std::variant<std::monostate, FilesState, SkillsState>;

// The mention word around `cursor` in `text`: (start, end) when the cursor follows at least one
// character of a word starting with "@" or "$"; words are separated by Unicode white space.
std::optional<std::pair<std::size_t, std::size_t>> mention_word(std::string_view text,
                                                                std::size_t cursor);
std::optional<std::pair<std::size_t, std::size_t>> mention_word(const components::Rope& text,
                                                                std::size_t cursor);

// Skills whose name matches `query`, best first (equal scores keep discovery order).
std::vector<std::size_t> match_skills(const std::vector<SkillEntry>& skills,
                                      std::string_view query);

class Completions {
public:
    Completions(gui::Entity<components::InputState> input, bool enabled,
                gui::Context<Completions>& cx);

    // Re-targets to a chat folder and harness; nothing happens when both are unchanged.
    void update(const std::filesystem::path& directory, agent::Harness harness,
                gui::Context<Completions>& cx);
    void set_agent_entries(std::vector<SkillEntry> entries, gui::Context<Completions>& cx);
    // Starts (or restarts) discovery in the background.
    void start_discovery(gui::Context<Completions>& cx);
    void mark_skill_mentions(gui::Context<Completions>& cx);
    void refresh(gui::Context<Completions>& cx);
    void highlight(std::size_t row, gui::Context<Completions>& cx);
    void accept(gui::Context<Completions>& cx);
    void dismiss(gui::Context<Completions>& cx);
    bool is_visible(gui::Window& window, const gui::App& app) const;

    std::size_t row_count(const gui::App& app) const;
    std::optional<std::size_t> highlighted(const gui::App& app) const;
    const CompletionState& state() const { return state_; }
    const std::optional<std::pair<std::size_t, std::size_t>>& range() const { return range_; }
    const std::vector<SkillEntry>& skills() const { return skills_; }
    bool loading() const { return discovering_; }
    bool dismissed() const { return dismissed_; }

    // The floating list above the composer, `max_height` tall at most.
    gui::AnyElement render_list(gui::Pixels max_height, gui::Window& window,
                                gui::Context<Completions>& cx);

private:
    gui::Entity<components::InputState> input_;
    bool enabled_ = true;
    std::filesystem::path directory_;
    agent::Harness harness_ = agent::Harness::Codex;
    std::vector<SkillEntry> agent_entries_;
    std::vector<SkillEntry> skills_;
    std::optional<std::pair<std::size_t, std::size_t>> range_;
    CompletionState state_;
    // The running discovery; a newer one replaces (and so cancels) it.
    std::optional<gui::Task<void>> loading_;
    bool discovering_ = false;
    gui::ScrollHandle scroll_;
    bool dismissed_ = false;
    gui::Subscription input_events_;
};

// The text a picker row stands for: its display path, a folder with one trailing "/".
std::optional<std::string> completion_item_label(const PathPicker& picker, std::size_t row);

}  // namespace zephrin::chat::completion
