/*
 * Turns the image entries of a clipboard item into chat attachments, taking the item from the
 * caller or reading it through the app's platform global.
 */
#include "chat/images/clipboard_images.h"

#include "gui/platform/platform.h"
#include "gui/window/window.h"

namespace zephrin::chat {

std::vector<agent::ImageAttachment> clipboard_attachments(const gui::ClipboardItem& item) {
    std::vector<agent::ImageAttachment> images;
    // Entries of any other kind are skipped, so three entries with one image among them give one
    // attachment.
    for (const gui::ClipboardEntry& entry : item.entries)
        if (const auto* image = std::get_if<gui::ClipboardImage>(&entry))
            images.push_back(
                agent::ImageAttachment::from_bytes(gui::mime_type(image->format), image->bytes));
    return images;
}

std::vector<agent::ImageAttachment> clipboard_images(gui::App& app) {
    const auto* platform = app.try_global<gui::PlatformGlobal>();
    // The global and the platform it holds can each be null; both are tested before the read, and
    // either gives an empty list.
    std::optional<gui::ClipboardItem> item =
        platform && platform->platform ? platform->platform->read_from_clipboard() : std::nullopt;
    if (!item)
        return {};
    return clipboard_attachments(*item);
}

}  // namespace zephrin::chat
