/*
 * Derives what the model chooser and the composer's chip display from a chat snapshot and a
 * borrowed view of the preferences, keeping no state between calls. current_model settles which
 * model is in effect, and the selected marks, the speed group, the reasoning levels and the chip
 * text follow from it, including its null for an id that is not listed. The result of
 * chooser_empty_state is meant to be passed on to chooser_groups, which drops its groups on an
 * error, while model_choice_sections tests the session itself. The remaining functions decide
 * whether a harness, model or speed choice takes effect and what is asked first.
 */
#include "chat/models/chooser_state.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "base/bounded_json.h"
#include "base/lowercase.h"
#include "chat/models/catalog.h"
#include "chat/models/chat_preferences.h"
#include "chat/models/reasoning.h"
#include "common/visible_name.h"
#include "components/theme/roles.h"

namespace zephrin::chat::choosers {

namespace {

// Recently used models beyond this number are not lost: they go back to their place in the
// ordinary list.
constexpr size_t kRecentRows = 5;
constexpr const char* kStandardSpeed = "Standard speed";

// The key used in the favourites and recent stores. It can differ from agent::harness_name, which
// row values use: for Claude the tests have "Claude Code" as the key and "Claude" in the value, so
// the two must not be swapped.
std::string key_of(Harness harness) {
    return std::string(preferences::harness_key(harness));
}

// Each tier id other than "default" gets the flash icon, also one the model does not list.
std::string speed_icon(const std::string& tier) {
    return tier == "default" ? "icons/dashboard-3-fill.svg" : "icons/flash-fill.svg";
}
std::optional<uint32_t> speed_tint(const std::string& tier) {
    return tier == "default" ? std::nullopt : std::optional<uint32_t>(role::speed);
}

}  // namespace

std::string_view harness_label(Harness harness) {
    switch (harness) {
        case Harness::Codex:
            return "Codex";
        case Harness::Claude:
            return "Claude";
        case Harness::Pi:
            return "Pi";
        case Harness::Orvik:
            return "orvik";
    }
    // Reached just for a value outside the enumerators. The switch has no default label, so
    // compilers can warn when a new harness has no case.
    return "Codex";
}

std::string_view harness_icon(Harness harness) {
    switch (harness) {
        case Harness::Codex:
            return "icons/openai.svg";
        case Harness::Claude:
            return "icons/claude-logo.webp";
        case Harness::Pi:
            return "icons/pi-logo.webp";
        case Harness::Orvik:
            return "icons/orvik.svg";
    }
    return "icons/openai.svg";
}

std::string_view permission_mode_label(PermissionMode mode) {
    switch (mode) {
        case PermissionMode::ReadOnly:
            return "Read only";
        case PermissionMode::Workspace:
            return "Workspace access";
        case PermissionMode::FullAccess:
            return "Full access";
        case PermissionMode::Default:
            return "Ask for permission";
        case PermissionMode::AcceptEdits:
            return "Accept edits";
        case PermissionMode::Plan:
            return "Plan";
        case PermissionMode::Auto:
            return "Auto";
        case PermissionMode::BypassPermissions:
            return "Bypass permissions";
    }
    return "";
}

// The JSON writer escapes quotes in the id, so the model a"b of Claude becomes ["Claude","a\"b"]
// and the two parts stay separable. The id has to be valid UTF-8, since dump() throws on other
// bytes by default.
std::string model_row_value(Harness harness, const std::string& model) {
    return nlohmann::json::array({std::string(agent::harness_name(harness)), model}).dump();
}

std::optional<PermissionMode> parse_permission_mode(const std::string& value) {
    // Text that is not JSON ends here as a non-string, just like a number or an object would. Plan
    // without quotes is therefore refused, and "Plan" with its quotes is accepted.
    auto parsed = parse_json_bounded(value, nullptr, JsonFailure::Discards);
    if (!parsed.is_string())
        return std::nullopt;
    // A new mode has to be added to this list as well, or its name will parse to none.
    for (PermissionMode mode :
         {PermissionMode::ReadOnly, PermissionMode::Workspace, PermissionMode::FullAccess,
          PermissionMode::Default, PermissionMode::AcceptEdits, PermissionMode::Plan,
          PermissionMode::Auto, PermissionMode::BypassPermissions})
        if (parsed.get<std::string>() == agent::permission_mode_name(mode))
            return mode;
    return std::nullopt;
}

// The pointer leads into the caller's vector and lasts until that vector changes.
// model_choice_sections compares it by address with elements of the same vector, so a copy of the
// list would match nothing.
const Model* current_model(const std::vector<Model>& models,
                           const std::optional<std::string>& selected) {
    if (!selected)
        return models.empty() ? nullptr : &models.front();
    auto it = std::find_if(models.begin(), models.end(),
                           [&](const Model& m) { return m.id == *selected; });
    return it == models.end() ? nullptr : &*it;
}

// The view borrows the catalog: it holds pointers to its collections, and its callbacks capture it
// by reference. The catalog must outlive the view.
PreferencesView preferences_view(const Catalog& catalog) {
    PreferencesView view;
    view.favorites = &catalog.prefs.favorites();
    view.recent = &catalog.prefs.recent_models();
    view.cached_name = [&catalog](Harness h, const std::string& id) {
        return catalog.cached_name(h, id);
    };
    view.permission_mode = [&catalog](Harness h) { return catalog.permission_mode(h); };
    return view;
}

// Builds the rows in display order. The favourites view goes harness by harness and needs no model
// list. The ordinary view puts the recent models first and then the rest of the chat's list, each
// model once.
std::vector<Choice> model_choice_sections(const ChatSnapshot& chat, const PreferencesView& prefs) {
    std::vector<Choice> rows;
    if (chat.favourites_view) {
        if (chat.remote || !prefs.favorites)
            return rows;
        for (Harness h : agent::kAllHarnesses) {
            // Once the thread has started, a favourite of another harness could not be applied, as
            // model_row_applies would refuse it.
            if (chat.thread_started && h != chat.harness)
                continue;
            const std::string key = key_of(h);
            // Rows with their model ids, sorted by label and then id as bytes.
            std::vector<std::pair<Choice, std::string>> mine;
            for (const auto& [fav_key, id] : *prefs.favorites) {
                if (fav_key != key)
                    continue;
                Choice row;
                // Favourites are stored by id alone, so the name comes from the cached lists, and
                // a model they do not know is shown by its id.
                row.label = prefs.cached_name ? prefs.cached_name(h, id).value_or(id) : id;
                row.section = std::string(harness_label(h));
                row.value = model_row_value(h, id);
                row.icon = std::string(harness_icon(h));
                // This compares with the stored selection and not with current_model, so no
                // favourite is marked while the chat has no model selected.
                row.selected = h == chat.harness && chat.model == id;
                row.favorite = true;
                mine.emplace_back(std::move(row), id);
            }
            // Sorting within one harness keeps the sections in the order of kAllHarnesses. The id
            // settles equal labels, so the order is the same on each call.
            std::sort(mine.begin(), mine.end(), [](const auto& a, const auto& b) {
                return std::tie(a.first.label, a.second) < std::tie(b.first.label, b.second);
            });
            for (auto& [row, id] : mine)
                rows.push_back(std::move(row));
        }
        return rows;
    }
    // These are the session states in which chooser_empty_state reports an error, so the list is
    // kept empty to go with that message. The conditions have to change together.
    if (chat.error && (chat.session == SessionKind::Starting ||
                       (chat.session == SessionKind::Stopped && !chat.reconnecting)))
        return rows;
    const std::string key = key_of(chat.harness);
    const Model* current = current_model(chat.models, chat.model);
    auto favourite = [&](const Model& m) {
        return prefs.favorites && prefs.favorites->count({key, m.id}) > 0;
    };
    std::vector<std::pair<int64_t, const Model*>> recent;
    if (prefs.recent) {
        // Walking the offered models rather than the store leaves out recent entries the harness
        // no longer offers. The pointers refer to chat.models, which stays untouched here.
        for (const Model& m : chat.models) {
            auto it = prefs.recent->find({key, m.id});
            if (it != prefs.recent->end())
                recent.emplace_back(it->second, &m);
        }
    }
    // Newest first. Being stable, the sort leaves models with equal times in list order.
    std::stable_sort(recent.begin(), recent.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // With times 100 to 106 for models 0 to 6, models 6 to 2 stay, and 1 and 0 return to the list
    // below. The cut has to come before that loop, which skips what is still in recent.
    if (recent.size() > kRecentRows)
        recent.resize(kRecentRows);
    for (const auto& [at, m] : recent) {
        Choice row;
        // The heading "Recent" takes the place of the provider's, so the provider moves into the
        // label, as in "Nb (openai)".
        row.label = m->provider ? m->name + " (" + *m->provider + ")" : m->name;
        row.section = std::string("Recent");
        row.value = model_row_value(chat.harness, m->id);
        row.selected = m == current;
        row.favorite = favourite(*m);
        rows.push_back(std::move(row));
    }
    for (const Model& m : chat.models) {
        if (std::any_of(recent.begin(), recent.end(),
                        [&](const auto& r) { return r.second == &m; }))
            continue;
        Choice row;
        row.label = m.name;
        // A model without a provider needs a heading only to set it apart from the recent rows
        // above. With no recent rows its section stays unset.
        if (m.provider)
            row.section = *m.provider;
        else if (!recent.empty())
            row.section = std::string("Models");
        row.value = model_row_value(chat.harness, m.id);
        row.selected = &m == current;
        row.favorite = favourite(m);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Picks the message by precedence: the favourites view, then an error, then the state of the
// session. It does not look at the rows, so a message alone does not mean that the list is empty.
std::optional<EmptyState> chooser_empty_state(const ChatSnapshot& chat) {
    if (chat.favourites_view)
        return EmptyState{"No favorites", false, false};
    if (chat.error) {
        if (chat.session == SessionKind::Starting)
            return EmptyState{*chat.error, true, true};
        if (chat.session == SessionKind::Stopped && !chat.reconnecting)
            return EmptyState{*chat.error, true, false};
        // Connected, but the model discovery failed and left no list: nothing will fill the
        // chooser by itself, so it shows the failure with its retry (a restart rediscovers).
        if (chat.session == SessionKind::Ready && chat.models.empty())
            return EmptyState{*chat.error, true, false};
        // What remains is reconnecting, switching the model, or ready with models listed. The
        // error text is shown as a busy state and not as a failure, so chooser_groups keeps its
        // groups.
        return EmptyState{*chat.error, false, true};
    }
    if (chat.session != SessionKind::Ready)
        return EmptyState{"Connecting\u2026", false, true};
    // Both flags are needed: a pending dispatch with an idle agent, or a busy agent with nothing
    // pending, leaves the chooser usable.
    if (chat.dispatch_pending && chat.agent_busy)
        return EmptyState{"Connecting\u2026", false, true};
    return std::nullopt;
}

std::vector<ChoiceGroup> chooser_groups(const ChatSnapshot& chat, const PreferencesView& prefs,
                                        const std::optional<EmptyState>& empty) {
    std::vector<ChoiceGroup> groups;
    // Only a failure removes the groups. A busy message such as "Connecting" leaves them in place.
    if (chat.favourites_view || (empty && empty->is_error))
        return groups;
    // Both an unset callback and a harness without a mode lead to no permission group.
    if (std::optional<PermissionMode> mode =
            prefs.permission_mode ? prefs.permission_mode(chat.harness) : std::nullopt) {
        ChoiceGroup group;
        group.label = std::string(permission_mode_label(*mode));
        group.icon = "icons/lock-fill.svg";
        group.kind = picker::SettingKind::PermissionMode;
        for (PermissionMode m : preferences::allowed_modes(chat.harness)) {
            Choice row;
            row.label = std::string(permission_mode_label(m));
            // The value is the mode's name as a quoted JSON string, the form that
            // parse_permission_mode reads back. The speed rows below carry the bare tier id
            // instead.
            row.value = nlohmann::json(std::string(agent::permission_mode_name(m))).dump();
            row.selected = m == *mode;
            group.choices.push_back(std::move(row));
        }
        groups.push_back(std::move(group));
    }
    const Model* model = current_model(chat.models, chat.model);
    if (chat.harness != Harness::Pi && model && !model->service_tiers.empty()) {
        // The standard tier comes first under a fixed name, and the model's own "default" entry is
        // skipped so that it does not appear twice. Tiers fast and default thus give default,
        // fast. A model that lists just "default" still gets a group with one row.
        std::vector<agent::ServiceTier> tiers{{"default", kStandardSpeed}};
        for (const auto& t : model->service_tiers)
            if (t.id != "default")
                tiers.push_back(t);
        const std::string current = chat.service_tier.value_or("default");
        ChoiceGroup group;
        // This label stays when the current tier is not among those offered, and then no row is
        // selected either.
        group.label = kStandardSpeed;
        for (const auto& t : tiers)
            if (t.id == current)
                group.label = t.name;
        group.icon = speed_icon(current);
        group.icon_color = speed_tint(current);
        group.kind = picker::SettingKind::Speed;
        for (const auto& t : tiers) {
            Choice row;
            row.label = t.name;
            row.value = t.id;
            row.icon = speed_icon(t.id);
            row.icon_color = speed_tint(t.id);
            row.selected = t.id == current;
            group.choices.push_back(std::move(row));
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

// The enumerator's value serves as the tab's place, which requires the enum to follow the order of
// kAllHarnesses. The star tab at 0 shifts each harness by one, so Claude, with value 1, is tab 2.
size_t chooser_tab(const ChatSnapshot& chat) {
    return chat.favourites_view ? 0 : static_cast<size_t>(chat.harness) + 1;
}

std::vector<picker::PickerTab> harness_tabs(const ChatSnapshot& chat) {
    std::vector<picker::PickerTab> tabs;
    tabs.push_back({"", std::nullopt, "icons/star-fill.svg", true});
    for (Harness h : agent::kAllHarnesses) {
        // A harness that cannot be chosen keeps its tab, disabled and with a tooltip. Leaving it
        // out would shift the places that chooser_tab computes.
        const bool enabled = h == chat.harness || !chat.thread_started;
        tabs.push_back(
            {std::string(harness_label(h)),
             enabled ? std::nullopt : std::optional<std::string>("Can't switch mid-thread"),
             std::string(harness_icon(h)), enabled});
    }
    return tabs;
}

std::optional<std::string> model_badge(const ChatSnapshot& chat,
                                       const std::optional<std::string>& plan) {
    if (!chat.favourites_view && plan == "free")
        return std::string("Free");
    return std::nullopt;
}

std::vector<Choice> reasoning_rows(const ChatSnapshot& chat,
                                   const std::optional<std::string>& reasoning) {
    std::vector<Choice> rows;
    const Model* model = current_model(chat.models, chat.model);
    if (!model || !model->capabilities_known)
        return rows;
    for (const std::string& level : model->reasoning) {
        Choice row;
        row.label = reasoning_effort_label(level);
        row.value = level;
        // The icon depends on the model's whole list of levels as well as on the level itself.
        ReasoningIcon icon = reasoning_effort_icon(model->reasoning, level);
        row.icon = icon.path;
        row.icon_color = icon.color;
        row.selected = reasoning == level;
        rows.push_back(std::move(row));
    }
    return rows;
}

bool chip_shows_harness(const ChatSnapshot& chat) {
    const bool stopped = chat.session == SessionKind::Stopped && !chat.reconnecting;
    // An error turns the harness name off, so that model_list_placeholder goes on to the model's
    // name, its id or a blank.
    return (chat.session == SessionKind::Starting || stopped) && !chat.error;
}

// The first check that applies decides: harness name, listed model, "No models", loading or blank,
// and last the bare id. The harness comes first because a starting chat may already have a model
// selected.
std::string model_list_placeholder(const ChatSnapshot& chat) {
    if (chip_shows_harness(chat))
        return std::string(harness_label(chat.harness));
    // The agent names its models: a line break or an override in a name or an id would break
    // or reorder the chip's one line.
    if (const Model* model = current_model(chat.models, chat.model))
        return common::visible_name(model->name);
    // An unlisted id also ends here once the session is ready, even if the list has other models.
    // While a dispatch is pending and the agent is busy, the checks below apply instead.
    if (chat.session == SessionKind::Ready && !(chat.dispatch_pending && chat.agent_busy))
        return "No models";
    if (!chat.model) {
        // A start that failed (a sign-in or an install the banner asks for) loads no models: the
        // chip stays blank beside the banner rather than promise a list that does not come.
        if (chat.error && chat.session == SessionKind::Stopped && !chat.reconnecting)
            return std::string();
        return "Loading models\u2026";
    }
    return common::visible_name(*chat.model);
}

std::optional<std::string> step_reasoning_level(const ChatSnapshot& chat,
                                                const std::optional<std::string>& level,
                                                bool raise) {
    const Model* model = current_model(chat.models, chat.model);
    if (!model || !model->capabilities_known || model->reasoning.empty())
        return std::nullopt;
    const std::vector<std::string>& levels = model->reasoning;
    const size_t n = levels.size();
    auto it = level ? std::find(levels.begin(), levels.end(), *level) : levels.end();
    // An absent or unknown level counts as lying outside the list: stepping up enters at the first
    // level, stepping down at the last.
    if (it == levels.end())
        return raise ? levels.front() : levels.back();
    const size_t i = static_cast<size_t>(it - levels.begin());
    // Adding n before subtracting keeps the unsigned index from wrapping below zero. With three
    // levels, down from 0 gives (3 + 0 - 1) % 3 = 2, and up from 2 gives 3 % 3 = 0.
    return raise ? levels[(i + 1) % n] : levels[(n + i - 1) % n];
}

bool harness_switch_allowed(const ChatSnapshot& chat, Harness to) {
    return to != chat.harness && !chat.remote && !chat.thread_started;
}

bool model_row_applies(const ChatSnapshot& chat, Harness row_harness) {
    return !chat.remote && (!chat.thread_started || row_harness == chat.harness);
}

std::optional<std::string> model_after_harness_switch(
    const std::vector<Model>& models, const std::optional<std::string>& remembered) {
    const bool listed =
        remembered && std::any_of(models.begin(), models.end(),
                                  [&](const Model& m) { return m.id == *remembered; });
    // An empty list says nothing about whether the remembered model is still offered, so it is
    // kept. With a list that lacks it, the first model takes over.
    if (remembered && (listed || models.empty()))
        return remembered;
    return models.empty() ? std::nullopt : std::optional<std::string>(models.front().id);
}

bool is_openai_model(const Model* model) {
    if (!model)
        return false;
    // The provider is compared without regard to case, the id prefixes below exactly. A provider
    // that does not match does not settle the question: the id is still looked at.
    if (model->provider && (equals_ignoring_ascii_case(*model->provider, "openai-codex") ||
                            equals_ignoring_ascii_case(*model->provider, "openai")))
        return true;
    const std::string& id = model->id;
    if (id.rfind("openai/", 0) == 0 || id.rfind("gpt-", 0) == 0)
        return true;
    // The whole part before the first dash has to match: "o3-mini" gives "o3", while "o1x" has no
    // dash, stays whole and is refused.
    const std::string head = id.substr(0, id.find('-'));
    return head == "o1" || head == "o3" || head == "o4";
}

std::optional<SpeedConfirmation> speed_confirmation(Harness harness, const Model* model,
                                                    const std::string& tier) {
    // These cases apply at once. A null model is not taken for one of OpenAI, so under Claude or
    // orvik an unlisted model still leads to a question.
    if (tier == "default" || is_openai_model(model) || harness == Harness::Codex ||
        harness == Harness::Pi)
        return std::nullopt;
    if (harness == Harness::Orvik) {
        if (tier == "ultrafast")
            return SpeedConfirmation{"Turn on Ultrafast mode?",
                                     "Ultrafast uses a higher-priced service tier for this model."};
        return SpeedConfirmation{"Turn on Fast mode?",
                                 "Fast mode uses this model's fast lane and may cost more."};
    }
    // Codex, Pi and orvik have returned by now, so this text, which speaks of a Claude plan, is
    // reached by Claude alone.
    return SpeedConfirmation{
        "Turn on fast mode?",
        "Fast mode isn't included in your Claude plan, even with usage left. It's "
        "charged to your usage credits, or per token with an API key."};
}

}  // namespace zephrin::chat::choosers
