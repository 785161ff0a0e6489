#pragma once

// What the model chooser shows for one chat, computed from the chat and the chat preferences:
// the rows (the chat harness's models, or the favourites of every harness), the message of an
// empty list, the permission-mode and speed groups, the harness tabs with the selected one, and the
// texts of the composer's model chip and of the speed confirmation. Pure: no view, no store.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agent/catalog/model_catalog.h"
#include "agent/records/harness.h"
#include "chat/models/choices.h"
#include "components/picker/choice_picker.h"
#include "components/theme/roles.h"

namespace zephrin::chat {
class Catalog;
}

namespace zephrin::chat::choosers {

using agent::Harness;
using agent::Model;
using agent::PermissionMode;
using picker::Choice;
using picker::ChoiceGroup;
using picker::EmptyState;

// "Codex", "Claude", "Pi", "orvik".
std::string_view harness_label(Harness harness);
std::string_view harness_icon(Harness harness);
// The label a permission mode is shown with ("Ask for permission" for Default).
std::string_view permission_mode_label(PermissionMode mode);
// The value of a model row: ["Codex","gpt-5"], JSON without white space.
std::string model_row_value(Harness harness, const std::string& model);
// A mode name written as a JSON string, or none for anything else.
std::optional<PermissionMode> parse_permission_mode(const std::string& value);

enum class SessionKind { Starting, Ready, SwitchingModel, Stopped };

struct ChatSnapshot {
    Harness harness = Harness::Codex;
    std::optional<std::string> model;  // the selected model id
    std::vector<Model> models;
    std::optional<std::string> error;
    SessionKind session = SessionKind::Starting;
    bool reconnecting = false;  // stopped, and reconnecting by itself
    bool agent_busy = false;
    bool dispatch_pending = false;
    bool thread_started = false;
    bool remote = false;
    bool favourites_view = false;
    std::optional<std::string> service_tier;  // as the controller answers it
};

// The model whose id is selected; the first model when none is; none when the id is not listed.
const Model* current_model(const std::vector<Model>& models,
                           const std::optional<std::string>& selected);

struct PreferencesView {
    const std::set<std::pair<std::string, std::string>>* favorites = nullptr;
    const std::map<std::pair<std::string, std::string>, int64_t>* recent = nullptr;
    // The model's name in the harness's cached lists, newest first.
    std::function<std::optional<std::string>(Harness, const std::string&)> cached_name;
    std::function<std::optional<PermissionMode>(Harness)> permission_mode;
};
// The view of the global store.
PreferencesView preferences_view(const Catalog& catalog);

std::vector<Choice> model_choice_sections(const ChatSnapshot& chat, const PreferencesView& prefs);
std::optional<EmptyState> chooser_empty_state(const ChatSnapshot& chat);
std::vector<ChoiceGroup> chooser_groups(const ChatSnapshot& chat, const PreferencesView& prefs,
                                        const std::optional<EmptyState>& empty);
// 0 for the favourites view, else the harness's place plus one.
size_t chooser_tab(const ChatSnapshot& chat);
std::vector<picker::PickerTab> harness_tabs(const ChatSnapshot& chat);
// "Free" when the account's plan is exactly "free" and the view is not the favourites.
std::optional<std::string> model_badge(const ChatSnapshot& chat,
                                       const std::optional<std::string>& plan);

// The rows of the reasoning-level chooser; empty when the current model's levels are unknown.
std::vector<Choice> reasoning_rows(const ChatSnapshot& chat,
                                   const std::optional<std::string>& reasoning);
// The text of the composer's model chip.
std::string model_list_placeholder(const ChatSnapshot& chat);
// The model chip names the harness: before the chat's agent session exists (starting, or stopped
// without a failure).
bool chip_shows_harness(const ChatSnapshot& chat);

// The level one step up or down from `level`, wrapping; none when the model offers no levels.
std::optional<std::string> step_reasoning_level(const ChatSnapshot& chat,
                                                const std::optional<std::string>& level,
                                                bool raise);

// A chat changes harness only to another one, on this machine, before its thread started.
bool harness_switch_allowed(const ChatSnapshot& chat, Harness to);
// A model row chosen in the chooser applies on this machine, and before the thread started also
// for another harness (which the chat then switches to).
bool model_row_applies(const ChatSnapshot& chat, Harness row_harness);
// The model a chat takes after switching harness: the one remembered for it when the harness
// still offers it or offers nothing yet, else the harness's first model.
std::optional<std::string> model_after_harness_switch(const std::vector<Model>& models,
                                                      const std::optional<std::string>& remembered);

// Models of OpenAI switch tiers without asking.
bool is_openai_model(const Model* model);
struct SpeedConfirmation {
    std::string title;
    std::string message;
};
// The question before a faster tier is turned on, or none when it applies at once.
std::optional<SpeedConfirmation> speed_confirmation(Harness harness, const Model* model,
                                                    const std::string& tier);

}  // namespace zephrin::chat::choosers
