#include "pane_group/pane_item.h"

namespace zephrin::pane_group {

using namespace app_state;

PaneItem::PaneItem(PaneItemState saved) : saved_(std::move(saved)) {
    if (const auto* chat = std::get_if<ChatState>(&saved_); chat && chat->recovery)
        composer_ = chat->recovery->draft.text;
}

PaneItemState PaneItem::saved_state() const {
    return saved_;
}

std::string PaneItem::title() const {
    auto last = [](const Path& p) {
        auto name = p.filename().string();
        return name.empty() ? p.string() : name;
    };
    switch (kind()) {
        case PaneKind::Terminal:
            return last(std::get<TerminalState>(saved_).directory);
        case PaneKind::Document: {
            const auto& d = std::get<DocumentState>(saved_);
            return d.path ? last(*d.path) : std::string("Untitled");
        }
        case PaneKind::GitDiff:
            return last(std::get<DiffRequest>(saved_).path);
        case PaneKind::Archived:
            return last(std::get<Member>(saved_).path);
        case PaneKind::Files:
            return last(std::get<FilesState>(saved_).folder);
        case PaneKind::Web: {
            const auto& b = std::get<BrowserState>(saved_);
            if (b.active < b.tabs.size())
                return b.tabs[b.active].title;
            return {};
        }
        case PaneKind::Simulator:
            return std::get<SimulatorDevice>(saved_).name;
        case PaneKind::Chat: {
            const auto& c = std::get<ChatState>(saved_);
            return c.title.value_or(std::string());
        }
        case PaneKind::Search:
            return last(std::get<SearchState>(saved_).root);
    }
    return {};
}

std::optional<int64_t> PaneItem::archive_row() const {
    if (const auto* t = std::get_if<TerminalState>(&saved_))
        return t->archive;
    return std::nullopt;
}

void PaneItem::set_archived(int64_t row) {
    if (auto* t = std::get_if<TerminalState>(&saved_)) {
        t->archive = row;
        live_terminal_ = false;
        terminal_running_ = false;
    }
}

std::optional<std::pair<Harness, std::string>> PaneItem::chat_session() const {
    const auto* chat = std::get_if<ChatState>(&saved_);
    if (!chat || !chat->session)
        return std::nullopt;
    return std::make_pair(chat->harness, *chat->session);
}

void PaneItem::set_composer_text(std::string text) {
    composer_ = std::move(text);
    if (auto* chat = std::get_if<ChatState>(&saved_); chat && chat->recovery)
        chat->recovery->draft.text = composer_;
}

std::optional<ChatState> PaneItem::park_composer() {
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
    const auto* d = std::get_if<DocumentState>(&saved_);
    return d && d->path;
}

bool PaneItem::document_modified() const {
    const auto* d = std::get_if<DocumentState>(&saved_);
    return d && d->draft && !DocumentDraft::same_text(d->draft->text, d->draft->saved);
}

}  // namespace zephrin::pane_group
