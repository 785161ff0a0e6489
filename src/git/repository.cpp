#include "git/repository.h"

#include <future>
#include <thread>

#include "agent/child_process.h"

namespace zephrin::git {
namespace {

// What a discovery found for a root, kept while some handle on the root lives.
struct Known {
    std::weak_ptr<RepositoryShared> shared;
    Path git_dir;
    Path common_dir;
};

struct Registry {
    std::mutex mutex;
    std::map<Path, Known> roots;
};

Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

// One trailing line feed off git's answer, then the path it names, links resolved.
Result<Path> canonical_from_output(std::string output) {
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    std::error_code ec;
    Path canonical = std::filesystem::canonical(Path(output), ec);
    if (ec)
        return Error(ec.message());
    return canonical;
}

// The configuration listing, read as the repository has it, without the guard's pairs: reading
// it runs no program.
agent::ChildCommand listing_command(const Path& folder) {
    agent::ChildCommand listing = git_command(folder);
    listing.args.insert(listing.args.end(), {"config", "--null", "--list"});
    return listing;
}

// What a listing tells the reads after it; the caller holds the drivers' lock.
void learn_configuration(RepositoryShared& shared, std::string_view listing) {
    shared.filter_drivers = filter_drivers_in(listing);
    shared.worktree_bytes_kept = worktree_bytes_kept_in(listing);
}

void keep_listing_ahead(RepositoryShared& shared, std::string listing,
                        SteadyClock::time_point read_at) {
    std::lock_guard lock(shared.drivers_mutex);
    learn_configuration(shared, listing);
    shared.listing_ahead = std::move(listing);
    shared.listing_ahead_at = read_at;
}

// A listing read ahead serves the status read that follows it within moments, never a later one.
bool listing_ahead_fresh(const RepositoryShared& shared) {
    return shared.listing_ahead && SteadyClock::now() - shared.listing_ahead_at < kStatusFresh;
}

uint64_t fnv1a(std::string_view bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

Repository Repository::with_cancellation(CancellationToken other) const {
    Repository copy = *this;
    copy.token = std::move(other);
    copy.deadline.reset();
    return copy;
}

Result<std::chrono::milliseconds> run_timeout(const Repository& repo) {
    if (!repo.deadline)
        return kRunTimeout;
    const auto now = SteadyClock::now();
    if (now >= *repo.deadline)
        return interrupted_error(GitInterrupted::TimedOut);
    return std::chrono::ceil<std::chrono::milliseconds>(*repo.deadline - now);
}

Result<GitOutput> run_git_with_input(const Repository& repo, const agent::ChildCommand& command,
                                     const std::optional<std::string>& input, OutputCaps caps) {
    auto timeout = ZTRY(run_timeout(repo));
    if (repo.run_for == RunFor::User)
        return run_git_blocking(command, input, repo.token, timeout, caps, RunFor::User);
    agent::ChildCommand guarded = command;
    if (repo.shared) {
        std::lock_guard lock(repo.shared->drivers_mutex);
        guard_background_read(guarded, repo.shared->filter_drivers);
    } else {
        // A discovery in progress: nothing of the configuration is known yet.
        guard_background_read(guarded, {});
    }
    return run_git_blocking(guarded, input, repo.token, timeout, caps, RunFor::Background);
}

Result<GitOutput> run_git_output(const Repository& repo, const std::vector<std::string>& args) {
    agent::ChildCommand command = git_command(repo.root);
    command.args.insert(command.args.end(), args.begin(), args.end());
    return run_git_with_input(repo, command, std::nullopt);
}

Result<std::string> run_git(const Repository& repo, const std::vector<std::string>& args) {
    auto output = ZTRY(run_git_output(repo, args));
    return git_check_exit(output);
}

Result<std::unique_lock<std::mutex>> lock_with_deadline(const Repository& repo, std::mutex& mutex) {
    const auto start = SteadyClock::now();
    while (true) {
        if (repo.token.cancelled())
            return interrupted_error(GitInterrupted::Cancelled);
        const auto now = SteadyClock::now();
        if ((repo.deadline && now >= *repo.deadline) || now - start >= kLockWaitLimit)
            return interrupted_error(GitInterrupted::TimedOut);
        std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
        if (lock.owns_lock())
            return lock;
        std::this_thread::sleep_for(kLockPoll);
    }
}

Result<std::optional<Repository>> discover_repository(const Path& folder,
                                                      const CancellationToken& token) {
    agent::ChildCommand command = git_command(folder);
    command.args.insert(command.args.end(), {"rev-parse", "--show-toplevel"});
    guard_background_read(command, {});
    // The git directory and the common one are asked for side by side, each a git process of its
    // own, and neither answer depends on the other. A folder that names the root itself (a diff
    // pane's, most panels') needs no answer first: both are asked in it beside the root, and kept
    // once the root turns out to be that folder.
    Repository in_folder;
    in_folder.token = token;
    in_folder.root = folder;
    auto ask_dirs = [](const Repository* at) {
        return std::make_pair(
            std::async(std::launch::async,
                       [at] {
                           return run_git(*at, {"rev-parse", "--absolute-git-dir"});
                       }),
            std::async(std::launch::async, [at] {
                return run_git(*at, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
            }));
    };
    std::error_code folder_error;
    const Path folder_canonical = std::filesystem::canonical(folder, folder_error);
    std::optional<decltype(ask_dirs(&in_folder))> early;
    // Whoever discovers a repository reads its status next, which starts with the configuration
    // listing: at a root nobody holds yet, the listing is read here too, so that the status's
    // reads can all start at once.
    std::future<Result<GitOutput>> early_listing;
    const SteadyClock::time_point listing_at = SteadyClock::now();
    if (!folder_error && folder_canonical == folder) {
        early.emplace(ask_dirs(&in_folder));
        if (!live_repository(folder, token))
            early_listing = std::async(std::launch::async, [&folder, &token] {
                return run_git_blocking(listing_command(folder), std::nullopt, token, kRunTimeout,
                                        {}, RunFor::Background);
            });
    }
    auto run = run_git_blocking(command, std::nullopt, token, kRunTimeout, {}, RunFor::Background);
    // What was asked early is waited for on every path: its runs hold references to this frame.
    std::optional<Result<std::string>> early_git_dir, early_common_dir;
    if (early) {
        early_git_dir.emplace(early->first.get());
        early_common_dir.emplace(early->second.get());
    }
    std::optional<Result<GitOutput>> listing;
    if (early_listing.valid())
        listing.emplace(early_listing.get());
    if (!run)
        return std::move(run).error().context(std::string(kCannotRunGit));
    if (!run->success()) {
        if (agent::utf8_lossy(run->err).find("not a git repository") != std::string::npos)
            return std::optional<Repository>();
        auto refused = git_check_exit(*run);
        return std::move(refused).error();
    }
    Repository repo;
    repo.token = token;
    repo.root = ZTRY(canonical_from_output(run->out));
    if (!early || repo.root != folder) {
        auto asked = ask_dirs(&repo);
        early_git_dir.emplace(asked.first.get());
        early_common_dir.emplace(asked.second.get());
    }
    repo.git_dir = ZTRY(canonical_from_output(ZTRY(std::move(*early_git_dir))));
    repo.common_dir = ZTRY(canonical_from_output(ZTRY(std::move(*early_common_dir))));
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto& slot = r.roots[repo.root];
    repo.shared = slot.shared.lock();
    if (!repo.shared) {
        repo.shared = std::make_shared<RepositoryShared>();
        slot.shared = repo.shared;
    }
    slot.git_dir = repo.git_dir;
    slot.common_dir = repo.common_dir;
    // Read in the folder, which is the root: the listing the status would read.
    if (listing && *listing && (*listing)->success() && repo.root == folder)
        keep_listing_ahead(*repo.shared, std::move((*listing)->out), listing_at);
    return std::optional<Repository>(std::move(repo));
}

std::optional<Repository> live_repository(const Path& root, const CancellationToken& token) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.roots.find(root);
    if (found == r.roots.end())
        return std::nullopt;
    auto shared = found->second.shared.lock();
    if (!shared)
        return std::nullopt;
    return Repository{root,         found->second.git_dir, found->second.common_dir,
                      std::nullopt, std::move(shared),     token};
}

size_t live_repository_count() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    size_t n = 0;
    for (auto& [root, known] : r.roots)
        n += !known.shared.expired();
    return n;
}

Result<std::vector<Stash>> read_stashes(const Repository& repo) {
    auto out = ZTRY(run_git(repo, {"stash", "list", "--format=%H%x00%gs%x00"}));
    return parse_stashes(out);
}

Result<RepositoryStatus> read_repository_status(const Repository& repo) {
    repo.shared->status_reads.fetch_add(1);
    RepositoryStatus status;
    // These reads run no filter and need nothing of the configuration or of each other: they
    // start at once, each its own git process, and the first failure in the order the status,
    // the branches, the attributes file, the remotes and the stashes are listed fails the read.
    auto listing_refs = std::async(std::launch::async, [&repo] {
        return run_git(repo, {"for-each-ref", "--format=%(refname)%00%(HEAD)%00%(symref)",
                              "refs/heads", "refs/remotes"});
    });
    auto asking_attributes = std::async(std::launch::async, [&repo] {
        return run_git_output(repo, {"config", "--null", "--path", "--get", "core.attributesFile"});
    });
    auto listing_remotes =
        std::async(std::launch::async, [&repo] { return run_git(repo, {"remote"}); });
    auto listing_stashes = std::async(std::launch::async, [&repo] { return read_stashes(repo); });
    // The configuration before the status: it names the filter drivers the status must not run
    // (git compares a file whose stamp moved through its clean filter). A listing read ahead for
    // this read is taken instead of reading it again.
    std::optional<std::string> config;
    {
        std::lock_guard lock(repo.shared->drivers_mutex);
        if (listing_ahead_fresh(*repo.shared))
            config = std::move(repo.shared->listing_ahead);
        repo.shared->listing_ahead.reset();
    }
    if (!config) {
        config = ZTRY(git_check_exit(
            ZTRY(run_git_blocking(listing_command(repo.root), std::nullopt, repo.token,
                                  ZTRY(run_timeout(repo)), {}, RunFor::Background))));
        std::lock_guard lock(repo.shared->drivers_mutex);
        learn_configuration(*repo.shared, *config);
    }
    status.config_digest = fnv1a(*config);
    // A submodule's own files would be read through its own configuration's filters, whose names
    // are not known here: its commit is compared, not its working tree.
    auto raw = run_git(repo, {"status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all",
                              "--ignore-submodules=dirty"});
    auto refs = listing_refs.get();
    auto attributes_run = asking_attributes.get();
    auto remotes = listing_remotes.get();
    auto stashes = listing_stashes.get();
    auto parsed = ZTRY(parse_status(ZTRY(std::move(raw))));
    status.head = std::move(parsed.head);
    status.head_undecodable = parsed.head_undecodable;
    status.files = std::move(parsed.files);
    if (status.head == "(detached)") {
        status.detached = true;
        status.head = parsed.head_oid_text.substr(0, 8) + " (detached)";
    }
    status.branches = ZTRY(parse_branches(ZTRY(std::move(refs))));
    auto attributes = ZTRY(std::move(attributes_run));
    if (!(attributes.exit_code() == 1 && attributes.out.empty())) {
        auto value = ZTRY(git_check_exit(attributes));
        if (value.empty() || value.back() != '\0')
            return Error(std::string(kInvalidAttributesPath));
        value.pop_back();
        status.attributes_file = Path(value);
    }
    status.has_remote = !ZTRY(std::move(remotes)).empty();
    std::error_code ec;
    status.merging = std::filesystem::exists(repo.git_dir / "MERGE_HEAD", ec);
    if (!parsed.head_oid_text.empty() && parsed.head_oid_text != "(initial)")
        status.head_oid = parsed.head_oid_text;
    status.stashes = ZTRY(std::move(stashes));
    return status;
}

std::shared_ptr<const RepositoryStatus> fresh_repository_status(const Repository& repo) {
    RepositoryShared& shared = *repo.shared;
    std::unique_lock lock(shared.status_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return nullptr;
    if (shared.status_snapshot &&
        shared.status_taken_generation == shared.status_generation.load() &&
        shared.status_taken_at && SteadyClock::now() - *shared.status_taken_at < kStatusFresh)
        return shared.status_snapshot;
    return nullptr;
}

void read_configuration_ahead(const Repository& repo) {
    const auto read_at = SteadyClock::now();
    auto timeout = run_timeout(repo);
    if (!timeout)
        return;
    auto run = run_git_blocking(listing_command(repo.root), std::nullopt, repo.token, *timeout, {},
                                RunFor::Background);
    if (run && run->success())
        keep_listing_ahead(*repo.shared, std::move(run->out), read_at);
}

bool configuration_read_ahead(const Repository& repo) {
    std::lock_guard lock(repo.shared->drivers_mutex);
    return listing_ahead_fresh(*repo.shared);
}

Result<std::shared_ptr<const RepositoryStatus>> cached_repository_status(const Repository& repo) {
    RepositoryShared& shared = *repo.shared;
    auto lock = ZTRY(lock_with_deadline(repo, shared.status_mutex));
    const uint64_t generation = shared.status_generation.load();
    const auto now = SteadyClock::now();
    if (shared.status_snapshot && shared.status_taken_generation == generation &&
        shared.status_taken_at && now - *shared.status_taken_at < kStatusFresh)
        return shared.status_snapshot;
    auto fresh = ZTRY(read_repository_status(repo));
    shared.status_snapshot = std::make_shared<const RepositoryStatus>(std::move(fresh));
    shared.status_taken_at = SteadyClock::now();
    shared.status_taken_generation = generation;
    return shared.status_snapshot;
}

}  // namespace zephrin::git
