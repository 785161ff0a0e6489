#pragma once

// The stores a launch reads before its first frame, opened beside the main thread: while the main
// thread connects to the display and registers the fonts, the thread "launch-stores" reads
// config.json (writing the defaults on a first launch), opens the session store (reading the
// saved session whole), the terminal archive and the chat preferences.
// The launch takes them where it used to open them and waits only for what is not finished yet;
// a thread that cannot start leaves the opening to the taking, as before.
//
// Nothing here touches the application: it does not exist yet when the thread starts.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_stores.h"
#include "app_state/store.h"
#include "base/result.h"
#include "chat/models/catalog.h"
#include "settings/config.h"
#include "terminal/archive/terminal_archive.h"

namespace zephrin::startup {

// The session writer's failures to store typed chat input, for a receiver that exists only once
// the application does: reports before then wait, and go to it when it is attached.
class LateReports {
public:
    using Receiver = std::function<void(const std::string&)>;

    // Any thread.
    void report(const std::string& error);
    // Hands the waiting reports to `receiver`, and every later one.
    void attach(Receiver receiver);

private:
    std::mutex mutex_;
    Receiver receiver_;
    std::vector<std::string> waiting_;
};

struct OpenedStores {
    Result<std::filesystem::path> state_dir;
    // config.json as `read_settings_at_launch` gives it.
    Result<settings::Config> settings;
    // The agent layer's stores, which the session writer shares.
    std::shared_ptr<agent::AgentStores> agent_stores;
    std::shared_ptr<LateReports> chat_save_failures;
    app_state::LaunchedStore session;
    Result<terminal_archive::Store> terminal_archive;
    chat::Catalog catalog;
};

// Opens them all, on the calling thread.
OpenedStores open_launch_stores(Result<std::filesystem::path> state_dir);

class LaunchStores {
public:
    explicit LaunchStores(Result<std::filesystem::path> state_dir);
    // Waits for the thread: what it opens must not be torn down under it.
    ~LaunchStores();

    LaunchStores(const LaunchStores&) = delete;
    LaunchStores& operator=(const LaunchStores&) = delete;

    // Once, on the main thread: the opened stores, waiting for the thread if it is still at them.
    OpenedStores take();

private:
    Result<std::filesystem::path> state_dir_;
    std::optional<OpenedStores> opened_;
    std::thread thread_;
};

}  // namespace zephrin::startup
