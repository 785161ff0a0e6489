/*
 * Lists and watches the folders below one root, on disk and inside ZIP archives. A source is made
 * from a canonical root that could be opened, gets its watcher and then serves listings. Watcher
 * events gather in a pending set and are announced by a wake signal; a single call hands the set
 * over and empties it. Disk and ZIP listings both check that the path lies under the root before
 * reading. The watcher and ignore hooks are process-wide, copied under a lock and called outside
 * it.
 */
#include "file_tree/folder_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iostream>

#include "archive/zip_folder.h"
#include "base/lowercase.h"
#include "diagnostics/report.h"
#include "document/file_errors.h"
#include "file_tree/texts.h"

namespace zephrin::file_tree {
namespace {

using document::file_operation_error;
using document::FileOperation;

// Guards both factories below. Function-local statics are built on first use, so setting a hook
// does not depend on initialisation order between files.
std::mutex& hooks_mutex() {
    static std::mutex m;
    return m;
}
WatcherFactory& watcher_factory() {
    static WatcherFactory f;
    return f;
}
IgnoreMatcherFactory& ignore_factory() {
    static IgnoreMatcherFactory f;
    return f;
}

// The name alone decides: a file called "exclude" in an unrelated folder counts too, at the price
// of a rescan.
bool is_ignore_file(const std::string& name) {
    return name == ".gitignore" || name == ".ignore" || name == "exclude";
}

// The sort key of one entry, computed once. `order` is the entry's place in the entries as read,
// which stay where they are while only the keys move (an entry is several times their size).
// The first eight bytes of the lower-case name, packed so that comparing them as numbers
// compares them as text, decide most comparisons without reading the name itself.
struct SortKey {
    uint64_t prefix;
    std::string_view lower;
    std::optional<int64_t> modified;
    uint32_t order;
    bool file;
};

// The first byte ends up highest and short names are padded with zeros: "ab" packs to
// 0x6162000000000000 and "abc" to 0x6162630000000000, so "ab" sorts first. The unsigned cast puts
// bytes from 0x80 up after ASCII, as string_view::compare does.
uint64_t packed_prefix(std::string_view text) {
    uint64_t out = 0;
    for (size_t i = 0; i < 8; ++i)
        out = out << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
    return out;
}

// A byte of 0x80 or more may belong to a letter with a lower-case form, so such names go through
// lowercase(). A true answer lets the sort key point at the entry's own name without a copy.
bool already_lower_case(std::string_view name) {
    for (char c : name)
        if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Display order: folders first, then (Files panes) the newest folder first, then names ignoring
// case, then as written, then as read.
std::vector<FolderEntry> in_display_order(std::vector<FolderEntry> entries,
                                          const std::vector<std::optional<int64_t>>& modified) {
    // Reserved whole: the keys point into these strings, which must not move.
    std::vector<std::string> lowered;
    lowered.reserve(entries.size());
    std::vector<SortKey> keys;
    keys.reserve(entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i) {
        std::string_view lower = entries[i].name;
        if (!already_lower_case(lower))
            lower = lowered.emplace_back(lowercase(lower));
        keys.push_back({packed_prefix(lower), lower, modified[i], i, !entries[i].is_dir});
    }
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
        if (a.file != b.file)
            return !a.file;
        if (a.modified.has_value() != b.modified.has_value())
            return a.modified.has_value();
        if (a.modified && *a.modified != *b.modified)
            return *a.modified > *b.modified;
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        if (const int c = a.lower.compare(b.lower); c != 0)
            return c < 0;
        if (const int c = entries[a.order].name.compare(entries[b.order].name); c != 0)
            return c < 0;
        // std::sort is not stable, so the reading order is compared as the last key.
        return a.order < b.order;
    });
    std::vector<FolderEntry> out;
    out.reserve(entries.size());
    // Moving an entry out spoils views into its name, so of the keys just `order` may be read from
    // here on.
    for (const SortKey& k : keys)
        out.push_back(std::move(entries[k.order]));
    return out;
}

// Children keep the order of the archive's index; in_display_order is not applied. A folder the
// index does not know is an error, not an empty listing.
FolderListing list_zip_folder(FolderSource& source, const archive::ZipLocationOnDisk& at) {
    auto zip = source.zip_folder(at.archive);
    if (!zip)
        return FolderListing::failed(zip.error().to_string());
    auto folder = (*zip)->folders.find(at.member);
    if (folder == (*zip)->folders.end())
        return FolderListing::failed(text::kFolderNotInZip);
    FolderListing out;
    out.entries.reserve(folder->second.size());
    for (const archive::ZipChild& child : folder->second) {
        FolderEntry e;
        e.path = at.archive / child.path;
        auto slash = child.path.rfind('/');
        e.name = diagnostics::utf8_lossy(slash == std::string::npos ? child.path
                                                                    : child.path.substr(slash + 1));
        e.zip = ZipLocation{at.archive, child.path};
        e.is_dir = child.is_folder();
        out.entries.push_back(std::move(e));
    }
    return out;
}

std::string watch_failure(const Path& folder) {
    return std::string(text::kCantWatchPrefix) + display_name(folder) + text::kCantWatchSuffix;
}

// Opening the folder for listing and closing it at once: a folder that exists but cannot be read
// is refused before it becomes a root.
Result<void> check_listable(const Path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return Error(file_operation_error(FileOperation::Open, folder, errno));
    ::closedir(dir);
    return {};
}

// `canonical` must have its symlinks resolved: list_folder compares canonical paths with this
// root, and a root reached through a link would make its own folders look outside.
Result<FolderWatch> start_watch(const Path& canonical, Listing listing) {
    if (auto listable = check_listable(canonical); !listable)
        return listable.error();
    auto source = std::make_shared<FolderSource>(canonical, listing);
    if (!source->start_watcher())
        return Error(watch_failure(canonical));
    return FolderWatch{std::move(source)};
}

}  // namespace

