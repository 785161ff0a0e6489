#include "agent/usage_history/usage_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "agent/harness_lookups.h"
#include "agent/usage_history/import.h"
#include "base/bounded_json.h"
#include "base/database_file.h"
#include "base/user_notice.h"
#include "watch/watcher.h"

namespace zephrin::agent::usage_history {

namespace {

using namespace std::chrono_literals;

constexpr const char* kNoHome = "Home directory unavailable";

// Below the interactive threads for CPU and disk: the index can always wait.
void lower_priority() {
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, tid, 10);
    constexpr int kWhoProcess = 1, kClassIdle = 3, kClassShift = 13;
    ::syscall(SYS_ioprio_set, kWhoProcess, static_cast<int>(tid), kClassIdle << kClassShift);
}

// The Pi session folder: the variable, else "sessionDir" of the Pi settings, else "sessions".
std::filesystem::path pi_session_folder(const std::filesystem::path& pi_home,
                                        const std::string& home) {
    if (const char* v = std::getenv("PI_CODING_AGENT_SESSION_DIR"))
        return expand_tilde(v, home);
    std::ifstream in(pi_home / "settings.json", std::ios::binary);
    if (in) {
        std::string text(1 << 20, '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<size_t>(in.gcount()));
        auto value = parse_json_bounded(text, nullptr, JsonFailure::Discards);
        if (value.is_object())
            if (auto it = value.find("sessionDir"); it != value.end() && it->is_string())
                return expand_tilde(it->get<std::string>(), home);
    }
    return pi_home / "sessions";
}

bool is_session_file(const std::string& name) {
    auto dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 &&
           name.compare(dot + 1, std::string::npos, "jsonl") == 0;
}

// `a` lies inside `b` or is `b`, component by component.
bool within(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto ai = a.begin(), bi = b.begin();
    for (; bi != b.end(); ++ai, ++bi) {
        if (bi->empty())
            continue;  // a trailing separator
        if (ai == a.end() || *ai != *bi)
            return false;
    }
    return true;
}

}  // namespace

// The watches of one run: every folder below the harnesses' folders, added as they appear. The
// shared watcher's callbacks only note what happened, signal `signal_fd` and see that a thread
// serves the reader; that thread adds and drops the folders' subscriptions.
struct UsageReader::Watcher {
    std::shared_ptr<watch::Watcher> service;
    UsageReader* reader{nullptr};
    std::vector<SessionRoot> roots;
    std::set<std::filesystem::path> watched;  // the recursively watched tops
    int signal_fd{-1};
    bool first{true};  // no pass yet: the stored totals go out before its import

    std::mutex mutex;
    std::vector<std::filesystem::path> appeared;  // new folders to watch
    std::vector<std::filesystem::path> ended;     // folders whose watch ended
    bool changed{false};                          // a session root is concerned

    // Last, so that the subscriptions go (and their callbacks stop) before the state above.
    std::map<std::filesystem::path, watch::Subscription> folders;

    Watcher() = default;
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;
    ~Watcher() {
        folders.clear();
        if (signal_fd >= 0)
            ::close(signal_fd);
    }

    // On the watcher thread.
    void note(const watch::Event& e) {
        {
            std::lock_guard lock(mutex);
            const auto& now = e.to ? *e.to : e.path;
            if (e.entry == watch::EntryKind::Folder &&
                (e.kind == watch::EventKind::Created || e.kind == watch::EventKind::Moved))
                appeared.push_back(now);
            if (e.kind == watch::EventKind::Error)
                ended.push_back(e.path);
            // Events were lost: look at everything again.
            if (e.kind == watch::EventKind::Rescan || relevant(e.path) || relevant(now))
                changed = true;
        }
        uint64_t one = 1;
        (void)!::write(signal_fd, &one, sizeof one);
        (void)reader->ensure_serving();
    }

    Result<void> add_tree(const std::filesystem::path& top) {
        std::vector<std::filesystem::path> stack{top};
        while (!stack.empty()) {
            auto folder = std::move(stack.back());
            stack.pop_back();
            if (folders.count(folder))
                continue;
            std::error_code ec;
            if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, ec))) {
                if (folder != top)
                    continue;  // gone or replaced meanwhile
            }
            auto sub = service->subscribe(folder, [this](const watch::Event& e) { note(e); });
            if (!sub) {
                if (folder != top && !std::filesystem::exists(folder, ec))
                    continue;  // gone or closed meanwhile
                return sub.error();
            }
            folders.emplace(folder, std::move(*sub));
            DIR* dir = ::opendir(folder.c_str());
            if (!dir)
                continue;
            while (dirent* e = ::readdir(dir)) {
                std::string name = e->d_name;
                if (name == "." || name == "..")
                    continue;
                bool is_dir = e->d_type == DT_DIR;
                if (e->d_type == DT_UNKNOWN) {
                    struct stat st;
                    is_dir = ::lstat((folder / name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
                }
                if (is_dir)
                    stack.push_back(folder / name);
            }
            ::closedir(dir);
        }
        return {};
    }

