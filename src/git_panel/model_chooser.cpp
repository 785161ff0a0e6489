// The commit-message model chooser: harness tabs over the model list the session reported, a
// status line while there is none, and a reasoning group for the configured model. Every choice
// is stored in the settings' `commit_message` at once.

#include "base/json_member.h"
#include "chat/models/chooser_state.h"
#include "chat/models/reasoning.h"
#include "git_panel/message_generator.h"
#include "git_panel/texts.h"
#include "gui/window/window.h"
#include "settings/settings_global.h"

namespace zephrin::git_panel {
namespace {

using nlohmann::json;
namespace pe = chat::picker::picker_event;

// The chooser's top-right corner sits this far below the model button's bottom-right corner.
constexpr float kBelowButton = 4;

// Gives the string entries of `reasoning` in their listed order, which becomes the order of the
// chooser's rows. A missing key or a value that is no array gives an empty list, and entries that
// are not strings are skipped: ["low", 3, "high"] gives low and high.
std::vector<std::string> reasoning_levels(const json& model) {
    std::vector<std::string> levels;
    auto it = model.find("reasoning");
    if (it != model.end() && it->is_array())
        for (const auto& level : *it)
            if (level.is_string())
                levels.push_back(level.get<std::string>());
    return levels;
}

// The enum value doubles as the tab's index, so Claude is 1. `on_choice` goes the other way
// through `kAllHarnesses`, so the two orders must agree.
size_t harness_position(agent::Harness harness) {
    return static_cast<size_t>(harness);
}

// One tab per harness, at the position of its `Harness` value.
std::vector<chat::picker::PickerTab> harness_tabs() {
    // Indexed by `harness_position`: a new harness needs its label at the same position, or the
    // lookup reads a wrong label or runs past the end.
    constexpr const char* kLabels[] = {"Codex", "Claude", "Pi", "Orvik"};
    std::vector<chat::picker::PickerTab> tabs;
    for (agent::Harness h : agent::kAllHarnesses)
        tabs.push_back({kLabels[harness_position(h)], std::nullopt,
                        std::string(chat::choosers::harness_icon(h)), true});
    return tabs;
}

// Stores the commit-message defaults changed by `change`; nothing is written when they are
// unchanged, or without settings at all.
void store_defaults(gui::App& app,
                    const std::function<void(settings::CommitMessageDefaults&)>& change) {
    if (!app.has_global<settings::Settings>())
        return;
    // The callers' lambdas capture locals by reference and compare with the stored values, so
    // `change` has to run on the current config before this call returns.
    settings::update_settings(app, [&](settings::Config& c) { change(c.commit_message); });
}

// The result points into `models` and holds only while that list is unchanged. With a repeated id
// the first entry wins.
const json* find_listed(const std::optional<json>& models, const std::string& id) {
    if (!models || !models->is_array())
        return nullptr;
    for (const auto& m : *models)
        if (json_string(m, "id").value_or("") == id)
            return &m;
    return nullptr;
}

// A status is either an error with the refresh control or a busy line without it, never both. "No
// models" is passed as an error for the sake of that control.
chat::picker::EmptyState status(std::string text, bool refresh) {
    // The list offers its refresh control for an error that is not still being worked on.
    return chat::picker::EmptyState{std::move(text), refresh, !refresh};
}

}  // namespace

// Works from its inputs alone, in two parts: first a status or the rows, then the reasoning group.
// The second does not depend on the first, so a group can stand beside "Connecting…" when the
// model's details arrive before the list.
ChooserChoices chooser_choices(const ChooserInputs& in) {
    ChooserChoices out;
    const settings::CommitMessageDefaults& defaults = in.defaults;
    // The list and the details belong to the session's harness. Once another one is configured
    // they would offer the wrong models, so this returns before reading them.
    if (defaults.harness != in.session_harness) {
        out.status = status(texts::kNotConnected, true);
        return out;
    }
    const auto& models = in.models;
    // The error matters only while there is no list; a failure after the models were reported
    // leaves the rows in place.
    if (!models) {
        if (in.error)
            out.status = status(*in.error, true);
        else if (!in.has_session)
            out.status = status(texts::kNotConnected, true);
        else
            out.status = status(texts::kConnecting, false);
    } else if (!models->is_array() || models->empty()) {
        out.status = status(texts::kNoModels, true);
    } else {
        for (const auto& m : *models) {
            chat::picker::Choice row;
            row.label = json_string(m, "name").value_or("");
            row.value = json_string(m, "id").value_or("");
            row.selected = defaults.model && *defaults.model == row.value;
            out.rows.push_back(std::move(row));
        }
    }
    if (!defaults.model)
        return out;
    // The details come before the list because they may be there first, but they count only when
    // their id is the configured model's.
    const json* reference = nullptr;
    if (in.model_details && json_string(*in.model_details, "id").value_or("") == *defaults.model)
        reference = &*in.model_details;
    else
        reference = find_listed(models, *defaults.model);
    if (!reference)
        return out;
    const std::vector<std::string> levels = reasoning_levels(*reference);
    // A stored level keeps the group even for a model without levels, so that the user can still
    // clear it: `sonnet` with "xhigh" shows the label "Extra high" over the default row alone.
    if (levels.empty() && !defaults.reasoning)
        return out;
    chat::picker::ChoiceGroup group;
    group.label = chat::choosers::reasoning_effort_label(defaults.reasoning);
    const auto current = chat::choosers::reasoning_effort_icon(levels, defaults.reasoning);
    group.icon = current.path;
    group.icon_color = current.color;
    group.kind = chat::picker::SettingKind::Reasoning;
    const auto plain = chat::choosers::reasoning_effort_icon(levels, std::nullopt);
    // The empty value is what `on_choice` takes as clearing the level. This row is selected only
    // when no level is stored, so a stored level that the model does not list leaves no row
    // selected.
    group.choices.push_back({texts::kDefaultModel, std::nullopt, "", plain.color, plain.path,
                             !defaults.reasoning, std::nullopt});
    for (const std::string& level : levels) {
        const auto icon = chat::choosers::reasoning_effort_icon(levels, level);
        group.choices.push_back({chat::choosers::reasoning_effort_label(level), std::nullopt, level,
                                 icon.color, icon.path, defaults.reasoning == level, std::nullopt});
    }
    out.groups.push_back(std::move(group));
    return out;
}

void MessageGenerator::open_model_chooser(gui::Window& window, std::optional<std::string> notice,
                                          gui::Context<MessageGenerator>& cx) {
    // The chooser could change the model or harness under a running generation, so it stays shut
    // until that ends.
    if (running_)
        return;
    gui::App& app = cx.app();
    // Read before `ensure_session`, so that it tells of a session that was already there and not
    // of one started by the next line.
    const bool connected = is_connected(app);
    auto session = ensure_session(window, cx);
    // A session just started reports its list by itself.
    if (connected && session)
        send_or_fail(commit_message::RefreshModels{});
    const settings::CommitMessageDefaults defaults =
        settings::config_or_defaults(app).commit_message;
    // The picker keeps this callback and the generator keeps the picker; a strong handle here
    // would make a cycle that holds both alive.
    auto weak = cx.weak_entity();
    // Opened without rows; `refresh_choices` fills it further down, once the popup host shows it.
    auto opened = chat::picker::ChatPicker::open(
        {}, chat::picker::Tabs{harness_tabs(), harness_position(defaults.harness)}, kChooserWidth,
        window, app, [weak](chat::picker::PickerEvent event, gui::Window& w, gui::App& a) {
            (void)weak.update(a, [&](MessageGenerator& g, gui::Context<MessageGenerator>& c) {
                g.on_choice(event, w, c);
            });
        });
    if (notice)
        opened.picker.update(
            app, [&](chat::picker::ChoicePicker& p, gui::Context<chat::picker::ChoicePicker>&) {
                p.title = std::move(notice);
            });
    // Without a popup host the new picker is dropped here and `chooser_` stays as it was.
    auto host = popup_host_.upgrade();
    if (!host)
        return;
    // Set before the host is updated, because the call below opens `chooser_->picker`.
    chooser_ = std::move(opened);
    const gui::Bounds<> button = *model_button_bounds_;
    // The anchor is the button's bottom-right corner moved down by `kBelowButton`: a button at
    // (500, 40) of size 30 by 20 puts the chooser's top-right corner at (530, 64).
    popup::PopupAnchor anchor{
        popup::AnchorKind::Anchored,
        gui::AnchorCorner::TopRight,
        {button.origin.x + button.size.width, button.origin.y + button.size.height + kBelowButton},
        true};
    host->update(app, [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
        h.open(chooser_->picker, anchor, window, hcx);
    });
    // Must follow the opening: `refresh_choices` does nothing while the popup host does not show
    // the chooser.
    refresh_choices(cx);
    chooser_->focus(window, app);
    cx.notify();
}

void MessageGenerator::refresh_choices(gui::Context<MessageGenerator>& cx) {
    if (!chooser(cx.app()))
        return;
    const settings::CommitMessageDefaults defaults =
        settings::config_or_defaults(cx.app()).commit_message;
    ChooserChoices choices = chooser_choices(
        {defaults, session_harness_, session_ != nullptr, models_, model_details_, error_});
    // The marked tab follows the settings and not the session, so it moves at once when a harness
    // is chosen.
    chooser_->set_choices(std::move(choices.rows), harness_position(defaults.harness),
                          std::move(choices.status), cx.app());
    chooser_->set_groups(std::move(choices.groups), cx.app());
}

void MessageGenerator::close_chooser(gui::Window& window, gui::App& app) {
    // Asked before `chooser_` is reset, as the answer depends on it. The host is told to close
    // only if it still shows this picker; otherwise the call could close some other popup.
    auto picker = chooser(app);
    auto host = popup_host_.upgrade();
    chooser_.reset();
    if (!picker || !host)
        return;
    host->update(app, [&](popup::PopupHost& h, gui::Context<popup::PopupHost>& hcx) {
        h.close(window, hcx);
    });
}

void MessageGenerator::on_choice(const chat::picker::PickerEvent& event, gui::Window& window,
                                 gui::Context<MessageGenerator>& cx) {
    gui::App& app = cx.app();
    // A copy from before the change; the tab branch compares against it.
    const settings::CommitMessageDefaults defaults =
        settings::config_or_defaults(app).commit_message;
    if (const auto* chosen = std::get_if<pe::ValueChosen>(&event)) {
        // Another model's reasoning levels are its own: the level goes with the old model.
        store_defaults(app, [&](settings::CommitMessageDefaults& d) {
            // Compared before the new model is assigned, or the two would always be equal. With no
            // model stored the comparison also differs, and a leftover level is cleared.
            if (d.model != chosen->value)
                d.reasoning.reset();
            d.model = chosen->value;
        });
        // Cleared before `ensure_session`, which records a new error when it fails; clearing
        // afterwards would wipe that one out. The tab and restart branches keep the same order.
        error_.reset();
        // Only a session that already existed is told of the model. One started here begins with
        // the model from the settings, which is why the choice is stored first.
        const bool connected = is_connected(app);
        auto session = ensure_session(window, cx);
        if (connected && session)
            send_or_fail(commit_message::SelectModel{chosen->value});
        close_chooser(window, app);
        cx.notify();
    } else if (const auto* tab = std::get_if<pe::TabChosen>(&event)) {
        if (tab->tab >= agent::kAllHarnesses.size())
            return;
        const agent::Harness harness = agent::kAllHarnesses[tab->tab];
        // Returns before anything is cleared, so a click on the current tab keeps the model, the
        // level and the error.
        if (harness == defaults.harness)
            return;
        store_defaults(app, [&](settings::CommitMessageDefaults& d) {
            d.harness = harness;
            d.model.reset();
            d.reasoning.reset();
        });
        error_.reset();
        (void)ensure_session(window, cx);
        // Comes after `ensure_session` has moved to the new harness; before that,
        // `chooser_choices` would see two different harnesses and answer "Not connected".
        refresh_choices(cx);
        cx.notify();
    } else if (std::holds_alternative<pe::RestartRequested>(event)) {
        error_.reset();
        // A session that was already connected is asked for its list again; without one, starting
        // it is the whole restart.
        const bool connected = is_connected(app);
        auto session = ensure_session(window, cx);
        if (connected && session)
            send_or_fail(commit_message::RefreshModels{});
        refresh_choices(cx);
        cx.notify();
    } else if (const auto* option = std::get_if<pe::SettingChosen>(&event)) {
        if (option->kind != chat::picker::SettingKind::Reasoning)
            return;
        store_defaults(app, [&](settings::CommitMessageDefaults& d) {
            if (option->value.empty())
                d.reasoning.reset();
            else
                d.reasoning = option->value;
        });
        error_.reset();
        // The chooser stays open with its marks renewed, unlike after choosing a model. The
        // session is not told of the level here.
        refresh_choices(cx);
        cx.notify();
    } else if (std::holds_alternative<pe::Dismissed>(event)) {
        close_chooser(window, app);
    }
}

}  // namespace zephrin::git_panel
