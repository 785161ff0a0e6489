// The process the kill harness kills: it opens the session store in the given state folder,
// continues from the generation stored there, and saves ever newer generations through the session
// writer while replacing config.json, until it is killed.
//
// Usage: session_kill_child <state folder>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app_state/store.h"
#include "session_kill/generation.h"
#include "settings/config.h"

using namespace zephrin;

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    std::filesystem::path state = argv[1];
    auto opened = app_state::open_session_store(std::make_shared<agent::AgentStores>(),
                                                state / "workspaces.sqlite3");
    if (!opened.ok()) {
        std::fprintf(stderr, "cannot open: %s\n", opened.error().to_string().c_str());
        return 1;
    }
    uint64_t generation = 0;
    if (opened->session)
        generation = std::stoull(opened->session->workspaces[0].name.substr(4));
    // Skip ahead a little, so that a run does not always begin with the same (maybe large) save.
    generation += static_cast<uint64_t>(::getpid()) % 13;
    app_state::Store store(std::move(opened->writer), nullptr);
    settings::Config config;
    for (;;) {
        ++generation;
        store.save_snapshot(std::make_shared<const app_state::SessionState>(
            session_kill::make_generation(generation)));
        config.file_tree_width = static_cast<float>(generation % 10000);
        config.show_dotfiles = generation % 2 == 0;
        if (auto r = settings::write_settings_file(state / "config.json", config); !r.ok()) {
            std::fprintf(stderr, "cannot write settings: %s\n", r.error().to_string().c_str());
            return 1;
        }
        // The parent process kills this one at a random instant; a short pause between saves
        // spreads those instants over the saves and the pauses alike.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}
