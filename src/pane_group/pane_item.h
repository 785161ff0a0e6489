#pragma once

// PaneItem: the content of one pane. Its live view (pane_content.h) answers for it once the pane
// has one. Until then, and for good when the kind has no view registered, the item is its saved
// record, given back unchanged on every save, so a session passes through without losing
// anything; such a pane shows a placeholder. The live state the window model asks about (a
// running terminal, a working chat, a document's load state) sits beside the record.
//
// Copying an item gives a second handle of the same live view (a popped-out pane keeps one).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app_state/pane_item_state.h"
#include "pane_group/pane_content.h"

namespace zephrin::pane_group {

using app_state::Harness;
using app_state::PaneItemState;
using app_state::PaneKind;

// Whether a record is a new pane's (its view is created) or a saved one (its view is restored).
enum class Origin : uint8_t { Saved, New };

class PaneItem {
public:
    explicit PaneItem(PaneItemState saved, Origin origin = Origin::Saved);
    // An item showing `live`, whose kind is that of `saved`.
    PaneItem(PaneItemState saved, std::shared_ptr<PaneContent> live);

    PaneKind kind() const { return app_state::pane_kind(saved_); }
    // The record to save: the live view's, else the content as restored with what the window
    // changed in it.
    PaneItemState saved_state() const;
    // The pane's title in lists and tab rows.
    std::string title() const;
    PaneIcon icon() const;
    // Panes of a kind this platform cannot show (the simulator) say so instead of a placeholder.
    bool unavailable() const { return !live_ && kind() == PaneKind::Simulator; }

    const std::shared_ptr<PaneContent>& live() const { return live_; }
    // The live view's interface of its kind (pane_content.h): none without a live view, or when
    // the view is of another kind.
    TerminalContent* terminal() const;
    ChatContent* chat() const;
    DocumentContent* document() const;
    DiffContent* diff() const;
    WebContent* web() const;
    SimulatorContent* simulator() const;
    FilesContent* files() const;
    // Makes the live view when the kind has one registered and the item has none yet; whether
    // one was made.
    bool attach(gui::Window& window, gui::App& app);
    bool awaits_view() const { return !live_ && !closed_; }
    // Moves keyboard focus into the view; a placeholder takes none.
    void focus(gui::Window& window) const;
    // The close hook of the live view, run once; the item then keeps the view's last record.
    void close();
    // Closes the live view but keeps the item: it holds the view's last record and makes a new
    // view from it when its group is next drawn. Whether there was a view to close.
    bool unload_view();
    // Whether its tab is on screen, passed on to the live view (pane_content.h).
    void tab_hidden() const;
    void tab_shown() const;

    // Terminal. A restored terminal placeholder has no running shell, so it is not live; one
    // archived under a row keeps that row.
    bool terminal_live() const;
    void set_terminal_live(bool live) { live_terminal_ = live; }
    std::optional<int64_t> archive_row() const;
    void set_archived(int64_t row);
    // Whether the shell has a child process, as the last background scan found it.
    bool terminal_running() const;
    void set_terminal_running(bool running) { terminal_running_ = running; }
    // Whether an agent in the terminal is working: the pane's busy mark.
    bool terminal_agent_working() const;
    void set_terminal_agent_working(bool working) { terminal_agent_working_ = working; }
    // Whether an agent is found running in the terminal, at work or not.
    bool terminal_agent_running() const;
    void set_terminal_agent_running(bool running) { terminal_agent_running_ = running; }

    // The pane's busy mark: a chat whose agent is working, or a terminal whose agent is. Other
    // kinds, and a terminal running anything but an agent, are never busy.
    bool working() const;
    // What the home page lists as running: a chat busy with a turn, or a terminal with an agent
    // in it. Other kinds never count.
    bool runs_agent() const;
    // A chat or terminal whose agent waits for the user.
    bool needs_attention() const;
    void set_needs_attention(bool waiting) { needs_attention_ = waiting; }

    // Chat.
    std::optional<std::pair<Harness, std::string>> chat_session() const;
    bool chat_working() const;
    void set_chat_working(bool working) { chat_working_ = working; }
    bool chat_at_rest() const { return !chat_working(); }
    // A chat with nothing in it yet (a tab dropped on it takes the whole pane): as its view
    // tells, else one without a session.
    bool fresh_chat() const;
    std::string composer_text() const;
    void set_composer_text(std::string text);
    // Empties the composer of a chat whose tab went dormant. Returns the chat record to store as
    // its draft when the composer held text; from then on the saved record keeps that draft, so
    // the empty composer never overwrites it.
    std::optional<app_state::ChatState> park_composer();
    // Hands the in-app tour on to the view, now or once it is made.
    void continue_tour(uint8_t step);

    // Document.
    bool document_has_path() const;
    bool document_dormant() const { return dormant_; }
    void set_document_dormant(bool dormant) { dormant_ = dormant; }
    bool document_unloaded() const { return unloaded_; }
    void set_document_unloaded(bool unloaded) { unloaded_ = unloaded; }
    bool document_modified() const;
    bool document_saving() const;
    void set_document_saving(bool saving) { saving_ = saving; }
    bool unload_pending() const { return unload_pending_; }
    void set_unload_pending(bool pending) { unload_pending_ = pending; }

private:
    PaneItemState saved_;
    std::shared_ptr<PaneContent> live_;
    Origin origin_{Origin::Saved};
    bool closed_{false};
    bool live_terminal_{false};
    bool terminal_running_{false};
    bool terminal_agent_working_{false};
    bool terminal_agent_running_{false};
    bool needs_attention_{false};
    bool chat_working_{false};
    std::string composer_;
    std::optional<uint8_t> tour_step_;
    bool dormant_{false};
    bool unloaded_{false};
    bool saving_{false};
    bool unload_pending_{false};
};

}  // namespace zephrin::pane_group
