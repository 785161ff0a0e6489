#pragma once

// What the pane menus and the pane frame's buttons ask of a pane, and what a pane group asks of
// the window in turn. Menus and buttons never change a group in their own click: they hand a
// `PaneAction` to the group (`PaneGroup::run_pane_action`), which carries out what stays inside
// the tab and gives back a `PaneGroupEvent` for what reaches beyond it (closing after a
// confirmation, moving a pane to another tab, pinning the tab).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app_state/pane_item_state.h"
#include "settings/config.h"

namespace zephrin::pane_group {

enum class PaneAction : uint8_t {
    Close = 0,
    Split = 1,    // argument: the `layout::PaneSide`
    Convert = 2,  // argument: the `NewPaneKind`
    MoveToNewTab = 3,
    PopOut = 4,
    MoveToInactive = 5,
    Reload = 6,
    DuplicatePage = 7,
    CopyConversation = 8,
};

namespace pane_event {
struct ClosePane {
    uint32_t pane{0};
    friend bool operator==(const ClosePane&, const ClosePane&) = default;
};
struct SetPinned {
    bool pinned{false};
    friend bool operator==(const SetPinned&, const SetPinned&) = default;
};
struct MoveToNewTab {
    uint32_t pane{0};
    friend bool operator==(const MoveToNewTab&, const MoveToNewTab&) = default;
};
struct MoveToInactive {
    uint32_t pane{0};
    friend bool operator==(const MoveToInactive&, const MoveToInactive&) = default;
};
struct DuplicatePage {
    std::optional<std::string> address;
    friend bool operator==(const DuplicatePage&, const DuplicatePage&) = default;
};
struct Convert {
    uint32_t pane{0};
    settings::NewPaneKind kind{settings::NewPaneKind::File};
    friend bool operator==(const Convert&, const Convert&) = default;
};
// The pane wants a window of its own.
struct PopOut {
    uint32_t pane{0};
    friend bool operator==(const PopOut&, const PopOut&) = default;
};
}  // namespace pane_event

using PaneGroupEvent =
    std::variant<pane_event::ClosePane, pane_event::SetPinned, pane_event::MoveToNewTab,
                 pane_event::MoveToInactive, pane_event::DuplicatePage, pane_event::Convert,
                 pane_event::PopOut>;

// The new-pane kind a pane's content counts as; none for kinds no new pane is made of.
std::optional<settings::NewPaneKind> convertible_kind(app_state::PaneKind kind);

// What a new pane gets: the `new_pane` setting and the default terminal font size.
struct NewPaneChoice {
    settings::NewPaneKind kind{settings::NewPaneKind::Chat};
    float terminal_font_size{13.0f};
};

}  // namespace zephrin::pane_group
