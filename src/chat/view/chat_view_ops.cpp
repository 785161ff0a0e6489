// The chat view's operations on its transcript and folder: find, editing earlier messages, the
// folder chooser and Copy Conversation.

#include <algorithm>
#include <cstdio>

#include "chat/composer/composer.h"
#include "chat/images/clipboard_images.h"
#include "chat/model/conversation.h"
#include "chat/model/folder_move.h"
#include "chat/transcript/text_trim.h"
#include "chat/transcript/transcript.h"
#include "chat/view/chat_view.h"
#include "components/input/input_state.h"
#include "components/theme/colors.h"
#include "gui/platform/platform.h"
#include "gui/window/window.h"
#include "image_preview/annotation.h"

namespace zephrin::chat {

namespace {

using components::InputEvent;
using components::InputState;
using components::text::TextSearch;
using composer::Composer;
namespace cmd = agent::chat_command;

gui::Entity<InputState> new_input(gui::Window& window, gui::App& app, std::string placeholder,
                                  bool multi_line) {
    return app.new_entity<InputState>([&](gui::Context<InputState>& icx) {
        InputState input = InputState(window, icx).placeholder(std::move(placeholder));
        if (multi_line)
            return std::move(input).auto_grow(1, 12);
        return input;
    });
}

gui::Task<void> run_search(gui::WeakEntity<ChatView> weak, gui::App& app,
                           std::map<uint64_t, components::text::TextSource> sources,
                           std::string query, components::text::SearchCache cache,
                           uint64_t generation) {
    gui::Task<components::text::SearchResult> searching =
        app.background_spawn([sources = std::move(sources), query = std::move(query),
                              cache = std::move(cache)]() mutable {
            return components::text::search_sources(sources, query, std::move(cache),
                                                    components::text::SyntaxTheme{});
        });
    components::text::SearchResult result = co_await searching;
    (void)weak.update(app, [&](ChatView& v, gui::Context<ChatView>& cx) {
        v.finish_search(std::move(result), generation, cx);
    });
}

gui::Task<void> move_folder(gui::WeakEntity<ChatView> weak, gui::App& app,
                            FolderChangeRequest request) {
    gui::Task<Result<std::filesystem::path>> moving =
        app.background_spawn([request = std::move(request)] { return move_to_project(request); });
    Result<std::filesystem::path> moved = co_await moving;
    (void)weak.update(app, [&](ChatView& v, gui::Context<ChatView>& cx) {
        v.folder_chosen(std::move(moved), cx);
    });
}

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
    gui::Task<Result<std::vector<image_preview::RenderedAnnotation>>> rendering =
        app.background_spawn([job = snapshots_of(copies)] {
            return image_preview::render_annotated_attachments(job);
        });
    Result<std::vector<image_preview::RenderedAnnotation>> rendered = co_await rendering;
    (void)weak.update(app, [&](ChatView& v, gui::Context<ChatView>& cx) {
        v.edit_images_prepared(std::move(rendered), std::move(copies), std::move(text),
                               std::move(keys), index, cx);
    });
}

gui::Task<void> find_transcript_path(gui::WeakEntity<ChatView> weak, gui::App& app,
                                     agent::ChatState state) {
    gui::Task<Result<std::optional<std::filesystem::path>>> finding =
        app.background_spawn([state = std::move(state)] { return native_session_path(state); });
    Result<std::optional<std::filesystem::path>> found = co_await finding;
    (void)weak.update(app, [&](ChatView& v, gui::Context<ChatView>& cx) {
        v.conversation_copied(std::move(found), cx);
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Find

void ChatView::find_in_transcript(gui::Window& window, gui::Context<ChatView>& cx) {
    if (!find_) {
        auto search = cx.app().new_entity<TextSearch>(TextSearch());
        // The rows scroll a chosen match's line into view within this list.
        search.update(cx.app(), [&](TextSearch& s, auto&) { s.list = transcript_; });
        FindState state{
            new_input(window, cx.app(), chat_texts::kFindPlaceholder, false), {}, search, {}};
        state.input_subscription = cx.subscribe<InputEvent>(
            state.input, [](ChatView& v, const gui::Entity<InputState>& input, const InputEvent& e,
                            gui::Context<ChatView>& vcx) {
                if (!v.find_ || !e.as<InputEvent::Change>())
                    return;
                std::string query = input.read(vcx.app()).text_string();
                if (v.update_search(vcx.app(),
                                    [&](TextSearch& s) { return s.set_query(std::move(query)); }))
                    v.start_search(vcx);
                vcx.notify();
            });
        find_ = std::move(state);
        transcript_view_.update(cx.app(), [&](Transcript& t, gui::Context<Transcript>& tcx) {
            t.set_search(find_->search, tcx);
        });
        transcript_search(cx);
    }
    *follow_tail_ = false;
    find_->input.update(cx.app(), [&](InputState& s, gui::Context<InputState>& icx) {
        s.select_all(icx);
        s.focus(window, icx);
    });
    cx.notify();
}

void ChatView::close_find(gui::Window& window, gui::Context<ChatView>& cx) {
    find_.reset();
    transcript_view_.update(cx.app(), [&](Transcript& t, gui::Context<Transcript>& tcx) {
        t.set_search(std::nullopt, tcx);
    });
    *follow_tail_ = false;
    focus_input(window, cx.app());
    cx.notify();
}

void ChatView::transcript_search(gui::Context<ChatView>& cx) {
    if (!find_)
        return;
    const Conversation& c = controller_.conversation();
    std::map<uint64_t, components::text::TextSource> sources;
    for (size_t i = 0; i < c.size(); ++i) {
        if (const auto* user = std::get_if<transcript_entry::User>(&c.entry(i)))
            sources.emplace(c.entry_key(i), components::text::TextSource::plain(user->text));
        else if (const auto* text = std::get_if<transcript_entry::Text>(&c.entry(i)))
            sources.emplace(c.entry_key(i), text->source);
    }
    if (update_search(cx.app(), [&](TextSearch& s) { return s.set_sources(std::move(sources)); }))
        start_search(cx);
}

void ChatView::start_search(gui::Context<ChatView>& cx) {
    if (!find_)
        return;
    const TextSearch& search = find_->search.read(cx.app());
    if (search.query.empty() || search.searching)
        return;
    update_search(cx.app(), [](TextSearch& s) { s.searching = true; });
    find_->task.emplace(cx.spawn(
        [sources = search.sources, query = search.query, cache = search.cache,
         generation = search.generation](gui::WeakEntity<ChatView> weak, gui::App& app) mutable {
            return run_search(std::move(weak), app, std::move(sources), std::move(query),
                              std::move(cache), generation);
        }));
}

void ChatView::finish_search(components::text::SearchResult result, uint64_t generation,
                             gui::Context<ChatView>& cx) {
    if (!find_)
        return;
    const Conversation& c = controller_.conversation();
    const size_t top = transcript_.logical_scroll_top().item;
    const uint64_t top_key = top < c.size() ? c.entry_key(top) : UINT64_MAX;
    const bool again = update_search(cx.app(), [&](TextSearch& s) {
        return s.finish_search(std::move(result), generation, top_key);
    });
    reveal_current_match(cx.app());
    if (again)
        start_search(cx);
    cx.notify();
}

void ChatView::reveal_current_match(gui::App& app) {
    if (!find_)
        return;
    const TextSearch& search = find_->search.read(app);
    if (!search.active)
        return;
    if (auto index = controller_.conversation().index_of_key(search.active->item))
        transcript_.scroll_to_reveal_item(*index);
}

void ChatView::find_step(bool next, gui::Context<ChatView>& cx) {
    if (!find_ || find_->search.read(cx.app()).matches.empty())
        return;
    update_search(cx.app(), [&](TextSearch& s) {
        if (next)
            s.select_next();
        else
            s.select_previous();
    });
    reveal_current_match(cx.app());
    cx.notify();
}

const TextSearch* ChatView::search(const gui::App& app) const {
    return find_ ? &find_->search.read(app) : nullptr;
}

std::optional<components::text::TextMatch> ChatView::current_match(const gui::App& app) const {
    const TextSearch* s = search(app);
    if (!s || !s->current || *s->current >= s->matches.size())
        return std::nullopt;
    return s->matches[*s->current];
}

// ---------------------------------------------------------------------------------------------
// Editing earlier messages

agent::Draft ChatView::edit_draft(const gui::App& app) const {
    return message_editor_.draft(app);
}

bool ChatView::edit_draft_changed(const gui::App& app) const {
    return message_editor_.draft_changed(app);
}

bool ChatView::paste_edit_images(gui::Window& window, gui::Context<ChatView>& cx) {
    if (!message_editor_.edit() || message_editor_.edit()->sending ||
        !message_editor_.edit()->editor.read(cx.app()).is_focused(window))
        return false;
    std::vector<agent::ImageAttachment> pasted = clipboard_images(cx.app());
    if (pasted.empty())
        return false;
    message_editor_.add_images(std::move(pasted));
    remeasure(message_editor_.edit()->index);
    cx.emit(chat_view_event::Changed{});
    cx.notify();
    return true;
}

void ChatView::remove_edit_image(size_t position, gui::Context<ChatView>& cx) {
    if (!message_editor_.remove_image(position))
        return;
    remeasure(message_editor_.edit()->index);
    cx.emit(chat_view_event::Changed{});
    cx.notify();
}

void ChatView::replace_edit_image(size_t position, uint64_t key, AttachedImage image,
                                  gui::Context<ChatView>& cx) {
    if (!message_editor_.replace_image(position, key, std::move(image)))
        return;
    remeasure(message_editor_.edit()->index);
    cx.notify();
}

bool ChatView::other_edit_holds(size_t index, const gui::App& app) const {
    return message_editor_.holds_other(index, app);
}

void ChatView::begin_message_edit(size_t index, gui::Window& window, gui::Context<ChatView>& cx) {
    const Conversation& c = controller_.conversation();
    if (controller_.edit_block_reason(index) || other_edit_holds(index, cx.app()) ||
        index >= c.size())
        return;
    const auto* user = std::get_if<transcript_entry::User>(&c.entry(index));
    if (!user)
        return;
    if (message_editor_.edit())
        remeasure(message_editor_.edit()->index);
    // The baseline is the images' sendable form; each editable copy has marks of its own.
    std::vector<agent::ImageAttachment> images;
    std::vector<AttachedImage> attachments;
    for (const MessageImage& image : user->images) {
        attachments.push_back(AttachedImage::from(image.attachment, image.key));
        images.push_back(attachments.back().written());
    }
    MessageEdit edit{controller_.state.session,
                     user->id,
                     user->text,
                     std::move(images),
                     std::move(attachments),
                     new_input(window, cx.app(), "", true),
                     {},
                     index,
                     false};
    edit.editor.update(cx.app(), [&](InputState& s, gui::Context<InputState>& icx) {
        s.set_value(user->text, icx);
        s.move_to(s.text().len(), components::ScrollDirection::Any, icx);
        s.focus(window, icx);
    });
    edit.editor_subscription = cx.subscribe<InputEvent>(
        edit.editor,
        [](ChatView& v, const auto&, const InputEvent& e, gui::Context<ChatView>& vcx) {
            if (!v.message_editor_.edit())
                return;
            if (const auto* enter = e.as<InputEvent::PressEnter>(); enter && enter->secondary) {
                if (gui::Window* w = gui::find_window(vcx.app(), v.bound_window_))
                    v.commit_message_edit(*w, vcx);
                return;
            }
            if (!e.as<InputEvent::Change>())
                return;
            v.remeasure(v.message_editor_.edit()->index);
            vcx.emit(chat_view_event::Changed{});
            vcx.notify();
        });
    message_editor_.edit() = std::move(edit);
    *follow_tail_ = false;
    remeasure(index);
    cx.emit(chat_view_event::Changed{});
    cx.notify();
}

void ChatView::commit_message_edit(gui::Window&, gui::Context<ChatView>& cx) {
    if (!message_editor_.edit() || message_editor_.edit()->sending ||
        message_editor_.edit()->session != controller_.state.session)
        return;
    const Conversation& c = controller_.conversation();
    if (message_editor_.edit()->index >= c.size())
        return;
    const auto* user = std::get_if<transcript_entry::User>(&c.entry(message_editor_.edit()->index));
    if (!user || user->id != message_editor_.edit()->message_id)
        return;
    agent::Draft draft = edit_draft(cx.app());
    if (submission_.preparing())
        return;
    if (std::any_of(message_editor_.edit()->attachments.begin(),
                    message_editor_.edit()->attachments.end(),
                    [](const AttachedImage& image) { return image.unrendered(); })) {
        // The marks are drawn into the images first; the edit is sent when that is done. Images
        // with nothing to draw keep their bytes.
        std::vector<AttachedImage> copies;
        std::vector<uint64_t> keys;
        for (const AttachedImage& image : message_editor_.edit()->attachments) {
            keys.push_back(image.key);
            if (image.unrendered())
                copies.push_back(image);
        }
        submission_.prepare(
            cx.spawn([copies = std::move(copies), text = std::move(draft.text),
                      keys = std::move(keys), index = message_editor_.edit()->index](
                         gui::WeakEntity<ChatView> weak, gui::App& app) mutable {
                return prepare_edit_images(std::move(weak), app, std::move(copies), std::move(text),
                                           std::move(keys), index);
            }));
        cx.notify();
        return;
    }
    if ((!trim_white_space(draft.text).empty() || !draft.images.empty()) &&
        controller_.resend_edit(message_editor_.edit()->index, std::move(draft.text),
                                std::move(draft.images), catalog_of(cx.app()))) {
        message_editor_.edit()->sending = true;
        remeasure(message_editor_.edit()->index);
        cx.emit(chat_view_event::Changed{});
    }
    sync_transcript(cx);
    cx.notify();
}

void ChatView::edit_images_prepared(Result<std::vector<image_preview::RenderedAnnotation>> rendered,
                                    std::vector<AttachedImage> copies, std::string text,
                                    std::vector<uint64_t> keys, size_t index,
                                    gui::Context<ChatView>& cx) {
    submission_.prepared();
    if (!rendered.ok()) {
        controller_.set_error(chat_texts::kCannotPrepareImage + rendered.error().to_string());
    } else {
        // The copies share their annotation with the edit's images, so these take the rendering.
        for (size_t i = 0; i < copies.size() && i < rendered->size(); ++i)
            copies[i].annotation->load((*rendered)[i]);
        std::vector<uint64_t> now;
        if (message_editor_.edit())
            for (const AttachedImage& image : message_editor_.edit()->attachments)
                now.push_back(image.key);
        const bool drawn =
            std::none_of(copies.begin(), copies.end(),
                         [](const AttachedImage& image) { return image.unrendered(); });
        if (drawn && message_editor_.edit() && message_editor_.edit()->index == index &&
            now == keys && message_editor_.edit()->editor.read(cx.app()).text_string() == text)
            if (gui::Window* window = gui::find_window(cx.app(), bound_window_))
                commit_message_edit(*window, cx);
    }
    if (message_editor_.edit())
        remeasure(message_editor_.edit()->index);
    sync_transcript(cx);
    cx.emit(chat_view_event::Changed{});
    cx.notify();
}

void ChatView::cancel_message_edit(gui::Window& window, gui::Context<ChatView>& cx) {
    if (!message_editor_.edit() || message_editor_.edit()->sending)
        return;
    remeasure(message_editor_.edit()->index);
    message_editor_.edit().reset();
    focus_input(window, cx.app());
    cx.emit(chat_view_event::Changed{});
    cx.notify();
}

void ChatView::stash_message_edit(gui::Window& window, gui::Context<ChatView>& cx) {
    if (!message_editor_.edit())
        return;
    const bool changed = edit_draft_changed(cx.app());
    agent::Draft draft = edit_draft(cx.app());
    const bool sending = message_editor_.edit()->sending;
    message_editor_.edit().reset();
    if (!sending && changed)
        load_into_composer(std::move(draft), window, cx);
    cx.emit(chat_view_event::Changed{});
}

void ChatView::retry_message(size_t index, gui::Window&, gui::Context<ChatView>& cx) {
    if (other_edit_holds(index, cx.app()))
        return;
    const Conversation& c = controller_.conversation();
    for (size_t i = std::min(index + 1, c.size()); i-- > 0;) {
        const auto* user = std::get_if<transcript_entry::User>(&c.entry(i));
        if (!user)
            continue;
        std::vector<agent::ImageAttachment> images;
        for (const MessageImage& image : user->images)
            images.push_back(image.attachment);
        if (controller_.resend_edit(index, user->text, std::move(images), catalog_of(cx.app()))) {
            if (message_editor_.edit()) {
                remeasure(message_editor_.edit()->index);
                message_editor_.edit().reset();
            }
            cx.emit(chat_view_event::Changed{});
        }
        break;
    }
    sync_transcript(cx);
    cx.notify();
}

void ChatView::load_into_composer(agent::Draft draft, gui::Window& window,
                                  gui::Context<ChatView>& cx) {
    // An image whose drawing cannot be read back could not be edited or sent as it was: left out.
    std::erase_if(draft.images, [](const agent::ImageAttachment& image) {
        return !image_preview::read_drawing(image).has_value();
    });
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
// Folder

bool ChatView::folder_change_allowed() const {
    if (controller_.state.machine)
        return false;
    if (controller_.folder_missing)
        return true;
    const Conversation& c = controller_.conversation();
    return !controller_.thread_started && !c.sending() && c.submitted_ids().empty() &&
           c.run_state() == RunState::Idle;
}

void ChatView::open_folder_selector(gui::Window& window, gui::Context<ChatView>& cx) {
    if (!folder_change_allowed())
        return;
    std::filesystem::path start = controller_.state.directory;
    if (controller_.folder_missing)
        start = nearest_existing_folder(start);
    FolderChooser chooser{new_input(window, cx.app(), chat_texts::kFolderPlaceholder, false)};
    chooser.input.update(cx.app(), [&](InputState& s, gui::Context<InputState>& icx) {
        s.set_value(start.string(), icx);
        s.select_all(icx);
        s.focus(window, icx);
    });
    folder_ = std::move(chooser);
    turn_folder_transition(true, cx.app().now());
    cx.notify();
}

void ChatView::turn_folder_transition(bool opening, gui::TimePoint now) {
    if (folder_transition_ && folder_opening_ != opening &&
        components::theme::transition_running(*folder_transition_, now))
        folder_transition_ = components::theme::transition_reversed_start(*folder_transition_, now);
    else
        folder_transition_ = now;
    folder_opening_ = opening;
}

void ChatView::close_folder_selector(gui::Window& window, gui::Context<ChatView>& cx) {
    folder_task_.reset();
    if (!folder_)
        return;
    const bool focused = folder_->input.read(cx.app()).is_focused(window);
    folder_.reset();
    turn_folder_transition(false, cx.app().now());
    if (focused)
        focus_input(window, cx.app());
    cx.notify();
}

void ChatView::choose_folder(std::string chosen, gui::Window&, gui::Context<ChatView>& cx) {
    if (!folder_change_allowed())
        return;
    FolderChangeRequest request{std::move(chosen), controller_.state.directory, std::nullopt};
    if (controller_.folder_missing)
        request.state = controller_.state;
    folder_task_.emplace(cx.spawn(
        [request = std::move(request)](gui::WeakEntity<ChatView> weak, gui::App& app) mutable {
            return move_folder(std::move(weak), app, std::move(request));
        }));
}

void ChatView::folder_chosen(Result<std::filesystem::path> result, gui::Context<ChatView>& cx) {
    gui::Window* window = gui::find_window(cx.app(), bound_window_);
    if (!window)
        return;
    folder_task_.reset();
    if (folder_) {
        const bool focused = folder_->input.read(cx.app()).is_focused(*window);
        folder_.reset();
        if (focused)
            focus_input(*window, cx.app());
    }
    if (!result.ok()) {
        controller_.set_error(result.error().to_string());
        sync_transcript(cx);
        cx.notify();
        return;
    }
    if (!folder_change_allowed())
        return;
    const std::filesystem::path& chosen = *result;
    if (chosen.lexically_normal() == controller_.state.directory.lexically_normal() &&
        !controller_.folder_missing)
        return;
    if (!controller_.folder_missing)
        controller_.state.session.reset();
    controller_.state.directory = chosen;
    auto events = controller_.connect(catalog_of(cx.app()));
    listen(std::move(events), *window, cx);
    cx.emit(chat_view_event::Changed{});
    cx.notify();
}

void ChatView::copy_conversation(gui::Context<ChatView>& cx) {
    agent::ChatState state = controller_.state;
    if (!state.session)
        return;
    copy_task_.emplace(
        cx.spawn([state = std::move(state)](gui::WeakEntity<ChatView> weak, gui::App& app) mutable {
            return find_transcript_path(std::move(weak), app, std::move(state));
        }));
}

void ChatView::conversation_copied(Result<std::optional<std::filesystem::path>> found,
                                   gui::Context<ChatView>& cx) {
    copy_task_.reset();
    if (found.ok() && *found) {
        if (auto* platform = cx.app().try_global<gui::PlatformGlobal>();
            platform && platform->platform)
            platform->platform->write_to_clipboard(
                gui::ClipboardItem::text(chat_texts::kCopyPrefix + (*found)->string()));
        if (controller_.error == std::string(chat_texts::kCouldNotCopy)) {
            controller_.error.reset();
            controller_.session_status.reset();
        }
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
