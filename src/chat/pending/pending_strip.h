#pragma once

// The pending message strip above the composer input: the prompts waiting in the chat's queue,
// behind a running turn or while the queue is paused. From it the user folds the list, resumes a
// paused queue, sends one prompt at once, takes one back into the composer, removes one, or
// drags one to another place. The strip changes nothing itself: every click becomes a
// PendingAction for the composer's owner, which sends it to the agent layer's queue; the strip
// shows the queue as it is on the next frame.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent/records/image_attachment.h"
#include "agent/records/queue.h"
#include "chat/images/thumbnails.h"
#include "gui/app/app.h"
#include "gui/element/element.h"
#include "gui/executor/dispatcher.h"

namespace gui {
class App;
class Window;
}  // namespace gui

namespace zephrin::image_preview {
class AnnotationState;
}

namespace zephrin::chat::pending {

// One prompt of the queue, as the strip shows it.
struct QueuedPrompt {
    uint64_t id = 0;
    std::string text;
    std::vector<agent::ImageAttachment> images;
    friend bool operator==(const QueuedPrompt&, const QueuedPrompt&) = default;
};

// The fold of the list. Until the header is first clicked the list is fully open.
struct PendingFold {
    bool expanded = true;
    std::optional<gui::TimePoint> started;

    // 1 open, 0 closed, between while the 0.3 s transition runs.
    float progress(gui::TimePoint now) const;
    bool animating(gui::TimePoint now) const;
    // The header's click: the first one closes; later ones reverse from the current point.
    void toggle(gui::TimePoint now);
};

// What a row's grip drags.
struct PendingDrag {
    std::string label;
    // The entity id of the chat the strip belongs to: drops are only taken from the same chat.
    uint64_t owner = 0;
    uint64_t prompt = 0;
};

struct PendingAction {
    enum class Kind { Fold, Resume, Send, Edit, Remove, Move };
    Kind kind = Kind::Fold;
    uint64_t prompt = 0;
    // Move: the prompt it is dropped on, and whether after it.
    uint64_t target = 0;
    bool after = false;
    friend bool operator==(const PendingAction&, const PendingAction&) = default;
};

// A queued image as the strip shows it: the attachment read back with its drawing.
struct PreparedImage {
    std::shared_ptr<image_preview::AnnotationState> drawing;
    // The rendering of its marks when there is one, else the picture itself.
    const agent::ImageAttachment& shown() const;
};
using PreparedImages = std::shared_ptr<const std::vector<PreparedImage>>;

// The images of a prompt that can be prepared, in order; an attachment of no picture type is left
// out (one whose drawing cannot be read shows its picture without marks).
PreparedImages prepare_images(const std::vector<agent::ImageAttachment>& images);

// The prepared images of the queued prompts, by prompt id. The strip is drawn on every frame of
// the composer, so a prompt's images are read back once, when it is first seen in the queue.
class PreparedImageCache {
public:
    // Forgets the prompts no longer queued, then prepares those new to the queue.
    void sync(const std::vector<QueuedPrompt>& prompts);
    // An empty list for a prompt the cache does not hold.
    PreparedImages images(uint64_t prompt) const;
    size_t size() const { return entries_.size(); }

private:
    std::unordered_map<uint64_t, PreparedImages> entries_;
};

// A row's label: the text with every run of white space made one space and trimmed; a prompt
// without text reads as its number of images followed by " image(s)".
std::string pending_label(std::string_view text, size_t image_count);

// The prompts still on their way to the agent, which keep a chat busy. A paused queue holds its
// queued prompts until the user resumes it, so they do not count: the chat goes idle and the
// strip can offer "Resume". Failed prompts wait for the user, and never count.
size_t undelivered_prompts(const std::vector<agent::PendingPrompt>& prompts, bool paused);

// The stack of a row's thumbnails: at most four shown, fanned 6 px right and 2 px down each,
// and a "+n" badge for the rest.
struct ImageStack {
    size_t shown = 0;
    float width = 0;
    float height = 0;
    size_t hidden = 0;
    friend bool operator==(const ImageStack&, const ImageStack&) = default;
};
ImageStack image_stack(size_t images);

// Whether a drop target of prompt `target` in chat `owner` takes `drag`.
bool accepts_drop(const PendingDrag& drag, uint64_t owner, uint64_t target);

struct PendingStripProps {
    std::vector<QueuedPrompt> prompts;
    bool paused = false;
    // The chat is connected and not busy: resume and send are offered.
    bool idle = false;
    PendingFold fold;
    uint64_t owner = 0;
    // The chat's thumbnail cache, which the image stacks draw from.
    std::optional<gui::Entity<Thumbnails>> thumbnails;
    // A chooser popover is open over the composer: hovering a stack shows no gallery.
    bool chooser_open = false;
};

using PendingActionHandler = std::function<void(PendingAction, gui::Window&, gui::App&)>;

// The strip, or none while nothing is queued. Brings `prepared` up to the queue first; the
// stacks, their counts and the labels of prompts without text count only prepared images.
std::optional<gui::AnyElement> render_pending_messages(const PendingStripProps& props,
                                                       PreparedImageCache& prepared,
                                                       PendingActionHandler act,
                                                       gui::Window& window, gui::App& app);

}  // namespace zephrin::chat::pending
