/*
 * Opens the stores a launch needs on a background thread, and holds early save failures until
 * something can show them. The constructor starts the thread, which fills `opened_`; `take` joins
 * it and moves the result out, opening the stores itself if no thread ran. `opened_` has no lock:
 * the join alone orders the thread's write before the reads.
 */
#include "startup/launch_stores.h"

#include <pthread.h>

#include <system_error>

#include "chat/models/catalog_global.h"
#include "startup/settings_at_launch.h"

namespace zephrin::startup {

void LateReports::report(const std::string& error) {
    Receiver receiver;
    {
        // The lock covers only the choice between queueing and delivering. The receiver is called
        // on a copy after it is released, so a receiver that reports again does not deadlock.
        std::lock_guard lock(mutex_);
        if (!receiver_) {
            waiting_.push_back(error);
            return;
        }
        receiver = receiver_;
    }
    receiver(error);
}

void LateReports::attach(Receiver receiver) {
    std::vector<std::string> waiting;
    {
        std::lock_guard lock(mutex_);
        receiver_ = receiver;
        waiting.swap(waiting_);
    }
    for (const auto& error : waiting)
        receiver(error);
}

OpenedStores open_launch_stores(Result<std::filesystem::path> state_dir) {
    auto settings = read_settings_at_launch(state_dir);
    auto agent_stores = std::make_shared<agent::AgentStores>();
    auto failures = std::make_shared<LateReports>();
    // The hook holds its own reference to `failures`, so it can still report after the
    // `OpenedStores` is gone.
    auto session = app_state::open_store_at_launch(
        agent_stores, state_dir, app_state::default_checkpoint,
        app_state::journal_chat_store_hooks(
            agent_stores, [failures](const std::string& error) { failures->report(error); }));
    auto archive = terminal_archive::open_launch_store(state_dir);
    auto catalog = chat::Catalog::open_or_empty(chat::catalog_settings_path(state_dir));
    // `state_dir` is moved only here, after its last reader above.
    return OpenedStores{std::move(state_dir), std::move(settings), std::move(agent_stores),
                        std::move(failures),  std::move(session),  std::move(archive),
                        std::move(catalog)};
}

LaunchStores::LaunchStores(Result<std::filesystem::path> state_dir)
    : state_dir_(std::move(state_dir)) {
    try {
        thread_ = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "launch-stores");
            opened_.emplace(open_launch_stores(state_dir_));
        });
    } catch (const std::system_error&) {
        // Nothing is lost: `take` opens them itself.
    }
}

LaunchStores::~LaunchStores() {
    if (thread_.joinable())
        thread_.join();
}

OpenedStores LaunchStores::take() {
    if (thread_.joinable())
        thread_.join();
    if (!opened_)
        opened_.emplace(open_launch_stores(state_dir_));
    OpenedStores out = std::move(*opened_);
    opened_.reset();
    return out;
}

}  // namespace zephrin::startup
