#pragma once

// Lends every kind's saved form, as the application's registrations do, to tests of the window's
// model, which hold no app: its tabs are titled and its new panes made as in the application.

#include <vector>

#include "archived_file/archived_file.h"
#include "chat/view/chat_pane.h"
#include "document/document.h"
#include "file_browser/file_browser.h"
#include "git_diff/git_diff.h"
#include "pane_group/pane_kind.h"
#include "project_search/view.h"
#include "simulator_view/simulator_pane.h"
#include "terminal/view/terminal_pane.h"
#include "web_browser/web_browser.h"

namespace zephrin::workbench::testing {

struct KindSavedForms {
    std::vector<pane_group::SavedFormLoan> loans;

    KindSavedForms() {
        using app_state::PaneKind;
        lend(PaneKind::Terminal, terminal_view::terminal_pane_record());
        lend(PaneKind::Document, document::document_pane_record());
        lend(PaneKind::GitDiff, git_diff::git_diff_pane_record());
        lend(PaneKind::Archived, archived_file::archived_pane_record());
        lend(PaneKind::Files, file_browser::file_browser_pane_record());
        lend(PaneKind::Web, web_browser::web_browser_pane_record());
        lend(PaneKind::Simulator, simulator_view::simulator_pane_record());
        lend(PaneKind::Chat, chat::chat_pane_record());
        lend(PaneKind::Search, project_search::view::project_search_pane_record());
    }

private:
    void lend(app_state::PaneKind kind, const pane_group::PaneKindRecord& record) {
        loans.emplace_back(kind, record.saved);
    }
};

}  // namespace zephrin::workbench::testing
