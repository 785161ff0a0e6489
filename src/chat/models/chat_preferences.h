#pragma once

// The chat preferences store, chat-preferences.sqlite3 beside config.json: the last selection of
// harness, model and reasoning (overall and per harness), the permission mode per harness, the
// favourite and recently chosen models. Everything is read into memory at open; reads never touch
// the file. Selection and recent-model changes are written at once and, when that fails, kept
// pending and written again by the next save (the application saves every 2 seconds).
// The file is open only for a piece of work: after the launch's read it is written now and then
// (a choice, a harness's model list), and a connection kept open between would hold its schema,
// statements and cache for the whole run.
//
// Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/sqlite.h"
#include "chat/models/selection.h"

namespace zephrin::chat::preferences {

using agent::Harness;
using agent::PermissionMode;
using selection::Selection;

// "Codex", "Claude Code", "Pi", "orvik": how the tables name a harness.
std::string_view harness_key(Harness harness);
// The permission modes a harness offers, its default first; none for Pi and Orvik.
std::vector<PermissionMode> allowed_modes(Harness harness);

class ChatPreferences {
public:
    using Work = std::function<Result<void>(sqlite::Database&)>;

    // Opens chat-preferences.sqlite3 beside `settings_path`, loads it, runs `also` on it (the
    // model lists cached beside the preferences) and closes it.
    static Result<ChatPreferences> open(const std::optional<std::filesystem::path>& settings_path,
                                        const Work& also = nullptr);
    // A store that could not be opened: in-memory choices, saves try to open the file again.
    static ChatPreferences unavailable(std::optional<std::filesystem::path> settings_path);

    ChatPreferences(ChatPreferences&&) noexcept = default;
    ChatPreferences& operator=(ChatPreferences&&) noexcept = default;

    bool available() const { return available_; }
    // Runs `work` on the file, opened for it and closed after: "Chat preferences are unavailable"
    // when the store could not be opened.
    Result<void> with_store(const Work& work);
    const std::optional<std::filesystem::path>& settings_path() const { return settings_path_; }
    const std::optional<Selection>& selection() const { return selection_; }
    const std::set<std::pair<std::string, std::string>>& favorites() const { return favorites_; }
    const std::map<std::pair<std::string, std::string>, int64_t>& recent_models() const {
        return recent_models_;
    }
    bool has_pending() const { return !pending_selections_.empty() || !pending_recent_.empty(); }

    // The mode a harness runs with: the stored or configured one when the harness offers it,
    // else its default; none for Pi and Orvik.
    std::optional<PermissionMode> permission_mode(Harness harness) const;
    Result<void> set_permission_mode(Harness harness, PermissionMode mode);
    // The model remembered for a harness.
    std::optional<std::string> lookup(Harness harness) const;

    void record_selection(Harness harness, std::optional<std::string> model,
                          std::optional<std::string> reasoning);
    // Records that a model was chosen now; times strictly increase even when the clock goes back.
    void note_recent_model(Harness harness, const std::string& model, int64_t now_us);
    Result<void> toggle_favorite(Harness harness, const std::string& model);
    // Writes what is pending; a failure is reported on standard error and kept for the next call.
    void save_selection();

private:
    ChatPreferences() = default;
    Result<void> load(sqlite::Database& db);
    Result<void> write_pending();

    std::optional<std::filesystem::path> settings_path_;
    bool available_{false};
    std::optional<Selection> selection_;
    std::map<std::string, Selection> harness_selections_;
    std::map<std::string, Selection> pending_selections_;
    std::map<std::pair<std::string, std::string>, int64_t> recent_models_;
    std::map<std::pair<std::string, std::string>, int64_t> pending_recent_;
    std::set<std::pair<std::string, std::string>> favorites_;
    std::map<std::string, PermissionMode> permission_modes_;
};

// The mode a harness's own configuration asks for: Codex's config.toml, Claude's settings.json.
std::optional<PermissionMode> configured_permission_mode(Harness harness,
                                                         const std::filesystem::path& home);

}  // namespace zephrin::chat::preferences
