#include "pane_group/pane_actions.h"

#include "pane_group/pane_content.h"

namespace zephrin::pane_group {

std::optional<settings::NewPaneKind> convertible_kind(app_state::PaneKind kind) {
    // A pane counts as the new-pane kind whose fresh record is of its kind, so the kinds that
    // new panes are made of hold this by their fresh records alone.
    for (NewPaneKind fresh :
         {NewPaneKind::Chat, NewPaneKind::Terminal, NewPaneKind::Browser, NewPaneKind::File})
        if (new_pane_kind(fresh) == kind)
            return fresh;
    return std::nullopt;
}

}  // namespace zephrin::pane_group
