#pragma once

// The rows a chat picker offers (models and favourites, reasoning levels, permission modes, speed
// tiers), the settings groups the model chooser shows beside them, the message of an empty list,
// and how the rows are filtered by the search text and grouped under their section headings.
//
// `ChatChoices` is the list delegate's provider: the list component's `Choices<ChatChoices>`
// holds the rows, and the functions here fill its match groups and draw its rows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/list/delegates.h"

namespace zephrin::chat::picker {

struct Choice {
    std::string label;
    std::optional<std::string> section;
    // Handed back when the row is chosen: a model row's ["Harness","model-id"], a level id, a
    // permission mode's JSON string, a tier id.
    std::string value;
    std::optional<uint32_t> icon_color;  // 0xRRGGBB
    std::optional<std::string> icon;
    bool selected = false;
    // Absent on rows that cannot be starred.
    std::optional<bool> favorite;
    friend bool operator==(const Choice&, const Choice&) = default;
};

// What a chosen setting row sets; handed back with the row's value.
enum class SettingKind : uint8_t { PermissionMode = 0, Speed = 1, Reasoning = 2 };

struct ChoiceGroup {
    std::string label;
    std::vector<Choice> choices;
    std::optional<uint32_t> icon_color;
    std::string icon;
    SettingKind kind = SettingKind::PermissionMode;
    friend bool operator==(const ChoiceGroup&, const ChoiceGroup&) = default;
};

struct EmptyState {
    std::string text;
    bool is_error = false;
    // The chat is still working towards a result: the list may fill.
    bool busy = false;
    friend bool operator==(const EmptyState&, const EmptyState&) = default;
};

struct MatchGroup {
    std::optional<std::string> section;
    std::vector<size_t> indices;
    friend bool operator==(const MatchGroup&, const MatchGroup&) = default;
};

// Whether the rows are grouped by section: some row's section differs from the first row's (a
// first row without a section differs from any section); rows without a section are skipped.
bool multi_section(const std::vector<Choice>& rows);
// The rows whose "label section" text holds every white-space separated word of the query, whatever
// the case, grouped by section in order of first appearance (one untitled group when not
// `grouped`).
std::vector<MatchGroup> match_choices(const std::vector<Choice>& rows, std::string_view query,
                                      bool grouped);

// The first matched row marked selected (groups in order, rows in order), else the first row.
std::optional<components::list::IndexPath> selected_row(const std::vector<MatchGroup>& groups,
                                                        const std::vector<Choice>& rows);

// What a row's star reports to the list's subscribers (the row is not chosen).
struct FavoriteToggled {
    std::string value;
};

struct ChatChoices {
    using Choice = picker::Choice;
    using Delegate = Choices<ChatChoices>;
    using List = components::list::ListState<Delegate>;

    static void update_matches(Delegate& delegate, const std::string& query);
    static gui::AnyElement render_model_row(List& list, components::list::IndexPath path,
                                            gui::Window& window, gui::Context<List>& cx);
};

using ChoicesDelegate = ChatChoices::Delegate;
using ChoiceListState = ChatChoices::List;

// A delegate over `rows`, matched with an empty query.
ChoicesDelegate make_choices(std::vector<Choice> rows, std::optional<EmptyState> empty);

}  // namespace zephrin::chat::picker
