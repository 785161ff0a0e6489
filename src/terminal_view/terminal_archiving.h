#pragma once

// Archiving the terminals of a dormant tab: the whole text of each idle terminal goes to the
// terminal archive and its shell ends; the pane keeps the row and is rebuilt from it when shown.
// The text is taken on the main thread (it needs the terminal's lock, briefly); the store is
// blocking SQLite work and runs off it.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "gui/app/app.h"
#include "pane_group/pane_item.h"
#include "terminal_archive/terminal_archive.h"

namespace zephrin::terminal_view {

struct TerminalSnapshot {
    uint32_t tab{0};
    uint32_t pane{0};
    uint16_t columns{0};
    uint16_t lines{0};
    std::string text;
};

// The whole text and size of a terminal pane that can be archived: a running shell with nothing
// else running in it, not archived yet. The pane's directory becomes the shell's current one; when
// that cannot be read the terminal stays live ("Cannot archive terminal directory: " and the cause
// on standard error).
std::optional<TerminalSnapshot> snapshot_for_archive(const pane_group::PaneItem& item,
                                                     uint32_t tab, uint32_t pane, gui::App& app);

struct ArchiveOutcome {
    // (tab, pane, row) of each terminal stored.
    std::vector<std::tuple<uint32_t, uint32_t, int64_t>> archived;
    // Every row the archive holds afterwards; none when they could not be read, and then nothing
    // counts as archived.
    std::optional<std::set<int64_t>> rows;
};

// Stores the snapshots in order, so a later one is the newer archive. A terminal whose store
// fails stays live ("Cannot archive terminal: " and the cause on standard error).
ArchiveOutcome store_snapshots(terminal_archive::ArchiveService& service,
                               const std::vector<TerminalSnapshot>& snapshots);

}  // namespace zephrin::terminal_view
