/*
 * Answers file searches from per-root indexes that several searches share. open_search takes the
 * requested roots in order, reuses or lists an index for each, ties it to the lease, publishes
 * what query_index ranks so far and schedules a refresh where one is due. query_index carries on
 * from one cursor per root, so a later query over the same lease scores just what it has not read
 * yet, and then merges the roots into one ranked page. A lease counts as a user of its roots, and
 * eviction and pruning pass over roots in use. The list of roots is guarded by roots_mutex, each
 * index's contents by its own state_mutex. Work goes out through IndexHost, which accepts no more
 * once it is closed.
 */
#include "file_search/index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "base/utf8.h"
#include "common/visible_name.h"
#include "file_search/fuzzy.h"

namespace zephrin::file_search::index {

namespace {

// `text` with every byte that is not part of well-formed UTF-8 read as U+FFFD.
std::string valid_text(std::string_view text) {
    if (utf8::is_valid(text))
        return std::string(text);
    std::string out;
    // The loop has no step of its own: decode moves i past the bytes it read, malformed ones
    // included.
    for (size_t i = 0; i < text.size();)
        utf8::append(out, utf8::decode(text, i));
    return out;
}

// The root's last component, or the whole root when it has none ("/", ".."), as a one-line
// message shows it: a line break or an override in it would break or reorder the message.
std::string root_name(const Path& root) {
    // filename() is also empty for a path with a trailing slash, so "/srv/docs" gives "docs" while
    // "/srv/docs/" is shown whole.
    const std::string name = root.filename().string();
    if (name.empty() || name == "." || name == "..")
        return common::visible_name(valid_text(root.string()));
    return common::visible_name(valid_text(name));
}

using namespace std::chrono_literals;

// Holds the replacement for the first listing's walker; while it is empty, list_first_level walks
// the disk. No lock guards it, so it has to be set while no search is running.
std::function<WalkSource(const Path&)>& first_listing_source() {
    static std::function<WalkSource(const Path&)> source;
    return source;
}

gui::TimePoint now_of(const IndexShared& index) {
    return index.host->now();
}

// Whether `root` is the user's home folder: HOME set, its canonical form existing and equal.
RootKind kind_of(const Path& root) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return RootKind::Ordinary;
    std::error_code ec;
    const Path canonical = std::filesystem::canonical(home, ec);
    if (ec)
        return RootKind::Ordinary;
    // Only HOME is resolved through links; root is compared as given. If HOME is /home/a and that
    // links to /data/a, the root /data/a is Home and the root /home/a is Ordinary.
    return same_path(canonical, root) ? RootKind::Home : RootKind::Ordinary;
}

// The idle root index used longest ago (the earlier in the list on a tie) leaves the list, its
// token cancelled. Returns false when every root index is in use.
bool evict_least_recently_used(IndexShared& index) {
    // The caller holds roots_mutex. A listed root gains users only under that mutex, so one seen
    // here with zero users cannot come into use before it is erased.
    auto victim = index.roots.end();
    gui::TimePoint oldest{};
    for (auto it = index.roots.begin(); it != index.roots.end(); ++it) {
        if ((*it)->users.load(std::memory_order_acquire) != 0)
            continue;
        std::lock_guard lock((*it)->times_mutex);
        if (victim == index.roots.end() || (*it)->last_used < oldest) {
            victim = it;
            oldest = (*it)->last_used;
        }
    }
    if (victim == index.roots.end())
        return false;
    (*victim)->token.cancel();
    index.roots.erase(victim);
    return true;
}

// Before a new root index is listed: idle ones go until the budget and the list have room.
void make_room(IndexShared& index) {
    // Runs under roots_mutex. Each round removes one index or returns, so the loop ends even when
    // an eviction does not lower the totals at once, for instance because something else still
    // holds the index.
    while (true) {
        std::size_t bytes = 0;
        std::size_t entries = 0;
        {
            // The budget's lock covers just the two reads. It is released before an eviction,
            // which may destroy a state that was built on this same budget.
            std::lock_guard lock(index.budget->mutex);
            bytes = index.budget->bytes;
            entries = index.budget->entries;
        }
        if (bytes <= kEvictBelowBytes && entries <= kEvictBelowEntries &&
            index.roots.size() < kMaxRoots)
            return;
        if (!evict_least_recently_used(index))
            return;
    }
}

// Each run arms the next one, so the interval counts from the end of a pruning. The job holds the
// index weakly: a strong pointer would let the timer chain keep the index alive forever, whereas
// now the chain stops at the first run after the index is gone.
void schedule_pruning(std::weak_ptr<IndexShared> weak, const std::shared_ptr<IndexHost>& host) {
    host->post_background_after(kPruneInterval, [weak] {
        auto index = weak.lock();
        if (!index)
            return;
        prune_idle_roots(*index);
        schedule_pruning(weak, index->host);
    });
}

enum class Listing : std::uint8_t { Done, Cancelled, Failed };

// The first listing of a new root: its own entries, at most 8192 results (the root counts as
// the first) and 100 ms. Only the root's own failure fails it; a failure below the root (an
// entry that vanished, a folder that went unreadable) leaves the listing partial for the refresh.
Listing list_first_level(IndexShared& index, IndexState& state, const Path& root, RootKind kind,
                         bool show_hidden, const gui::CancelToken& token, SearchFailure& failure) {
    WalkSource source;
    if (first_listing_source())
        source = first_listing_source()(root);
    // The walker is declared outside the branch because the lambda below refers to it on every
    // call.
    std::optional<Walker> walker;
    if (!source) {
        walker.emplace(configure_walk({1, show_hidden, true}, root, 0, WalkLevels::Single));
        source = [&] { return walker->next(); };
    }
    const gui::TimePoint start = now_of(index);
    std::size_t taken = 0;
    const Path base = normal_path(root);
    while (auto result = source()) {
        // The token is looked at after a result arrives, so a walk that simply ends returns Done
        // even if the search was cancelled meanwhile. open_search therefore checks the token
        // again.
        if (token.cancelled())
            return Listing::Cancelled;
        // Both limits are tested with a result already in hand, which is dropped. That shows there
        // was more to list, so the state is marked partial; a walk that ends exactly at the limit
        // stays whole.
        if (taken >= kFirstListingResults || now_of(index) - start > kFirstListingTime) {
            state.partial = true;
            state.status = IndexStatus::Incomplete;
            break;
        }
        ++taken;
        if (const WalkError* error = std::get_if<WalkError>(&*result)) {
            if (error->depth == 0) {
                // A walk error without the system's reason still names the folder.
                failure = SearchFailure{
                    root, error->error ? std::optional(error->error) : std::nullopt, std::nullopt};
                return Listing::Failed;
            }
            state.partial = true;
            state.status = IndexStatus::Incomplete;
            continue;
        }
        if (auto entry = entry_from_walk(*result, base)) {
            // A push that fails ends the whole listing, unlike a walk error below the root. Its
            // text goes into store_error, which search_failure_text shows in preference to a
            // system error.
            auto pushed = state.push(std::move(*entry), kind);
            if (!pushed) {
                failure = SearchFailure{root, std::nullopt, pushed.error().to_string()};
                return Listing::Failed;
            }
        }
    }
    return Listing::Done;
}

// Marks the root dirty once its last refresh is more than kStaleAfter old; exactly that age is
// still fresh. The first comparison keeps a time before last_refresh from counting. It never
// clears dirty.
void mark_stale(RootIndex& root, gui::TimePoint now) {
    std::lock_guard lock(root.times_mutex);
    if (now > root.last_refresh && now - root.last_refresh > kStaleAfter)
        root.dirty.store(true, std::memory_order_release);
}

bool kind_matches(EntryKinds kinds, bool directory) {
    switch (kinds) {
        case EntryKinds::Files:
            return !directory;
        case EntryKinds::Folders:
            return directory;
        case EntryKinds::Both:
            return true;
    }
    // Reached only with a value that is none of the enumerators; such a value filters nothing out.
    return true;
}

// The result is a view into path, valid only as long as the path's text is. "src/a.cpp" gives
// "a.cpp", and a path without a slash is returned whole.
std::string_view final_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// What rank_entry needs while one root is scanned. Nearly everything is a reference into
// query_index's locals or the lease, so a context must not outlive the loop round that built it;
// the cursor is the part that gets written.
struct QueryContext {
    const FuzzyAtom& atom;
    const IndexLease& lease;
    const Path& root;
    const std::optional<Path>& preferred;
    QueryCursor& cursor;
    std::size_t ordinal;
    const gui::CancelToken& token;
    // The preferred path's final name, as entries name themselves.
    const std::string& preferred_name;
};

// Scores one entry and adds it to the cursor if it ranks. False means cancelled, with the entry
// not consumed, so the caller must not move its position past it; an entry that merely fails to
// match returns true.
bool rank_entry(QueryContext& q, const IndexEntry& entry) {
    if (q.token.cancelled())
        return false;
    if (!kind_matches(q.lease.kinds, entry.directory))
        return true;
    const std::string_view name = final_name(entry.path);
    const FuzzyScore score = fuzzy_atom_score(q.atom, name);
    if (!score.matched)
        return true;
    // Most matches of a large tree rank below the kept ones: they are turned away before their
    // full path is made, unless they may be the preferred path.
    if (q.lease.recursive && q.cursor.matches.size() >= kRankedPerRoot) {
        const PathMatch& last = q.cursor.matches.back();
        // If the last kept match has score 60 and depth 2, an entry with score 60 and depth 3 is
        // turned away here. One with score 60 and depth 2 in the same root goes on, since its name
        // or path may still rank it higher.
        const bool below = score.score < last.score ||
                           (score.score == last.score &&
                            (entry.depth > last.depth ||
                             (entry.depth == last.depth && q.ordinal > last.root_ordinal)));
        if (below && !(q.preferred && q.preferred_name == name))
            return true;
    }
    Path full = q.root / entry.path;
    // Noted before the ranking limit is applied, so query_index can still show the preferred path
    // when it does not make the kept list. It has to match the query and the kind filter to get
    // this far.
    if (q.preferred && same_path(*q.preferred, full))
        q.cursor.found = std::make_pair(full, entry.directory);
    PathMatch match{lower_text(name), std::move(full), entry.depth,
                    q.ordinal,        score.score,     entry.directory};
    if (q.lease.recursive) {
        auto& kept = q.cursor.matches;
        // The list stays sorted by ranks_before, which makes back() the weakest match for the
        // early test above. Inserting and then popping keeps it at kRankedPerRoot at most.
        auto at = std::upper_bound(kept.begin(), kept.end(), match, ranks_before);
        if (static_cast<std::size_t>(at - kept.begin()) >= kRankedPerRoot)
            return true;
        kept.insert(at, std::move(match));
        if (kept.size() > kRankedPerRoot)
            kept.pop_back();
    } else {
        // Without recursion the matches are neither limited nor sorted here; query_index sorts
        // them after merging.
        q.cursor.matches.push_back(std::move(match));
    }
    return true;
}

}  // namespace

