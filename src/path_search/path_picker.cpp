#include "path_search/path_picker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "settings/settings_global.h"

namespace zephrin::path_search {

namespace fs = std::filesystem;
using file_search::CancelFlag;
using file_search::EntryKinds;
using file_search::RootEntries;

namespace {

// At most this many rows are shown.
constexpr std::size_t kMaxRows = 20;
// A walk keeps at most this many entries; past it the rest of the tree is not searched.
constexpr std::size_t kMaxEntries = 200'000;
constexpr auto kSearchingAfter = std::chrono::milliseconds(300);

std::optional<Path> home_folder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return std::nullopt;
    return Path(home);
}

CancelFlag new_flag() {
    return std::make_shared<std::atomic<bool>>(false);
}

void cancel(const CancelFlag& flag) {
    if (flag)
        flag->store(true);
}

std::string final_name_text(const Path& path) {
    std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return path.string();
    return name;
}

// Why a folder cannot be searched, or a typed file opened, in the words the user reads.
std::string disk_error(std::string_view verb, const Path& path, int error) {
    const std::string name = final_name_text(path);
    if (error == ENOENT || error == ENOTDIR)
        return name + " not found";
    if (error == EACCES || error == EPERM)
        return "Can\u2019t " + std::string(verb) + " " + name + ": no access";
    return "Can\u2019t " + std::string(verb) + " " + name + ": " + std::strerror(error);
}

bool inside(const Path& path, const Path& folder) {
    auto p = path.lexically_normal();
    auto f = folder.lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty())
            continue;  // a trailing separator
        if (pi == p.end() || *pi != *fi)
            return false;
    }
    return true;
}

bool same_paths(const std::vector<Path>& a, const std::vector<Path>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].lexically_normal() != b[i].lexically_normal())
            return false;
    return true;
}

struct Batch {
    std::vector<PathEntry> entries;
    std::vector<Path> roots;
    PathPicker::Status status = PathPicker::Status::Complete;
};
using JobResult = std::variant<Batch, std::string>;

// Walks each root as deep as `depth` says (none: the whole tree).
std::variant<std::vector<RootEntries>, std::string> walk_roots(const std::vector<Path>& roots,
                                                               bool show_hidden,
                                                               std::optional<std::size_t> depth,
                                                               const CancelFlag& flag) {
    std::vector<RootEntries> out;
    for (const Path& root : roots) {
        RootEntries walked{root, {}, false};
        file_search::WalkOptions options{depth, show_hidden, true};
        const auto outcome = file_search::walk_folder(
            root, options,
            [&](file_search::IndexEntry entry) {
                walked.entries.push_back(std::move(entry));
                return true;
            },
            flag, kMaxEntries);
        if (outcome.error)
            return disk_error("search", root, outcome.error->value());
        walked.unreadable = outcome.unreadable;
        out.push_back(std::move(walked));
    }
    return out;
}

Batch ranked(const std::vector<RootEntries>& walked, std::string_view name,
             PathPicker::Status status, const CancelFlag& flag) {
    Batch batch;
    std::vector<const RootEntries*> roots;
    for (const RootEntries& r : walked) {
        roots.push_back(&r);
        batch.roots.push_back(r.root);
        if (r.unreadable && status == PathPicker::Status::Complete)
            status = PathPicker::Status::SomeUnreadable;
    }
    for (auto& hit : file_search::rank_paths(roots, name, true, EntryKinds::Files, kMaxRows, flag))
        batch.entries.push_back({std::move(hit.path), hit.directory});
    batch.status = status;
    return batch;
}

}  // namespace

struct PathPicker::Walked {
    std::vector<Path> roots;
    bool show_hidden = false;
    std::vector<RootEntries> entries;
};

std::variant<QueryTarget, std::string> resolve_query_target(std::string_view query,
                                                            const Path& root,
                                                            const std::optional<Path>& home) {
    while (!query.empty() && (query.front() == ' ' || query.front() == '\t'))
        query.remove_prefix(1);
    std::string folder_part;
    std::string name;
    if (query == "." || query == ".." || query == "~" || query == "/." || query.ends_with("/.") ||
        query.ends_with("/..")) {
        folder_part = std::string(query);
    } else if (const std::size_t slash = query.rfind('/'); slash != std::string_view::npos) {
        folder_part = std::string(query.substr(0, slash + 1));
        name = std::string(query.substr(slash + 1));
    } else {
        name = std::string(query);
    }
    QueryTarget target{root, std::move(name), !folder_part.empty()};
    if (folder_part.empty())
        return target;
    if (folder_part == "~" || folder_part.starts_with("~/")) {
        if (!home)
            return std::string("Home directory is unavailable");
        const std::string rest = folder_part.size() > 2 ? folder_part.substr(2) : std::string();
        target.folder = rest.empty() ? *home : *home / rest;
        return target;
    }
    target.folder = root / folder_part;
    return target;
}