    Result<void> watch_roots() {
        for (const auto& root : roots) {
            auto top = root.folder.has_parent_path() ? root.folder.parent_path() : root.folder;
            std::error_code ec;
            if (watched.count(top) || !std::filesystem::is_directory(top, ec))
                continue;
            ZTRY(add_tree(top));
            watched.insert(top);
        }
        return {};
    }

    bool relevant(const std::filesystem::path& path) const {
        for (const auto& root : roots)
            if (within(path, root.folder) || within(root.folder, path))
                return true;
        return false;
    }

    // Takes what the callbacks noted; true when a session root is concerned.
    bool read_events() {
        uint64_t count;
        (void)!::read(signal_fd, &count, sizeof count);
        std::vector<std::filesystem::path> grown, gone;
        bool wake;
        {
            std::lock_guard lock(mutex);
            grown.swap(appeared);
            gone.swap(ended);
            wake = std::exchange(changed, false);
        }
        for (const auto& folder : gone) {
            folders.erase(folder);
            // A top deleted and made again is a new folder: the next pass watches it anew.
            watched.erase(folder);
        }
        for (const auto& folder : grown)
            (void)add_tree(folder);
        return wake;
    }
};

std::filesystem::path expand_tilde(const std::filesystem::path& path, const std::string& home) {
    auto it = path.begin();
    if (it == path.end() || *it != "~")
        return path;
    std::filesystem::path out = home;
    for (++it; it != path.end(); ++it)
        out /= *it;
    return out;
}

Result<std::vector<SessionRoot>> session_roots() {
    const char* home = std::getenv("HOME");
    if (!home)
        return Error(kNoHome);
    auto codex = harness_home_dir(Harness::Codex);
    auto claude = harness_home_dir(Harness::Claude);
    auto pi = harness_home_dir(Harness::Pi);
    if (!codex || !claude || !pi)
        return Error(kNoHome);
    return std::vector<SessionRoot>{{*codex / "sessions", UsageHarness::Codex},
                                    {*codex / "archived_sessions", UsageHarness::Codex},
                                    {*claude / "projects", UsageHarness::Claude},
                                    {pi_session_folder(*pi, home), UsageHarness::Pi}};
}

Result<void> walk_session_files(
    const SessionRoot& root, const std::atomic<bool>& cancelled,
    const std::function<Result<void>(const std::filesystem::path&)>& visit) {
    std::vector<std::filesystem::path> stack{root.folder};
    while (!stack.empty()) {
        auto folder = std::move(stack.back());
        stack.pop_back();
        if (cancelled.load())
            return Error(kCancelled);
        DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
        if (!dir) {
            if (errno == ENOENT)
                continue;
            return Error(std::strerror(errno)).context("Reading " + folder.string());
        }
        std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
        for (;;) {
            errno = 0;
            dirent* e = ::readdir(dir);
            if (!e) {
                if (errno != 0)
                    return Error(std::strerror(errno)).context("Reading " + folder.string());
                break;
            }
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            auto path = folder / name;
            unsigned char type = e->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::lstat(path.c_str(), &st) != 0)
                    return Error(std::strerror(errno)).context("Reading " + path.string());
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR)
                stack.push_back(path);
            else if (type == DT_REG && is_session_file(name))
                ZTRY(visit(path));
        }
    }
    return {};
}

Result<void> import_roots(sqlite::Database& db, const std::vector<SessionRoot>& roots,
                          std::string_view cutoff, const std::atomic<bool>& cancelled) {
    // The first failing folder or file ends the pass: what it committed before stays, and the
    // folders, files and roots after it wait for the next pass.
    for (const auto& root : roots) {
        ZTRY(walk_session_files(
            root, cancelled, [&](const std::filesystem::path& file) -> Result<void> {
                auto plan = ZTRY(plan_session_file(db, file));
                if (auto* p = std::get_if<ImportPlan>(&plan))
                    return import_session_file(db, file, root.harness, std::move(*p), cutoff,
                                               cancelled);
                return {};
            }));
    }
    return {};
}

Result<std::unique_ptr<UsageReader>> UsageReader::start(std::filesystem::path store,
                                                        std::shared_ptr<watch::Watcher> watcher,
                                                        Send send) {
    std::unique_ptr<UsageReader> reader(new UsageReader());
    reader->store_ = std::move(store);
    reader->watcher_ = std::move(watcher);
    reader->send_ = std::move(send);
    reader->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (reader->wake_fd_ < 0 || !reader->ensure_serving())
        return Error("Could not start usage reader");
    return reader;
}

UsageReader::~UsageReader() {
    stop();
    // The watches go before anything their callbacks reach.
    run_.reset();
    if (wake_fd_ >= 0)
        ::close(wake_fd_);
}

void UsageReader::wake() {
    uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    (void)ensure_serving();
}

void UsageReader::stop() {
    std::thread last;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        last = std::move(thread_);
    }
    uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    if (last.joinable())
        last.join();
}

