/*
 * Runs the background upkeep of the agent's tools: one clean-up of leftover folders, then repeated
 * passes that look for newer releases. Each pass takes the adapters in turn and then orvik, with
 * one cancel handed down to the child processes. For an adapter, npm names the latest version,
 * which is compared with the one in use and with the last one that failed here, then installed,
 * started as a trial and recorded. The record is written last, so a step that ends early leaves
 * the version in use unchanged. Orvik's clean-up and download take the same install lock.
 */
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
#include "agent/launch_recipes.h"
#include "agent/orvik_install.h"
#include "agent/pool/adapter_pool.h"
#include "agent/records/chat_state.h"
#include "agent/records/strict_json.h"
#include "agent/semver.h"
#include "agent/upgrades/helper_scripts.h"
#include "agent/upgrades/start_check.h"
#include "base/bounded_json.h"

namespace zephrin::agent {
namespace {

// In seconds, compared with modification times: a staging entry last touched more than an hour ago
// counts as stale.
constexpr int64_t kStaleAfter = 3600;
// 43,200 seconds is twelve hours, counted from the end of one pass to the start of the next.
constexpr auto kPassInterval = std::chrono::seconds(43'200);

void report(std::string_view who, const Error& error) {
    std::string line = "Updating " + std::string(who) + ": " + error.to_string() + "\n";
    std::fputs(line.c_str(), stderr);
}

// An entry whose modification time cannot be read counts as recent.
bool modified_before(const std::filesystem::path& path, int64_t cutoff) {
    struct stat st {};
    // lstat judges a symbolic link by its own time, not by that of its target.
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return st.st_mtim.tv_sec < cutoff;
}

// An npm staging folder ("<install>.partial-<pid>") whose process no longer runs: an install that
// ended with its process (a quit that cut the update thread short, a crash) and that nothing will
// finish or remove. Such a folder goes at once, however recent; a live or unknown owner keeps it.
bool abandoned_staging(std::string_view name) {
    constexpr std::string_view kMark = ".partial-";
    // The last mark counts, so an install name that itself contains the mark is still read by its
    // final suffix.
    size_t at = name.rfind(kMark);
    if (at == std::string_view::npos)
        return false;
    std::string_view digits = name.substr(at + kMark.size());
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // The whole suffix must be a number: "12x" stops before the end and an empty suffix does not
    // parse. from_chars does accept a minus sign, so "-5" is turned away by the sign test; kill()
    // treats zero and negative ids as process groups.
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0)
        return false;
    if (pid == ::getpid())
        return false;
    // Signal 0 delivers nothing and just tests for the process. ESRCH alone means it is gone;
    // EPERM means it exists under another user, so the folder stays.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes a file or a whole folder tree. Errors are dropped, so an entry that cannot be removed
// does not stop the clean-up of the others.
void remove_entry(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// The version of the Node.js that adapters run on, from its own word.
std::optional<SemVer> node_version(const std::filesystem::path& node, const std::string& path,
                                   const ChildCancel& cancel) {
    ChildCommand command;
    command.program = node;
    command.args = {"--version"};
    command_set_path(command, path);
    auto output = run_to_completion(command, cancel);
    if (!output.ok() || !output->success())
        return std::nullopt;
    std::string_view text = trim_whitespace(output->out);
    // Node.js prints "v20.11.0", while the parser is given "20.11.0".
    if (!text.empty() && text.front() == 'v')
        text.remove_prefix(1);
    return SemVer::parse(text);
}

// The Node.js range a package version declares it needs ("engines"); none inside when it declares
// none or one that is not text. None at all when npm cannot say.
std::optional<std::optional<std::string>> declared_node_range(const std::filesystem::path& npm,
                                                              const std::string& spec,
                                                              const std::string& path,
                                                              const ChildCancel& cancel) {
    ChildCommand command;
    command.program = npm;
    command.args = {"view", spec, "engines", "--json"};
    command_set_path(command, path);
    auto output = run_to_completion(command, cancel);
    if (!output.ok() || !output->success())
        return std::nullopt;
    std::optional<std::string> range;
    // Output that cannot be parsed is discarded instead of raising an error. It then fails the
    // object test and counts as "declares none", so the trial start decides.
    Json engines =
        parse_json_bounded<Json>(trim_whitespace(output->out), nullptr, JsonFailure::Discards);
    if (engines.is_object()) {
        auto node = engines.find("node");
        if (node != engines.end() && node->is_string())
            range = node->get<std::string>();
    }
    return range;
}

// Starts the installed `spec` as a chat would start it and asks it to initialize.
Result<void> check_new_adapter(AgentStores& stores, Harness harness, const std::string& spec,
                               const SearchPath& search_path, const std::string& path,
                               const ChildCancel& cancel) {
    // The launch command is built from the spec passed in, since the new version is not yet
    // recorded as the one in use.
    auto recipe = ZTRY(adapter_launch_command(stores, harness, spec, search_path, cancel));
    ChildCommand command;
    command.program = recipe.program;
    command.args = recipe.args;
    command.env = recipe.env;
    command_set_path(command, path);
    return check_adapter_starts(command, kHandshakeBound, cancel);
}

// Takes one adapter from "is there a newer version" to "recorded as in use". Not being able to ask
// (no npm, no Node.js, a failed query) ends it silently; an unmet Node.js range, a failed install,
// a failed start or a failed write is reported.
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
    // The text must parse as a version before it becomes part of a package spec. An equal or older
    // version ends the pass for this adapter here, before any install.
    if (!SemVer::parse(latest) || !version_is_newer(latest, split.version))
        return;
    // A version that did not start here is passed over until a newer one appears.
    auto failed = read_failed_adapter_versions();
    // With 9.0.0 remembered as failed, a latest of 9.0.0 stops here, while 9.1.0 is newer and goes
    // on.
    if (auto it = failed.packages.find(harness);
        it != failed.packages.end() && !version_is_newer(latest, it->second))
        return;
    const std::string new_spec = split.name + "@" + latest;
    const std::string_view who = harness_display_name(harness);
    // Without a Node.js no adapter starts, whichever version.
    auto node = find_executable(search_path, "node");
    auto node_has = node ? node_version(*node, *joined, cancel) : std::nullopt;
    if (!node_has)
        return;
    auto needs = declared_node_range(*npm, new_spec, *joined, cancel);
    if (!needs)
        return;
    // Declared and plainly not met: nothing to install. A range this cannot read is left to the
    // start below.
    if (*needs && version_in_range(*node_has, **needs) == false) {
        // Nothing is remembered in this case, so a later pass asks again and installs the same
        // version once the Node.js found here meets the range.
        return report(who, Error(new_spec + " needs Node.js " + **needs +
                                 ", and the Node.js here is " + node_has->to_string()));
    }
    auto installed = npm_install_adapter(stores, new_spec, search_path, cancel);
    // Checked before the result, so that an install cut short by the cancel is not reported as a
    // failure.
    if (cancel.cancelled())
        return;
    if (!installed.ok())
        return report(who, installed.error());
    // Recorded, the new version replaces the one in use for every chat and the old one is
    // removed at the next start: it must be seen to start first.
    auto started = check_new_adapter(stores, harness, new_spec, search_path, *joined, cancel);
    // A start cut short by the cancel says nothing about the version, so it must not be remembered
    // as failed. The unrecorded folder is left for the next start's clean-up, which does not find
    // it among the current ones.
    if (cancel.cancelled())
        return;
    if (!started.ok()) {
        remove_entry(*installed);
        // One failed version is kept per harness, and a newer failure replaces the older one.
        failed.packages[harness] = latest;
        Error why = started.error().context(new_spec + " does not start, so " + split.version +
                                            " stays in use");
        // If this cannot be saved, both errors are reported, and the next pass will try the same
        // version again.
        if (auto kept = write_failed_adapter_versions(failed); !kept.ok())
            report(who, kept.error().context("Cannot remember a version that does not start"));
        return report(who, why);
    }
    // The record is read afresh and one entry is changed, so the versions of the other harnesses
    // are written back as they were.
    auto record = read_installed_harnesses();
    record.packages[harness] = latest;
    auto written = write_installed_harnesses(record);
    if (!written.ok())
        report(who, written.error());
}

// Installs the published orvik release when it is newer than the newest one on disk, or when there
// is none. Any failing step returns its error to the pass, which reports it.
Result<void> upgrade_orvik(AgentStores& stores, const ChildCancel& cancel) {
    auto body = ZTRY(fetch_orvik_release_file(stores, "latest.txt", 256));
    auto published = ZTRY(parse_orvik_latest(body));
    auto folder = ZTRY(orvik_install_folder());
    // Held until the function returns. The installed version is looked up after the lock is taken,
    // so a release that another holder has just put in place is seen and not downloaded again.
    auto lock = ZTRY(lock_orvik_installs(stores, cancel));
    auto installed = newest_orvik_version(folder);
    if (installed && *installed >= published)
        return {};
    ZTRY(download_orvik_release(stores, folder, published, cancel));
    return {};
}

}  // namespace

// The clean-up spares what is listed here. A harness without a spec or an install folder adds no
// name.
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
    // The lock keeps this from removing folders while an upgrade that holds it is installing. If
    // it cannot be had, nothing is removed.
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
        // A name that is neither a version nor a staging folder, such as "notes", belongs to
        // someone else and is left alone.
        bool versioned = SemVer::parse(name).has_value();
        // Here the mark starts the name, unlike in the adapters folder. It is nine characters
        // long, so a bare ".partial-" does not count.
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
        // The mark ".partial" has eight characters, so a name of that length contains it only by
        // being equal to it; both branches ask the same question.
        bool in_progress =
            name.size() == 8 ? name == ".partial" : name.find(".partial") != std::string::npos;
        // A staging entry stays while it is recent and its owner is not known to be gone. At two
        // hours old it goes even if the process in its name still runs.
        if (in_progress && !modified_before(entry.path(), cutoff) && !abandoned_staging(name))
            continue;
        remove_entry(entry.path());
    }
}

