// The state a key-to-screen run starts the application on: one workspace with one tab whose one
// pane is the place keys are typed into. bench/key-to-screen prepares it, starts the application
// on it under Xvfb and types through the probe beside the bare window.
//
//   key_to_screen_bench DIR document FILE   a document of FILE (written first when LINES is given:
//                                           key_to_screen_bench DIR document FILE LINES)
//   key_to_screen_bench DIR terminal        a terminal in DIR
//   key_to_screen_bench DIR chat            a chat in DIR, typed into its composer
//   key_to_screen_bench DIR document-chat FILE MB AGENT
//                                           a document of FILE (MB megabytes of lines, written
//                                           first) beside a chat whose Claude adapter is the
//                                           stand-in agent AGENT (bench/acp_agent.mjs), put where
//                                           the application finds an installed adapter

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <string>
#include <string_view>

#include "agent/adapter_install.h"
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

// Lines of `megabytes` megabytes.
void write_megabytes(const std::filesystem::path& file, long megabytes) {
    std::ofstream out(file);
    const long bytes = megabytes << 20;
    long written = 0;
    for (long i = 0; written < bytes; ++i) {
        const std::string line =
            "    let value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
        out << line;
        written += long(line.size());
    }
}

// The Claude adapter as an installed package whose program runs `agent`, with a stand-in of the
// SDK the application's helpers ask for the models (one model) and a session's history (none).
// The state folder is the one ZEPHRIN_STATE_DIR names.
bool install_stand_in_adapter(const std::filesystem::path& agent) {
    const auto spec = agent::adapter_package_spec(agent::Harness::Claude);
    if (!spec)
        return false;
    const auto install_dir = agent::adapter_install_dir(*spec);
    if (!install_dir.ok())
        return false;
    const std::string name = agent::split_package_spec(*spec).name;
    const auto manifest = agent::adapter_package_json(*install_dir, name);
    std::filesystem::create_directories(manifest.parent_path());
    std::ofstream(manifest) << R"({"name": ")" << name
                            << R"(", "version": "1.0.0", "bin": "agent.mjs", "main": "lib.mjs"})";
    // The agent's own modules (the protocol SDK) are found beside it, where the build put them.
    std::ofstream(manifest.parent_path() / "agent.mjs")
        << "await import(" << std::quoted(std::filesystem::absolute(agent).string()) << ");\n";
    std::ofstream(manifest.parent_path() / "lib.mjs")
        << "export class SettingsManager { constructor() {} getSettings() { return {}; } }\n";
    const auto sdk = *install_dir / "node_modules/@anthropic-ai/claude-agent-sdk";
    std::filesystem::create_directories(sdk);
    std::ofstream(sdk / "package.json")
        << R"({"name": "@anthropic-ai/claude-agent-sdk", "version": "1.0.0", "main": "stand-in.mjs"})";
    std::ofstream(sdk / "stand-in.mjs") << R"(export function query() {
  return {
    supportedModels: async () => [{ value: "stand-in", displayName: "Stand-in", supportedEffortLevels: [] }],
    close() {},
  };
}
// The session's history as the adapter keeps it: a stand-in session has none.
export async function importSessionToStore() {}
)";
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: key_to_screen_bench DIR document FILE [LINES] | terminal | chat | "
                 "document-chat FILE MB AGENT\n");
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
    } else if (kind == "document-chat") {
        if (argc < 6)
            return usage();
        const Path file = std::filesystem::absolute(argv[3]);
        write_megabytes(file, std::atol(argv[4]));
        tab.pane_group.panes.emplace_back(1, DocumentState{project, file, {}});
        auto chat = agent::ChatState::create(project);
        chat.harness = agent::Harness::Claude;
        ::setenv("ZEPHRIN_STATE_DIR", dir.c_str(), 1);
        if (!install_stand_in_adapter(argv[5])) {
            std::fprintf(stderr, "cannot install the stand-in adapter\n");
            return 1;
        }
        tab.pane_group.panes.emplace_back(2, std::move(chat));
        tab.pane_group.layout = {
            LayoutNode{SplitNode{3, Axis::Vertical, 0.5f, LayoutNode{PaneNode{1}},
                                 LayoutNode{PaneNode{2}}}},
            1, 4};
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
