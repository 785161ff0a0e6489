#pragma once

// Registers what the pane code knows of every kind (each kind's record) without any view, as a
// build lacking every view would: the window's panes are placeholders framed, headed and menued
// as their views would be. Tests that want a view register it on top.

#include "archived_file/archived_file.h"
#include "chat/view/chat_pane.h"
#include "document/document.h"
#include "file_browser/file_browser.h"
#include "git_diff/git_diff.h"
#include "gui/app/app.h"
#include "pane_group/pane_kind.h"
#include "project_search/view.h"
#include "simulator_view/simulator_pane.h"
#include "terminal/view/terminal_pane.h"
#include "web_browser/web_browser.h"

namespace zephrin::app::testing {

inline void register_pane_kind_records(gui::App& app) {
    using app_state::PaneKind;
    pane_group::register_pane_kind(app, PaneKind::Terminal, terminal_view::terminal_pane_record());
    pane_group::register_pane_kind(app, PaneKind::Document, document::document_pane_record());
    pane_group::register_pane_kind(app, PaneKind::GitDiff, git_diff::git_diff_pane_record());
    pane_group::register_pane_kind(app, PaneKind::Archived, archived_file::archived_pane_record());
    pane_group::register_pane_kind(app, PaneKind::Files, file_browser::file_browser_pane_record());
    pane_group::register_pane_kind(app, PaneKind::Web, web_browser::web_browser_pane_record());
    pane_group::register_pane_kind(app, PaneKind::Simulator,
                                   simulator_view::simulator_pane_record());
    pane_group::register_pane_kind(app, PaneKind::Chat, chat::chat_pane_record());
    pane_group::register_pane_kind(app, PaneKind::Search,
                                   project_search::view::project_search_pane_record());
}

}  // namespace zephrin::app::testing