// The adapters are handled one after another, and a failure in one does not keep the next from its
// turn. Orvik comes last and is not begun after a cancel.
void run_upgrade_pass(AgentStores& stores, const SearchPath& search_path,
                      const ChildCancel& cancel) {
    for (Harness h : {Harness::Codex, Harness::Claude, Harness::Pi})
        upgrade_adapter(stores, h, search_path, cancel);
    if (cancel.cancelled())
        return;
    auto orvik = upgrade_orvik(stores, cancel);
    // An error that arrives together with the cancel is taken as its result and not reported.
    if (!orvik.ok() && !cancel.cancelled())
        report("orvik", orvik.error());
}

void update_harness_adapters(AgentStores& stores, const ChildCancel& cancel) {
    // The clean-ups run before the first pass and not between passes, so an adapter version
    // replaced during this run keeps its folder until the next start.
    clean_orvik_installs(stores, cancel);
    clean_adapter_folder();
    // The pause between passes ends early only for the cancel.
    std::mutex mutex;
    // The _any variant is needed because std::condition_variable has no wait that takes a stop
    // token.
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    while (!cancel.cancelled()) {
        // The mutex guards no data and exists because the wait needs a lock, so it is not held
        // during a pass.
        lock.unlock();
        // The search path is asked for again on each pass, not kept from the first one.
        run_upgrade_pass(stores, agent_search_path(), cancel);
        lock.lock();
        const auto until = std::chrono::steady_clock::now() + kPassInterval;
        // The predicate stays false, so a spurious wake-up goes back to waiting. The wait ends at
        // the deadline or on a stop request, and at once if the stop came before it.
        woken.wait_until(lock, cancel.stop_token(), until, [] { return false; });
    }
}

}  // namespace zephrin::agent