// Compares whole components, so "/a/bc" is not within "/a/b". Nothing is resolved on disk: ".."
// and symlinks are taken as written, which is why list_folder canonicalises first.
bool path_within(const Path& path, const Path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // A trailing separator reads as an empty last component: it asks for nothing more.
        if (r->empty() && std::next(r) == root.end())
            return true;
        if (p == path.end() || *p != *r)
            return false;
    }
    return true;
}

// For `path` "/a/b/c", `from` "/a/b" and `to` "/x", the components of `from` are stepped over and
// "c" is appended, giving "/x/c".
Path rebase_path(const Path& path, const Path& from, const Path& to) {
    if (!path_within(path, from))
        return path;
    Path out = to;
    auto p = path.begin();
    for (auto f = from.begin(); f != from.end() && p != path.end(); ++f, ++p) {
    }
    for (; p != path.end(); ++p)
        if (!p->empty())
            out /= *p;
    return out;
}

std::string display_name(const Path& path) {
    Path name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return diagnostics::utf8_lossy(path.native());
    return diagnostics::utf8_lossy(name.native());
}

FolderWatcher::~FolderWatcher() = default;

void set_watcher_factory(WatcherFactory factory) {
    std::lock_guard lock(hooks_mutex());
    watcher_factory() = std::move(factory);
}

void set_ignore_matcher_factory(IgnoreMatcherFactory factory) {
    std::lock_guard lock(hooks_mutex());
    ignore_factory() = std::move(factory);
}

FolderSource::FolderSource(Path root, Listing listing)
    : root_(std::move(root)), listing_(listing), wake_([&] {
          // The receiver is stored while wake_ is being initialised. Members are initialised in
          // declaration order, so wake_receiver_ has to be declared before wake_.
          auto [tx, rx] = gui::coalescing_channel<int>();
          wake_receiver_.emplace(std::move(rx));
          return std::move(tx);
      }()) {}

FolderSource::~FolderSource() = default;

void FolderSource::wake() const {
    (void)wake_.try_send(0);
}

