/*
 * Filters a tree by a typed query: a walker thread and the file-search workers go through the
 * folders, while the calling thread gathers what they find. Names are scored during the walk and
 * pushed into a bounded queue; the calling thread pops the hits, searches inside ZIP archives,
 * keeps the best matches and builds a small tree from them. Partial trees go out through the
 * callback and the final one is returned. The query and the queue live on the calling thread's
 * stack, so the walk is joined before the function returns.
 */
#include "file_tree/filter_scan.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "archive/zip_folder.h"
#include "base/handoff_queue.h"
#include "base/lowercase.h"
#include "document/file_errors.h"
#include "file_search/fuzzy.h"
#include "file_search/walk.h"
#include "file_search/workers.h"
#include "ignore_rules/scope.h"

namespace zephrin::file_tree {
namespace {

using Clock = std::chrono::steady_clock;

// How well a shown path stands: the score of a match at or below it, and how many levels lie
// between them. Score 90 at distance 3 beats score 80 at distance 0; distance decides between
// equal scores.
struct Rank {
    uint16_t score;
    uint32_t distance;
    bool better_than(const Rank& o) const {
        return score != o.score ? score > o.score : distance < o.distance;
    }
};

// "src/main": the name part is scored, the folder part must end the entry's folder.
struct Query {
    std::string folder;  // "/" + folder part, or empty
    file_search::FuzzyAtom atom;
    uint16_t strong{0};
};

// Splits at the last slash, so "a/b/main" gives the folder "/a/b" and the name "main". A slash at
// position 0 leaves the folder empty, so "/main" is searched like "main".
Query prepare(const std::string& text) {
    Query q;
    const std::string lower = lowercase(text);
    auto slash = lower.rfind('/');
    std::string name = slash == std::string::npos ? lower : lower.substr(slash + 1);
    if (slash != std::string::npos && slash > 0)
        q.folder = "/" + lower.substr(0, slash);
    q.atom = file_search::query_atom(name);
    // The name scored against itself sets the bar for a strong match; build_filter_result opens
    // the folders above matches that reach it.
    q.strong = file_search::fuzzy_atom_score(q.atom, name).score;
    return q;
}

std::optional<uint16_t> score_under_root(const Query& q, const Path& root, const Path& path,
                                         const std::string& name) {
    if (!q.folder.empty()) {
        // The slash in front keeps the suffix test on component borders. For the query folder
        // "/src", the parent "/app/src" fits, with a slash at position 8 - 4 = 4, while "/mysrc"
        // does not end in "/src".
        const std::string parent =
            "/" + lowercase(path.parent_path().lexically_relative(root).generic_string());
        if (!(parent == q.folder ||
              (parent.size() > q.folder.size() && parent.ends_with(q.folder) &&
               parent[parent.size() - q.folder.size()] == '/')))
            return std::nullopt;
    }
    if (q.atom.needle.empty())
        return uint16_t{0};
    file_search::FuzzyScore s = file_search::fuzzy_atom_score(q.atom, name);
    if (!s.matched)
        return std::nullopt;
    return s.score;
}

bool dotted(const std::string& name) {
    return !name.empty() && name[0] == '.';
}

// A regular file named "<something>.zip" in any case; ".zip" alone is no archive.
bool zip_name(const Path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    return dot != std::string::npos && dot > 0 && lowercase(name.substr(dot + 1)) == "zip";
}

// One entry the walk offers the tree: a name that matched (with its score) or a ZIP archive,
// whose members the scan searches itself.
struct FilterHit {
    uint64_t depth{0};
    // Empty for a ZIP archive whose own name did not match; it is sent for its members.
    std::optional<uint16_t> score;
    FolderEntry entry;
};

// The hits between the walk's workers and the scan's thread; a full queue makes workers wait.
using HitQueue = HandoffQueue<FilterHit>;
constexpr size_t kHitCapacity = 256;

// The walk of one scan on the file-search workers: one folder level per job, at most 16 jobs
// queued or running; past that a worker walks the folder it meets itself, to the bottom.
class FilterWalk : public std::enable_shared_from_this<FilterWalk> {
public:
    static constexpr uint32_t kMaxFolderJobs = 16;