std::variant<std::monostate, Path, std::string> confirm_typed_path(
    std::string_view query, const Path& root, bool matches, const std::optional<Path>& home) {
    auto resolved = resolve_query_target(query, root, home);
    if (auto* text = std::get_if<std::string>(&resolved))
        return *text;
    const QueryTarget& target = std::get<QueryTarget>(resolved);
    const Path path = target.name.empty() ? target.folder : target.folder / target.name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (error != ENOENT || (target.has_folder_part && !matches))
            return disk_error("open", path, error);
        return std::monostate{};
    }
    if (matches && !S_ISREG(st.st_mode))
        return std::monostate{};
    if (!S_ISREG(st.st_mode))
        return std::string("Choose a file, not a directory");
    std::error_code ec;
    Path canonical = fs::canonical(path, ec);
    if (ec)
        return disk_error("open", path, ec.value());
    return canonical;
}

bool file_name_starts_with(const Path& path, std::string_view needle) {
    if (needle.empty())
        return false;
    return file_search::lower_text(final_name_text(path)).starts_with(needle);
}

PathPicker::PathPicker(Path root, std::vector<Path> workspace_roots, gui::Context<PathPicker>& cx)
    : root_(std::move(root)), workspace_roots_(std::move(workspace_roots)) {
    search(gui::Duration{0}, false, cx);
}

PathPicker::~PathPicker() {
    cancel(search_cancel_);
    cancel(deep_cancel_);
}

std::vector<Path> PathPicker::scope_roots(const gui::App& app) const {
    std::vector<Path> roots{root_};
    if (!settings::config_or_defaults(app).search_all_workspaces)
        return roots;
    for (const Path& other : workspace_roots_) {
        bool known = false;
        for (const Path& r : roots)
            known = known || r.lexically_normal() == other.lexically_normal();
        if (!known)
            roots.push_back(other);
    }
    return roots;
}

void PathPicker::set_query(std::string text, gui::Duration delay, gui::Context<PathPicker>& cx) {
    if (text == query_)
        return;
    query_ = std::move(text);
    stale_ = true;
    user_selected_ = false;
    search(delay, false, cx);
}

void PathPicker::start_deep_walk(std::vector<Path> roots, bool show_hidden,
                                 gui::Context<PathPicker>& cx) {
    if (deep_task_.valid() && same_paths(deep_roots_, roots) && deep_hidden_ == show_hidden)
        return;
    cancel(deep_cancel_);
    deep_cancel_ = new_flag();
    deep_roots_ = roots;
    deep_hidden_ = show_hidden;
    deep_task_ = cx.spawn([roots = std::move(roots), show_hidden, flag = deep_cancel_](
                              gui::WeakEntity<PathPicker> weak, gui::App& app) -> gui::Task<void> {
        auto walking = app.background_spawn([roots, show_hidden, flag] {
            return walk_roots(roots, show_hidden, std::nullopt, flag);
        });
        auto walked = co_await std::move(walking);
        if (flag->load())
            co_return;
        (void)weak.update(app, [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
            // A folder that cannot be read is said by the searches themselves.
            auto* entries = std::get_if<std::vector<RootEntries>>(&walked);
            if (!entries)
                return;
            auto deep = std::make_shared<Walked>();
            deep->roots = roots;
            deep->show_hidden = show_hidden;
            deep->entries = std::move(*entries);
            p.deep_ = std::move(deep);
            // The rows of a name looked for among the folders' own entries give way to the whole
            // trees', keeping what the user highlighted.
            if (p.status_ == Status::Searching)
                p.search(gui::Duration{0}, true, pcx);
        });
    });
}

