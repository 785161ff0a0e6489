#include "image_annotation/annotation_editor.h"

#include <algorithm>
#include <unordered_map>

#include "components/popup/popup_host.h"
#include "components/ui/builders.h"
#include "gui/window/window.h"
#include "image_annotation/editor_windows.h"
#include "image_annotation/mark_paths.h"

// The editor's construction: the picture decoded off the main thread, what it opened with kept
// for "Discard changes", a draft reopened in the text box; and the mapping of window points to
// picture pixels.

namespace zephrin::image_annotation {

gui::Window* window_by_id(gui::App& app, uint64_t id) {
    if (const auto* windows = app.try_global<gui::WindowRegistry>())
        for (const auto& w : windows->windows)
            if (w && w->id() == id)
                return w.get();
    return nullptr;
}

ImagePreview::ImagePreview(std::shared_ptr<AnnotationState> state,
                           std::optional<OnAnnotationChange> on_change, gui::Window& window,
                           gui::Context<ImagePreview>& cx)
    : state_(std::move(state)),
      on_change_(std::move(on_change)),
      mark_paths_(std::make_shared<MarkPaths>()),
      focus_(window.focus_handle()) {
    popup_host_ = std::make_shared<gui::Entity<popup::PopupHost>>(
        cx.app().new_entity<popup::PopupHost>(popup::PopupHost()));
    subscriptions_.push_back(
        cx.observe(*popup_host_,
                   [](ImagePreview&, const auto&, gui::Context<ImagePreview>& c) { c.notify(); }));
    const Drawing& drawing = state_->drawing();
    saved_marks_ = drawing.marks();
    saved_undo_ = drawing.undo_steps();
    saved_redo_ = drawing.redo_steps();
    saved_draft_ = state_->draft();

    load_task_ = cx.spawn([bytes = state_->source().bytes](gui::WeakEntity<ImagePreview> self,
                                                           gui::App& app) -> gui::Task<void> {
        auto job = app.background_spawn([bytes] {
            return load_image_with_limits(bytes ? std::string_view(*bytes) : std::string_view());
        });
        auto loaded = co_await job;
        (void)self.update(app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
            p.load_task_.reset();
            if (loaded.ok())
                p.image_ = std::move(loaded).value();
            else
                p.image_ = Failed{loaded.error().to_string()};
            c.notify();
        });
    });

    // Going away keeps everything: the open gesture becomes an undo step, the words typed stay as
    // the attachment's draft for the next editor.
    subscriptions_.push_back(cx.on_release([](ImagePreview& p, gui::App& app) {
        p.state_->drawing().commit_change();
        if (p.text_box_) {
            p.publish_draft(app);
            p.text_box_.reset();
        }
    }));

    if (on_change_ && state_->draft()) {
        tool_ = AnnotationTool::Text;
        const uint64_t window_id = window.id();
        cx.defer(
            [draft = *state_->draft(), window_id](ImagePreview& p, gui::Context<ImagePreview>& c) {
                if (gui::Window* w = window_by_id(c.app(), window_id))
                    p.begin_text(draft, *w, c);
            });
    }
}

// ---- mapping and drawing

std::optional<std::pair<drawing::Point, float>> ImagePreview::view_to_image(gui::Point<> at,
                                                                            float margin) const {
    const auto* image = std::get_if<std::shared_ptr<const gui::ImageData>>(&image_);
    const gui::Bounds<> b = *image_bounds_;
    if (!image || !*image || !(b.size.width > 0))
        return std::nullopt;
    const float w = float((*image)->width), h = float((*image)->height);
    const float s = w / b.size.width;
    const float m = margin * s;
    const float lo_x = std::min(m, w / 2), lo_y = std::min(m, h / 2);
    drawing::Point p{std::clamp((at.x - b.origin.x) * s, lo_x, w - lo_x),
                     std::clamp((at.y - b.origin.y) * s, lo_y, h - lo_y)};
    return std::pair{p, s};
}

}  // namespace zephrin::image_annotation
