#pragma once

// MessageEditor: the edit of an earlier message that a chat view holds while the edit is open,
// with the images being edited and the keys of images pasted into it. The view decides when an
// edit opens, goes out or ends; the editor keeps what the edit holds and answers what changed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/records/chat_state.h"
#include "agent/records/image_attachment.h"
#include "gui/app/app.h"

namespace zephrin::components {
class InputState;
}
namespace zephrin::image_preview {
class AnnotationState;
}

namespace zephrin::chat {

// An image as it is being edited: the stored image it comes from and its annotation, which copies
// of it share. `key` names it while it is annotated or prepared elsewhere: a result for another
// key is not taken. Without an annotation (its drawing could not be read back) the stored image is
// kept as it is.
struct AttachedImage {
    agent::ImageAttachment stored;
    std::shared_ptr<image_preview::AnnotationState> annotation;
    uint64_t serial = 0;
    uint64_t key = 0;

    // The image's sendable form, its marks recorded.
    agent::ImageAttachment written() const;
    // The picture to show: the rendering of its marks when there is one, else its source.
    const agent::ImageAttachment& shown() const;
    // Marks or a label that were never drawn into the image.
    bool unrendered() const;
    static AttachedImage from(agent::ImageAttachment image, uint64_t key);
};

// The earlier message being edited.
struct MessageEdit {
    std::optional<std::string> session;
    std::string message_id;
    std::string text;
    // The message's images when the edit began, and the images as they are being edited.
    std::vector<agent::ImageAttachment> images;
    std::vector<AttachedImage> attachments;
    gui::Entity<components::InputState> editor;
    gui::Subscription editor_subscription;
    size_t index = 0;
    bool sending = false;
};

class MessageEditor {
public:
    const std::optional<MessageEdit>& edit() const { return edit_; }
    std::optional<MessageEdit>& edit() { return edit_; }

    // The edit's text and images as they stand; empty without an edit.
    agent::Draft draft(const gui::App& app) const;
    // The edit's text or images differ from the message's.
    bool draft_changed(const gui::App& app) const;
    // An edit of another entry than `index` is being sent or holds changes: it keeps its place.
    bool holds_other(size_t index, const gui::App& app) const;

    // Pasted images join the edit, each under a key of its own.
    void add_images(std::vector<agent::ImageAttachment> images);
    // False when there is no such image or the edit is being sent.
    bool remove_image(size_t position);
    // An annotated image handed back for the image at `position`, while it is still the image of
    // `key`; false when it is not taken.
    bool replace_image(size_t position, uint64_t key, AttachedImage image);

private:
    std::optional<MessageEdit> edit_;
    // Keys of images pasted into an edit, apart from the conversation's own image keys.
    uint64_t next_image_key_ = uint64_t{1} << 63;
};

}  // namespace zephrin::chat