void PathPicker::search(gui::Duration delay, bool keep, gui::Context<PathPicker>& cx) {
    cancel(search_cancel_);
    search_task_ = {};
    ++generation_;
    status_ = Status::Searching;
    show_searching_ = false;
    searching_timer_ = cx.spawn([generation = generation_](gui::WeakEntity<PathPicker> weak,
                                                           gui::App& app) -> gui::Task<void> {
        co_await gui::timer(kSearchingAfter);
        (void)weak.update(app, [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
            if (p.generation_ == generation && p.status_ == Status::Searching) {
                p.show_searching_ = true;
                pcx.notify();
            }
        });
    });
    if (!keep) {
        confirm_task_ = {};
        confirming_ = false;
        error_.reset();
        stale_ = true;
    }
    cx.notify();

    const std::optional<Path> home = home_folder();
    auto resolved = resolve_query_target(query_, root_, home);
    if (auto* text = std::get_if<std::string>(&resolved)) {
        results_.clear();
        selected_.reset();
        stale_ = false;
        error_ = *text;
        status_ = Status::Complete;
        return;
    }
    QueryTarget target = std::get<QueryTarget>(std::move(resolved));
    std::string needle = file_search::lower_text(target.name);
    const bool show_hidden =
        settings::config_or_defaults(cx.app()).show_dotfiles || target.name.starts_with(".");

    // What the background job searches: a typed folder is walked by the job itself; the scope's
    // folders come from their whole walk when it is in, else from their own entries for now.
    std::function<JobResult(const CancelFlag&)> job;
    if (target.has_folder_part) {
        std::optional<std::size_t> depth;
        if (needle.empty())
            depth = 1;
        job = [folder = target.folder, name = target.name, show_hidden,
               depth](const CancelFlag& flag) -> JobResult {
            auto walked = walk_roots({folder}, show_hidden, depth, flag);
            if (auto* text = std::get_if<std::string>(&walked))
                return *text;
            return ranked(std::get<std::vector<RootEntries>>(walked), name, Status::Complete, flag);
        };
    } else {
        std::vector<Path> roots = scope_roots(cx.app());
        if (deep_ && same_paths(deep_->roots, roots) && deep_->show_hidden == show_hidden) {
            job = [deep = deep_, name = target.name](const CancelFlag& flag) -> JobResult {
                return ranked(deep->entries, name, Status::Complete, flag);
            };
        } else {
            start_deep_walk(roots, show_hidden, cx);
            // A name may lie deeper than the folders' own entries: more comes with the whole walk.
            const Status status = needle.empty() ? Status::Complete : Status::Searching;
            job = [roots = std::move(roots), name = target.name, show_hidden,
                   status](const CancelFlag& flag) -> JobResult {
                auto walked = walk_roots(roots, show_hidden, 1, flag);
                if (auto* text = std::get_if<std::string>(&walked))
                    return *text;
                return ranked(std::get<std::vector<RootEntries>>(walked), name, status, flag);
            };
        }
    }

    search_cancel_ = new_flag();
    search_task_ = cx.spawn(
        [job = std::move(job), delay, flag = search_cancel_, generation = generation_,
         query = query_, needle = std::move(needle), has_folder_part = target.has_folder_part,
         keep](gui::WeakEntity<PathPicker> weak, gui::App& app) -> gui::Task<void> {
            if (delay > gui::Duration{0})
                co_await gui::timer(delay);
            if (flag->load())
                co_return;
            auto running = app.background_spawn([job, flag] { return job(flag); });
            JobResult result = co_await std::move(running);
            if (flag->load())
                co_return;
            (void)weak.update(app, [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
                if (p.generation_ != generation || p.query_ != query)
                    return;
                if (auto* text = std::get_if<std::string>(&result)) {
                    p.results_.clear();
                    p.stale_ = false;
                    p.status_ = Status::Complete;
                    p.error_ = *text;
                    pcx.notify();
                    return;
                }
                Batch& batch = std::get<Batch>(result);
                p.results_needle_ = needle;
                p.results_query_ = query;
                std::optional<PathEntry> previous;
                if (!p.stale_ && p.selected_ && *p.selected_ < p.results_.size())
                    previous = p.results_[*p.selected_];
                const bool was_stale = p.stale_;
                p.stale_ = false;
                p.status_ = batch.status;
                p.results_roots_ = std::move(batch.roots);
                std::vector<PathEntry>& entries = batch.entries;
                auto found = [&](const PathEntry& e) -> std::optional<std::size_t> {
                    for (std::size_t i = 0; i < entries.size(); ++i)
                        if (entries[i].directory == e.directory &&
                            entries[i].path.lexically_normal() == e.path.lexically_normal())
                            return i;
                    return std::nullopt;
                };
                if (p.user_selected_) {
                    // The user's row stays, at the end when the new rows lack it.
                    if (!previous) {
                        p.selected_.reset();
                    } else if (auto at = found(*previous)) {
                        p.selected_ = at;
                    } else {
                        entries.push_back(*previous);
                        p.selected_ = entries.size() - 1;
                    }
                } else if ((previous || keep) && !was_stale) {
                    if (auto at = previous ? found(*previous) : std::nullopt)
                        p.selected_ = at;
                    else
                        p.selected_ =
                            entries.empty() ? std::nullopt : std::optional<std::size_t>(0);
                } else if (!has_folder_part || needle.empty()) {
                    p.selected_ = !entries.empty() && !has_folder_part
                                      ? std::optional<std::size_t>(0)
                                      : std::nullopt;
                } else {
                    p.selected_.reset();
                    for (std::size_t i = 0; i < entries.size() && !p.selected_; ++i)
                        if (file_search::lower_text(final_name_text(entries[i].path)) == needle)
                            p.selected_ = i;
                    for (std::size_t i = 0; i < entries.size() && !p.selected_; ++i)
                        if (file_name_starts_with(entries[i].path, needle))
                            p.selected_ = i;
                }
                p.results_ = std::move(entries);
                pcx.notify();
            });
        });
}

