#pragma once

// The update state of the application: the release the last check found, the install job with
// its progress, and whether the update notice shows. Checks and installs run their blocking work
// in the background; the state itself is read and changed on the main thread only.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gui/executor/task.h"
#include "updater/install.h"
#include "updater/release.h"

namespace gui {
class App;
}

namespace zephrin::updater {

enum class UpdateStatus : uint8_t { Available, Installing, ReadyToRestart, Idle };
// Why the known release cannot be installed by this build.
enum class UpdateBlock : uint8_t {
    None,
    // The running install cannot be replaced (its folder is not writable).
    ReadOnlyInstall,
    // The build was made without a release key: nothing it downloads can be trusted.
    NoReleaseKey,
};
enum class CheckOutcome : uint8_t { UpdateKnown, UpToDate, Failed };

// Where releases come from and what they must be signed with. Tests point these at a local feed
// and their own key.
struct UpdateSource {
    // "host[:port]" of the release feed; the feed is https://<host>/v1/releases/latest.
    std::string host;
    // The raw 32-byte Ed25519 public key the archive's detached signature must verify against;
    // empty when the build has none, and then every update is refused.
    std::string public_key;
    // The certificate authorities the feed and the downloads are checked against; empty: the
    // system's.
    std::string ca_file;
    // The release feed; the default fetches from `host`.
    std::function<Result<std::optional<Release>>()> fetch;
    // How the archive and its signature are downloaded.
    Download download;
    // The running executable the update replaces; the default is this process's.
    std::function<Result<std::filesystem::path>()> executable;
};
UpdateSource default_update_source();

// A manual check never ends sooner than this after it started.
inline constexpr auto kManualCheckMinimum = std::chrono::milliseconds(1500);

struct Updater {
    std::optional<Release> release;
    UpdateStatus status{UpdateStatus::Idle};
    float progress{0};
    std::optional<gui::Task<void>> install_task;
    bool dismissed_during_check{false};
    bool notice_visible{false};
    // Present while a check runs: whether it is manual.
    std::optional<bool> checking;
    // While set, no update is offered; the update control says why instead.
    UpdateBlock blocked{UpdateBlock::None};
    // Where the installed build was swapped in: what the relaunch starts.
    std::optional<std::filesystem::path> installed_executable;
    UpdateSource source;

    // Creates the global in its initial state (launch, before the main window).
    static void install(gui::App& app, UpdateSource source = default_update_source());
    static const Updater& global(const gui::App& app);

    // Starts a check unless one runs; the task yields its outcome. None while one runs.
    static std::optional<gui::Task<CheckOutcome>> check_for_updates(gui::App& app, bool manual);
    static void dismiss(gui::App& app);
    static void set_status(gui::App& app, UpdateStatus status, float progress);
    // Starts the install job of the known release (status Available only).
    static void install_update(gui::App& app);
    // With the new build in place: a waiter starts it once this process has ended, and this
    // process quits through its orderly quit.
    static void relaunch_after_exit(gui::App& app);
};

// What the update control says instead of offering the known release; none when it can be
// installed.
std::optional<std::string_view> update_refusal(const Updater& updater);

// What the rail's update entry says when hovered, and the label of the update control; none when
// nothing is shown.
std::optional<std::string> update_status_label(const Updater& updater);

}  // namespace zephrin::updater
