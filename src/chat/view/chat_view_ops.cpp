// The chat view's smaller operations: loading a draft into the composer and Copy Conversation.

#include <cstdio>

#include "chat/composer/composer.h"
#include "chat/model/folder_move.h"
#include "chat/view/chat_view.h"
#include "gui/platform/platform.h"
#include "gui/window/window.h"
#include "image_preview/annotation.h"

namespace zephrin::chat {

namespace {

using composer::Composer;

// `done` is the view's own step that copies what was found.
gui::Task<void> find_transcript_path(
    gui::WeakEntity<ChatView> weak, gui::App& app, agent::ChatState state,
    void (ChatView::*done)(Result<std::optional<std::filesystem::path>>, gui::Context<ChatView>&)) {
    // The lookup runs on the background executor with a state of its own, moved into the closure,
    // so the main thread stays free while the session's path is searched for.
    gui::Task<Result<std::optional<std::filesystem::path>>> finding =
        app.background_spawn([state = std::move(state)] { return native_session_path(state); });
    // The view may be gone once this resumes on the app's side. It is held weakly, and the
    // update's result is discarded, so a path found for a closed chat is simply dropped.
    Result<std::optional<std::filesystem::path>> found = co_await finding;
    (void)weak.update(
        app, [&](ChatView& v, gui::Context<ChatView>& cx) { (v.*done)(std::move(found), cx); });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The composer

void ChatView::load_into_composer(agent::Draft draft, gui::Window& window,
                                  gui::Context<ChatView>& cx) {
    // An image whose drawing cannot be read back could not be edited or sent as it was: left out.
    std::erase_if(draft.images, [](const agent::ImageAttachment& image) {
        return !image_preview::read_drawing(image).has_value();
    });
    // The composer's text goes first and the draft after it: "fix" and "tests" become "fix", a
    // blank line, "tests". The first draft is given no images, so merged.images holds only those
    // that came with the incoming draft.
    agent::Draft merged = merge_drafts(agent::Draft{composer_text(cx.app()), {}}, std::move(draft));
    set_composer_text(merged.text, window, cx);
    if (!merged.images.empty())
        composer_.update(cx.app(), [&](Composer& c, gui::Context<Composer>& ccx) {
            c.attach(std::move(merged.images), ccx);
        });
    cx.emit(chat_view_event::Changed{});
    focus_input(window, cx.app());
}

// ---------------------------------------------------------------------------------------------
// Copy Conversation

void ChatView::copy_conversation(gui::Context<ChatView>& cx) {
    agent::ChatState state = controller_.state();
    // Without a session there is nothing to look up, so the request ends here without an error on
    // screen.
    if (!state.session)
        return;
    copy_task_.emplace(
        cx.spawn([state = std::move(state)](gui::WeakEntity<ChatView> weak, gui::App& app) mutable {
            return find_transcript_path(std::move(weak), app, std::move(state),
                                        &ChatView::conversation_copied);
        }));
}

void ChatView::conversation_copied(Result<std::optional<std::filesystem::path>> found,
                                   gui::Context<ChatView>& cx) {
    copy_task_.reset();
    // Two results count as failure: an error from the lookup, and a lookup that worked but found
    // no path. Both reach the else branch, which logs the detail and shows only the fixed text.
    if (found.ok() && *found) {
        if (auto* platform = cx.app().try_global<gui::PlatformGlobal>();
            platform && platform->platform)
            platform->platform->write_to_clipboard(
                gui::ClipboardItem::text(chat_texts::kCopyPrefix + (*found)->string()));
        // A copy that works takes back the message an earlier failed copy left.
        controller_.dismiss_error(chat_texts::kCouldNotCopy);
    } else {
        std::string why =
            found.ok() ? std::string("This chat has not started yet") : found.error().to_string();
        std::fprintf(stderr, "Copying conversation: %s\n", why.c_str());
        controller_.set_error(std::string(chat_texts::kCouldNotCopy));
    }
    sync_transcript(cx);
    cx.notify();
}

}  // namespace zephrin::chat