    // Keeps references to the query and the queue, so both must outlive run(). The object must be
    // owned by a shared_ptr, because try_queue calls shared_from_this.
    FilterWalk(file_search::WalkOptions options, Path root, const Query& query, bool folders_only,
               std::shared_ptr<std::atomic<bool>> cancelled, HitQueue& hits)
        : options_(std::move(options)),
          root_(std::move(root)),
          query_(query),
          folders_only_(folders_only),
          cancelled_(std::move(cancelled)),
          hits_(hits) {}

    // Walks the root and waits until every job has ended.
    void run() {
        std::shared_ptr<const ignore_rules::Scope> scope;
        if (options_.honour_ignore_files)
            scope = ignore_rules::Scope::open(root_);
        filter_folder(root_, 0, scope);
        // The root is done by now, and a job takes slots for its subfolders before it gives up its
        // own, so a count of zero means that no job is left or can still appear.
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return jobs_.load() == 0; });
    }

private:
    bool stopped() const { return stop_.load() || cancelled_->load(); }

    // Visits one folder level. A subfolder goes to a new job or, when no slot is free, is walked
    // right here, so a worker does not wait for a slot.
    void filter_folder(const Path& folder, uint64_t depth,
                       const std::shared_ptr<const ignore_rules::Scope>& scope) {
        file_search::Walker walk = file_search::configure_walk(
            options_, folder, depth, file_search::WalkLevels::Single, scope);
        while (auto result = walk.next()) {
            if (stopped())
                return;
            const auto* item = std::get_if<file_search::WalkItem>(&*result);
            if (!item || item->depth == 0)
                continue;  // unreadable entries are skipped; the scan goes on
            const bool is_dir = item->type == file_search::FileType::Folder;
            // `depth` is that of the folder being read. With a limit of 3, a subfolder met while
            // reading depth 1 is entered (2 < 3); one met while reading depth 2 is offered but not
            // entered.
            const bool descend = is_dir && (!options_.max_depth || depth + 1 < *options_.max_depth);
            if (!visit(*item, depth + 1))
                return stop();
            if (!descend)
                continue;
            std::shared_ptr<const ignore_rules::Scope> inner;
            if (scope)
                inner = scope->enter(item->path.filename().native());
            // try_queue takes the scope by value, so `inner` is spent even when it refuses; the
            // walk below enters the scope afresh.
            if (try_queue(item->path, depth + 1, std::move(inner)))
                continue;
            // Every job slot is taken: this worker goes down the folder itself.
            file_search::Walker deep = file_search::configure_walk(
                options_, item->path, depth + 1, file_search::WalkLevels::Tree,
                scope ? scope->enter(item->path.filename().native()) : nullptr);
            while (auto below = deep.next()) {
                if (stopped())
                    return;
                const auto* entry = std::get_if<file_search::WalkItem>(&*below);
                if (!entry || entry->depth == 0)
                    continue;
                // Depths in this walk count from the subfolder, itself at depth + 1. With the root
                // at 0, a direct child of the subfolder gets 0 + 1 + 1 = 2.
                if (!visit(*entry, depth + 1 + entry->depth))
                    return stop();
            }
        }
    }

    bool try_queue(const Path& folder, uint64_t depth,
                   std::shared_ptr<const ignore_rules::Scope> scope) {
        // Takes a job slot without a lock. A failed exchange reloads `count`, while a successful
        // one leaves the old value, below the limit, in it; the test after the loop tells the two
        // ways out apart.
        uint32_t count = jobs_.load();
        while (count < kMaxFolderJobs)
            if (jobs_.compare_exchange_weak(count, count + 1))
                break;
        if (count >= kMaxFolderJobs)
            return false;
        file_search::start_file_search_workers().post(
            [self = shared_from_this(), folder, depth, scope = std::move(scope)] {
                self->filter_folder(folder, depth, scope);
                // The count drops under the mutex so that run() cannot check it, miss the
                // notification and sleep on. The captured shared_ptr keeps the mutex and the
                // condition variable alive until this lock is released, even if run() has
                // returned.
                std::lock_guard lock(self->mutex_);
                if (self->jobs_.fetch_sub(1) == 1)
                    self->idle_.notify_all();
            });
        return true;
    }

