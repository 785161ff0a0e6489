// The application's start from a saved session of 10 workspaces with 20 tabs each, to the main
// window's first presented frame. Timed as a whole process, beside the bare window of
// native/bench/bare_window_bench.cpp in the same run:
//
//   launch_bench --prepare DIR       writes the saved session and accepted terms into DIR
//   ZEPHRIN_STATE_DIR=DIR launch_bench   starts the application on it and quits through SIGTERM
//                                        once its first frame is drawn
//   ZEPHRIN_STATE_DIR=DIR launch_bench --stay   the same, but stays until it is sent SIGTERM:
//                                        bench/launch-compare's probe sends it once it has seen
//                                        the first pixels on screen
//
// A start without --stay also prints the milliseconds from the process's start to that frame: a
// time that leaves out the fork and exec and the frame's way from the window system to the
// screen.

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

#include "app_state/store.h"
#include "first_frame_time.h"
#include "settings/config.h"
#include "startup/app_main.h"
#include "startup/launch.h"
#include "workbench/workbench.h"

namespace {

using namespace zephrin;
using namespace zephrin::app_state;

SessionState ten_workspaces(const std::filesystem::path& root) {
    SessionState s;
    for (uint32_t w = 1; w <= 10; ++w) {
        std::filesystem::path dir = root / ("w" + std::to_string(w));
        std::filesystem::create_directories(dir);
        s.workspaces.push_back(workbench::Workbench::new_workspace(w, dir));
        for (int t = 0; t < 20; ++t) {
            Path file = dir / ("notes-" + std::to_string(t) + ".md");
            std::ofstream(file) << "# Notes " << t << "\n\nA line of text.\n";
            TabState tab;
            tab.workspace = w;
            tab.idle_deadline = AwakeTime{1'000'000, 0};
            tab.pane_group.directory = dir;
            tab.pane_group.layout = {LayoutNode{PaneNode{1}}, 1, 2};
            tab.pane_group.panes.emplace_back(1, DocumentState{dir, file, {}});
            s.tabs.push_back(std::move(tab));
        }
    }
    s.active_workspace = 1;
    s.active = 0;
    return s;
}

int prepare(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    auto config = settings::Config::make_default();
    config.terms_acceptance = settings::Acceptance{"2026-10-16", "2026-12-17T00:00:00Z"};
    config.onboarding_complete = true;
    config.new_pane = settings::NewPaneKind::Terminal;
    if (auto written = settings::write_settings_file(dir / "config.json", config); !written.ok()) {
        std::fprintf(stderr, "%s\n", written.error().to_string().c_str());
        return 1;
    }
    auto launched =
        open_store_at_launch(std::make_shared<agent::AgentStores>(), dir, default_checkpoint);
    if (!launched.store.has_writer()) {
        std::fprintf(stderr, "cannot open the session store in %s\n", dir.c_str());
        return 1;
    }
    launched.store.save_snapshot(
        std::make_shared<const SessionState>(ten_workspaces(dir / "projects")));
    return 0;  // the store flushes as it goes
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--prepare")
        return prepare(argv[2]);
    if (argc < 2 || std::string_view(argv[1]) != "--stay")
        zephrin::startup::observe_first_frame([](gui::App&) {
            zephrin::bench::print_first_frame_time();
            ::raise(SIGTERM);
        });
    return startup::app_main(1, argv);
}
