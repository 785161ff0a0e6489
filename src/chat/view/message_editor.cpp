/*
 * Keeps at most one earlier message open for editing and sends it again in place of the original.
 * begin copies the message into a MessageEdit with a baseline to compare against, and commit sends
 * it. When an image has marks not yet drawn, commit first starts a background rendering;
 * images_prepared loads the result and calls commit a second time, which then finds nothing left
 * to draw. The edit stays editable while the rendering runs, so text, image keys and entry index
 * are captured at the start and compared at the end. Once the controller accepts the edit, its
 * sending flag blocks further changes and cancelling.
 */
#include "chat/view/message_editor.h"

#include <algorithm>
#include <atomic>

#include "chat/images/clipboard_images.h"
#include "chat/model/conversation.h"
#include "chat/transcript/text_trim.h"
#include "chat/view/chat_view.h"
#include "components/input/input_state.h"
#include "gui/window/window.h"
#include "image_preview/annotation.h"

namespace zephrin::chat {

namespace {

using components::InputEvent;
using components::InputState;

// Shared by every view of the process, so two images never get the same serial, even when they
// carry the same key.
std::atomic<uint64_t> g_image_serials{0};

// Each image must have an annotation, as it is dereferenced unchecked. commit ensures this by
// passing only unrendered images. The order is kept, so the results can be matched to the images
// by position.
std::vector<image_preview::AnnotationSnapshot> snapshots_of(
    const std::vector<AttachedImage>& images) {
    std::vector<image_preview::AnnotationSnapshot> job;
    for (const AttachedImage& image : images)
        job.push_back(image.annotation->snapshot());
    return job;
}

gui::Task<void> prepare_edit_images(gui::WeakEntity<ChatView> weak, gui::App& app,
                                    std::vector<AttachedImage> copies, std::string text,
                                    std::vector<uint64_t> keys, size_t index) {
    // The snapshots are taken while the capture is built, before the job is spawned, so the
    // background work reads only the snapshots and never the annotations that the view may go on
    // changing.
    gui::Task<Result<std::vector<image_preview::RenderedAnnotation>>> rendering =
        app.background_spawn([job = snapshots_of(copies)] {
            return image_preview::render_annotated_attachments(job);
        });
    Result<std::vector<image_preview::RenderedAnnotation>> rendered = co_await rendering;
    (void)weak.update(app, [&](ChatView& v, gui::Context<ChatView>& cx) {
        MessageEditor::images_prepared(v, std::move(rendered), std::move(copies), std::move(text),
                                       std::move(keys), index, cx);
    });
}

}  // namespace

// The image is copied into `stored` before it is moved into read_drawing. When no drawing can be
// read, the annotation stays null, and written, shown and unrendered fall back on the stored
// image.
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

// Images come out in their written form and in attachment order, the same form begin uses for the
// baseline, so the two can be compared directly.
agent::Draft MessageEditor::draft(const gui::App& app) const {
    agent::Draft draft{edit_ ? edit_->editor.read(app).text_string() : std::string(), {}};
    if (edit_)
        for (const AttachedImage& image : edit_->attachments)
            draft.images.push_back(image.written());
    return draft;
}

// Order and number of images count as well as their content: removing an image or pasting one in
// makes the edit changed even when the text is the same.
bool MessageEditor::draft_changed(const gui::App& app) const {
    if (!edit_)
        return false;
    agent::Draft now = draft(app);
    return now.text != edit_->text || now.images != edit_->images;
}

// With a changed edit at entry 3, holds_other(3) is false and holds_other(5) is true. An unchanged
// edit that is not being sent holds nothing, so begin may replace it.
bool MessageEditor::holds_other(size_t index, const gui::App& app) const {
    return edit_ && edit_->index != index && (edit_->sending || draft_changed(app));
}

bool MessageEditor::paste_images(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx) {
    MessageEditor& self = view.message_editor_;
    if (!self.edit_ || self.edit_->sending || !self.edit_->editor.read(cx.app()).is_focused(window))
        return false;
    std::vector<agent::ImageAttachment> pasted = clipboard_images(cx.app());
    if (pasted.empty())
        return false;
    // Pasted images take keys from a counter that starts at 2^63 and is never set back between
    // edits, so a late result for an image of an earlier edit does not match a newly pasted one.
    for (agent::ImageAttachment& image : pasted)
        self.edit_->attachments.push_back(
            AttachedImage::from(std::move(image), self.next_image_key_++));
    view.remeasure(self.edit_->index);
    cx.emit(chat_view_event::Changed{});
    cx.notify();
    return true;
}

// Removing is allowed while a rendering runs: the list of keys then differs from the captured one,
// so images_prepared does not send the edit.
void MessageEditor::remove_image(ChatView& view, size_t position, gui::Context<ChatView>& cx) {
    MessageEditor& self = view.message_editor_;
    if (!self.edit_ || self.edit_->sending || position >= self.edit_->attachments.size())
        return;
    self.edit_->attachments.erase(self.edit_->attachments.begin() +
                                  static_cast<std::ptrdiff_t>(position));
    view.remeasure(self.edit_->index);
    cx.emit(chat_view_event::Changed{});
    cx.notify();
}

void MessageEditor::replace_image(ChatView& view, size_t position, uint64_t key,
                                  AttachedImage image, gui::Context<ChatView>& cx) {
    MessageEditor& self = view.message_editor_;
    // The position alone is not enough, since removals shift it. With keys 7, 8, 9 and the first
    // image removed, a result for position 0 and key 7 finds key 8 there and is dropped.
    if (!self.edit_ || self.edit_->sending || position >= self.edit_->attachments.size() ||
        self.edit_->attachments[position].key != key)
        return;
    self.edit_->attachments[position] = std::move(image);
    view.remeasure(self.edit_->index);
    cx.notify();
}

void MessageEditor::begin(ChatView& view, size_t index, gui::Window& window,
                          gui::Context<ChatView>& cx) {
    MessageEditor& self = view.message_editor_;
    const ChatController& controller = view.controller_;
    const Conversation& c = controller.conversation();
    if (controller.edit_block_reason(index) || self.holds_other(index, cx.app()) ||
        index >= c.size())
        return;
    const auto* user = std::get_if<transcript_entry::User>(&c.entry(index));
    if (!user)
        return;
    // The entry of the edit about to be replaced goes back to its plain form, so its height has to
    // be measured again while its index is still known.
    if (self.edit_)
        view.remeasure(self.edit_->index);
    // The baseline is the images' sendable form; each editable copy has marks of its own.
    std::vector<agent::ImageAttachment> images;
    std::vector<AttachedImage> attachments;
    // The baseline is written from the fresh copy instead of taken from the stored image, so an
    // edit nobody has touched is not reported as changed merely because writing gives other bytes.
    for (const MessageImage& image : user->images) {
        attachments.push_back(AttachedImage::from(image.attachment, image.key));
        images.push_back(attachments.back().written());
    }
    auto editor = cx.app().new_entity<InputState>([&](gui::Context<InputState>& icx) {
        return InputState(window, icx).placeholder("").auto_grow(1, 12);
    });
    // The values follow the field order of MessageEdit. Session and message id are kept beside the
    // index because an index alone could later name a different message; commit checks all three.
    MessageEdit edit{controller.state().session,
                     user->id,
                     user->text,
                     std::move(images),
                     std::move(attachments),
                     std::move(editor),
                     {},
                     index,
                     false};
    edit.editor.update(cx.app(), [&](InputState& s, gui::Context<InputState>& icx) {
        s.set_value(user->text, icx);
        s.move_to(s.text().len(), components::ScrollDirection::Any, icx);
        s.focus(window, icx);
    });
    // The handler looks the edit up at each event instead of capturing it, as it may be gone by
    // then. Only Enter with the secondary flag commits; a plain Enter is neither that nor a change
    // and is ignored here.
    edit.editor_subscription = cx.subscribe<InputEvent>(
        edit.editor,
        [](ChatView& v, const auto&, const InputEvent& e, gui::Context<ChatView>& vcx) {
            MessageEditor& editor = v.message_editor_;
            if (!editor.edit_)
                return;
            if (const auto* enter = e.as<InputEvent::PressEnter>(); enter && enter->secondary) {
                if (gui::Window* w = gui::find_window(vcx.app(), v.bound_window()))
                    commit(v, *w, vcx);
                return;
            }
            if (!e.as<InputEvent::Change>())
                return;
            v.remeasure(editor.edit_->index);
            vcx.emit(chat_view_event::Changed{});
            vcx.notify();
        });
    self.edit_ = std::move(edit);
    *view.follow_tail_ = false;
    view.remeasure(index);
    cx.emit(chat_view_event::Changed{});
    cx.notify();
}

// Runs once for an edit with nothing to draw, and twice for one with new marks: first to start the
// rendering, then from images_prepared to send. Each run repeats all the checks, because the
// conversation may have changed between them.
void MessageEditor::commit(ChatView& view, gui::Window&, gui::Context<ChatView>& cx) {
    MessageEditor& self = view.message_editor_;
    ChatController& controller = view.controller_;
    if (!self.edit_ || self.edit_->sending || self.edit_->session != controller.state().session)
        return;
    const Conversation& c = controller.conversation();
    if (self.edit_->index >= c.size())
        return;
    const auto* user = std::get_if<transcript_entry::User>(&c.entry(self.edit_->index));
    if (!user || user->id != self.edit_->message_id)
        return;
    agent::Draft edited = self.draft(cx.app());
    // One preparation at a time: a second commit while one is running does nothing.
    if (view.submission_.preparing())
        return;
    if (std::any_of(self.edit_->attachments.begin(), self.edit_->attachments.end(),
                    [](const AttachedImage& image) { return image.unrendered(); })) {
        // The marks are drawn into the images first; the edit is sent when that is done. Images
        // with nothing to draw keep their bytes.
        std::vector<AttachedImage> copies;
        // `keys` lists every image, `copies` only those to be drawn. With keys 7, 8, 9 and new
        // marks on 8, keys is 7, 8, 9 and copies holds just 8, so a change to any image is noticed
        // later.
        std::vector<uint64_t> keys;
        for (const AttachedImage& image : self.edit_->attachments) {
            keys.push_back(image.key);
            if (image.unrendered())
                copies.push_back(image);
        }
        view.submission_.prepare(cx.spawn(
            [copies = std::move(copies), text = std::move(edited.text), keys = std::move(keys),
             index = self.edit_->index](gui::WeakEntity<ChatView> weak, gui::App& app) mutable {
                return prepare_edit_images(std::move(weak), app, std::move(copies), std::move(text),
                                           std::move(keys), index);
            }));
        cx.notify();
        return;
    }
    // Trimming only decides whether there is anything to send; the text goes out untrimmed. White
    // space alone is refused unless there is an image. The text and images are moved only once
    // this test has passed.
    if ((!trim_white_space(edited.text).empty() || !edited.images.empty()) &&
        controller.resend_edit(self.edit_->index, std::move(edited.text), std::move(edited.images),
                               catalog_of(cx.app()))) {
        // Set only when the controller accepted the edit, so a refused one stays open and can be
        // changed or committed again.
        self.edit_->sending = true;
        view.remeasure(self.edit_->index);
        cx.emit(chat_view_event::Changed{});
    }
    view.sync_transcript(cx);
    cx.notify();
}

void MessageEditor::images_prepared(ChatView& view,
                                    Result<std::vector<image_preview::RenderedAnnotation>> rendered,
                                    std::vector<AttachedImage> copies, std::string text,
                                    std::vector<uint64_t> keys, size_t index,
                                    gui::Context<ChatView>& cx) {
    MessageEditor& self = view.message_editor_;
    // This has to come before the commit below, which returns at once while a preparation is
    // marked as running.
    view.submission_.prepared();
    if (!rendered.ok()) {
        view.controller_.set_error(chat_texts::kCannotPrepareImage + rendered.error().to_string());
    } else {
        // The copies share their annotation with the edit's images, so these take the rendering.
        for (size_t i = 0; i < copies.size() && i < rendered->size(); ++i)
            copies[i].annotation->load((*rendered)[i]);
        // The current keys are collected in order, so an added, removed or replaced image makes
        // them differ from the captured ones. Without an edit the list stays empty.
        std::vector<uint64_t> now;
        if (self.edit_)
            for (const AttachedImage& image : self.edit_->attachments)
                now.push_back(image.key);
        // Fewer renderings than copies, or marks still undrawn after loading, leave an image
        // unrendered. Committing then would only start another preparation, so the edit stays open
        // instead.
        const bool drawn =
            std::none_of(copies.begin(), copies.end(),
                         [](const AttachedImage& image) { return image.unrendered(); });
        if (drawn && self.edit_ && self.edit_->index == index && now == keys &&
            self.edit_->editor.read(cx.app()).text_string() == text)
            if (gui::Window* window = gui::find_window(cx.app(), view.bound_window()))
                commit(view, *window, cx);
    }
    // The edit may have been cancelled during the rendering. If it is open, its images may now
    // show the loaded rendering, which can change the entry's height.
    if (self.edit_)
        view.remeasure(self.edit_->index);
    view.sync_transcript(cx);
    cx.emit(chat_view_event::Changed{});
    cx.notify();
}

void MessageEditor::cancel(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx) {
    MessageEditor& self = view.message_editor_;
    if (!self.edit_ || self.edit_->sending)
        return;
    // The index is read from the edit, so the entry is measured again before the edit is dropped.
    view.remeasure(self.edit_->index);
    self.edit_.reset();
    view.focus_input(window, cx.app());
    cx.emit(chat_view_event::Changed{});
    cx.notify();
}

void MessageEditor::stash(ChatView& view, gui::Window& window, gui::Context<ChatView>& cx) {
    MessageEditor& self = view.message_editor_;
    if (!self.edit_)
        return;
    // All three values come from the edit and must be taken before it is reset. An edit being sent
    // is dropped without going to the composer, as the controller already has its content.
    const bool changed = self.draft_changed(cx.app());
    agent::Draft stashed = self.draft(cx.app());
    const bool sending = self.edit_->sending;
    self.edit_.reset();
    if (!sending && changed)
        view.load_into_composer(std::move(stashed), window, cx);
    cx.emit(chat_view_event::Changed{});
}

void MessageEditor::retry(ChatView& view, size_t index, gui::Window&, gui::Context<ChatView>& cx) {
    MessageEditor& self = view.message_editor_;
    if (self.holds_other(index, cx.app()))
        return;
    ChatController& controller = view.controller_;
    const Conversation& c = controller.conversation();
    // Walks back from `index`, capped at the last entry: with index 4 and 3 entries it visits 2,
    // 1, 0, and with none it does not run. The test comes before the decrement, so the unsigned
    // counter ends cleanly at zero.
    for (size_t i = std::min(index + 1, c.size()); i-- > 0;) {
        const auto* user = std::get_if<transcript_entry::User>(&c.entry(i));
        if (!user)
            continue;
        // Takes the message's own attachments without reading their drawings, so no rendering is
        // needed before they go out.
        std::vector<agent::ImageAttachment> images;
        for (const MessageImage& image : user->images)
            images.push_back(image.attachment);
        if (controller.resend_edit(index, user->text, std::move(images), catalog_of(cx.app()))) {
            // Having passed holds_other, an open edit is either of this very entry or unchanged
            // and not being sent. It is closed only when the message was accepted.
            if (self.edit_) {
                view.remeasure(self.edit_->index);
                self.edit_.reset();
            }
            cx.emit(chat_view_event::Changed{});
        }
        // Only the nearest user message is tried; a refusal does not move on to an older one.
        break;
    }
    view.sync_transcript(cx);
    cx.notify();
}

}  // namespace zephrin::chat
