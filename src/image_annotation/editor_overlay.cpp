/*
 * Keeps a per-window table of open editors in an app-wide global and draws the right one over its
 * window. Opening creates the editor, subscribes to its dismiss event, stores both in one shared
 * entry and moves focus to the editor. The dismiss handler takes the entry out again, so an
 * entry's presence in the table is what marks an editor as open. Rendering looks up the same entry
 * and uses its flag to draw the editor a single time per frame.
 */
#include <algorithm>
#include <unordered_map>

#include "components/ui/builders.h"
#include "gui/app/dismiss_event.h"
#include "gui/element/anchored.h"
#include "gui/element/div.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "image_annotation/annotation_editor.h"
#include "image_annotation/editor_windows.h"

// One editor per window, drawn above everything by the window's chat until it is dismissed.

namespace zephrin::image_annotation {

namespace {

struct OverlayEntry {
    gui::Entity<ImagePreview> editor;
    gui::Subscription dismissed;
    bool drawn = false;
};

struct EditorOverlays {
    std::unordered_map<uint64_t, std::shared_ptr<OverlayEntry>> windows;
};

}  // namespace

gui::Entity<ImagePreview> open_annotation_editor(gui::Window& window, gui::App& app,
                                                 std::shared_ptr<AnnotationState> state,
                                                 std::optional<OnAnnotationChange> on_change) {
    auto editor = app.new_entity<ImagePreview>([&](gui::Context<ImagePreview>& cx) {
        return ImagePreview(std::move(state), std::move(on_change), window, cx);
    });
    const uint64_t window_id = window.id();
    auto entry = std::make_shared<OverlayEntry>();
    entry->editor = editor;
    entry->dismissed = app.subscribe<gui::DismissEvent>(
        editor,
        [window_id](const gui::Entity<ImagePreview>& from, const gui::DismissEvent&, gui::App& a) {
            auto& overlays = a.default_global<EditorOverlays>();
            auto it = overlays.windows.find(window_id);
            // Opening again in the same window replaces the entry, so the sender is compared with
            // the stored editor: a dismissal from an earlier one must not close its successor.
            if (it == overlays.windows.end() || !(it->second->editor == from))
                return;
            // Let go after this event: the subscription delivering it lives in the entry.
            auto keep = it->second;
            overlays.windows.erase(it);
            // The body is empty on purpose: the captured pointer keeps the entry, and the
            // subscription in it, alive until the deferred call has run.
            a.defer([keep](gui::App&) {});
            if (gui::Window* w = window_by_id(a, window_id))
                w->refresh();
        });
    app.default_global<EditorOverlays>().windows[window_id] = entry;
    window.focus(app.read(editor).focus_handle());
    window.refresh();
    return editor;
}

std::optional<gui::Entity<ImagePreview>> annotation_editor(const gui::Window& window,
                                                           const gui::App& app) {
    const auto* overlays = app.try_global<EditorOverlays>();
    if (!overlays)
        return std::nullopt;
    auto it = overlays->windows.find(window.id());
    if (it == overlays->windows.end())
        return std::nullopt;
    return it->second->editor;
}

bool any_annotation_editor_open(const gui::App& app) {
    const auto* overlays = app.try_global<EditorOverlays>();
    return overlays && !overlays->windows.empty();
}

gui::AnyElement render_annotation_editor_overlay(gui::Window& window, gui::App& app) {
    auto* overlays = const_cast<EditorOverlays*>(app.try_global<EditorOverlays>());
    if (!overlays)
        return gui::div();
    auto it = overlays->windows.find(window.id());
    if (it == overlays->windows.end() || it->second->drawn)
        return gui::div();
    // Drawn once a frame, by whichever view of the window asks first.
    it->second->drawn = true;
    // The flag is cleared when the next frame starts, which lets that frame draw the editor again.
    // The weak pointer keeps this callback from prolonging the life of an entry dismissed in
    // between.
    window.on_next_frame(
        [entry = std::weak_ptr<OverlayEntry>(it->second)](gui::Window&, gui::App&) {
            if (auto e = entry.lock())
                e->drawn = false;
        });
    return gui::anchored()
        .position({0, 0})
        .margin(0)
        .priority(gui::kAnchoredPriority)
        .child(gui::view(it->second->editor));
}

}  // namespace zephrin::image_annotation