// Works on the text alone: links are not followed and the path need not exist. "/a/b/../c/" first
// becomes "/a/c/" and then, having no filename, "/a/c". The root "/" and an empty path are left
// alone, as they have no last slash to shed.
Path normal_path(const Path& p) {
    Path out = p.lexically_normal();
    if (!out.has_filename() && out != out.root_path() && !out.empty())
        out = out.parent_path();
    return out;
}

bool same_path(const Path& a, const Path& b) {
    return normal_path(a) == normal_path(b);
}

void set_first_listing_source_for_testing(std::function<WalkSource(const Path&)> source) {
    first_listing_source() = std::move(source);
}

// Order of the results: higher score, shallower entry, earlier root, then name, path, and files
// before folders. The final steps settle ties, so the outcome does not hang on the order in which
// entries were listed. Sorting and insertion both need this to stay a strict ordering, so equal
// matches must return false.
bool ranks_before(const PathMatch& a, const PathMatch& b) {
    if (a.score != b.score)
        return a.score > b.score;
    if (a.depth != b.depth)
        return a.depth < b.depth;
    if (a.root_ordinal != b.root_ordinal)
        return a.root_ordinal < b.root_ordinal;
    if (a.lowered_name != b.lowered_name)
        return a.lowered_name < b.lowered_name;
    if (const int c = a.path.compare(b.path); c != 0)
        return c < 0;
    return !a.directory && b.directory;
}

