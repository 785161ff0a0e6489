#pragma once

// PaneItem: the content of one pane. A kind whose own view is not built yet is held as its saved
// record, which is given back unchanged on every save, so a session passes through this build
// without losing anything; such a pane shows a placeholder. The live state the window model asks
// about (a running terminal, a working chat, a document's load state) sits beside the record.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app_state/pane_item_state.h"

namespace zephrin::pane_group {

using app_state::Harness;
using app_state::PaneItemState;
using app_state::PaneKind;

class PaneItem {
public:
    explicit PaneItem(PaneItemState saved);

    PaneKind kind() const { return app_state::pane_kind(saved_); }
    // The record to save: the content as restored, with what the window changed in it.
    PaneItemState saved_state() const;
    // The pane's title in lists and tab rows.
    std::string title() const;
    // Panes of a kind this platform cannot show (the simulator) say so instead of a placeholder.
    bool unavailable() const { return kind() == PaneKind::Simulator; }

    // Terminal. A restored terminal placeholder has no running shell, so it is not live; one
    // archived under a row keeps that row.
    bool terminal_live() const { return kind() == PaneKind::Terminal && live_terminal_; }
    void set_terminal_live(bool live) { live_terminal_ = live; }
    std::optional<int64_t> archive_row() const;
    void set_archived(int64_t row);
    // Whether the shell has a child process, as the last background scan found it.
    bool terminal_running() const { return terminal_running_; }
    void set_terminal_running(bool running) { terminal_running_ = running; }

    // Chat.
    std::optional<std::pair<Harness, std::string>> chat_session() const;
    bool chat_working() const { return chat_working_; }
    void set_chat_working(bool working) { chat_working_ = working; }
    bool chat_at_rest() const { return !chat_working_; }
    const std::string& composer_text() const { return composer_; }
    void set_composer_text(std::string text);
    // Empties the composer of a chat whose tab went dormant. Returns the chat record to store as
    // its draft when the composer held text; from then on the saved record keeps that draft, so
    // the empty composer never overwrites it.
    std::optional<app_state::ChatState> park_composer();

    // Document.
    bool document_has_path() const;
    bool document_dormant() const { return dormant_; }
    void set_document_dormant(bool dormant) { dormant_ = dormant; }
    bool document_unloaded() const { return unloaded_; }
    void set_document_unloaded(bool unloaded) { unloaded_ = unloaded; }
    bool document_modified() const;
    bool document_saving() const { return saving_; }
    void set_document_saving(bool saving) { saving_ = saving; }
    bool unload_pending() const { return unload_pending_; }
    void set_unload_pending(bool pending) { unload_pending_ = pending; }

private:
    PaneItemState saved_;
    bool live_terminal_{false};
    bool terminal_running_{false};
    bool chat_working_{false};
    std::string composer_;
    bool dormant_{false};
    bool unloaded_{false};
    bool saving_{false};
    bool unload_pending_{false};
};

}  // namespace zephrin::pane_group
