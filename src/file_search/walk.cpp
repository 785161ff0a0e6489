/*
 * Walks a folder tree depth first with an explicit stack of open directory handles, and turns what
 * it meets into index entries with paths relative to the root. walk_folder drives it: it gets a
 * Walker from configure_walk, pulls results from next() one at a time, separates errors from
 * items, and passes items through entry_from_walk before the visitor sees them. The stack owns its
 * handles, so code that drops a frame must close the handle first.
 */
#include "file_search/walk.h"

#include <sys/stat.h>

#include <cerrno>

#include "ignore_rules/scope.h"

namespace zephrin::file_search {

namespace fs = std::filesystem;

namespace {

// Takes the type from the directory listing where it is given, which saves a system call per
// entry. A link is reported as a link, whatever it points to, and a path that can't be examined
// counts as Other, which entry_from_walk drops.
FileType type_of(const fs::path& path, unsigned char d_type) {
    switch (d_type) {
        case DT_DIR:
            return FileType::Folder;
        case DT_REG:
            return FileType::File;
        case DT_LNK:
            return FileType::Link;
        case DT_UNKNOWN:
            break;
        default:
            return FileType::Other;
    }
    // Some file systems leave the type out of the listing; ask without following links.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return FileType::Other;
    if (S_ISDIR(st.st_mode))
        return FileType::Folder;
    if (S_ISREG(st.st_mode))
        return FileType::File;
    if (S_ISLNK(st.st_mode))
        return FileType::Link;
    return FileType::Other;
}

// Gives paths one spelling so they can be compared by component: "/a/./b/" becomes "/a/b/" and
// then "/a/b", while "/" stays as it is. If the absolute path can't be found, the path as given is
// normalized instead.
fs::path normal_absolute(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::absolute(path, ec);
    if (ec)
        out = path;
    out = out.lexically_normal();
    if (!out.has_filename() && out != out.root_path())
        out = out.parent_path();
    return out;
}

}  // namespace

// True means the walk keeps the entry. Only the exact name ".git" gives false; ".gitignore"
// passes.
bool skip_git_entry(std::string_view name) {
    return name != ".git";
}

Walker::Walker(const WalkOptions& options, fs::path start, std::optional<std::size_t> depth,
               std::shared_ptr<const ignore_rules::Scope> scope)
    : options_(options),
      start_(normal_absolute(start)),
      start_scope_(std::move(scope)),
      depth_(depth) {}

Walker::~Walker() {
    close_all();
}

Walker::Walker(Walker&& other) noexcept
    : options_(other.options_),
      start_(std::move(other.start_)),
      start_scope_(std::move(other.start_scope_)),
      depth_(other.depth_),
      started_(other.started_),
      stack_(std::move(other.stack_)),
      pending_error_(std::move(other.pending_error_)) {
    // The handles now belong to this walker; an empty source stack keeps the other destructor from
    // closing them again.
    other.stack_.clear();
}

Walker& Walker::operator=(Walker&& other) noexcept {
    if (this != &other) {
        // The handles held so far would leak if the stack were simply overwritten. The
        // self-assignment test above keeps this from closing the walker's own.
        close_all();
        options_ = other.options_;
        start_ = std::move(other.start_);
        start_scope_ = std::move(other.start_scope_);
        depth_ = other.depth_;
        started_ = other.started_;
        stack_ = std::move(other.stack_);
        other.stack_.clear();
        pending_error_ = std::move(other.pending_error_);
    }
    return *this;
}

void Walker::close_all() {
    for (Frame& f : stack_)
        if (f.dir != nullptr)
            ::closedir(f.dir);
    stack_.clear();
}

// Reports failure through `pending_error_` instead of a return value. next() empties that slot
// before it reads on, so at most one error is waiting.
void Walker::open_folder(const fs::path& folder, std::size_t depth,
                         std::shared_ptr<const ignore_rules::Scope> scope) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        pending_error_ = WalkError{folder, std::error_code(errno, std::generic_category()), depth};
        return;
    }
    stack_.push_back(Frame{dir, folder, depth, std::move(scope)});
}

