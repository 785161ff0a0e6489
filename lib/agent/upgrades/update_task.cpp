#include "agent/upgrades/update_task.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "agent/adapter_install.h"
#include "agent/child_process.h"
#include "agent/orvik_install.h"
#include "agent/records/chat_state.h"
#include "agent/semver.h"
#include "agent/upgrades/helper_scripts.h"

namespace zephrin::agent {
namespace {

constexpr int64_t kStaleAfter = 3600;
constexpr auto kPassInterval = std::chrono::seconds(43'200);

void report(std::string_view who, const Error& error) {
    std::string line = "Updating " + std::string(who) + ": " + error.to_string() + "\n";
    std::fputs(line.c_str(), stderr);
}

// An entry whose modification time cannot be read counts as recent.
bool modified_before(const std::filesystem::path& path, int64_t cutoff) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return st.st_mtim.tv_sec < cutoff;
}

// An npm staging folder ("<install>.partial-<pid>") whose process no longer runs: an install that
// ended with its process (a quit that cut the update thread short, a crash) and that nothing will
// finish or remove. Such a folder goes at once, however recent; a live or unknown owner keeps it.
bool abandoned_staging(std::string_view name) {
    constexpr std::string_view kMark = ".partial-";
    size_t at = name.rfind(kMark);
    if (at == std::string_view::npos)
        return false;
    std::string_view digits = name.substr(at + kMark.size());
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0)
        return false;
    if (pid == ::getpid())
        return false;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

void remove_entry(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void upgrade_adapter(AgentStores& stores, Harness harness, const SearchPath& search_path,
                     const ChildCancel& cancel) {
    auto spec = adapter_package_spec(harness);
    if (!spec)
        return;
    auto split = split_package_spec(*spec);
    auto npm = find_executable(search_path, "npm");
    if (!npm)
        return;
    auto joined = join_search_path(search_path);
    if (!joined)
        return;
    ChildCommand command;
    command.program = *npm;
    command.args = {"view", split.name, "version"};
    command_set_path(command, *joined);
    auto output = run_to_completion(command, cancel);
    if (!output.ok() || !output->success())
        return;
    std::string latest(trim_whitespace(utf8_lossy(output->out)));
    if (!SemVer::parse(latest) || !version_is_newer(latest, split.version))
        return;
    auto installed = npm_install_adapter(stores, split.name + "@" + latest, search_path, cancel);
    if (cancel.cancelled())
        return;
    if (!installed.ok())
        return report(harness_display_name(harness), installed.error());
    auto record = read_installed_harnesses();
    record.packages[harness] = latest;
    auto written = write_installed_harnesses(record);
    if (!written.ok())
        report(harness_display_name(harness), written.error());
}

Result<void> upgrade_orvik(AgentStores& stores, const ChildCancel& cancel) {
    auto body = ZTRY(fetch_orvik_release_file(stores, "latest.txt", 256));
    auto published = ZTRY(parse_orvik_latest(body));
    auto folder = ZTRY(orvik_install_folder());
    auto lock = ZTRY(lock_orvik_installs(stores, cancel));
    auto installed = newest_orvik_version(folder);
    if (installed && *installed >= published)
        return {};
    ZTRY(download_orvik_release(stores, folder, published, cancel));
    return {};
}

}  // namespace

std::vector<std::string> current_adapter_folder_names() {
    std::vector<std::string> out;
    for (Harness h : {Harness::Codex, Harness::Claude, Harness::Pi}) {
        auto spec = adapter_package_spec(h);
        if (!spec)
            continue;
        auto dir = adapter_install_dir(*spec);
        if (dir)
            out.push_back(dir->filename().string());
    }
    return out;
}

void clean_orvik_installs(AgentStores& stores, const ChildCancel& cancel) {
    auto folder = orvik_install_folder();
    if (!folder)
        return;
    auto lock = lock_orvik_installs(stores, cancel);
    if (!lock.ok())
        return;
    auto keep = newest_orvik_version(*folder);
    int64_t cutoff = static_cast<int64_t>(std::time(nullptr)) - kStaleAfter;
    std::error_code ec;
    std::filesystem::directory_iterator it(*folder, ec);
    if (ec)
        return;
    for (const auto& entry : it) {
        std::string name = utf8_lossy(entry.path().filename().native());
        if (keep && name == keep->to_string())
            continue;
        bool versioned = SemVer::parse(name).has_value();
        bool stale_staging = name.rfind(".partial-", 0) == 0 && name.size() > 9 &&
                             modified_before(entry.path(), cutoff);
        if (versioned || stale_staging)
            remove_entry(entry.path());
    }
}

void clean_adapter_folder() {
    auto folder = adapters_folder();
    if (!folder)
        return;
    std::vector<std::string> keep = current_adapter_folder_names();
    for (auto& name : current_helper_file_names())
        keep.push_back(name);
    int64_t cutoff = static_cast<int64_t>(std::time(nullptr)) - kStaleAfter;
    std::error_code ec;
    std::filesystem::directory_iterator it(*folder, ec);
    if (ec)
        return;
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        if (std::find(keep.begin(), keep.end(), name) != keep.end())
            continue;
        bool in_progress =
            name.size() == 8 ? name == ".partial" : name.find(".partial") != std::string::npos;
        if (in_progress && !modified_before(entry.path(), cutoff) && !abandoned_staging(name))
            continue;
        remove_entry(entry.path());
    }
}

void run_upgrade_pass(AgentStores& stores, const SearchPath& search_path,
                      const ChildCancel& cancel) {
    for (Harness h : {Harness::Codex, Harness::Claude, Harness::Pi})
        upgrade_adapter(stores, h, search_path, cancel);
    if (cancel.cancelled())
        return;
    auto orvik = upgrade_orvik(stores, cancel);
    if (!orvik.ok() && !cancel.cancelled())
        report("orvik", orvik.error());
}

void update_harness_adapters(AgentStores& stores, const ChildCancel& cancel) {
    clean_orvik_installs(stores, cancel);
    clean_adapter_folder();
    // The pause between passes ends early only for the cancel.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    while (!cancel.cancelled()) {
        lock.unlock();
        run_upgrade_pass(stores, agent_search_path(), cancel);
        lock.lock();
        const auto until = std::chrono::steady_clock::now() + kPassInterval;
        woken.wait_until(lock, cancel.stop_token(), until, [] { return false; });
    }
}

}  // namespace zephrin::agent