std::optional<gui::Receiver<int>> FolderSource::take_wake_receiver() {
    return std::exchange(wake_receiver_, std::nullopt);
}

// Folds one watcher event into pending_. A failed report cannot say what changed, so it asks for a
// full rescan, which stands until take_changes resets it. The wake signal goes out after the lock
// is released, so a woken loader does not run into it.
void FolderSource::handle_watch_event(const Result<WatchEvent>& result) {
    bool wake_loader = false;
    {
        std::lock_guard lock(pending_mutex_);
        PendingChanges& p = pending_;
        if (result && result->kind == WatchEvent::Kind::Access)
            return;
        if (!result || result->needs_rescan) {
            p.rescan = true;
        } else {
            const bool plain = listing_ == Listing::Plain;
            for (const Path& path : result->paths) {
                const std::string name = path.filename().string();
                // ZIP and ignore files are tested before content changes are dropped, because new
                // content in them can alter listings or ignore marks. Other content changes leave
                // a listing without times as it is.
                if (archive::has_zip_extension(name))
                    p.rescan = true;
                if (!plain) {
                    if (is_ignore_file(name))
                        p.rescan = true;
                    if (result->kind == WatchEvent::Kind::ContentModified)
                        continue;
                }
                if (p.rescan)
                    continue;
                const Path parent = path.parent_path();
                p.changed.insert(parent);
                // Adding or removing an entry changes the parent's modification time. Plain
                // listings sort folders by that time, so the grandparent's listing may need a new
                // order too.
                if (plain)
                    p.changed.insert(parent.parent_path());
                p.changed.insert(path);
                if (p.changed.size() > kMaxChangedPaths)
                    p.rescan = true;
            }
        }
        if (p.rescan)
            p.changed.clear();
        wake_loader = p.rescan || !p.changed.empty();
    }
    if (wake_loader)
        wake();
}

// Takes the batch and resets the rescan flag under one lock, so an event lands either in this
// batch or in the next.
PendingChanges FolderSource::take_changes() {
    std::lock_guard lock(pending_mutex_);
    return std::exchange(pending_, PendingChanges{});
}

// Without a factory this succeeds and the source has no watcher; has_watcher tells the difference.
// The root is watched before the members are set, so a failure leaves them unchanged.
Result<void> FolderSource::start_watcher() {
    WatcherFactory factory;
    {
        std::lock_guard lock(hooks_mutex());
        factory = watcher_factory();
    }
    if (!factory)
        return {};
    // The watcher lives inside the source and is stopped before the rest of it goes.
    auto started = factory([this](const Result<WatchEvent>& e) { handle_watch_event(e); });
    if (!started)
        return started.error();
    std::unique_ptr<FolderWatcher> watcher = std::move(started).value();
    if (auto watched = watcher->watch(root_); !watched)
        return watched.error();
    // watched_mutex_ comes before watcher_mutex_, as in watch_folders; taking them in opposite
    // orders could deadlock.
    std::lock_guard watched_lock(watched_mutex_);
    std::lock_guard watcher_lock(watcher_mutex_);
    watched_.insert(root_);
    watcher_ = std::move(watcher);
    return {};
}

bool FolderSource::has_watcher() const {
    std::lock_guard lock(watcher_mutex_);
    return watcher_ != nullptr;
}