std::optional<WalkResult> Walker::next() {
    if (!started_) {
        started_ = true;
        std::shared_ptr<const ignore_rules::Scope> scope;
        // With ignore files off the scope stays null, and so does that of every folder below, so
        // no entry is tested against rules.
        if (options_.honour_ignore_files)
            scope = start_scope_ ? std::move(start_scope_) : ignore_rules::Scope::open(start_);
        open_folder(start_, 0, std::move(scope));
        if (pending_error_) {
            // The start folder's own failure is the walk's only result.
            WalkError error = std::move(*pending_error_);
            pending_error_.reset();
            return error;
        }
        // The folder is opened even for depth 0, so an unreadable start is still reported as an
        // error; closing it now leaves no children to list.
        if (depth_ && *depth_ == 0)
            close_all();
        return WalkItem{start_, 0, FileType::Folder};
    }
    // A subfolder that failed to open was already returned as an item by the previous call; its
    // error follows here.
    if (pending_error_) {
        WalkError error = std::move(*pending_error_);
        pending_error_.reset();
        return error;
    }
    while (!stack_.empty()) {
        Frame& top = stack_.back();
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it must be zero beforehand.
        errno = 0;
        const dirent* item = ::readdir(top.dir);
        if (item == nullptr) {
            const int error = errno;
            // Copied because `top` refers to the frame that pop_back destroys.
            const fs::path folder = top.folder;
            const std::size_t depth = top.depth;
            ::closedir(top.dir);
            stack_.pop_back();
            if (error != 0)
                return WalkError{folder, std::error_code(error, std::generic_category()), depth};
            continue;
        }
        const std::string_view name = item->d_name;
        if (name == "." || name == "..")
            continue;
        if (!skip_git_entry(name))
            continue;
        if (!options_.show_hidden && name.front() == '.')
            continue;
        fs::path path = top.folder / item->d_name;
        const FileType type = type_of(path, item->d_type);
        // A link is matched as a file, even if it leads to a folder.
        const auto kind = type == FileType::Folder ? ignore_rules::EntryKind::Folder
                                                   : ignore_rules::EntryKind::File;
        // Skipped before being opened, so nothing beneath an ignored folder is visited either.
        if (top.scope && top.scope->ignores(name, kind))
            continue;
        const std::size_t depth = top.depth + 1;
        // With a depth of 1, children are returned at depth 1 but not opened. Links are never
        // descended into, so a link to a parent folder can't make the walk loop.
        if (type == FileType::Folder && (!depth_ || depth < *depth_)) {
            std::shared_ptr<const ignore_rules::Scope> scope;
            if (top.scope)
                scope = top.scope->enter(name);
            // `top` must not be used after this, since pushing a frame may invalidate the
            // reference.
            open_folder(path, depth, std::move(scope));  // may leave an error for the next call
        }
        return WalkItem{std::move(path), depth, type};
    }
    return std::nullopt;
}

// The offset is how many levels of `max_depth` are already used up: a maximum of 5 with offset 2
// leaves 3. A maximum at or below the offset gives 0, not a wrapped unsigned value, and yields the
// start folder alone.
Walker configure_walk(const WalkOptions& options, const fs::path& start, std::size_t depth_offset,
                      WalkLevels levels, std::shared_ptr<const ignore_rules::Scope> scope) {
    std::optional<std::size_t> depth;
    if (levels == WalkLevels::Single)
        depth = 1;
    else if (options.max_depth)
        depth = *options.max_depth > depth_offset ? *options.max_depth - depth_offset : 0;
    return Walker(options, start, depth, std::move(scope));
}

// Returns nothing for errors, for the start folder itself and for paths outside `root`. For root
// "/a/b", the item "/a/b/c/d.txt" at walk depth 2 becomes "c/d.txt" with depth 1.
std::optional<IndexEntry> entry_from_walk(const WalkResult& result, const fs::path& root) {
    const WalkItem* item = std::get_if<WalkItem>(&result);
    if (item == nullptr || item->depth == 0)
        return std::nullopt;
    bool directory = false;
    switch (item->type) {
        case FileType::Folder:
            directory = true;
            break;
        case FileType::File:
            break;
        case FileType::Link: {
            // stat follows the link, so the entry takes the kind of its target. A broken link, or
            // one to something other than a file or folder, is left out.
            struct stat st {};
            if (::stat(item->path.c_str(), &st) != 0)
                return std::nullopt;
            if (S_ISDIR(st.st_mode))
                directory = true;
            else if (!S_ISREG(st.st_mode))
                return std::nullopt;
            break;
        }
        case FileType::Other:
            return std::nullopt;
    }
    // Component by component, so "a//b" and "a/./b" name the same place.
    const fs::path base = normal_absolute(root);
    auto p = item->path.begin();
    for (auto r = base.begin(); r != base.end(); ++r, ++p) {
        if (r->empty())
            continue;  // the trailing empty component of "dir/"
        if (p == item->path.end() || *p != *r)
            return std::nullopt;
    }
    std::string relative;
    for (; p != item->path.end(); ++p) {
        if (p->empty() || *p == ".")
            continue;
        if (!relative.empty())
            relative.push_back('/');
        relative += p->native();
    }
    if (relative.empty())
        return std::nullopt;
    // Walk depth counts the start folder as 0; entry depth starts at 0 for the root's own
    // children, which is what rank_paths tests for.
    return IndexEntry{std::move(relative), static_cast<std::uint32_t>(item->depth - 1), directory};
}

WalkOutcome walk_folder(const fs::path& start, const WalkOptions& options,
                        const std::function<bool(IndexEntry)>& visit, const CancelFlag& cancel,
                        std::size_t limit) {
    WalkOutcome outcome;
    Walker walker = configure_walk(options, start, 0, WalkLevels::Tree);
    const fs::path root = normal_absolute(start);
    std::size_t taken = 0;
    while (auto result = walker.next()) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            outcome.stopped = true;
            break;
        }
        if (const WalkError* error = std::get_if<WalkError>(&*result)) {
            // Depth 0 is the start folder itself, so its failure is kept as the outcome's error; a
            // failure further down only sets a flag and the walk goes on.
            if (error->depth == 0)
                outcome.error = error->error;
            else
                outcome.unreadable = true;
            continue;
        }
        auto entry = entry_from_walk(*result, root);
        if (!entry)
            continue;
        // Tested only once a further entry has turned up. With a limit of 3, a folder of exactly 3
        // entries ends with `stopped` false, and a fourth sets it without being visited.
        if (taken >= limit) {
            outcome.stopped = true;
            break;
        }
        ++taken;
        if (!visit(std::move(*entry))) {
            outcome.stopped = true;
            break;
        }
    }
    return outcome;
}

}  // namespace zephrin::file_search