    // False when the scan no longer listens.
    bool visit(const file_search::WalkItem& item, uint64_t depth) {
        const bool is_dir = item.type == file_search::FileType::Folder;
        // A folders-only scan drops ZIP archives here too, so their members are not searched.
        if (folders_only_ && !is_dir)
            return true;
        const bool zip = item.type == file_search::FileType::File && zip_name(item.path);
        FolderEntry entry;
        entry.name = display_name(item.path);
        std::optional<uint16_t> score =
            score_under_root(query_, root_, item.path, lowercase(entry.name));
        if (!score && !zip)
            return true;
        entry.path = item.path;
        entry.is_dir = is_dir;
        if (zip)
            entry.zip = ZipLocation{item.path, ""};
        return hits_.push(FilterHit{depth, score, std::move(entry)});
    }

    void stop() { stop_.store(true); }

    const file_search::WalkOptions options_;
    const Path root_;
    const Query& query_;
    const bool folders_only_;
    const std::shared_ptr<std::atomic<bool>> cancelled_;
    HitQueue& hits_;
    std::atomic<uint32_t> jobs_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable idle_;
};

}  // namespace

// A full set marks itself limited even when the newcomer gets in, since one match is lost either
// way. The last key is the worst: if it scores 80, a newcomer with 70 is dropped and one with 90
// takes its place.
void FilterMatches::insert(uint16_t score, uint64_t depth, FolderEntry entry) {
    Key key{score, depth, entry.path};
    if (matches.size() >= kMaxFilterMatches) {
        limited = true;
        auto worst = std::prev(matches.end());
        if (!(key < worst->first))
            return;
        matches.erase(worst);
    }
    matches[std::move(key)] = std::move(entry);
}

FilterResult build_filter_result(const Path& root, const FilterMatches& held, uint16_t strong) {
    FilterResult out;
    out.limited = held.limited;
    std::map<Path, FolderEntry> entries;
    std::map<Path, Rank> ranks;
    for (const auto& [key, match] : held.matches) {
        if (match.path == root)
            continue;
        // Runs from the match up to the root's child: for root /w and match /w/a/b.txt it holds
        // /w/a/b.txt, then /w/a. The index is thus the distance from the match.
        std::vector<Path> chain;
        for (Path p = match.path; p != root && path_within(p, root) && p.has_parent_path();
             p = p.parent_path())
            chain.push_back(p);
        // A match is taken with its whole chain or not at all, so no entry lacks its parents. With
        // 4094 entries held, 3 new paths are refused (4097 > 4096); the loop goes on, as a later
        // match may need fewer.
        size_t fresh = 0;
        for (const Path& p : chain)
            fresh += entries.count(p) ? 0 : 1;
        if (entries.size() + fresh > kMaxFilterFolders) {
            out.limited = true;
            continue;
        }
        for (size_t i = 0; i < chain.size(); ++i) {
            const Path& p = chain[i];
            if (!entries.count(p)) {
                if (i == 0) {
                    entries[p] = match;
                } else {
                    FolderEntry e;
                    e.path = p;
                    e.name = display_name(p);
                    e.is_dir = true;
                    // For the match /w/x.zip/docs/a.txt, the path /w/x.zip/docs becomes the member
                    // "docs". The archive itself gives ".", which is cleared, and it is shown as a
                    // file rather than a folder.
                    if (match.zip && path_within(p, match.zip->archive)) {
                        std::string member =
                            p.lexically_relative(match.zip->archive).generic_string();
                        if (member == ".")
                            member.clear();
                        e.zip = ZipLocation{match.zip->archive, member};
                        e.is_dir = !member.empty();
                    }
                    entries[p] = std::move(e);
                }
            }
            const Rank r{key.score, static_cast<uint32_t>(i)};
            if (auto it = ranks.find(p); it == ranks.end() || r.better_than(it->second))
                ranks[p] = r;
            if (i > 0 && key.score >= strong)
                out.expanded.insert(p);
        }
    }
    struct Keyed {
        Rank rank;
        bool file;
        std::string lower;
        FolderEntry entry;
    };
    std::map<Path, std::vector<Keyed>> grouped;
    for (auto& [path, entry] : entries) {
        grouped[path.parent_path()].push_back(
            {ranks.at(path), !entry.is_dir, lowercase(entry.name), entry});
    }
    for (auto& [folder, list] : grouped) {
        std::sort(list.begin(), list.end(), [](const Keyed& a, const Keyed& b) {
            if (a.rank.score != b.rank.score)
                return a.rank.score > b.rank.score;
            if (a.rank.distance != b.rank.distance)
                return a.rank.distance < b.rank.distance;
            if (a.file != b.file)
                return !a.file;
            if (a.lower != b.lower)
                return a.lower < b.lower;
            return a.entry.name < b.entry.name;
        });
        auto& shown = out.listings[folder];
        for (auto& k : list)
            shown.push_back(std::move(k.entry));
    }
    return out;
}