// `folders` is the full wanted set, not an addition: a watched folder missing from it is
// unwatched, the root included.
void FolderSource::watch_folders(const std::vector<Path>& folders) {
    std::vector<Path> wanted;
    std::set<Path> wanted_set;
    for (const Path& folder : folders) {
        Path real = folder;
        // Nothing inside a ZIP can be watched; the folder holding the ZIP stands for it.
        if (auto zip = archive::zip_archive_for_path(folder)) {
            real = zip->archive.parent_path();
            if (real.empty())
                real = root_;
        }
        if (wanted_set.insert(real).second)
            wanted.push_back(real);
    }
    std::lock_guard watched_lock(watched_mutex_);
    if (wanted_set == watched_)
        return;
    std::lock_guard watcher_lock(watcher_mutex_);
    if (!watcher_)
        return;
    for (auto it = watched_.begin(); it != watched_.end();) {
        if (!wanted_set.count(*it)) {
            watcher_->unwatch(*it);
            it = watched_.erase(it);
        } else {
            ++it;
        }
    }
    // A folder that fails stays out of watched_, so a later call that still wants it tries again.
    // The loop goes on with the others and reports the first failure.
    std::optional<std::string> first_failure;
    for (const Path& folder : wanted) {
        if (watched_.count(folder))
            continue;
        if (auto ok = watcher_->watch(folder); ok)
            watched_.insert(folder);
        else if (!first_failure)
            first_failure = folder.string() + ": " + ok.error().to_string();
    }
    if (first_failure)
        std::cerr << "File browser watcher: " << *first_failure << "\n";
}

// Serves the cached archive while zip_unchanged accepts it and otherwise reads it again. The lock
// is held during the read, so callers asking for the same archive at once share one read.
Result<std::shared_ptr<const archive::ZipFolder>> FolderSource::zip_folder(const Path& at) {
    if (!path_within(at, root_))
        return Error(text::kZipOutside);
    std::lock_guard lock(zip_mutex_);
    for (const auto& [path, zip] : zips_)
        if (path == at && archive::zip_unchanged(*zip))
            return zip;
    auto read = archive::read_zip_folder(at);
    if (!read) {
        // A system failure is said as a failed open; the reader's own refusals as they are.
        if (const auto* code = read.error().find_payload<archive::SystemError>())
            return Error(file_operation_error(FileOperation::Open, at, code->code));
        return Error(read.error().to_string());
    }
    std::shared_ptr<const archive::ZipFolder> zip = std::move(read).value();
    if (!path_within(zip->path, root_))
        return Error(text::kZipOutside);
    // The outdated copy goes first, so a path is kept once. A full cache is emptied whole; callers
    // holding a shared_ptr keep their archive.
    std::erase_if(zips_, [&](const auto& kept) { return kept.first == at; });
    if (zips_.size() >= kZipCacheSize)
        zips_.clear();
    zips_.emplace_back(at, zip);
    return zip;
}

