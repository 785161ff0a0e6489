// The state a key-to-screen run starts the application on: one workspace with one tab whose one
// pane is the place keys are typed into. bench/key-to-screen prepares it, starts the application
// on it under Xvfb and types through the probe beside the bare window.
//
//   key_to_screen_bench DIR document FILE   a document of FILE (written first when LINES is given:
//                                           key_to_screen_bench DIR document FILE LINES)
//   key_to_screen_bench DIR terminal        a terminal in DIR
//   key_to_screen_bench DIR chat            a chat in DIR, typed into its composer

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "app_state/store.h"
#include "settings/config.h"
#include "workbench/workbench.h"

namespace {

using namespace zephrin;
using namespace zephrin::app_state;

// Lines of a source file, the first one short so the typed key lands in a known place.
void write_lines(const std::filesystem::path& file, long lines) {
    std::ofstream out(file);
    for (long i = 0; i < lines; ++i)
        out << "    let value_" << i << " = compute(" << i << ");\n";
}

int usage() {
    std::fprintf(stderr,
                 "usage: key_to_screen_bench DIR document FILE [LINES] | terminal | chat\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const std::filesystem::path dir = argv[1];
    const std::string_view kind = argv[2];
    std::filesystem::create_directories(dir / "project");
    auto config = settings::Config::make_default();
    config.terms_acceptance = settings::Acceptance{"2026-10-16", "2026-12-17T00:00:00Z"};
    config.onboarding_complete = true;
    if (auto written = settings::write_settings_file(dir / "config.json", config); !written.ok()) {
        std::fprintf(stderr, "%s\n", written.error().to_string().c_str());
        return 1;
    }
    const Path project = dir / "project";
    SessionState s;
    s.workspaces.push_back(workbench::Workbench::new_workspace(1, project));
    TabState tab;
    tab.workspace = 1;
    tab.idle_deadline = AwakeTime{1'000'000, 0};
    tab.pane_group.directory = project;
    tab.pane_group.layout = {LayoutNode{PaneNode{1}}, 1, 2};
    if (kind == "document") {
        if (argc < 4)
            return usage();
        const Path file = std::filesystem::absolute(argv[3]);
        if (argc >= 5)
            write_lines(file, std::atol(argv[4]));
        tab.pane_group.panes.emplace_back(1, DocumentState{project, file, {}});
    } else if (kind == "terminal") {
        tab.pane_group.panes.emplace_back(1, TerminalState{project, 13.0f, {}});
    } else if (kind == "chat") {
        tab.pane_group.panes.emplace_back(1, agent::ChatState::create(project));
    } else {
        return usage();
    }
    s.tabs.push_back(std::move(tab));
    s.active_workspace = 1;
    s.active = 0;
    auto launched =
        open_store_at_launch(std::make_shared<agent::AgentStores>(), dir, default_checkpoint);
    if (!launched.store.has_writer()) {
        std::fprintf(stderr, "cannot open the session store in %s\n", dir.c_str());
        return 1;
    }
    launched.store.save_snapshot(std::make_shared<const SessionState>(std::move(s)));
    return 0;  // the store flushes as it goes
}
