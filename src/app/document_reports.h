#pragma once

// DocumentReports: what the main window does with what its document panes report
// (`pane_group::DocumentReportKind`): a path in a document asks to be opened, the document took in
// its file again, it was saved, it needs a file name, its save failed, or it wants to be looked at
// (its save found the file changed on disk); the saves a close waits on go on in the save flow.
// And when files move (a sidebar's or a file browser's rename), the documents and ZIP members
// open on them follow. It takes the window's services, the save flow and the tab opener.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app_state/pane_item_state.h"
#include "pane_group/pane_content.h"

namespace zephrin::app {

class SaveFlow;
class TabOpener;
class WindowServices;

class DocumentReports {
public:
    void install(WindowServices& window, SaveFlow& saves, TabOpener& opener);
    // What document pane `pane` of `tab` reported.
    void report(uint32_t tab, uint32_t pane, pane_group::DocumentReportKind kind,
                const std::string& text);
    // Paths moved (each pair: from, to): documents and ZIP members shown from them, or from
    // inside moved folders, follow to the new place.
    void follow_renames(const std::vector<std::pair<app_state::Path, app_state::Path>>& moves);

private:
    WindowServices* window_{nullptr};
    SaveFlow* saves_{nullptr};
    TabOpener* opener_{nullptr};
};

}  // namespace zephrin::app
