/*
 * Answers questions about a pane from its live view when there is one, and otherwise from the
 * saved record and the flags the window sets beside it. attach() turns the record into a view;
 * close(), unload_view() and set_archived() go the other way: they close the view, take its last
 * record and only then let go of it. After close() no view can be made again, while the other two
 * leave the item ready for attach(). While a view lives, the held record can lag behind it, so
 * saved_state() asks the view.
 */
#include "pane_group/pane_item.h"

#include <utility>

#include "pane_group/pane_kind.h"

namespace zephrin::pane_group {

using namespace app_state;

// A recovered draft seeds the composer, so composer_text() can give it before the chat has a view.
PaneItem::PaneItem(PaneItemState saved, Origin origin) : saved_(std::move(saved)), origin_(origin) {
    if (const auto* chat = std::get_if<ChatState>(&saved_); chat && chat->recovery)
        composer_ = chat->recovery->draft.text;
}

PaneItem::PaneItem(PaneItemState saved, std::shared_ptr<PaneContent> live)
    : saved_(std::move(saved)), live_(std::move(live)) {}

PaneItemState PaneItem::saved_state() const {
    return live_ ? live_->saved_state() : saved_;
}

std::string PaneItem::title() const {
    return live_ ? live_->title() : saved_title(saved_);
}

PaneIcon PaneItem::icon() const {
    return live_ ? live_->icon() : saved_icon(saved_);
}

bool PaneItem::attach(gui::Window& window, gui::App& app) {
    if (!awaits_view())
        return false;
    // This may yield no view. The item then stays a placeholder with its origin, unloaded mark and
    // tour step untouched, so a later call can try again.
    live_ = make_pane_content(saved_, origin_ == Origin::New, window, app);
    // A document whose text was let go reads its file again in its new view.
    if (live_)
        unloaded_ = false;
    if (live_ && tour_step_) {
        // The step is cleared as it is taken, so a view made after unload_view() does not get it
        // again. With step 2 waiting, the first chat view gets 2 and nothing remains; a view of
        // another kind drops the step.
        const uint8_t step = *std::exchange(tour_step_, std::nullopt);
        if (ChatContent* live_chat = chat())
            live_chat->continue_tour(step);
    }
    return live_ != nullptr;
}

// Only one step can wait: a second call before the view exists replaces the first.
void PaneItem::continue_tour(uint8_t step) {
    if (!live_)
        tour_step_ = step;
    else if (ChatContent* chat = live_->as_chat())
        chat->continue_tour(step);
}

void PaneItem::focus(gui::Window& window) const {
    if (live_)
        live_->focus(window);
}

void PaneItem::tab_hidden() const {
    if (live_)
        live_->tab_hidden();
}

void PaneItem::tab_shown() const {
    if (live_)
        live_->tab_shown();
}

void PaneItem::close() {
    if (closed_)
        return;
    // Set even when there is no view, because awaits_view() reads it and attach() must refuse a
    // closed item.
    closed_ = true;
    if (!live_)
        return;
    live_->close();
    saved_ = live_->saved_state();
    // Drops only this item's handle; a copy of the item still holds the view.
    live_.reset();
}

bool PaneItem::unload_view() {
    if (closed_ || !live_)
        return false;
    live_->close();
    saved_ = live_->saved_state();
    live_.reset();
    // A pane that began as New now has a record with content, so its next view must be restored
    // from it, not created afresh.
    origin_ = Origin::Saved;
    return true;
}

bool PaneItem::terminal_live() const {
    if (live_)
        return terminal() && terminal()->live();
    // The flag can be set on an item of any kind, so the kind is checked here.
    return kind() == PaneKind::Terminal && live_terminal_;
}

bool PaneItem::terminal_running() const {
    if (live_)
        return terminal() && terminal()->running();
    return terminal_running_;
}

bool PaneItem::working() const {
    switch (kind()) {
        case PaneKind::Chat:
            return chat_working();
        case PaneKind::Terminal:
            return terminal_agent_working();
        default:
            return false;
    }
}

bool PaneItem::needs_attention() const {
    // The kind comes first, so a flag set on a document pane, for instance, never counts.
    const PaneKind k = kind();
    if (k != PaneKind::Chat && k != PaneKind::Terminal)
        return false;
    if (!live_)
        return needs_attention_;
    if (const TerminalContent* t = terminal())
        return t->needs_attention();
    if (const ChatContent* c = chat())
        return c->needs_attention();
    return false;
}

bool PaneItem::terminal_agent_working() const {
    if (live_)
        return terminal() && terminal()->agent_working();
    return terminal_agent_working_;
}

bool PaneItem::terminal_agent_running() const {
    if (live_)
        return terminal() && terminal()->agent_running();
    return terminal_agent_running_;
}

// Differs from working() only for terminals: an agent sitting idle at its prompt counts here but
// does not make the pane busy.
bool PaneItem::runs_agent() const {
    switch (kind()) {
        case PaneKind::Chat:
            return chat_working();
        case PaneKind::Terminal:
            return terminal_agent_running();
        default:
            return false;
    }
}

bool PaneItem::chat_working() const {
    if (live_)
        return chat() && chat()->working();
    return chat_working_;
}

std::string PaneItem::composer_text() const {
    if (live_)
        return chat() ? chat()->composer_text() : std::string();
    return composer_;
}

bool PaneItem::document_saving() const {
    if (live_)
        return document() && document()->saving();
    return saving_;
}

// Read from the held record even while a view is live.
std::optional<int64_t> PaneItem::archive_row() const {
    if (const auto* t = std::get_if<TerminalState>(&saved_))
        return t->archive;
    return std::nullopt;
}

void PaneItem::set_archived(int64_t row) {
    if (live_ && kind() == PaneKind::Terminal) {
        // The archive holds the screen now; the pane comes back from it when it is next shown.
        live_->close();
        // The record must be replaced before the row is written below, or the view's record would
        // overwrite the row.
        saved_ = live_->saved_state();
        live_.reset();
        origin_ = Origin::Saved;
    }
    if (auto* t = std::get_if<TerminalState>(&saved_)) {
        t->archive = row;
        live_terminal_ = false;
        terminal_running_ = false;
    }
}

std::optional<std::pair<Harness, std::string>> PaneItem::chat_session() const {
    if (live_)
        return chat() ? chat()->session() : std::nullopt;
    const auto* chat = std::get_if<ChatState>(&saved_);
    if (!chat || !chat->session)
        return std::nullopt;
    return std::make_pair(chat->harness, *chat->session);
}

// Without a recovery in the record, the text stays in the composer alone, and park_composer() is
// what moves it into the record. A live view is not told.
void PaneItem::set_composer_text(std::string text) {
    composer_ = std::move(text);
    if (auto* chat = std::get_if<ChatState>(&saved_); chat && chat->recovery)
        chat->recovery->draft.text = composer_;
}

// After parking "hi", composer_text() gives an empty string while the record's draft holds "hi",
// and a second call returns none. The record now has a recovery, so a later set_composer_text(),
// even with empty text, rewrites that draft.
std::optional<ChatState> PaneItem::park_composer() {
    if (live_)
        return chat() ? chat()->park_composer() : std::nullopt;
    auto* chat = std::get_if<ChatState>(&saved_);
    if (!chat || composer_.empty())
        return std::nullopt;
    ChatState stored = *chat;
    if (!stored.recovery)
        stored.recovery = agent::Recovery::create();
    stored.recovery->draft.text = composer_;
    // The record keeps the draft as stored; only the live composer is emptied.
    *chat = stored;
    composer_.clear();
    return stored;
}

bool PaneItem::document_has_path() const {
    // A live document may have been given a path since its record was made.
    if (const DocumentContent* live = document())
        return live->document_facts().has_path;
    const auto* d = std::get_if<DocumentState>(&saved_);
    return d && d->path;
}

// An item that is not a chat has no session and so also answers true; callers check the kind
// first.
bool PaneItem::fresh_chat() const {
    if (const ChatContent* live = chat())
        return live->fresh();
    return !chat_session().has_value();
}

// This and the accessors below lend a pointer into the view. Do not keep it past close(),
// unload_view() or set_archived(), which may destroy the view.
TerminalContent* PaneItem::terminal() const {
    return live_ ? live_->as_terminal() : nullptr;
}

ChatContent* PaneItem::chat() const {
    return live_ ? live_->as_chat() : nullptr;
}

DocumentContent* PaneItem::document() const {
    return live_ ? live_->as_document() : nullptr;
}

DiffContent* PaneItem::diff() const {
    return live_ ? live_->as_diff() : nullptr;
}

WebContent* PaneItem::web() const {
    return live_ ? live_->as_web() : nullptr;
}

SimulatorContent* PaneItem::simulator() const {
    return live_ ? live_->as_simulator() : nullptr;
}

FilesContent* PaneItem::files() const {
    return live_ ? live_->as_files() : nullptr;
}

bool PaneItem::document_modified() const {
    if (live_)
        return document() && document()->modified();
    const auto* d = std::get_if<DocumentState>(&saved_);
    // A record without a draft is unmodified, and so is one whose draft text same_text() finds
    // equal to the saved text.
    return d && d->draft && !DocumentDraft::same_text(d->draft->text, d->draft->saved);
}

}  // namespace zephrin::pane_group
