#pragma once

// A chat picker in one piece: the picker panel (tabs, settings rows) over a searchable list of
// `Choice` rows. The owner opens it with its rows, shows `picker` in a popup host, pushes fresh
// rows with `set_choices` and hears everything the user does through one callback.
//
//   auto p = ChatPicker::open(rows, tabs, 340, window, app, [weak](PickerEvent e, Window& w, App&
//   a) {...}); host.open(p.picker, anchor, window, hcx);  p.focus(window, app);

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "chat/models/choices.h"
#include "components/picker/choice_picker.h"

namespace zephrin::chat::picker {

namespace picker_event {
struct ValueChosen {
    std::string value;
};
struct FavoriteToggled {
    std::string value;
};
struct TabChosen {
    size_t tab = 0;
};
struct RestartRequested {};
struct SettingChosen {
    SettingKind kind = SettingKind::PermissionMode;
    std::string value;
};
struct Dismissed {};
}  // namespace picker_event

using PickerEvent = std::variant<picker_event::ValueChosen, picker_event::FavoriteToggled,
                                 picker_event::TabChosen, picker_event::RestartRequested,
                                 picker_event::SettingChosen, picker_event::Dismissed>;
using PickerListener = std::function<void(PickerEvent, gui::Window&, gui::App&)>;

using Tabs = std::pair<std::vector<PickerTab>, size_t>;

// The search field shows with tabs or with more than ten rows.
bool shows_search(bool has_tabs, size_t rows);

class ChatPicker {
public:
    static ChatPicker open(std::vector<Choice> rows, std::optional<Tabs> tabs, float width,
                           gui::Window& window, gui::App& app, PickerListener listener);

    // Replaces the rows, keeping the typed query; highlights the first matched selected row.
    void set_choices(std::vector<Choice> rows, size_t tab, std::optional<EmptyState> empty,
                     gui::App& app);
    // Replaces the settings groups; an open group beyond the new ones closes.
    void set_groups(std::vector<ChoiceGroup> groups, gui::App& app);
    // The list's badge ("Free"); re-renders only when it changed.
    void set_badge(std::optional<std::string> badge, gui::App& app);
    // Puts the focus where typing goes: the search field, or the list without one.
    void focus(gui::Window& window, gui::App& app);

    gui::Entity<ChoicePicker> picker;
    gui::Entity<ChoiceListState> list;
    std::vector<gui::Subscription> subscriptions;
};

// The picker's settings rows for `groups`.
std::vector<PickerSetting> picker_settings(const std::vector<ChoiceGroup>& groups);

}  // namespace zephrin::chat::picker