// Posting happens under mutex_, so close() waits for a post in progress and none starts after it
// returns. Work offered later is dropped silently.
void IndexHost::post_background(gui::Runnable work) {
    std::lock_guard lock(mutex_);
    if (dispatcher_ != nullptr)
        dispatcher_->post_background(std::move(work));
}

void IndexHost::post_background_after(gui::Duration delay, gui::Runnable work) {
    std::lock_guard lock(mutex_);
    if (dispatcher_ == nullptr)
        return;
    // The timer fires on the main thread, which only hands the work on.
    auto shared = std::make_shared<gui::Runnable>(std::move(work));
    gui::Dispatcher* d = dispatcher_;
    // The work sits behind a shared_ptr so both lambdas can be copied whether or not the Runnable
    // itself can.
    dispatcher_->post_after(delay, [d, shared] { d->post_background([shared] { (*shared)(); }); });
}

// After close() the steady clock stands in for the dispatcher's, because a lease may outlive the
// SearchIndex and its destructor still asks for the time.
gui::TimePoint IndexHost::now() const {
    std::lock_guard lock(mutex_);
    if (dispatcher_ != nullptr)
        return dispatcher_->now();
    return gui::TimePoint(std::chrono::steady_clock::now().time_since_epoch());
}

void IndexHost::close() {
    std::lock_guard lock(mutex_);
    dispatcher_ = nullptr;
}

