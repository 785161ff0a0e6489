// Pictures inside ZIP files: a member that is an image is loaded (or, for SVG, checked) in the
// background and shown in an image view with its zoom row above it. The views are kept per
// member preview while it is drawn and let go in the frame after it no longer is.

#include <unordered_map>

#include "archived_file/archived_file.h"
#include "components/theme/roles.h"
#include "gui/app/app.h"
#include "gui/element/div.h"
#include "gui/element/text.h"
#include "gui/element/view.h"
#include "gui/window/window.h"
#include "image_preview/image_load.h"
#include "image_preview/svg_preview.h"
#include "image_viewer/document_media.h"
#include "image_viewer/image_view.h"

namespace zephrin::image_viewer {

namespace {

// Identifies a preview by where it and its bytes lie and by their length, not by content. The
// addresses are only compared and hashed, never followed, so a key may outlast what it points at.
struct MemberKey {
    const void* preview = nullptr;
    const void* bytes = nullptr;
    size_t size = 0;
    friend bool operator==(const MemberKey&, const MemberKey&) = default;
};
struct MemberKeyHash {
    size_t operator()(const MemberKey& k) const noexcept {
        // The shift keeps the two addresses from cancelling out when they are equal, and the
        // multiplication spreads a small size over the high bits.
        return std::hash<const void*>()(k.preview) ^ (std::hash<const void*>()(k.bytes) << 1) ^
               (k.size * 0x9E3779B97F4A7C15ull);
    }
};

// One member's load and its outcome. With neither `view` nor `error` set the load is still
// running; once it ends, one of the two is filled in and `task` is emptied.
struct MemberEntry {
    std::optional<gui::Entity<ImageView>> view;
    std::optional<std::string> error;
    std::optional<gui::Task<void>> task;
    // Set on each draw and cleared by the sweep, so a mark that is still clear at the next sweep
    // means the member was not drawn in between.
    bool used = true;
};

struct MemberViews {
    std::unordered_map<MemberKey, MemberEntry, MemberKeyHash> entries;
    // Keeps several members drawn in one frame from queueing a sweep each.
    bool sweep_queued = false;
};

// Runs on every draw of a member. The first draw with a given key starts the load; later ones find
// the entry and show whatever state it has reached.
gui::AnyElement render_member_image(const archived_file::ImagePreview& preview,
                                    const gui::FocusHandle& focus, gui::Window& window,
                                    gui::App& app) {
    auto& views = app.default_global<MemberViews>();
    const MemberKey key{&preview, preview.bytes.data(), preview.bytes.size()};
    auto [it, inserted] = views.entries.try_emplace(key);
    MemberEntry& entry = it->second;
    entry.used = true;
    if (!views.sweep_queued) {
        views.sweep_queued = true;
        window.on_next_frame([](gui::Window&, gui::App& a) {
            auto& v = a.default_global<MemberViews>();
            v.sweep_queued = false;
            // Drop first, then clear: the other way round every entry would look undrawn and be
            // erased.
            std::erase_if(v.entries, [](auto& e) { return !e.second.used; });
            for (auto& [k, e] : v.entries)
                e.used = false;
        });
    }
    if (inserted) {
        // The id is kept rather than the window itself, which may be closed while the load runs.
        const uint64_t window_id = window.id();
        entry.task = app.spawn([key_in = key, bytes = preview.bytes, svg = preview.svg,
                                window_in = window_id,
                                focus_in = focus](gui::App& a) -> gui::Task<void> {
            // Copied into the frame: the task is forgotten below, and with it this lambda.
            const MemberKey key = key_in;
            const uint64_t window_id = window_in;
            const gui::FocusHandle focus = focus_in;
            // The background job gets just the bytes and the SVG flag; entries and views are
            // touched only after the co_await. An SVG is only parsed here, not drawn.
            auto job = a.background_spawn([bytes, svg]() -> Result<ImageSource> {
                if (svg)
                    return ImageSource(VectorSource(ZTRY(image_preview::svg_preview_parse(bytes))));
                return ImageSource(
                    RasterSource(ZTRY(image_preview::load_image_with_limits(bytes))));
            });
            auto loaded = co_await job;
            auto& v = a.default_global<MemberViews>();
            // Looked up again by key because a sweep may have erased the entry during the wait. In
            // that case the result is dropped.
            auto found = v.entries.find(key);
            if (found == v.entries.end())
                co_return;
            // Nothing captured may be read after this line; `window_id` and `focus` below are the
            // copies in the frame.
            found->second.task.reset();
            gui::Window* window = nullptr;
            for (const auto& w : a.global<gui::WindowRegistry>().windows)
                if (w && w->id() == window_id)
                    window = w.get();
            if (!loaded.ok() || !window) {
                // A picture that loaded after its window closed gets an empty message, which still
                // marks the entry as finished.
                found->second.error = loaded.ok() ? std::string() : loaded.error().to_string();
            } else {
                // The member view's focus: focusing the pane focuses the picture.
                found->second.view =
                    a.new_entity<ImageView>(ImageView(std::move(loaded).value(), focus));
                window->refresh();
            }
            // A failure needs a redraw too, or the loading placeholder would stay on screen.
            if (window)
                window->refresh();
        });
    }
    // Checked before the view, so a finished load without a picture shows its message and not the
    // placeholder below.
    if (entry.error)
        return gui::div()
            .id("archive-image-message")
            .flex_1()
            .flex()
            .items_center()
            .justify_center()
            .text_color(gui::rgb(role::muted_text))
            .child(gui::text(*entry.error));
    // The placeholder has no content but grows like the picture's container, so it holds the space
    // while the load runs.
    if (!entry.view)
        return gui::div().id("archive-image-loading").flex_1();
    return gui::div()
        .id("archive-image")
        .flex_1()
        .min_h(gui::px(0))
        .flex()
        .flex_col()
        .child(gui::div()
                   .flex_none()
                   .flex()
                   .justify_end()
                   .p(gui::rems(0.25f))
                   .child(render_image_zoom_controls(*entry.view, window, app)))
        .child(gui::div().flex_1().min_h(gui::px(0)).child(gui::view(*entry.view)));
}

}  // namespace

// Hands the renderer over through a global hook, so the archived-file code can draw pictures
// without calling this file by name. A later assignment to the hook would replace this one.
void install_archive_images(gui::App& app) {
    app.default_global<archived_file::ArchivedImageHook>().render = render_member_image;
}

}  // namespace zephrin::image_viewer
