#include "chat/view/message_editor.h"

#include <atomic>

#include "components/input/input_state.h"
#include "image_preview/annotation.h"

namespace zephrin::chat {

namespace {
std::atomic<uint64_t> g_image_serials{0};
}  // namespace

AttachedImage AttachedImage::from(agent::ImageAttachment image, uint64_t key) {
    AttachedImage attached{image, nullptr, g_image_serials.fetch_add(1), key};
    if (auto state = image_preview::read_drawing(std::move(image)))
        attached.annotation = std::move(*state);
    return attached;
}

agent::ImageAttachment AttachedImage::written() const {
    return annotation ? image_preview::write_drawing(*annotation) : stored;
}

const agent::ImageAttachment& AttachedImage::shown() const {
    return annotation ? annotation->current_image() : stored;
}

bool AttachedImage::unrendered() const {
    return annotation && !annotation->is_unchanged();
}

agent::Draft MessageEditor::draft(const gui::App& app) const {
    agent::Draft draft{edit_ ? edit_->editor.read(app).text_string() : std::string(), {}};
    if (edit_)
        for (const AttachedImage& image : edit_->attachments)
            draft.images.push_back(image.written());
    return draft;
}

bool MessageEditor::draft_changed(const gui::App& app) const {
    if (!edit_)
        return false;
    agent::Draft now = draft(app);
    return now.text != edit_->text || now.images != edit_->images;
}

bool MessageEditor::holds_other(size_t index, const gui::App& app) const {
    return edit_ && edit_->index != index && (edit_->sending || draft_changed(app));
}

void MessageEditor::add_images(std::vector<agent::ImageAttachment> images) {
    for (agent::ImageAttachment& image : images)
        edit_->attachments.push_back(AttachedImage::from(std::move(image), next_image_key_++));
}

bool MessageEditor::remove_image(size_t position) {
    if (!edit_ || edit_->sending || position >= edit_->attachments.size())
        return false;
    edit_->attachments.erase(edit_->attachments.begin() + static_cast<std::ptrdiff_t>(position));
    return true;
}

bool MessageEditor::replace_image(size_t position, uint64_t key, AttachedImage image) {
    if (!edit_ || edit_->sending || position >= edit_->attachments.size() ||
        edit_->attachments[position].key != key)
        return false;
    edit_->attachments[position] = std::move(image);
    return true;
}

}  // namespace zephrin::chat
