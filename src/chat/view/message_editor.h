#pragma once

// MessageEditor: the edit of an earlier message in a chat view, with the images being edited and
// the keys of images pasted into it. It opens, sends, cancels and puts away the edit, retries a
// message as it was, and takes the images pasted into the edit or annotated elsewhere. The editor
// is a part of its view: what acts on the chat is a static call on the view that owns the editor,
// so the editor holds no pointer back to a view that moves.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/records/chat_state.h"
#include "agent/records/image_attachment.h"
#include "base/result.h"
#include "gui/app/app.h"

namespace zephrin::components {
class InputState;
}
namespace zephrin::image_preview {
class AnnotationState;
struct RenderedAnnotation;
}  // namespace zephrin::image_preview

namespace gui {
class Window;
}

namespace zephrin::chat {

class ChatView;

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

    // Opens the edit of the user message at `index`, focused, when the chat lets it be edited
    // and no other edit keeps its place.
    static void begin(ChatView& view, size_t index, gui::Window& window,
                      gui::Context<ChatView>& cx);
    // Sends the edit: its annotated images are drawn first, then it goes out in place of the
    // message and what followed it.
    static void commit(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx);
    // Drops an edit that is not being sent and gives the composer the focus.
    static void cancel(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx);
    // The entries are being replaced: the edit goes, and a changed one moves into the composer.
    static void stash(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx);
    // Sends the user message at or before `index` again, as it was.
    static void retry(ChatView& view, size_t index, gui::Window& window,
                      gui::Context<ChatView>& cx);
    // The clipboard's images join the edit; false when there is no focused edit to take them or
    // the clipboard holds none.
    static bool paste_images(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx);
    static void remove_image(ChatView& view, size_t position, gui::Context<ChatView>& cx);
    // An annotated image handed back for the edit's image at `position`, while it is still the
    // image of `key`.
    static void replace_image(ChatView& view, size_t position, uint64_t key, AttachedImage image,
                              gui::Context<ChatView>& cx);
    // The end of the edit's image preparation: `copies` are the images the job was made from, in
    // order; the edit is sent when nothing changed meanwhile (its entry, text and images).
    static void images_prepared(ChatView& view,
                                Result<std::vector<image_preview::RenderedAnnotation>> rendered,
                                std::vector<AttachedImage> copies, std::string text,
                                std::vector<uint64_t> keys, size_t index,
                                gui::Context<ChatView>& cx);

private:
    std::optional<MessageEdit> edit_;
    // Keys of images pasted into an edit, apart from the conversation's own image keys.
    uint64_t next_image_key_ = uint64_t{1} << 63;
};

}  // namespace zephrin::chat
