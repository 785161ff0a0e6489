#pragma once

// What the pane code knows of each kind of pane, one record per kind: how a pane's frame draws
// it and what its menus offer. A record holds what a pane of its kind shows whether or not the
// kind's view is registered (a placeholder is framed and offers its menus as the view would), so
// it belongs to the kind, not to its view: a new kind adds its record to the one switch in
// pane_kind_facts.cpp, which the compiler holds to every kind.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app_state/pane_item_state.h"
#include "settings/config.h"

namespace zephrin::pane_group {

// How much of a pane the window's top bar may cover when the panes reach under it.
enum class TitleBarReach : uint8_t {
    // None: the pane starts below the bar.
    None,
    // As much as lies under the bar.
    Whole,
    // At most the chat's share of the bar (its top holds the chat's own controls).
    Chat,
};

// What a kind's pane menus offer before the entries every pane has.
enum class KindMenu : uint8_t {
    None,
    // "Copy Conversation", usable once the chat has a session.
    CopyConversation,
    // "Copy all text" of a terminal.
    CopyAllText,
    // "Reload" and "Duplicate Page" of a web page.
    WebPage,
};

struct PaneKindFacts {
    // The frame's buttons: their size, and whether they show without the pointer over the pane.
    float control_rem{1.375f};
    bool controls_always{false};
    // How far below the pane's top the buttons sit (a web page's toolbar comes first).
    float controls_top_rem{0.25f};
    // The icon of the frame's button that converts the pane; none: the frame offers none.
    std::optional<std::string_view> convert_icon{};
    // The gap between the frame and the content, in pixels.
    float content_inset{0};
    TitleBarReach title_bar{TitleBarReach::None};
    // The content opens context menus of its own (a file browser's, a transcript link's): a
    // right press reaches it before the pane's menu.
    bool own_context_menu{false};
    // A finished agent's unseen pane shows a dot on its frame when not outlined.
    bool finished_dot{false};
    // The new-pane kind the pane counts as; none for kinds no new pane is made of.
    std::optional<settings::NewPaneKind> convertible{};
    KindMenu menu{KindMenu::None};
    // The pane menu offers "Pop Out".
    bool pops_out{false};
};

// The record of `kind`.
PaneKindFacts pane_kind_facts(app_state::PaneKind kind);

}  // namespace zephrin::pane_group