bool UsageReader::thread_running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool UsageReader::ensure_serving() {
    std::lock_guard lock(mutex_);
    if (running_ || cancelled_)
        return true;
    // The last thread cleared `running_` as its final touch of the reader: joining it is brief.
    if (thread_.joinable())
        thread_.join();
    running_ = true;
    try {
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "usage-history");
            serve();
        });
    } catch (const std::system_error&) {
        running_ = false;
        return false;
    }
    return true;
}

void UsageReader::serve() {
    lower_priority();
    while (!cancelled_) {
        if (stage_ == Stage::Between) {
            if (look() == Next::Idle) {
                if (retire())
                    return;
                continue;
            }
            if (cancelled_)
                break;
            if (!run_) {
                // A wake-up after a failed run starts a fresh one.
                stage_ = Stage::Start;
                continue;
            }
            if (!send_({std::nullopt, std::nullopt, true}))
                break;
            // A burst of writes costs one pass: take every wake-up of the next 750 ms at once.
            pause(750ms);
            drain_wakes();
            if (cancelled_)
                break;
        } else {
            if (!send_({std::nullopt, std::nullopt, true}))
                break;
            if (auto begun = begin_run(); !begun) {
                if (cancelled_ || !fail(begun.error()))
                    break;
                continue;
            }
        }
        auto passed = pass();
        if (!passed) {
            if (cancelled_ || !fail(passed.error()))
                break;
            continue;
        }
        if (!*passed)
            break;
        stage_ = Stage::Between;
    }
    // Stopped, or nobody listens any more: no later wake-up starts a thread.
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    running_ = false;
}

Result<void> UsageReader::begin_run() {
    auto run = std::make_unique<Watcher>();
    run->roots = ZTRY(session_roots());
    run->service = watcher_;
    run->reader = this;
    run->signal_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!run->service || run->signal_fd < 0)
        return Error("Cannot watch the harnesses' session files");
    run_ = std::move(run);
    return {};
}

bool UsageReader::fail(const Error& error) {
    run_.reset();
    stage_ = Stage::Between;
    return send_({std::nullopt, error.to_string(), false});
}

Result<bool> UsageReader::pass() {
    Watcher& watcher = *run_;
    ZTRY(watcher.watch_roots());
    // The store is open for the pass only.
    auto opened = open_usage_store(store_);
    if (!opened) {
        // The home view shows the error only while it is open; the file is never rebuilt over,
        // and the user hears of it once.
        if (is_unreadable_store(opened.error()))
            user_notice::post(std::string(kUsageUnavailable) +
                              user_notice::data_retained(store_error_text(opened.error())));
        return opened.error();
    }
    auto& db = *opened;
    const std::string cutoff = retention_cutoff();
    if (std::exchange(watcher.first, false))
        (void)send_({ZTRY(usage_daily_totals(db, cutoff, utc_today())), std::nullopt, true});
    std::optional<std::string> error;
    auto imported = import_roots(db, watcher.roots, cutoff, cancelled_);
    if (!imported)
        error = imported.error().to_string();
    // Old usage is trimmed only after a walk that met no error: a pass that failed changes
    // nothing in the store beyond what its files imported.
    if (!error && !cancelled_)
        if (auto kept = apply_retention(db, cutoff, cancelled_); !kept)
            error = kept.error().to_string();
    if (cancelled_)
        return true;
    auto totals = ZTRY(usage_daily_totals(db, cutoff, utc_today()));
    return send_({std::move(totals), std::move(error), false});
}

UsageReader::Next UsageReader::look() {
    for (;;) {
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {run_ ? run_->signal_fd : -1, POLLIN, 0}};
        int n = ::poll(fds, run_ ? 2 : 1, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Next::Idle;
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            (void)!::read(wake_fd_, &count, sizeof count);
            return Next::Pass;
        }
        if (run_ && (fds[1].revents & POLLIN) && run_->read_events())
            return Next::Pass;
    }
}

bool UsageReader::retire() {
    std::lock_guard lock(mutex_);
    // Whoever signals a descriptor then takes this lock: it either finds the thread still
    // serving, and this look sees the signal, or finds it gone and starts another.
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {run_ ? run_->signal_fd : -1, POLLIN, 0}};
    int n;
    do {
        n = ::poll(fds, run_ ? 2 : 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0 && !cancelled_)
        return false;
    running_ = false;
    return true;
}

void UsageReader::pause(std::chrono::milliseconds length) {
    // Wake-ups during the pause are taken with it; only a stop ends it early, so that quitting
    // never waits for the pause.
    const auto until = std::chrono::steady_clock::now() + length;
    while (!cancelled_) {
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        pollfd fd{wake_fd_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) > 0) {
            uint64_t count;
            (void)!::read(wake_fd_, &count, sizeof count);
        }
    }
}

void UsageReader::drain_wakes() {
    uint64_t count;
    while (::read(wake_fd_, &count, sizeof count) > 0) {
    }
    if (run_)
        run_->read_events();
}

}  // namespace zephrin::agent::usage_history
