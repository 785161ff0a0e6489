/*
 * Keeps the list rows and their status lines in step with a conversation. A sync first replays the
 * queued changes on the list, and only then places the thinking line, the error and the wake
 * check, since these hang on the index of the last entry and re-measure rows that must already
 * exist. Moving such a line re-measures both the row it leaves and the row it joins. Timers for
 * delayed effects sit in optional members beside the state they guard, so emptying the member
 * drops the wait. Scrolling to the end depends on a shared follow flag and on find being closed.
 */
#include "chat/transcript/transcript.h"

#include <algorithm>

#include "chat/transcript/transcript_links.h"
#include "components/menu/popup_menu.h"
#include "components/text/text_view.h"
#include "components/ui/builders.h"
#include "gui/window/window.h"
#include "settings/settings.h"

namespace zephrin::chat {
namespace {

namespace change = transcript_change;

bool is_text_entry(const TranscriptEntry& entry) {
    return std::holds_alternative<transcript_entry::User>(entry) ||
           std::holds_alternative<transcript_entry::Text>(entry);
}

bool has_error(const TranscriptChat& chat) {
    return chat.error && !chat.error->empty();
}

// The thinking line is wanted under the last entry.
bool thinking_wanted(const Conversation& c, const TranscriptChat& chat) {
    // The wake check has a status of its own under the last row, so the two never show together.
    // The empty test also guards the back() call below.
    if (chat.wake_check != WakeCheck::None || c.empty())
        return false;
    const TranscriptEntry& last = c.entries().back();
    // While reconnecting, only an unanswered user message gets the line; the busy state and any
    // error are not consulted.
    if (c.reconnecting())
        return std::holds_alternative<transcript_entry::User>(last);
    if (!c.busy() || has_error(chat) || !c.pending_requests().empty() ||
        c.run_state() == RunState::Stopping)
        return false;
    if (const auto* user = std::get_if<transcript_entry::User>(&last))
        return user->delivery.is(MessageDelivery::Kind::Settled);
    // With several calls in one block, a single running one is enough to hold the line back.
    if (const auto* tools = std::get_if<transcript_entry::Tools>(&last))
        return std::none_of(tools->rows.begin(), tools->rows.end(),
                            [](const ToolRow& r) { return r.running(); });
    return std::holds_alternative<transcript_entry::Notice>(last);
}

}  // namespace

// Mirrors the progress made so far. With the 180 ms transition, reversing 60 ms after the old
// start returns now - 120 ms, so the new direction has 60 ms left. Once the old transition is
// complete the clamp gives 180 ms and the result is `now`, a full run.
gui::TimePoint reversed_start(gui::TimePoint old_start, gui::TimePoint now) {
    auto elapsed =
        std::clamp<gui::Duration>(now - old_start, gui::Duration::zero(), kActionsTransition);
    return now - (kActionsTransition - elapsed);
}

std::string thinking_label(bool reconnecting, std::string_view user_text) {
    if (reconnecting)
        return "Reconnecting...";
    // Only the first word counts: "  /compact keep names" matches, "/compacted" does not. When no
    // white space follows, `end` is npos and the whole rest is compared.
    size_t start = user_text.find_first_not_of(" \t\r\n\f\v");
    if (start != std::string_view::npos) {
        std::string_view rest = user_text.substr(start);
        size_t end = rest.find_first_of(" \t\r\n\f\v");
        if (rest.substr(0, end) == "/compact")
            return "Compacting...";
    }
    return "Thinking...";
}

std::string error_line_text(std::string_view error) {
    std::string_view line = error.substr(0, error.find('\n'));
    // An error with CRLF line ends would otherwise keep its carriage return: "failed\r\nmore"
    // gives "failed".
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return ui::truncate_graphemes(line, 64);
}

Transcript::Transcript(gui::Context<Transcript>& cx)
    : list_(0, gui::ListAlignment::Top, 250),
      selection_(
          cx.app().new_entity<components::text::TextSelection>(components::text::TextSelection())),
      thumbnails_(cx.app().new_entity<Thumbnails>(Thumbnails())) {
    // The handler holds its own reference to the shared flag rather than `this`, so it does not
    // depend on the transcript's address or lifetime.
    list_.set_scroll_handler([follow = follow_tail_](const gui::ListScrollEvent& e, gui::Window&,
                                                     gui::App&) { *follow = e.following_end; });
    // A finished decode shows its image in the rows that asked for it.
    thumbnails_observation_ = cx.observe(
        thumbnails_, [](Transcript&, const auto&, gui::Context<Transcript>& tcx) { tcx.notify(); });
}

// Renders again without comparing, because the props hold std::function members, which have no
// equality between two functions.
void Transcript::set_props(Props props, gui::Context<Transcript>& cx) {
    props_ = std::move(props);
    cx.notify();
}

void Transcript::set_find_and_edit(std::optional<std::string> find_query,
                                   std::optional<size_t> editing, bool edit_sending,
                                   bool edit_changed, gui::Context<Transcript>& cx) {
    if (props_.find_query == find_query && props_.editing == editing &&
        props_.edit_sending == edit_sending && props_.edit_changed == edit_changed)
        return;
    // The actions of every row read whether another message is being edited.
    bool edit_moved = props_.editing != editing || props_.edit_sending != edit_sending ||
                      props_.edit_changed != edit_changed;
    // `edit_moved` had to be worked out before these assignments overwrite the old values. A
    // change of the find query alone renders again but measures nothing.
    props_.find_query = std::move(find_query);
    props_.editing = editing;
    props_.edit_sending = edit_sending;
    props_.edit_changed = edit_changed;
    if (edit_moved)
        list_.remeasure();
    cx.notify();
}

void Transcript::set_search(std::optional<gui::Entity<components::text::TextSearch>> search,
                            gui::Context<Transcript>& cx) {
    if (props_.search == search)
        return;
    props_.search = std::move(search);
    cx.notify();
}

std::optional<size_t> Transcript::pending_thinking_row() const {
    if (!thinking_delay_)
        return std::nullopt;
    return thinking_delay_->first;
}

void Transcript::follow_end(size_t count) {
    if (find_open() || !*follow_tail_)
        return;
    // The index is one past the last row, capped by the list's own count because `count` comes
    // from the conversation's change and may be ahead of the rows inserted so far.
    list_.scroll_to({std::min(list_.item_count(), count), 0});
}

// An empty or out-of-range index is ignored, so callers can pass a remembered row that has since
// been removed.
void Transcript::remeasure(std::optional<size_t> index) {
    if (index && *index < list_.item_count())
        list_.remeasure_items({*index, *index + 1});
}

// ---- sync ----

Transcript::SyncResult Transcript::sync(Conversation& conversation, TranscriptChat chat,
                                        gui::Context<Transcript>& cx) {
    // Both members are set before anything else, since the status line steps below read them
    // rather than the parameters.
    conversation_ = &conversation;
    chat_ = std::move(chat);
    SyncResult result;
    bool entries_went = false;
    for (const TranscriptChange& c : conversation.take_changes()) {
        entries_went = entries_went || std::holds_alternative<change::Reset>(c) ||
                       std::holds_alternative<change::Removed>(c);
        apply_change(c, conversation, result, cx.app());
    }
    // Done once after the whole batch, against the final entries, instead of after each removal.
    if (entries_went) {
        prune_text_views(conversation);
        rebuild_selection_members(cx.app());
    }
    sync_thinking(cx);
    place_error_row();
    sync_wake_check(cx);
    cx.notify();
    return result;
}

void Transcript::apply_change(const TranscriptChange& c, const Conversation& conversation,
                              SyncResult& result, gui::App& app) {
    // Everything keyed by entry index is dropped along with the rows. Of the change kinds, only
    // Updated inserts rows again.
    if (std::holds_alternative<change::Reset>(c)) {
        message_actions_.clear();
        pending_actions_hide_.reset();
        copy_feedback_.reset();
        list_.splice({0, list_.item_count()}, 0);
        *follow_tail_ = true;
        result.text_changed = true;
    } else if (const auto* removed = std::get_if<change::Removed>(&c)) {
        size_t i = removed->index;
        if (pending_actions_hide_) {
            if (pending_actions_hide_->first == i)
                pending_actions_hide_.reset();
            else if (pending_actions_hide_->first > i)
                --pending_actions_hide_->first;
        }
        if (i < list_.item_count())
            list_.splice({i, i + 1}, 0);
        // States above the removed index move down by one and its own is dropped: removing entry 2
        // with states at 1, 2 and 4 leaves them at 1 and 3.
        std::map<size_t, MessageActionsState> moved;
        for (auto& [index, state] : message_actions_) {
            if (index < i)
                moved.emplace(index, state);
            else if (index > i)
                moved.emplace(index - 1, state);
        }
        message_actions_ = std::move(moved);
        // For kind 0 the item is an entry index, so a check mark at or after the removed entry is
        // cleared rather than moved. Tool call marks are left alone.
        if (copy_feedback_ && copy_feedback_->kind == 0 && copy_feedback_->item >= i)
            copy_feedback_.reset();
        result.removed.push_back(i);
        result.text_changed = true;
        follow_end(list_.item_count());
    } else if (const auto* updated = std::get_if<change::Updated>(&c)) {
        // The conversation already reflects the whole batch while its changes are replayed one by
        // one, so an index from an earlier change may lie past the end by now.
        if (updated->index < conversation.size() &&
            is_text_entry(conversation.entry(updated->index)))
            result.text_changed = true;
        sync_selection_member(updated->index, app);
        remeasure(updated->index);
        // An update can also announce new entries: with 3 rows and a count of 5, two rows are
        // inserted at the end.
        size_t count = list_.item_count();
        if (count < updated->count)
            list_.splice({count, count}, updated->count - count);
        follow_end(updated->count);
    } else if (const auto* appended = std::get_if<change::Appended>(&c)) {
        // An appended entry turns following back on even if the user had scrolled away, except
        // while find is open.
        if (!find_open()) {
            *follow_tail_ = true;
            follow_end(appended->count);
        }
    }
}

// Entry keys, unlike indices, do not shift when another entry goes, so the views and cuts of
// surviving entries are kept as they are.
void Transcript::prune_text_views(const Conversation& conversation) {
    std::unordered_set<uint64_t> keys(conversation.entry_keys().begin(),
                                      conversation.entry_keys().end());
    std::erase_if(text_views_, [&](const auto& kv) { return !keys.contains(kv.first); });
    std::erase_if(shown_messages_, [&](const auto& kv) { return !keys.contains(kv.first); });
}

void Transcript::sync_thinking(gui::Context<Transcript>& cx) {
    const Conversation& c = *conversation_;
    if (!thinking_wanted(c, chat_)) {
        thinking_delay_.reset();
        if (thinking_row_) {
            remeasure(thinking_row_);
            thinking_row_.reset();
            follow_end(list_.item_count());
        }
        return;
    }
    size_t last = c.size() - 1;
    if (thinking_row_ == last) {
        thinking_delay_.reset();
        return;
    }
    // After anything but a tool block the line appears at once. After tools it waits 450 ms, so a
    // next call that starts within that time keeps it from flashing up.
    if (!std::holds_alternative<transcript_entry::Tools>(c.entry(last))) {
        thinking_delay_.reset();
        remeasure(thinking_row_);
        remeasure(last);
        thinking_row_ = last;
        follow_end(list_.item_count());
        return;
    }
    // Syncs can come many times during the wait; restarting the timer on each would keep putting
    // the line off.
    if (thinking_delay_ && thinking_delay_->first == last)
        return;
    gui::Task<void> task =
        cx.spawn([last](gui::WeakEntity<Transcript> self, gui::App& app) -> gui::Task<void> {
            co_await gui::timer(kThinkingDelay);
            (void)self.update(app, [&](Transcript& t, gui::Context<Transcript>& tcx) {
                // A task may let go of itself: the framework ends it once this step returns.
                t.thinking_delay_.reset();
                if (t.thinking_row_ != last) {
                    t.remeasure(t.thinking_row_);
                    t.remeasure(last);
                    t.thinking_row_ = last;
                }
                t.follow_end(t.list_.item_count());
                tcx.notify();
            });
        });
    // Replaces a wait for an earlier row, if there is one. The line under that earlier row is
    // taken away below while the new wait runs.
    thinking_delay_.emplace(last, std::move(task));
    if (thinking_row_) {
        remeasure(thinking_row_);
        thinking_row_.reset();
        follow_end(list_.item_count());
    }
    remeasure(last);
}

void Transcript::sync_error_row(TranscriptChat chat, gui::Context<Transcript>& cx) {
    chat_ = std::move(chat);
    if (place_error_row())
        cx.notify();
}

bool Transcript::place_error_row() {
    if (!conversation_)
        return false;
    const Conversation& c = *conversation_;
    // Until a first connection has been made, the chat's error is kept out of the rows; after a
    // lost connection it may show.
    bool hidden_phase =
        chat_.phase.is(ChatPhase::Kind::Connecting) ||
        (chat_.phase.is(ChatPhase::Kind::Disconnected) && !chat_.phase.was_connected);
    std::optional<std::pair<size_t, std::string>> wanted;
    // The agent's end comes first and ignores the phase and the status panel, which only hold back
    // the ordinary error.
    if (!c.empty() && chat_.agent_stop)
        wanted.emplace(c.size() - 1, *chat_.agent_stop);
    else if (!c.empty() && !chat_.status_panel_shows_error && !hidden_phase && chat_.error)
        wanted.emplace(c.size() - 1, *chat_.error);
    // Compares row and text together: the same error moves when a new entry shifts the last index
    // from 3 to 4, and then both rows are measured.
    if (wanted == error_row_)
        return false;
    if (error_row_)
        remeasure(error_row_->first);
    if (wanted)
        remeasure(wanted->first);
    error_row_ = std::move(wanted);
    follow_end(list_.item_count());
    return true;
}

void Transcript::sync_wake_check(gui::Context<Transcript>& cx) {
    // The test for a running timer keeps repeated syncs from extending the 30 seconds. Only a
    // return to None cancels it.
    if (chat_.wake_check == WakeCheck::Sent && !wake_check_timeout_) {
        wake_check_timeout_ =
            cx.spawn([](gui::WeakEntity<Transcript> self, gui::App& app) -> gui::Task<void> {
                co_await gui::timer(kWakeCheckTimeout);
                (void)self.update(app, [](Transcript& t, gui::Context<Transcript>& tcx) {
                    // Emptied here so that a later check starts a timer of its own.
                    t.wake_check_timeout_.reset();
                    tcx.emit(WakeCheckTimedOut{});
                });
            });
    } else if (chat_.wake_check == WakeCheck::None) {
        wake_check_timeout_.reset();
    }
    std::optional<std::pair<size_t, WakeCheck>> wanted;
    if (chat_.wake_check != WakeCheck::None) {
        size_t count = conversation_->size();
        // An empty conversation uses index 0, which has no row yet; the re-measure below then does
        // nothing.
        wanted.emplace(count == 0 ? 0 : count - 1, chat_.wake_check);
    }
    if (wanted == wake_check_row_)
        return;
    if (wake_check_row_)
        remeasure(wake_check_row_->first);
    if (wanted)
        remeasure(wanted->first);
    wake_check_row_ = wanted;
    follow_end(list_.item_count());
}

// ---- message actions ----

void Transcript::set_message_actions_visible(size_t index, bool visible,
                                             gui::Context<Transcript>& cx) {
    if (index >= list_.item_count())
        return;
    gui::TimePoint now = cx.app().now();
    // Showing one row's actions starts hiding those of every other row, each from the point its
    // own transition had reached.
    if (visible) {
        for (auto& [j, state] : message_actions_) {
            if (j == index || !state.shown)
                continue;
            state.shown = false;
            state.started = reversed_start(state.started.value_or(now), now);
            remeasure(j);
        }
    }
    auto it = message_actions_.find(index);
    gui::TimePoint start = now;
    if (it != message_actions_.end()) {
        // Already heading the same way: returning here keeps a transition in progress from
        // starting over.
        if (it->second.shown == visible)
            return;
        if (it->second.started)
            start = reversed_start(*it->second.started, now);
    } else if (!visible) {
        return;
    }
    message_actions_[index] = MessageActionsState{visible, start};
    // Without reserved space, showing actions can make the last row taller, so a list at its end
    // is sent there again. Missing settings count as no reservation.
    const auto* settings = cx.app().try_global<settings::Settings>();
    bool reserve = settings && settings->config().reserve_message_actions_space;
    if (!reserve && index + 1 == list_.item_count() &&
        ((!find_open() && *follow_tail_) || list_.is_following_end())) {
        list_.scroll_to_end();
        *follow_tail_ = true;
    }
    remeasure(index);
    cx.notify();
}

void Transcript::on_actions_hover(size_t index, bool hovered, gui::Context<Transcript>& cx) {
    if (hovered) {
        // Coming back within the 120 ms delay cancels the hide, so moving the pointer between a
        // message and its actions does not make them flicker.
        pending_actions_hide_.reset();
        set_message_actions_visible(index, true, cx);
        return;
    }
    auto it = message_actions_.find(index);
    if (it == message_actions_.end() || !it->second.shown || pending_actions_hide_)
        return;
    gui::Task<void> task =
        cx.spawn([index](gui::WeakEntity<Transcript> self, gui::App& app) -> gui::Task<void> {
            co_await gui::timer(kActionsHideDelay);
            (void)self.update(app, [&](Transcript& t, gui::Context<Transcript>& tcx) {
                t.pending_actions_hide_.reset();
                t.set_message_actions_visible(index, false, tcx);
            });
        });
    pending_actions_hide_.emplace(index, std::move(task));
}

void Transcript::copy_with_check(uint8_t kind, uint64_t item, gui::Context<Transcript>& cx) {
    // The copy time makes each feedback distinct. If the same message is copied again after one
    // second, the first timer finds a different value at two seconds and leaves the newer check
    // mark alone.
    CopyFeedback feedback{kind, item, cx.app().now()};
    copy_feedback_ = feedback;
    cx.notify();
    cx.spawn([feedback](gui::WeakEntity<Transcript> self, gui::App& app) -> gui::Task<void> {
          co_await gui::timer(kCopyCheckDuration);
          (void)self.update(app, [&](Transcript& t, gui::Context<Transcript>& tcx) {
              if (t.copy_feedback_ != feedback)
                  return;
              t.copy_feedback_.reset();
              tcx.notify();
          });
      }).detach();
}

// ---- links ----

void Transcript::open_chat_link(const std::string& link, gui::Context<Transcript>& cx) {
    ChatLink parsed = classify_chat_link(link);
    switch (parsed.kind) {
        case ChatLink::Kind::Web:
            open_web_link(parsed, cx.app());
            break;
        case ChatLink::Kind::File:
            // The event carries only the path: a line suffix on the link is removed before the
            // chat view gets it.
            cx.emit(OpenPath{strip_line_suffix(parsed.path)});
            break;
        case ChatLink::Kind::CopyOnly:
            // Nothing is started for text that is no web or file address; its menu offers a copy.
            break;
    }
}

}  // namespace zephrin::chat
