#pragma once

// The strip of images attached to a message being written: one chip per image, in order, each
// with a remove button; a strip wider than the composer scrolls sideways instead of wrapping.
// Chips are numbered by their position, so removing one renumbers those after it.

#include <cstddef>
#include <functional>
#include <vector>

#include "agent/records/image_attachment.h"
#include "chat/images/thumbnails.h"
#include "gui/element/element.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::chat::composer {

using RemoveAttachment = std::function<void(std::size_t index, gui::Window&, gui::App&)>;
// An image edited in the annotation editor, handed back for the attachment at `index`.
using ReplaceAttachment =
    std::function<void(std::size_t index, agent::ImageAttachment image, gui::App&)>;

// Drawn only while at least one image is attached. Each chip shows the image's thumbnail from
// `thumbnails`, decoded in the background the first time it is shown. With `replace`, a click on a
// chip opens the image in the annotation editor, and every change there comes back through it.
gui::AnyElement render_image_attachments(const std::vector<agent::ImageAttachment>& attachments,
                                         RemoveAttachment remove,
                                         const gui::Entity<Thumbnails>& thumbnails, gui::App& app,
                                         ReplaceAttachment replace = {});

}  // namespace zephrin::chat::composer
