#pragma once

// Archiving the terminals of a dormant tab: the whole text of each idle terminal goes to the
// terminal archive and its shell ends; the pane keeps the row and is rebuilt from it when shown.
// The main thread only decides which terminals go; their text (megabytes of scrollback) is taken
// under each terminal's lock and stored, which is blocking SQLite work, off the main thread.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gui/app/app.h"
#include "pane_group/pane_item.h"
#include "terminal/archive/terminal_archive.h"
#include "terminal/session/terminal_session.h"

namespace zephrin::terminal_view {

struct TerminalSnapshot {
    uint32_t tab{0};
    uint32_t pane{0};
    uint16_t columns{0};
    uint16_t lines{0};
    std::string text;
    // The terminal whose whole text is stored, read when the snapshot is stored; without one,
    // `text` is stored as it is.
    std::shared_ptr<terminal_session::LockedTerm> term;
};

// The size of a terminal pane that can be archived, and the terminal to take its text from: a
// running shell with nothing else running in it, not archived yet. The pane's directory becomes the
// shell's current one; when that cannot be read the terminal stays live ("Cannot archive terminal
// directory: " and the cause on standard error).
std::optional<TerminalSnapshot> snapshot_for_archive(const pane_group::PaneItem& item, uint32_t tab,
                                                     uint32_t pane, gui::App& app);

struct ArchiveOutcome {
    // (tab, pane, row) of each terminal stored.
    std::vector<std::tuple<uint32_t, uint32_t, int64_t>> archived;
    // Every row the archive holds afterwards; none when they could not be read, and then nothing
    // counts as archived.
    std::optional<std::set<int64_t>> rows;
};

// Takes each snapshot's text and stores the snapshots in order, so a later one is the newer
// archive. A terminal whose store
// fails stays live ("Cannot archive terminal: " and the cause on standard error).
ArchiveOutcome store_snapshots(terminal_archive::ArchiveService& service,
                               const std::vector<TerminalSnapshot>& snapshots);

}  // namespace zephrin::terminal_view
