#pragma once

// IdlePass: the main window's idle pass, run before every frame: the window model decides what
// has been idle long enough (`Workbench::retire_idle_tabs`), and this part does it: drafts of
// put-away chats are stored, documents let go of their text and then of their view, idle
// terminals are archived and their shells end. The next deadline arms the idle timer. It takes the
// window's services and its timers.

#include <cstdint>
#include <vector>

#include "workbench/workbench.h"

namespace zephrin::app {

class WindowServices;
class WindowTimers;

class IdlePass {
public:
    void install(WindowServices& window, WindowTimers& timers);
    // The idle pass now: whether it changed the session.
    bool run_now();

private:
    void run_work(std::vector<workbench::IdleWork> work);
    // A dormant document that let go of its text (or never read it) lets go of its view too;
    // its record stays and reads the file again when the tab shows.
    void let_go_of_document(uint32_t tab, uint32_t pane);
    // Stores the whole text of every idle terminal of `tabs` in the terminal archive, off the
    // main thread, then ends their shells; the panes come back from the archive when shown.
    void archive_terminals(const std::vector<uint32_t>& tabs);

    WindowServices* window_{nullptr};
    WindowTimers* timers_{nullptr};
};

}  // namespace zephrin::app
