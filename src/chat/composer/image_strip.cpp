/*
 * Builds the horizontally scrolling row of image attachments, one square chip per image, each with
 * a thumbnail and a remove button. The caller's remove and replace callbacks are moved into shared
 * holders, which the click handlers keep alive after rendering returns. A click on the thumbnail
 * reads the image as a drawing, opens the editor on it and passes the edited result to the replace
 * callback; a click on the button calls the remove callback. Both report the attachment by its
 * position in the list that was rendered.
 */
#include "chat/composer/image_strip.h"

#include <cstdint>
#include <memory>

#include "components/theme/roles.h"
#include "gui/element/div.h"
#include "gui/element/svg.h"
#include "gui/window/window.h"
#include "image_annotation/annotation_editor.h"
#include "image_preview/annotation.h"

namespace zephrin::chat::composer {

namespace {

constexpr float kChip = 64;
constexpr const char* kChipGroup = "chat-attachment-image";

// Opens the attachment in the editor; its changes are written back into the attachment.
ThumbnailClick edit_on_click(std::size_t index, const agent::ImageAttachment& image,
                             const std::shared_ptr<ReplaceAttachment>& replace) {
    // Both tests are needed: the holder made by render_image_attachments is non-null even when the
    // caller's callback is empty. An empty click handler is returned then, so the editor is not
    // offered.
    if (!replace || !*replace)
        return {};
    // The image is captured by value because the click comes after this call has returned, when
    // the caller's reference may no longer be valid.
    return [index, image, replace](gui::Window& window, gui::App& app) {
        // An image that gives no drawing state makes the click do nothing, and the attachment
        // stays as it is.
        auto state = image_preview::read_drawing(image);
        if (!state)
            return;
        image_annotation::open_annotation_editor(
            window, app, *state,
            [index, replace](const std::shared_ptr<image_preview::AnnotationState>& edited,
                             gui::App& a) {
                (*replace)(index, image_preview::write_drawing(*edited), a);
            });
    };
}

// Layers the remove button over the thumbnail: the outer box is the positioning parent for the
// absolutely placed button and carries the hover group that reveals it.
gui::AnyElement attachment_chip(std::size_t index, const agent::ImageAttachment& image,
                                const std::shared_ptr<RemoveAttachment>& remove,
                                const std::shared_ptr<ReplaceAttachment>& replace,
                                const gui::Entity<Thumbnails>& thumbnails, gui::App& app) {
    const auto i = static_cast<int64_t>(index);
    // The frame stays while the image decodes, and for an image that cannot be decoded.
    auto thumbnail =
        gui::div()
            .child(thumbnail_for(thumbnails, gui::ElementId("chat-attachment-image", i),
                                 thumbnail_key(image), image, kChip, app,
                                 edit_on_click(index, image, replace)))
            .size(gui::px(kChip))
            .rounded(gui::abs_rems(0.5f))
            .overflow_hidden()
            .border(1)
            .border_color(gui::rgb(role::border))
            .bg(gui::rgb(role::window_background))
            .flex_row()
            .items_center()
            .justify_center()
            .text_color(gui::rgb(role::muted_text));
    // The button is in the layout even while transparent, so hovering changes only its opacity and
    // moves nothing. It is added after the thumbnail.
    auto close =
        gui::div()
            .id(gui::ElementId("remove-chat-image", i))
            .absolute()
            .top(gui::px(4))
            .right(gui::px(4))
            .size(gui::rems(1.25f))
            .rounded(gui::abs_px(999))
            .flex_row()
            .items_center()
            .justify_center()
            .bg(gui::rgba(role::scrim_veil))
            .text_color(gui::rgb(role::white))
            .cursor_pointer()
            // Shown only while the pointer is over the chip.
            .opacity(0.f)
            .group_hover(kChipGroup, [](gui::Style& s) { s.opacity = 1.f; })
            .on_mouse_down(gui::MouseButton::Left, [](const gui::MouseDownEvent&, gui::Window& w,
                                                      gui::App&) { w.prevent_default(); })
            .on_click([remove, index](const gui::ClickEvent&, gui::Window& w, gui::App& app) {
                // Stops the click at the button, so handlers further out do not also act on it.
                w.stop_propagation();
                (*remove)(index, w, app);
            })
            .child(gui::svg().path("icons/close-line.svg").size(gui::px(12)));
    return gui::div()
        .group(kChipGroup)
        .relative()
        .flex_none()
        .child(std::move(thumbnail))
        .child(std::move(close));
}

}  // namespace

gui::AnyElement render_image_attachments(const std::vector<agent::ImageAttachment>& attachments,
                                         RemoveAttachment remove,
                                         const gui::Entity<Thumbnails>& thumbnails, gui::App& app,
                                         ReplaceAttachment replace) {
    // One holder serves all chips, so the callback is moved once and each click handler copies
    // only a pointer.
    auto shared = std::make_shared<RemoveAttachment>(std::move(remove));
    auto shared_replace = std::make_shared<ReplaceAttachment>(std::move(replace));
    auto strip = gui::div()
                     .id("chat-image-attachments")
                     .w_full()
                     .flex_row()
                     .gap(gui::rems(0.375f))
                     .overflow_x_scroll()
                     .whitespace_nowrap();
    for (std::size_t i = 0; i < attachments.size(); ++i)
        strip = std::move(strip).child(
            attachment_chip(i, attachments[i], shared, shared_replace, thumbnails, app));
    return strip;
}

}  // namespace zephrin::chat::composer
