#pragma once

// The images on the system clipboard, as attachments a chat can send.

#include <vector>

#include "agent/records/image_attachment.h"
#include "gui/app/app.h"

namespace zephrin::chat {

// Every image entry of the clipboard, in order; none when it holds no image.
std::vector<agent::ImageAttachment> clipboard_images(gui::App& app);

}  // namespace zephrin::chat