// Blocks until the walk has ended, calling `progress` on the calling thread. Cancellation gives an
// empty result, neither an error nor a partial tree.
Result<FilterResult> run_filter_scan(const FilterScanInput& in,
                                     const std::function<void(FilterResult)>& progress) {
    const Path root = in.source->root();
    if (in.query.empty() || in.cancelled->load())
        return FilterResult{};
    // The walk skips what it cannot read, so an unreadable root would look like a search without
    // matches; this probe turns it into an error.
    if (DIR* d = ::opendir(root.c_str()))
        ::closedir(d);
    else
        return Error(document::file_operation_error(document::FileOperation::Open, root, errno));
    const Query q = prepare(in.query);
    FilterMatches held;
    std::optional<Clock::time_point> last_sent;
    auto add = [&](uint16_t score, uint64_t depth, FolderEntry e) {
        held.insert(score, depth, std::move(e));
        const auto now = in.now ? in.now() : Clock::now();
        // The first match is sent at once. One that comes too early is held and shown with a later
        // update or the final result.
        if (!last_sent || now - *last_sent >= std::chrono::milliseconds(100)) {
            last_sent = now;
            progress(build_filter_result(root, held, q.strong));
        }
    };
    file_search::WalkOptions options;
    options.show_hidden = in.dotfiles == Dotfiles::Shown;
    options.honour_ignore_files = in.source->listing() != Listing::Plain;
    HitQueue hits(kHitCapacity);
    auto walk = std::make_shared<FilterWalk>(options, root, q, in.folders_only, in.cancelled, hits);
    // The walk's own thread waits for its folder jobs, then ends the queue.
    std::thread walker([walk, &hits] {
        walk->run();
        hits.finish();
    });
    while (auto hit = hits.pop()) {
        if (in.cancelled->load())
            break;
        FolderEntry& e = hit->entry;
        if (hit->score)
            add(*hit->score, hit->depth, e);
        if (!e.zip)
            continue;
        auto zip = in.source->zip_folder(e.path);
        if (!zip)
            continue;
        for (const auto& [member_folder, children] : (*zip)->folders) {
            if (in.cancelled->load())
                break;
            for (const auto& child : children) {
                // One dotted component hides the member, so ".cache/a.txt" is left out although
                // its last name has no dot in front.
                bool hidden = false;
                if (in.dotfiles == Dotfiles::Hidden)
                    for (const auto& part : Path(child.path))
                        hidden |= dotted(part.string());
                if (hidden)
                    continue;
                const Path joined = e.path / child.path;
                const std::string name = joined.filename().string();
                if (auto score = score_under_root(q, root, joined, lowercase(name))) {
                    FolderEntry m;
                    m.path = joined;
                    m.name = name;
                    m.zip = ZipLocation{e.path, child.path};
                    m.is_dir = child.is_folder();
                    // Empty components, such as the one after a trailing slash, do not count. The
                    // member "docs/a.txt" of an archive at depth 2 gets 2 + 2 = 4.
                    uint64_t parts = 0;
                    for (const auto& part : Path(child.path))
                        parts += part.empty() ? 0 : 1;
                    add(*score, hit->depth + parts, std::move(m));
                }
            }
        }
    }
    // Closing comes before the join: after a break nobody pops, and a worker waiting on the full
    // queue would keep the walk from ending.
    hits.close();
    walker.join();
    if (in.cancelled->load())
        return FilterResult{};
    return build_filter_result(root, held, q.strong);
}

}  // namespace zephrin::file_tree
