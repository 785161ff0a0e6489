#include "pane_group/pane_actions.h"

#include "pane_group/pane_kind_facts.h"

namespace zephrin::pane_group {

std::optional<settings::NewPaneKind> convertible_kind(app_state::PaneKind kind) {
    return pane_kind_facts(kind).convertible;
}

}  // namespace zephrin::pane_group
