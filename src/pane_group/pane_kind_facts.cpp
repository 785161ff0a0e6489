/*
 * Gives each kind of pane its constant record through one switch. A case names just the fields in
 * which its kind differs from the member defaults in PaneKindFacts, so a changed default reaches
 * the kinds that leave that field out.
 */
#include "pane_group/pane_kind_facts.h"

namespace zephrin::pane_group {

PaneKindFacts pane_kind_facts(app_state::PaneKind kind) {
    using app_state::PaneKind;
    using settings::NewPaneKind;
    switch (kind) {
        case PaneKind::Terminal:
            return {.convert_icon = "icons/terminal-box-line.svg",
                    .content_inset = 8,
                    .title_bar = TitleBarReach::Whole,
                    .finished_dot = true,
                    .convertible = NewPaneKind::Terminal,
                    .menu = KindMenu::CopyAllText,
                    .pops_out = true};
        case PaneKind::Document:
            return {.convert_icon = "icons/file-line.svg",
                    .content_inset = 8,
                    .title_bar = TitleBarReach::Whole,
                    .convertible = NewPaneKind::File};
        case PaneKind::GitDiff:
        case PaneKind::Archived:
            return {.content_inset = 8};
        case PaneKind::Web:
            return {.control_rem = 1.75f,
                    .controls_always = true,
                    .controls_top_rem = 1.8125f,
                    .convertible = NewPaneKind::Browser,
                    .menu = KindMenu::WebPage};
        case PaneKind::Simulator:
            // The top offset is set to zero here because leaving it out would give the default of
            // 0.25 rem.
            return {.control_rem = 1.75f, .controls_always = true, .controls_top_rem = 0};
        case PaneKind::Chat:
            return {.convert_icon = "icons/chat-3-line.svg",
                    .title_bar = TitleBarReach::Chat,
                    .own_context_menu = true,
                    .convertible = NewPaneKind::Chat,
                    .menu = KindMenu::CopyConversation,
                    .pops_out = true};
        case PaneKind::Files:
            return {.own_context_menu = true};
        case PaneKind::Search:
            return {};
    }
    // The switch has no default case, so a compiler that checks enum switches can report a kind
    // left out. This return covers a value outside the listed kinds with a record of pure
    // defaults.
    return {};
}

}  // namespace zephrin::pane_group