void PathPicker::select(std::optional<std::size_t> row, gui::Context<PathPicker>& cx) {
    if (stale_)
        return;
    confirm_task_ = {};
    confirming_ = false;
    if (row && *row < results_.size()) {
        selected_ = row;
        user_selected_ = true;
    } else {
        selected_.reset();
        user_selected_ = false;
    }
    error_.reset();
    cx.notify();
}

void PathPicker::confirm(gui::Context<PathPicker>& cx) {
    const bool row_shown = !stale_ && selected_ && *selected_ < results_.size();
    if (user_selected_ && !stale_) {
        if (row_shown) {
            confirm_task_ = {};
            confirming_ = false;
            cx.emit(Picked{results_[*selected_].path});
        }
        return;
    }
    if (confirming_)
        return;
    error_.reset();
    std::string_view trimmed = query_;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front())))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back())))
        trimmed.remove_suffix(1);
    if (trimmed.empty()) {
        if (row_shown)
            cx.emit(Picked{results_[*selected_].path});
        cx.notify();
        return;
    }
    std::optional<Path> highlighted;
    if (row_shown)
        highlighted = results_[*selected_].path;
    const bool matches = highlighted && file_name_starts_with(*highlighted, results_needle_);
    confirming_ = true;
    confirm_task_ =
        cx.spawn([query = query_, root = root_, highlighted, matches](
                     gui::WeakEntity<PathPicker> weak, gui::App& app) -> gui::Task<void> {
            auto checking = app.background_spawn([query, root, matches] {
                return confirm_typed_path(query, root, matches, home_folder());
            });
            auto answer = co_await std::move(checking);
            (void)weak.update(app, [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
                p.confirming_ = false;
                if (auto* path = std::get_if<Path>(&answer))
                    pcx.emit(Picked{*path});
                else if (auto* text = std::get_if<std::string>(&answer))
                    p.error_ = *text;
                else if (highlighted)
                    pcx.emit(Picked{*highlighted});
                pcx.notify();
            });
        });
    cx.notify();
}

std::optional<std::string> PathPicker::parent_label(std::size_t row) const {
    if (row >= results_.size())
        return std::nullopt;
    const Path parent = results_[row].path.parent_path();
    for (std::size_t i = 0; i < results_roots_.size(); ++i) {
        const Path& root = results_roots_[i];
        if (!inside(parent, root))
            continue;
        const Path below = parent.lexically_normal().lexically_relative(root.lexically_normal());
        const std::string rest = below == "." ? std::string() : below.generic_string();
        if (i == 0)
            return rest.empty() ? std::nullopt : std::optional<std::string>(rest);
        return rest.empty() ? final_name_text(root) : final_name_text(root) + "/" + rest;
    }
    return parent.string();
}

}  // namespace zephrin::path_search