// Closes the host when the last holder of closer_ goes. That cannot be left to IndexShared's own
// end, since running searches and jobs may hold it for longer.
struct SearchIndex::Closer {
    std::shared_ptr<IndexHost> host;
    ~Closer() {
        if (host)
            host->close();
    }
};

SearchIndex SearchIndex::create(gui::Dispatcher& dispatcher, WatcherFactory watchers) {
    SearchIndex index;
    index.shared_ = std::make_shared<IndexShared>();
    auto host = std::make_shared<IndexHost>(&dispatcher);
    index.shared_->host = host;
    index.shared_->watchers = std::move(watchers);
    index.closer_ = std::make_shared<Closer>();
    index.closer_->host = host;
    // The job runner captures the host and not the index: the index owns this semaphore, so
    // capturing it would make a cycle that is never freed.
    index.shared_->refresh_permits = gui::AsyncSemaphore::create(
        2, [host](std::function<void()> job) { host->post_background(std::move(job)); });
    schedule_pruning(index.shared_, host);
    return index;
}

IndexLease::IndexLease(std::shared_ptr<IndexHost> host, std::string q, bool rec, EntryKinds k)
    : query(std::move(q)), recursive(rec), kinds(k), host_(std::move(host)) {}

// Gives back the use that open_search took on each root. last_used is written before the count
// falls, so whoever then reads zero users also sees the new time and does not expire the root by
// an old one.
IndexLease::~IndexLease() {
    const gui::TimePoint now = host_->now();
    for (auto& root : roots) {
        {
            std::lock_guard lock(root->times_mutex);
            root->last_used = now;
        }
        root->users.fetch_sub(1, std::memory_order_acq_rel);
    }
}

// Not a plain test: on expiry it also cancels the root's token, so a caller that gets false must
// drop the root. Call it under roots_mutex, or a search could take the root up after its users
// were read.
bool keep_root(RootIndex& root, gui::TimePoint now) {
    if (root.users.load(std::memory_order_acquire) != 0)
        return true;
    gui::TimePoint last;
    {
        std::lock_guard lock(root.times_mutex);
        last = root.last_used;
    }
    // Also covers a lease released after prune_idle_roots read its time but before this root was
    // reached.
    if (now < last)
        return true;  // a clock that ran backwards keeps it
    // Idle time equal to kIdleExpiry already counts as expired.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - last) >=
        std::chrono::duration_cast<std::chrono::seconds>(kIdleExpiry)) {
        root.token.cancel();
        return false;
    }
    return true;
}

void prune_idle_roots(IndexShared& index) {
    const gui::TimePoint now = now_of(index);
    std::lock_guard lock(index.roots_mutex);
    std::erase_if(index.roots,
                  [&](const std::shared_ptr<RootIndex>& r) { return !keep_root(*r, now); });
}

std::string search_failure_text(const SearchFailure& failure) {
    if (failure.store_error)
        return "Cannot search " + valid_text(failure.root.string()) + ": " + *failure.store_error;
    const std::string cant = "Can't search " + root_name(failure.root);
    if (!failure.error)
        return cant;
    // The value is compared with errno numbers. For a root "/srv/docs", ENOENT reads as "docs not
    // found" and EACCES as "Can't search docs: no access".
    switch (failure.error->value()) {
        case ENOENT:
        case ENOTDIR:
            return root_name(failure.root) + " not found";
        case EACCES:
        case EPERM:
            return cant + ": no access";
        default:
            return cant + ": " + failure.error->message();
    }
}

