#pragma once

// The images on the system clipboard, as attachments a chat can send.

#include <vector>

#include "agent/records/image_attachment.h"
#include "gui/app/app.h"
#include "gui/platform/clipboard.h"

namespace zephrin::chat {

// Every image entry of a clipboard item, in order, typed by the format it was offered as.
std::vector<agent::ImageAttachment> clipboard_attachments(const gui::ClipboardItem& item);

// Every image entry of the clipboard, in order; none when it holds no image.
std::vector<agent::ImageAttachment> clipboard_images(gui::App& app);

}  // namespace zephrin::chat