FolderListing list_folder(FolderSource& source, const Path& folder) {
    // A member path does not exist on disk and canonical() would fail on it, so ZIP paths branch
    // off first.
    if (auto zip = archive::zip_archive_for_path(folder))
        return list_zip_folder(source, *zip);
    std::error_code ec;
    Path canonical = std::filesystem::canonical(folder, ec);
    if (ec)
        return FolderListing::failed(file_operation_error(FileOperation::Open, folder, ec.value()));
    // Tested after symlinks are resolved, so a link that leads out of the root is refused.
    if (!path_within(canonical, source.root()))
        return FolderListing::failed(text::kDirectoryOutside);
    const bool plain = source.listing() == Listing::Plain;
    IgnoreMatcher ignored;
    if (!plain) {
        IgnoreMatcherFactory factory;
        {
            std::lock_guard lock(hooks_mutex());
            factory = ignore_factory();
        }
        if (factory)
            ignored = factory(canonical, source.root());
    }
    int fd = ::open(canonical.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        // errno is saved before close(), which may change it. Once fdopendir succeeds the stream
        // owns `fd` and closedir closes it, so it is closed by hand just when fdopendir failed.
        const int code = errno;
        if (fd >= 0)
            ::close(fd);
        return FolderListing::failed(file_operation_error(FileOperation::Open, folder, code));
    }
    std::vector<FolderEntry> entries;
    std::vector<std::optional<int64_t>> modified_times;
    // Paths are made from one string each: joining path objects splits and copies the folder's
    // components again for every entry.
    std::string folder_prefix = canonical.native();
    if (folder_prefix.empty() || folder_prefix.back() != '/')
        folder_prefix += '/';
    for (;;) {
        // readdir returns null both at the end and on failure, and sets errno for a failure alone,
        // so errno is cleared before each call.
        errno = 0;
        struct dirent* d = ::readdir(dir);
        if (!d) {
            if (errno != 0) {
                const int code = errno;
                ::closedir(dir);
                return FolderListing::failed(
                    file_operation_error(FileOperation::Open, folder, code));
            }
            break;
        }
        const std::string_view raw = d->d_name;
        if (raw == "." || raw == "..")
            continue;
        if (raw == ".git" && !plain)
            continue;
        unsigned char type = d->d_type;
        struct stat st {};
        bool have_stat = false;
        // Some file systems do not report the type, so it is looked up without following links.
        // What is neither folder nor regular file is lumped in with DT_LNK, since the code below
        // tests for DT_DIR and DT_REG alone.
        if (type == DT_UNKNOWN) {
            if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                const int code = errno;
                ::closedir(dir);
                return FolderListing::failed(
                    file_operation_error(FileOperation::Open, folder, code));
            }
            have_stat = true;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        FolderEntry e;
        std::string path_text;
        path_text.reserve(folder_prefix.size() + raw.size());
        path_text.append(folder_prefix).append(raw);
        e.path = Path(std::move(path_text));
        e.name = diagnostics::utf8_lossy(raw);
        e.is_dir = type == DT_DIR;
        std::optional<int64_t> modified;
        // Times matter for sorting folders in Plain listings, so other entries are spared the
        // lookup. If it fails, the time stays empty and the folder sorts after those that have
        // one. A time of 2 s and 5 ns becomes 2000000005.
        if (plain && e.is_dir) {
            if (have_stat || ::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                modified =
                    static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        }
        // The cheap tests come first and spare other names a string copy. "a.zip" passes with 5
        // characters and a dot at index 1; ".zip" is too short.
        if (type == DT_REG && raw.size() > 4 && raw[raw.size() - 4] == '.' &&
            archive::has_zip_extension(std::string(raw)))
            e.zip = ZipLocation{e.path, ""};
        if (ignored)
            e.ignored = ignored(std::string(raw), e.is_dir);
        // Pushed even when empty: in_display_order reads the time at the entry's own index.
        modified_times.push_back(modified);
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    FolderListing out;
    out.entries = in_display_order(std::move(entries), modified_times);
    return out;
}

Result<Path> expand_home_path(const std::string& typed) {
    // "~name" is not expanded and stays as typed. "~/" has size 2, so nothing is appended to the
    // home folder.
    if (typed == "~" || typed.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        if (!home)
            return Error(text::kHomeUnavailable);
        Path out = home;
        if (typed.size() > 2)
            out /= typed.substr(2);
        return out;
    }
    return Path(typed);
}

Result<Path> resolve_path(const std::string& typed, const Path& base) {
    auto expanded = expand_home_path(typed);
    if (!expanded)
        return expanded.error();
    // An absolute right side replaces `base`, so a typed "/etc" ignores it. canonical() then needs
    // the target to exist.
    const Path joined = base / *expanded;
    std::error_code ec;
    Path canonical = std::filesystem::canonical(joined, ec);
    if (ec)
        return Error(file_operation_error(FileOperation::Open, joined, ec.value()));
    return canonical;
}

Result<FolderWatch> watch_folder(const Path& folder, Listing listing) {
    auto resolved = resolve_path(".", folder);
    if (!resolved)
        return resolved.error();
    std::error_code ec;
    if (!std::filesystem::is_directory(*resolved, ec))
        return Error(text::kChooseDirectory);
    return start_watch(*resolved, listing);
}

Result<FolderWatch> watch_typed_folder(const std::string& typed, const Path& base,
                                       Listing listing) {
    // An empty text would resolve to `base` itself, so it is refused before that.
    if (typed.empty())
        return Error(text::kEnterPath);
    auto resolved = resolve_path(typed, base);
    if (!resolved)
        return resolved.error();
    std::error_code ec;
    if (!std::filesystem::is_directory(*resolved, ec))
        return Error(text::kChooseDirectory);
    return start_watch(*resolved, listing);
}

}  // namespace zephrin::file_tree