// Returns a failure only when the first listing of a root fails. A cancelled search returns its
// lease with the roots opened so far, which may be none.
std::variant<std::unique_ptr<IndexLease>, SearchFailure> open_search(
    const std::shared_ptr<IndexShared>& index, SearchRequest request) {
    auto lease =
        std::make_unique<IndexLease>(index->host, request.query, request.recursive, request.kinds);
    // Runs before any root is opened, so the caller can set itself up on the lease before the
    // first page is published.
    if (request.subscribed)
        request.subscribed(*lease);
    const bool deep = !request.query.empty() && request.recursive;
    for (const Path& root_path : request.roots) {
        if (request.token.cancelled())
            return lease;
        std::shared_ptr<RootIndex> root;
        {
            // The user count is raised under the same lock that found the root; otherwise it could
            // be evicted or pruned between the two steps.
            std::lock_guard lock(index->roots_mutex);
            for (auto& r : index->roots)
                if (r->show_hidden == request.show_hidden && same_path(r->root, root_path)) {
                    r->users.fetch_add(1, std::memory_order_acq_rel);
                    root = r;
                    break;
                }
        }
        if (!root) {
            const RootKind kind = kind_of(root_path);
            {
                std::lock_guard lock(index->roots_mutex);
                make_room(*index);
            }
            auto state = std::make_unique<IndexState>(index->budget);
            SearchFailure failure;
            // The disk is read without roots_mutex, so a slow folder does not hold up other
            // searches. The price is that the list must be searched again below before the new
            // index is added.
            const Listing listing = list_first_level(*index, *state, root_path, kind,
                                                     request.show_hidden, request.token, failure);
            if (listing == Listing::Failed)
                return failure;  // the lease goes, and lets the earlier roots go with it
            if (listing == Listing::Cancelled || request.token.cancelled())
                return lease;
            auto fresh = std::make_shared<RootIndex>();
            fresh->root = root_path;
            fresh->show_hidden = request.show_hidden;
            fresh->kind = kind;
            fresh->state = std::move(state);
            // Starts at one for this lease, before the index becomes visible in the list to anyone
            // else.
            fresh->users.store(1);
            fresh->last_used = fresh->last_refresh = now_of(*index);
            std::lock_guard lock(index->roots_mutex);
            for (auto& r : index->roots)
                if (r->show_hidden == request.show_hidden && same_path(r->root, root_path)) {
                    // Another search listed the same root meanwhile: its index wins.
                    r->users.fetch_add(1, std::memory_order_acq_rel);
                    root = r;
                    break;
                }
            if (!root) {
                if (index->roots.size() >= kMaxRoots)
                    evict_least_recently_used(*index);
                // With all eight in use the new one stays unregistered: it serves this search
                // alone and goes with its lease.
                if (index->roots.size() < kMaxRoots)
                    index->roots.push_back(fresh);
                root = std::move(fresh);
            }
        }
        {
            std::lock_guard lock(root->subscribers_mutex);
            std::erase_if(root->subscribers, [](auto& w) { return w.expired(); });
            // Subscribers are held weakly and leases do not sign off, so the expired ones are
            // swept out whenever a search joins.
            root->subscribers.push_back(lease->subscription);
        }
        // From here the lease's destructor gives the use back. A return placed between raising the
        // count and this line would leave the root in use for good.
        lease->roots.push_back(root);

        bool required = false;
        const gui::TimePoint now = now_of(*index);
        const bool scheduled = root->refresh_scheduled.load(std::memory_order_acquire);
        if (deep) {
            // exchange lets exactly one search see the first deep request for this root, and that
            // search demands the full listing, since so far only the first level may have been
            // read.
            const bool first = !root->deep_requested.exchange(true, std::memory_order_acq_rel);
            if (!scheduled)
                mark_stale(*root, now);
            required = first;
        } else if (!scheduled) {
            mark_stale(*root, now);
        }
        if (required) {
            std::lock_guard lock(root->state_mutex);
            root->state->status = IndexStatus::Incomplete;
            // A refresh already scheduled may have started before deep_requested was set, so the
            // root is marked dirty as well.
            if (root->refresh_scheduled.load(std::memory_order_acquire))
                root->dirty.store(true, std::memory_order_release);
        }
        // Each page covers all roots opened so far, not just the new one. With three roots the
        // first two pages are Incomplete, and only the third can be Complete.
        QueryResult page = query_index(*lease, request.preferred, request.token);
        if (required || lease->roots.size() < request.roots.size())
            page.status = IndexStatus::Incomplete;
        if (request.publish)
            request.publish(std::move(page));
        if (required || root->dirty.load(std::memory_order_acquire) ||
            !root->refreshed_once.load(std::memory_order_acquire))
            schedule_refresh(index, root, MarkDirty::No);
    }
    return lease;
}

