/*
 * Supplies the panes' tree and the facts that decide whether a kept tree is still good. render
 * calls back into the window for the tree and counts the build; pane_frame_facts takes a snapshot
 * of what the frames show, to be compared with an earlier one.
 */
#include "app/pane_group_host.h"

#include "gui/element/div.h"

namespace zephrin::app {

gui::AnyElement PaneGroupHost::render(gui::Window& window, gui::Context<PaneGroupHost>& cx) {
    // Reading the owner comes before the check of build, so the dependency is set up even on a
    // render that returns an empty element.
    if (read_owner)
        read_owner(cx.app());
    if (!build)
        return gui::div();
    ++builds;
    return build(window);
}

std::vector<PaneFrameFacts> pane_frame_facts(const pane_group::PaneGroup& group) {
    std::vector<PaneFrameFacts> out;
    out.reserve(group.panes().size());
    for (const auto& [pane, item] : group.panes()) {
        PaneFrameFacts f;
        f.pane = pane;
        f.kind = item.kind();
        f.live = item.live() != nullptr;
        f.unavailable = item.unavailable();
        f.working = item.working();
        f.title = item.title();
        if (f.kind == pane_group::PaneKind::Chat)
            f.fresh_chat = item.fresh_chat();
        if (const auto* document = item.document())
            f.document = document->document_facts();
        if (const auto* diff = item.diff())
            f.diff = diff->diff_facts();
        if (const auto* chat = item.chat())
            f.header_text = chat->header_text();
        // A document saved under another name may keep its title but shows its new path.
        if (f.kind == pane_group::PaneKind::Document) {
            // The state needs a name of its own, because get_if returns a pointer into it that is
            // used while the path is copied.
            const auto state = item.saved_state();
            if (const auto* d = std::get_if<app_state::DocumentState>(&state); d && d->path)
                f.path = d->path->native();
        }
        out.push_back(std::move(f));
    }
    return out;
}

}  // namespace zephrin::app
