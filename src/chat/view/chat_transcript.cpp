// The chat view's side of its transcript: it owns the transcript entity (rows, message actions,
// links) and the tool logs of its tool-call entries, hands the transcript what only the chat view
// knows (the editor of an earlier message, the tool-call blocks) and carries out what the rows ask
// for (retry, edit, the unsent-message actions, opening paths, focusing the composer).

#include <algorithm>

#include "chat/completion/completions.h"
#include "chat/composer/composer.h"
#include "chat/composer/image_strip.h"
#include "chat/model/conversation.h"
#include "chat/models/model_chooser.h"
#include "chat/tool_log/tool_log_view.h"
#include "chat/transcript/text_trim.h"
#include "chat/transcript/transcript.h"
#include "chat/view/chat_view.h"
#include "components/input/actions.h"
#include "components/input/input.h"
#include "components/input/input_state.h"
#include "components/theme/roles.h"
#include "components/ui/builders.h"
#include "gui/element/div.h"
#include "gui/window/window.h"
#include "settings/settings.h"

namespace zephrin::chat {

namespace {

namespace cmd = agent::chat_command;
using tool_log::ToolLogs;

// Answers false while no settings global is installed, so a block is then not opened on its own
// and the caller needs no check.
bool auto_expand_outputs(const gui::App& app) {
    const auto* settings = app.try_global<settings::Settings>();
    return settings && settings->config().auto_expand_current_tool_outputs;
}

// Only user prompts and text entries count. Tool-call entries and the other kinds do not, which
// decides what sync_tool_logs marks as a message and so where the last message lies.
bool is_message(const TranscriptEntry& entry) {
    return std::holds_alternative<transcript_entry::User>(entry) ||
           std::holds_alternative<transcript_entry::Text>(entry);
}

// The index of the tool-call entry whose block is keyed by its first call.
std::optional<size_t> tool_entry_of(const Conversation& c, uint64_t key) {
    // A block is found by the sequence of its first call and not by its position, because
    // positions shift when entries are removed. An entry without rows has no key and is passed
    // over before front() is read.
    for (size_t i = 0; i < c.size(); ++i) {
        const auto* tools = std::get_if<transcript_entry::Tools>(&c.entry(i));
        if (tools && !tools->rows.empty() && tools->rows.front().sequence == key)
            return i;
    }
    // The entry may be gone by the time a tool log reports on it; callers then have no row to
    // measure.
    return std::nullopt;
}

// Runs `f` only while both the view and the window it is bound to exist, and otherwise does
// nothing and reports nothing. A caller that needs an outcome must preset its result, as the paste
// handler does with `taken`.
template <typename F>
void with_view(const gui::WeakEntity<ChatView>& weak, gui::App& app, F f) {
    (void)weak.update(app, [&](ChatView& v, gui::Context<ChatView>& cx) {
        if (gui::Window* w = gui::find_window(app, v.bound_window()))
            f(v, *w, cx);
    });
}

// The edit's images with their remove buttons, above its text.
std::vector<gui::AnyElement> edit_image_strip(const MessageEdit& edit,
                                              const gui::WeakEntity<ChatView>& weak,
                                              const gui::Entity<Thumbnails>& thumbnails,
                                              gui::App& app) {
    // Stays empty for an edit without images, so that the editor gets no strip element at all.
    std::vector<gui::AnyElement> strip;
    if (edit.attachments.empty())
        return strip;
    // Written with their marks: the thumbnails draw them, and the editor opens them editable.
    std::vector<agent::ImageAttachment> images;
    // Gathered in the same order as `images`, so keys[i] belongs to images[i]. The replace
    // callback takes a copy and with it remembers which images were drawn at which place.
    std::vector<uint64_t> keys;
    for (const AttachedImage& image : edit.attachments) {
        images.push_back(image.written());
        keys.push_back(image.key);
    }
    // Both callbacks reach the view through a weak handle and do nothing once it is gone.
    strip.push_back(composer::render_image_attachments(
        images,
        [weak](std::size_t position, gui::Window&, gui::App& a) {
            (void)weak.update(a, [&](ChatView& v, gui::Context<ChatView>& vcx) {
                MessageEditor::remove_image(v, position, vcx);
            });
        },
        thumbnails, app,
        [weak, keys](std::size_t position, agent::ImageAttachment image, gui::App& a) {
            // The position counts the images as they were when this strip was built, which is why
            // it is checked against the captured keys and not against the edit's current list.
            if (position >= keys.size())
                return;
            (void)weak.update(a, [&](ChatView& v, gui::Context<ChatView>& vcx) {
                // The position goes along with the key captured for it, and the replacement keeps
                // that key, so the image stays the same one to whatever refers to it by key.
                MessageEditor::replace_image(v, position, keys[position],
                                             AttachedImage::from(std::move(image), keys[position]),
                                             vcx);
            });
        }));
    return strip;
}

}  // namespace

// The constructor calls this after it has set `choosers_`, whose popup host is read below. The two
// entities must exist before the handles are taken from them, and the props are set before the
// view subscribes to the transcript's events.
void ChatView::attach_transcript(gui::Context<ChatView>& cx) {
    gui::App& app = cx.app();
    transcript_view_ =
        app.new_entity<Transcript>([](gui::Context<Transcript>& tcx) { return Transcript(tcx); });
    tool_logs_ = app.new_entity<ToolLogs>([](gui::Context<ToolLogs>&) { return ToolLogs(); });
    // The view keeps the transcript's list, its tail flag and its thumbnails at hand: remeasure,
    // scroll_to_end_if_following and the image strip of an edit work through them.
    transcript_ = transcript_view_.read(app).list();
    follow_tail_ = transcript_view_.read(app).follow_tail_flag();
    thumbnails_ = transcript_view_.read(app).thumbnails();
    // The composer was made before the transcript, so it can be given the shared thumbnails only
    // now.
    composer_.update(app, [&](composer::Composer& c, gui::Context<composer::Composer>& ccx) {
        c.share_thumbnails(thumbnails_, ccx);
    });

    // The callbacks below end up in the transcript, which the view owns. A strong handle in them
    // would close a circle from view to transcript and back, and neither would ever be freed.
    gui::WeakEntity<ChatView> weak = cx.weak_entity();
    // render_message_editor is const and gets no context of its own, so it takes the weak handle
    // for its button callbacks from here.
    self_ = weak;
    Transcript::Props props;
    // The view is looked up on each call. Once it is gone the row gets an empty element instead of
    // an editor.
    props.render_editor = [weak](size_t index, gui::Window& w, gui::App& a) -> gui::AnyElement {
        std::optional<gui::Entity<ChatView>> view = weak.upgrade();
        if (!view)
            return gui::div();
        return view->read(a).render_message_editor(index, w, a);
    };
    // The width passed in is not used; render_tool_log works out its height budget from the list's
    // viewport and the window's rem size.
    props.render_tool_log = [weak](const Transcript& transcript, size_t index, gui::Pixels,
                                   gui::Window& w, gui::App& a) -> gui::AnyElement {
        std::optional<gui::Entity<ChatView>> view = weak.upgrade();
        if (!view)
            return gui::div();
        return view->read(a).render_tool_log(transcript, index, w, a);
    };
    props.popup_host = choosers_->host;
    // The skills are read from the composer's completions at the time of the call, so entries that
    // offer_agent_skills adds later are found too.
    props.skills = [weak](gui::App& a) -> std::vector<agent::Skill> {
        std::optional<gui::Entity<ChatView>> view = weak.upgrade();
        if (!view)
            return {};
        return view->read(a).composer().read(a).completions().read(a).skills();
    };
    // The transcript reads the conversation through this plain pointer and does not own it. It
    // must be detached before the conversation goes, as close and replace_after_save do. The
    // latter also moves an attached view into place, so the conversation has to keep its address
    // when the view is moved.
    Conversation* conversation = &controller_.conversation();
    transcript_view_.update(app, [&](Transcript& t, gui::Context<Transcript>& tcx) {
        t.attach(conversation);
        t.set_props(std::move(props), tcx);
    });

    subscriptions_.push_back(cx.subscribe<Transcript::OpenPath>(
        transcript_view_,
        [](ChatView&, const auto&, const Transcript::OpenPath& e, gui::Context<ChatView>& vcx) {
            vcx.emit(chat_view_event::OpenPath{e.path});
        }));
    // The window is looked up by id when the event arrives, here and in the handlers below,
    // because rebind_window can move the view to another window after these subscriptions are
    // made.
    subscriptions_.push_back(cx.subscribe<Transcript::FocusComposer>(
        transcript_view_, [](ChatView& v, const auto&, const Transcript::FocusComposer&,
                             gui::Context<ChatView>& vcx) {
            if (gui::Window* w = gui::find_window(vcx.app(), v.bound_window_))
                v.focus_input(*w, vcx.app());
        }));
    subscriptions_.push_back(cx.subscribe<Transcript::RetryMessage>(
        transcript_view_, [](ChatView& v, const auto&, const Transcript::RetryMessage& e,
                             gui::Context<ChatView>& vcx) {
            if (gui::Window* w = gui::find_window(vcx.app(), v.bound_window_))
                MessageEditor::retry(v, e.index, *w, vcx);
        }));
    subscriptions_.push_back(cx.subscribe<Transcript::BeginEdit>(
        transcript_view_,
        [](ChatView& v, const auto&, const Transcript::BeginEdit& e, gui::Context<ChatView>& vcx) {
            if (gui::Window* w = gui::find_window(vcx.app(), v.bound_window_))
                MessageEditor::begin(v, e.index, *w, vcx);
        }));
    // No window is looked up here: resending needs none, and on_unsent_action finds it for the
    // actions that load text into the composer.
    subscriptions_.push_back(cx.subscribe<Transcript::UnsentAction>(
        transcript_view_,
        [](ChatView& v, const auto&, const Transcript::UnsentAction& e,
           gui::Context<ChatView>& vcx) { v.on_unsent_action(e.kind, e.prompt, vcx); }));
    subscriptions_.push_back(cx.subscribe<Transcript::WakeCheckTimedOut>(
        transcript_view_, [](ChatView& v, const auto&, const Transcript::WakeCheckTimedOut&,
                             gui::Context<ChatView>& vcx) {
            // The controller is told first, since the sync that follows takes the transcript's
            // state from it. From then on render_tool_log sees the failed check and sets
            // `no_response`.
            v.controller_.fail_wake_check();
            v.sync_transcript(vcx);
            vcx.notify();
        }));

    // Select-all from an empty composer leaves the keys with the transcript's selection (so the
    // copy key copies it); what is typed next is meant for the composer, and goes there.
    subscriptions_.push_back(cx.subscribe<Transcript::TypedText>(
        transcript_view_,
        [](ChatView& v, const auto&, const Transcript::TypedText& e, gui::Context<ChatView>& vcx) {
            gui::Window* w = gui::find_window(vcx.app(), v.bound_window_);
            if (!w)
                return;
            // Focus moves and the text goes in within one update, so the first key typed is not
            // lost and the next ones arrive at the composer directly.
            v.composer_.read(vcx.app()).input().update(
                vcx.app(),
                [&](components::InputState& s, gui::Context<components::InputState>& icx) {
                    s.focus(*w, icx);
                    // Text an input method is still composing goes in as marked text, which the
                    // method can go on replacing. Inserted plainly, a half-composed syllable would
                    // stay in the draft.
                    if (e.marked)
                        s.ime_replace_and_mark(std::nullopt, e.text, std::nullopt, icx);
                    else
                        s.replace_text_in_range(std::nullopt, e.text, icx);
                });
            vcx.notify();
        }));
    subscriptions_.push_back(cx.subscribe<Transcript::AddToChat>(
        transcript_view_,
        [](ChatView& v, const auto&, const Transcript::AddToChat& e, gui::Context<ChatView>& vcx) {
            if (gui::Window* w = gui::find_window(vcx.app(), v.bound_window_))
                v.add_to_chat(e.text, *w, vcx);
        }));

    subscriptions_.push_back(cx.subscribe<ToolLogs::EntryChanged>(
        tool_logs_,
        [](ChatView& v, const auto&, const ToolLogs::EntryChanged& e, gui::Context<ChatView>& vcx) {
            // The event names the block by key, so its present row is looked up first. If the
            // entry has gone, the measuring is skipped but the follow flag below still applies.
            if (std::optional<size_t> index = tool_entry_of(v.controller_.conversation(), e.key))
                v.remeasure(*index);
            // An event without a value leaves following as it was. The flag is written before the
            // scroll call, which reads it: a value of false therefore stops following and does not
            // scroll, while true scrolls to the end at once.
            if (e.follow_transcript) {
                *v.follow_tail_ = *e.follow_transcript;
                v.scroll_to_end_if_following();
            }
            vcx.notify();
        }));
    subscriptions_.push_back(cx.subscribe<ToolLogs::OpenPath>(
        tool_logs_,
        [](ChatView&, const auto&, const ToolLogs::OpenPath& e, gui::Context<ChatView>& vcx) {
            vcx.emit(chat_view_event::OpenPath{e.path.string()});
        }));
    subscriptions_.push_back(cx.subscribe<ToolLogs::Copied>(
        tool_logs_,
        [](ChatView& v, const auto&, const ToolLogs::Copied& e, gui::Context<ChatView>& vcx) {
            v.transcript_view_.update(vcx.app(), [&](Transcript& t, gui::Context<Transcript>& tcx) {
                // The 1 is the kind of copy feedback that render_tool_log looks for when it fills
                // in `copied_call`. Both places must use the same number, or the copied call shows
                // no check.
                t.copy_with_check(1, e.call, tcx);
            });
        }));
}

void ChatView::select_all_transcript(gui::Window& window, gui::Context<ChatView>& cx) {
    transcript_view_.update(
        cx.app(), [&](Transcript& t, gui::Context<Transcript>& tcx) { t.select_all(window, tcx); });
    cx.notify();
}

void ChatView::add_to_chat(const std::string& selected, gui::Window& window,
                           gui::Context<ChatView>& cx) {
    using components::InputState;
    composer_.read(cx.app()).input().update(
        cx.app(), [&](InputState& s, gui::Context<InputState>& icx) {
            s.focus(window, icx);
            // The draft, its selection and the replacement all belong to one update, so the range
            // still fits the text when quote_for_composer uses it.
            const auto range = s.selected_range();
            s.replace_text_in_range(
                std::nullopt, quote_for_composer(s.text_string(), range.start, range.end, selected),
                icx);
        });
    cx.notify();
}

// Builds a short description of each conversation entry, lets the tool logs compare it with what
// they hold, and measures again the rows whose blocks they report as changed. sync_transcript
// calls it after the rows are in step; the settings observer calls it too.
void ChatView::sync_tool_logs(gui::Context<ChatView>& cx) {
    const Conversation& c = controller_.conversation();
    std::vector<tool_log::ToolLogEntryInfo> infos;
    infos.reserve(c.size());
    // Every entry adds one info, also those that are neither message nor tool calls, because a
    // position in `infos` is used as an entry index further down.
    for (const TranscriptEntry& entry : c.entries()) {
        tool_log::ToolLogEntryInfo info;
        if (is_message(entry)) {
            info.kind = tool_log::ToolLogEntryInfo::Kind::Message;
        } else if (const auto* tools = std::get_if<transcript_entry::Tools>(&entry);
                   tools && !tools->rows.empty()) {
            info.kind = tool_log::ToolLogEntryInfo::Kind::Tools;
            // The same key that tool_entry_of searches for; the two must agree for EntryChanged to
            // find its row.
            info.key = tools->rows.front().sequence;
            // One running call is enough: of three calls with two finished, the block still counts
            // as running.
            info.has_running = std::any_of(tools->rows.begin(), tools->rows.end(),
                                           [](const ToolRow& r) { return r.running(); });
        }
        infos.push_back(info);
    }
    // Kept in the view for the render that follows, where each block is told whether a message
    // comes after it.
    last_message_ = tool_log::last_message_entry(infos);
    const bool busy = controller_.busy();
    std::vector<uint64_t> changed =
        tool_logs_.update(cx.app(), [&](ToolLogs& t, gui::Context<ToolLogs>& tcx) {
            std::vector<uint64_t> keys = t.sync(infos, busy, cx.app().now());
            // The tool logs are redrawn only when the sync reports a block, so a sync without news
            // costs no extra frame.
            if (!keys.empty())
                tcx.notify();
            return keys;
        });
    // Keys are turned back into rows here, after the tool logs' update has ended. remeasure skips
    // an index the list does not have yet.
    for (uint64_t key : changed) {
        for (size_t i = 0; i < infos.size(); ++i) {
            if (infos[i].kind == tool_log::ToolLogEntryInfo::Kind::Tools && infos[i].key == key)
                remeasure(i);
        }
    }
    // A block that changes its height moves the end of the list, so a followed transcript has to
    // be scrolled again.
    if (!changed.empty())
        scroll_to_end_if_following();
}

// Hands the transcript what it needs about find and about the open edit in a single update. An
// absent query or index is passed on as such, so closing find or the edit clears the earlier
// state.
void ChatView::push_transcript_state(gui::Context<ChatView>& cx) {
    std::optional<std::string> query;
    if (const components::text::TextSearch* search = find_.search(cx.app()))
        query = search->query;
    std::optional<size_t> editing;
    bool sending = false;
    if (message_editor_.edit()) {
        editing = message_editor_.edit()->index;
        sending = message_editor_.edit()->sending;
    }
    // Asked even when no edit is open, and before the update starts, because it needs the
    // application while the closure works on the transcript.
    const bool changed = message_editor_.draft_changed(cx.app());
    transcript_view_.update(cx.app(), [&](Transcript& t, gui::Context<Transcript>& tcx) {
        t.set_find_and_edit(std::move(query), editing, sending, changed, tcx);
        t.sync_error_row(transcript_chat(controller_), tcx);
    });
}

// Each action goes to the controller by the prompt's id. The two that take a prompt out of the
// queue may get it back at once, and its text then returns to the composer.
void ChatView::on_unsent_action(UnsentActionKind kind, uint64_t prompt,
                                gui::Context<ChatView>& cx) {
    gui::Window* window = gui::find_window(cx.app(), bound_window_);
    switch (kind) {
        case Transcript::UnsentAction::Kind::Resend:
            controller_.send_command(cmd::Dispatch{prompt});
            break;
        case Transcript::UnsentAction::Kind::Edit:
            // Without a connection the outbox hands the prompt back at once; otherwise it comes
            // back as the connection's Taken event.
            if (std::optional<agent::Prompt> taken =
                    controller_.send_control(agent::queue_edit::Take{prompt});
                taken && window)
                load_prompt_into_composer(*taken, *window, cx);
            break;
        case Transcript::UnsentAction::Kind::Remove:
            // A removed prompt that is handed back is loaded into the composer, the same way as
            // one taken for editing.
            if (std::optional<agent::Prompt> back =
                    controller_.send_control(agent::queue_edit::Remove{prompt});
                back && window)
                load_prompt_into_composer(*back, *window, cx);
            break;
    }
    // Done for all three actions, also when a prompt comes back only later, since the queue and
    // the transcript's rows for it may have changed already.
    sync_transcript(cx);
    cx.notify();
}

// Looks the entry up afresh at every render and keeps no reference to it. What the block cannot
// know by itself, such as its place in the chat and the room it may take, is gathered into a frame
// that lasts for this call only.
gui::AnyElement ChatView::render_tool_log(const Transcript& transcript, size_t index,
                                          gui::Window& window, gui::App& app) const {
    const Conversation& c = controller_.conversation();
    // An index past the end, another kind of entry or an entry without calls gives an empty
    // element.
    if (index >= c.size())
        return gui::div();
    const auto* tools = std::get_if<transcript_entry::Tools>(&c.entry(index));
    if (!tools || tools->rows.empty())
        return gui::div();
    tool_log::ToolLogFrame frame;
    frame.entry = index;
    frame.rem = window.rem_size();
    // The body may take most of the transcript's height, within 15 to 35 rem.
    const gui::Pixels available = transcript_.viewport_height() - 0.375f * frame.rem;
    // With a rem of 16 and a viewport of 406, 400 is available and 0.8 of it gives 320, within the
    // limits of 240 and 560. A viewport of 806 would give 640 and is cut to 560. While the
    // viewport has no height the result is negative before scaling, and the upper limit of 560 is
    // used.
    frame.height_budget = available > 0
                              ? std::clamp(0.8f * available, 15 * frame.rem, 35 * frame.rem)
                              : 35 * frame.rem;
    frame.busy = controller_.busy();
    frame.chat_working = frame.busy;
    // Set once the transcript's wake check has timed out and the controller has been told so.
    frame.no_response = controller_.wake_check() == WakeCheck::Failed;
    frame.thinking_here =
        transcript.thinking_row() == index || transcript.pending_thinking_row() == index;
    // With the last message at entry 4, the block at entry 2 has a message after it and the block
    // at entry 5 has none.
    frame.message_follows = last_message_ && *last_message_ > index;
    frame.last_entry = index + 1 == c.size();
    frame.last_message = last_message_;
    frame.auto_expand = auto_expand_outputs(app);
    frame.directory = controller_.state().directory;
    // Feedback of any other kind belongs to the transcript's own rows and must not put a check on
    // a call.
    if (const auto& copied = transcript.copy_feedback(); copied && copied->kind == 1)
        frame.copied_call = copied->item;
    // The method is const, yet drawing goes through an update of the tool-log entity, because the
    // blocks are drawn by that entity with its own context.
    return app.update(tool_logs_, [&](ToolLogs& t, gui::Context<ToolLogs>& tcx) {
        return t.render(tools->rows, frame, window, tcx);
    });
}

// Draws the open edit in place of the message at `index`, and an empty element for every other
// row. The edit's state lives in `message_editor_`; this only reads it, and the buttons and keys
// lead back to MessageEditor.
gui::AnyElement ChatView::render_message_editor(size_t index, gui::Window& window,
                                                gui::App& app) const {
    if (!message_editor_.edit() || message_editor_.edit()->index != index)
        return gui::div();
    const MessageEdit& edit = *message_editor_.edit();
    gui::WeakEntity<ChatView> weak = self_;
    const Conversation& c = controller_.conversation();
    // Null when the index is out of range or the entry is no user message, which alone is enough
    // to disable Send.
    const auto* user =
        index < c.size() ? std::get_if<transcript_entry::User>(&c.entry(index)) : nullptr;
    const std::string text = edit.editor.read(app).text_string();
    const bool preparing = submission_.preparing();
    // The session and the message id are compared because an index alone may come to point at
    // another message. Blank text is refused, but one image is enough without any text. The
    // trimming serves this test only; the draft keeps its spaces.
    const bool can_send = !edit.sending && !preparing &&
                          (!trim_white_space(text).empty() || !edit.attachments.empty()) &&
                          edit.session == controller_.state().session && user &&
                          user->id == edit.message_id && !controller_.edit_block_reason(index);

    // Cancel stays usable while images are being prepared and is disabled only once the edit is on
    // its way.
    auto cancel =
        ui::dialog_button("cancel-message-edit", "Cancel", ui::DialogButton::Secondary)
            .disabled(edit.sending)
            .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                with_view(weak, a, [](ChatView& v, gui::Window& w, gui::Context<ChatView>& vcx) {
                    MessageEditor::cancel(v, w, vcx);
                });
            });
    // Preparing comes first, so its label shows even if the edit is also marked as sending. Either
    // state disables the button through `can_send`.
    const char* send_label = preparing      ? "Preparing\u2026"
                             : edit.sending ? "Sending\u2026"
                                            : "Send";
    auto send =
        ui::dialog_button("save-message-edit", send_label, ui::DialogButton::Primary)
            .disabled(!can_send)
            .on_click([weak](const gui::ClickEvent&, gui::Window&, gui::App& a) {
                with_view(weak, a, [](ChatView& v, gui::Window& w, gui::Context<ChatView>& vcx) {
                    MessageEditor::commit(v, w, vcx);
                });
            });
    auto column = gui::div()
                      .w_full()
                      .max_w(gui::rems(47.5f))
                      .flex_col()
                      .items_end()
                      .text_size(gui::abs_rems(0.84375f))
                      .line_height(gui::fraction(1.5f))
                      .text_color(gui::rgb(role::bright_text))
                      .child(gui::div()
                                 .w(gui::fraction(0.85f))
                                 .flex_col()
                                 .gap(gui::rems(0.5f))
                                 .rounded(gui::abs_rems(0.75f))
                                 .bg(gui::rgb(role::raised_surface))
                                 .p_x(gui::rems(0.75f))
                                 .p_y(gui::rems(edit.attachments.empty() ? 0.5f : 0.75f))
                                 .children(edit_image_strip(edit, weak, thumbnails_, app))
                                 .child(components::Input(edit.editor)))
                      .child(gui::div()
                                 .flex_row()
                                 .justify_end()
                                 .gap(gui::rems(0.5f))
                                 .pt(gui::rems(0.5f))
                                 .child(std::move(cancel).render(window, app))
                                 .child(std::move(send).render(window, app)));
    // The index in the id keeps the element state of one row's editor apart from that of another.
    return gui::div()
        .id(gui::ElementId("historical-message-editor", static_cast<uint64_t>(index)))
        .key_context("MessageEditor")
        .w_full()
        .p_x(gui::rems(0.75f))
        .p_y(gui::rems(0.3125f))
        .flex_row()
        .justify_center()
        .capture_action<input::Paste>(
            [weak](const input::Paste&, gui::ActionPropagation& p, gui::Window&, gui::App& a) {
                // Images join the edit; anything else is pasted by the editor's input.
                bool taken = false;
                // If the view or its window is gone, `taken` stays false and the paste goes on to
                // the input.
                with_view(weak, a, [&](ChatView& v, gui::Window& w, gui::Context<ChatView>& vcx) {
                    taken = MessageEditor::paste_images(v, w, vcx);
                });
                // Letting a taken paste go on would insert the clipboard's text next to the
                // images.
                if (!taken)
                    p.propagate();
            })
        .capture_action<input::Enter>(
            [weak](const input::Enter& e, gui::ActionPropagation& p, gui::Window&, gui::App& a) {
                // Plain Enter goes on to the input. Only Enter with the secondary modifier commits
                // the edit, and it stops here so that the input does not act on it as well.
                if (!e.secondary) {
                    p.propagate();
                    return;
                }
                with_view(weak, a, [](ChatView& v, gui::Window& w, gui::Context<ChatView>& vcx) {
                    MessageEditor::commit(v, w, vcx);
                });
            })
        .on_action<input::Escape>([weak](const input::Escape&, gui::Window&, gui::App& a) {
            // Unlike the two captured actions, Escape is handled after the focused input has had
            // its turn.
            with_view(weak, a, [](ChatView& v, gui::Window& w, gui::Context<ChatView>& vcx) {
                MessageEditor::cancel(v, w, vcx);
            });
        })
        .child(std::move(column));
}

}  // namespace zephrin::chat