QueryResult query_index(IndexLease& lease, const std::optional<Path>& preferred,
                        const gui::CancelToken& token) {
    const FuzzyAtom atom = query_atom(lease.query, FuzzyAtom::Kind::Fuzzy);
    // Lock order is cursors_mutex first, then one root's state_mutex at a time. The first keeps
    // two queries over the same lease from moving the same cursors.
    std::lock_guard cursors_lock(lease.cursors_mutex);
    lease.cursors.resize(lease.roots.size());
    // An empty query or a search without recursion needs the top level only, so a state that is
    // Incomplete but not partial still counts as complete for it.
    const bool full = lease.recursive && !lease.query.empty();
    QueryResult result;
    result.status = IndexStatus::Complete;
    result.kept_selection = preferred;
    std::vector<PathMatch> collected;
    std::optional<std::pair<Path, bool>> found;
    const auto degrade = [&] {
        if (result.status != IndexStatus::Incomplete)
            result.status = IndexStatus::CompleteWithErrors;
    };
    const std::string preferred_name =
        preferred ? normal_path(*preferred).filename().string() : std::string();
    for (std::size_t ordinal = 0; ordinal < lease.roots.size(); ++ordinal) {
        RootIndex& root = *lease.roots[ordinal];
        QueryCursor& cursor = lease.cursors[ordinal];
        std::lock_guard state_lock(root.state_mutex);
        IndexState& state = *root.state;
        if (state.partial || (full && state.status == IndexStatus::Incomplete))
            result.status = IndexStatus::Incomplete;
        else if (state.status == IndexStatus::CompleteWithErrors)
            degrade();
        const bool same_preferred = cursor.preferred.has_value() == preferred.has_value() &&
                                    (!preferred || same_path(*cursor.preferred, *preferred));
        // A cursor is good only for the state and preferred path it was built with. If neither
        // changed and it stands at 500 of 800 entries, only the last 300 are scored; otherwise it
        // starts again from zero.
        if (cursor.serial != state.serial() || !same_preferred)
            cursor = QueryCursor{{}, preferred, std::nullopt, state.serial(), 0};
        QueryContext q{atom, lease, root.root, preferred, cursor, ordinal, token, preferred_name};
        if (Catalog* catalog = state.catalog()) {
            std::int64_t position = cursor.position;
            auto read = catalog->read(full ? Catalog::Rows::All : Catalog::Rows::TopLevel,
                                      cursor.position, [&](std::int64_t rowid, IndexEntry e) {
                                          if (!rank_entry(q, e))
                                              return false;
                                          position = rowid;
                                          return true;
                                      });
            // For a catalog the position is the rowid of the last row ranked, kept only if the
            // read succeeds. In the branch below it is the index of the next entry to look at.
            if (read)
                cursor.position = position;
            else
                degrade();
        } else {
            const auto& entries = state.entries();
            auto i = static_cast<std::size_t>(cursor.position);
            for (; i < entries.size(); ++i) {
                if (!full && entries[i].depth != 0)
                    continue;
                if (!rank_entry(q, entries[i]))
                    break;
            }
            cursor.position = static_cast<std::int64_t>(i);
        }
        collected.insert(collected.end(), cursor.matches.begin(), cursor.matches.end());
        if (cursor.found)
            found = cursor.found;
    }
    // Partly scanned cursors are thrown away, so the next query over this lease starts afresh.
    if (token.cancelled()) {
        lease.cursors.clear();
        return QueryResult{{}, result.status, preferred};
    }
    std::stable_sort(collected.begin(), collected.end(), ranks_before);
    std::set<Path> seen;
    for (PathMatch& m : collected) {
        if (lease.recursive && result.paths.size() >= kRankedPerRoot)
            break;
        // Roots may overlap. With roots "/a" and "/a/b", the file "/a/b/c" is found at depth 1 and
        // at depth 0 with the same score; the shallower one sorts first and is kept.
        if (!seen.insert(normal_path(m.path)).second)
            continue;
        result.paths.emplace_back(std::move(m.path), m.directory);
    }
    if (found) {
        const bool kept = std::any_of(result.paths.begin(), result.paths.end(), [&](auto& p) {
            return p.second == found->second && same_path(p.first, found->first);
        });
        if (!kept) {
            // The preferred path takes the last place when the page is full, so the limit holds;
            // it stands at the end, outside the ranking.
            if (lease.recursive && result.paths.size() >= kRankedPerRoot)
                result.paths.pop_back();
            result.paths.push_back(*found);
        }
    }
    return result;
}

}  // namespace zephrin::file_search::index
