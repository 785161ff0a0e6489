#include "app/save_flow.h"

#include "workbench/workbench.h"

namespace zephrin::app {

std::vector<modal::PaneRef> documents_in_scope(const workbench::Workbench& wb,
                                               const workbench::CloseTarget& target) {
    using workbench::CloseKind;
    std::vector<modal::PaneRef> out;
    for (const auto& tab : wb.tabs) {
        bool picked = false;
        switch (target.kind) {
            case CloseKind::Pane:
            case CloseKind::Tab:
                picked = tab.id == target.id;
                break;
            case CloseKind::Workspace:
                picked = tab.workspace == target.id;
                break;
            case CloseKind::Window:
                picked = true;
                break;
        }
        if (!picked || !tab.pane_group)
            continue;
        for (uint32_t pane : tab.pane_group->panes_in_layout()) {
            if (target.kind == CloseKind::Pane && pane != target.pane)
                continue;
            const auto* item = tab.pane_group->item(pane);
            if (item && item->kind() == app_state::PaneKind::Document)
                out.push_back({tab.id, pane});
        }
        if (target.kind == CloseKind::Pane || target.kind == CloseKind::Tab)
            break;
    }
    return out;
}

}  // namespace zephrin::app
