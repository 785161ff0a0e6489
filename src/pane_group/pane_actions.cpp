#include "pane_group/pane_actions.h"

namespace zephrin::pane_group {

std::optional<settings::NewPaneKind> convertible_kind(app_state::PaneKind kind) {
    using app_state::PaneKind;
    using settings::NewPaneKind;
    switch (kind) {
        case PaneKind::Terminal:
            return NewPaneKind::Terminal;
        case PaneKind::Document:
            return NewPaneKind::File;
        case PaneKind::Web:
            return NewPaneKind::Browser;
        case PaneKind::Chat:
            return NewPaneKind::Chat;
        case PaneKind::GitDiff:
        case PaneKind::Archived:
        case PaneKind::Files:
        case PaneKind::Simulator:
        case PaneKind::Search:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace zephrin::pane_group
