/*
 * One path serves both requests: finish settles the text and the gesture, then picks the source,
 * the current image or a fresh PNG rendered in the background from a snapshot. apply_rendering
 * loads that result into state_ and passes its image to deliver, which ends at the clipboard, or
 * at the owner's change callback and a dismiss event. A request that meets a running job or an
 * open text box is remembered in done_requested_ or copy_requested_, and apply_rendering takes and
 * clears those flags.
 */
#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "components/ui/builders.h"
#include "gui/app/dismiss_event.h"
#include "gui/platform/clipboard.h"
#include "gui/window/window.h"
#include "image_annotation/annotation_editor.h"

// Done and Copy: the typed text committed, the marks rendered when they changed, the picture
// handed back to its owner or put on the clipboard.

namespace zephrin::image_annotation {

namespace {

constexpr auto kCopiedLook = std::chrono::seconds(2);

// The match is exact and the bytes are not converted, so image/png, an empty type and a spelling
// such as image/JPEG all come out as Png.
gui::ImageFormat clipboard_format(std::string_view mime) {
    if (mime == "image/jpeg" || mime == "image/jpg")
        return gui::ImageFormat::Jpeg;
    if (mime == "image/gif")
        return gui::ImageFormat::Gif;
    if (mime == "image/webp")
        return gui::ImageFormat::Webp;
    if (mime == "image/tiff" || mime == "image/tif")
        return gui::ImageFormat::Tiff;
    if (mime == "image/bmp")
        return gui::ImageFormat::Bmp;
    return gui::ImageFormat::Png;
}

}  // namespace

void ImagePreview::notify_change(gui::App& app) {
    if (on_change_)
        (*on_change_)(state_, app);
}

void ImagePreview::copy_to_clipboard(const agent::ImageAttachment& image,
                                     gui::Context<ImagePreview>& cx) {
    if (const auto* platform = cx.app().try_global<gui::PlatformGlobal>();
        platform && platform->platform) {
        gui::ClipboardItem item;
        item.entries.push_back(
            gui::ClipboardImage{clipboard_format(image.mime_type), std::string(image.data())});
        platform->platform->write_to_clipboard(item);
    }
    // The check mark shows for two seconds from the last copy.
    copied_task_ =
        cx.spawn([](gui::WeakEntity<ImagePreview> self, gui::App& app) -> gui::Task<void> {
            // The wait goes through a weak handle, so the editor may be gone by the time it ends.
            co_await gui::timer(kCopiedLook);
            (void)self.update(app, [](ImagePreview& p, gui::Context<ImagePreview>& c) {
                p.copied_task_.reset();
                c.notify();
            });
        });
}

// When closing, the image argument is not what the owner receives: the callback is given state_,
// so a new rendering must be loaded there before this runs.
void ImagePreview::deliver(const agent::ImageAttachment& image, bool close,
                           gui::Context<ImagePreview>& cx) {
    if (!close) {
        copy_to_clipboard(image, cx);
        cx.notify();
        return;
    }
    notify_change(cx.app());
    cx.emit(gui::DismissEvent{});
}

void ImagePreview::finish(bool close, gui::Context<ImagePreview>& cx) {
    if (busy()) {
        (close ? done_requested_ : copy_requested_) = true;
        return;
    }
    if (text_box_) {
        (close ? done_requested_ : copy_requested_) = true;
        commit_text(cx);
        return;
    }
    // An unfinished gesture is closed as a change first, so the checks and the snapshot below see
    // settled marks.
    state_->drawing().commit_change();
    pointer_active_ = false;
    // The owner gets the marks before any rendering, so it has them even if the rendering fails.
    notify_change(cx.app());
    if (state_->marks().empty()) {
        deliver(state_->source(), close, cx);
        return;
    }
    if (state_->is_unchanged()) {
        deliver(state_->current_image(), close, cx);
        return;
    }
    if (!std::holds_alternative<std::shared_ptr<const gui::ImageData>>(image_)) {
        // Nothing can be drawn on a picture that is not decoded: close without it.
        if (close)
            cx.emit(gui::DismissEvent{});
        return;
    }
    status_.reset();
    copy_requested_ = !close;
    // The background job works on this copy, not on state_, and its result comes back through an
    // update of the editor.
    AnnotationSnapshot snapshot = state_->snapshot();
    pending_task_ = cx.spawn(
        [snapshot, close](gui::WeakEntity<ImagePreview> self, gui::App& app) -> gui::Task<void> {
            auto job = app.background_spawn([snapshot] { return render_annotated_png(snapshot); });
            auto rendered = co_await job;
            (void)self.update(app, [&](ImagePreview& p, gui::Context<ImagePreview>& c) {
                p.apply_rendering(close, std::move(rendered), c);
            });
        });
    cx.notify();
}

void ImagePreview::copy(gui::Context<ImagePreview>& cx) {
    if (text_box_ || !state_->marks().empty()) {
        finish(false, cx);
        return;
    }
    // Nothing drawn: the picture as it came, in its own format, even while a job runs.
    copy_to_clipboard(state_->source(), cx);
    cx.notify();
}

void ImagePreview::apply_rendering(bool close, Result<RenderedAnnotation> result,
                                   gui::Context<ImagePreview>& cx) {
    pending_task_.reset();
    if (!result.ok()) {
        status_ = result.error().to_string();
        cx.notify();
        return;
    }
    state_->load(*result);
    const agent::ImageAttachment image = result->image;
    if (close) {
        // finish cleared this flag when the rendering for Done began, so if it is set, Copy was
        // asked for meanwhile.
        if (std::exchange(copy_requested_, false))
            copy_to_clipboard(image, cx);
        deliver(image, true, cx);
    } else {
        // Copy then Done during one rendering gives true and true: clipboard first, then close.
        // Copy alone gives false and true, and deliver only fills the clipboard.
        const bool pending_close = std::exchange(done_requested_, false);
        const bool pending_copy = std::exchange(copy_requested_, false);
        if (pending_close && pending_copy) {
            copy_to_clipboard(image, cx);
            deliver(image, true, cx);
        } else {
            deliver(image, pending_close, cx);
        }
    }
    cx.notify();
}

}  // namespace zephrin::image_annotation
