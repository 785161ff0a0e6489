#include "terminal/view/terminal_archiving.h"

#include <cstdio>
#include <memory>

#include "terminal/archive/texts.h"
#include "terminal/copy/terminal_copy.h"
#include "terminal/view/terminal_pane.h"

namespace zephrin::terminal_view {

namespace {

void report(std::string_view prefix, const Error& error) {
    std::fprintf(stderr, "%.*s%s\n", static_cast<int>(prefix.size()), prefix.data(),
                 error.to_string().c_str());
}

}  // namespace

std::optional<TerminalSnapshot> snapshot_for_archive(const pane_group::PaneItem& item, uint32_t tab,
                                                     uint32_t pane, gui::App& app) {
    auto terminal = pane_group::view_of<TerminalPane>(item.live());
    if (!terminal || item.archive_row())
        return std::nullopt;
    return app.update(
        terminal->view(),
        [&](TerminalView& v, gui::Context<TerminalView>&) -> std::optional<TerminalSnapshot> {
            const terminal_session::TerminalSession* s = v.session();
            // A build or an agent at work keeps its terminal.
            if (!s || !s->is_running() || s->has_running_process())
                return std::nullopt;
            if (auto directory = v.shell_directory(); !directory) {
                report(terminal_archive::texts::kCannotArchiveDirectory, directory.error());
                return std::nullopt;
            }
            TerminalSnapshot snapshot{tab, pane, 0, 0, {}, s->term()};
            std::lock_guard lock(s->term()->mutex);
            snapshot.columns = s->term()->term.columns();
            snapshot.lines = s->term()->term.lines();
            return snapshot;
        });
}

ArchiveOutcome store_snapshots(terminal_archive::ArchiveService& service,
                               const std::vector<TerminalSnapshot>& snapshots) {
    return service.with_store([&](terminal_archive::Store& store) {
        ArchiveOutcome outcome;
        for (const auto& s : snapshots) {
            std::string taken;
            if (s.term) {
                // The reader thread waits meanwhile; the shell is idle, so it has nothing to add.
                std::lock_guard lock(s.term->mutex);
                taken = terminal_copy::clean_copied_terminal_text(s.term->term, std::nullopt);
            }
            auto row = store.store(s.columns, s.lines, s.term ? taken : s.text);
            if (row)
                outcome.archived.emplace_back(s.tab, s.pane, *row);
            else
                report(terminal_archive::texts::kCannotArchive, row.error());
        }
        // Without the rows held the window cannot tell which archived panes are gone: the
        // terminals stay live, and the rows just stored are trimmed away by later archives.
        auto rows = store.rows();
        if (!rows) {
            report(terminal_archive::texts::kCannotArchive, rows.error());
            outcome.archived.clear();
        } else {
            outcome.rows = std::move(*rows);
        }
        return outcome;
    });
}

}  // namespace zephrin::terminal_view
