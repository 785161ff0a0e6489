/*
 * Lists images by the address of their bytes, so comparing two lists never has to read image data.
 */
#include "chat/view/submission.h"

namespace zephrin::chat {

std::vector<const void*> attachment_keys(const std::vector<agent::ImageAttachment>& images) {
    std::vector<const void*> keys;
    keys.reserve(images.size());
    for (const agent::ImageAttachment& image : images)
        keys.push_back(image.bytes.get());
    return keys;
}

}  // namespace zephrin::chat
