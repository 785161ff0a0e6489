#pragma once

// Submission: what a chat view keeps of a message on its way out. A message sent while the chat
// connects is held until the chat is ready, and annotated images (the composer's or an edit's)
// are drawn into their bytes by one preparation at a time before the message goes out. The view
// decides when to hold, send or prepare; this part keeps the state those decisions share.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/records/image_attachment.h"
#include "chat/composer/delivery.h"
#include "gui/executor/task.h"

namespace zephrin::chat {

// A submission kept while the chat connects: sent once the chat is ready, if the composer still
// holds the same text.
struct PendingSubmit {
    std::string text;
    std::vector<const void*> images;  // the attachments, by the identity of their bytes
    composer::Delivery delivery = composer::Delivery::Now;
};

// The identities of attached images, in order: two lists are equal when they hold the same images.
std::vector<const void*> attachment_keys(const std::vector<agent::ImageAttachment>& images);

class Submission {
public:
    // The message held while the chat connects.
    const std::optional<PendingSubmit>& pending() const { return pending_; }
    // Holds `submit` (none lets go of a held one) until the chat is ready.
    void hold(std::optional<PendingSubmit> submit) { pending_ = std::move(submit); }
    // Takes the held message out.
    std::optional<PendingSubmit> take() { return std::exchange(pending_, std::nullopt); }
    // The held message will not go out: the connection ended or was replaced.
    void drop() { pending_.reset(); }

    // Why the composer's last message was refused (the chat's error text then), so the composer
    // says it where the user typed; meaningful only while the chat still shows that error.
    const std::optional<std::string>& refusal() const { return refusal_; }
    void refused(std::optional<std::string> why) { refusal_ = std::move(why); }

    // Annotated images are being drawn before a message or an edit goes out ("Preparing…").
    bool preparing() const { return image_task_.has_value(); }
    void prepare(gui::Task<void> task) { image_task_.emplace(std::move(task)); }
    // The preparation handed its images back.
    void prepared() { image_task_.reset(); }

private:
    std::optional<PendingSubmit> pending_;
    std::optional<std::string> refusal_;
    // The one preparation of annotated images, for the composer or for an edit.
    std::optional<gui::Task<void>> image_task_;
};

}  // namespace zephrin::chat
