/*
 * Finds the files and folders that complete a typed path, by two separate routes. One is
 * synchronous: walk_folder fills a PathIndex and search_paths ranks its entries. The other is
 * PathPicker, which runs a task against the application's shared index and takes in result pages
 * as they arrive. Both split the query with split_display_path and use parent_prefix to refuse a
 * parent that leaves the folder. In PathPicker a new query first marks the state pending, then
 * replaces the running task; a page is applied if the query it was started for is still the
 * current one.
 */
#include "chat/completion/path_picker.h"

#include <algorithm>
#include <system_error>

#include "file_search/app_index.h"
#include "file_search/fuzzy.h"
#include "file_search/live_search.h"
#include "gui/executor/channel.h"
#include "gui/executor/executor.h"

namespace zephrin::chat::completion {

namespace fs = std::filesystem;

// Entry i of paths and entry i of folders describe the same item, so the two are pushed together.
// A root that cannot be opened gives an empty index with unreadable set, and the walk stops once
// limit entries are stored.
PathIndex walk_folder(const fs::path& root, std::size_t limit) {
    PathIndex index;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        index.unreadable = true;
        return index;
    }
    for (fs::recursive_directory_iterator end; it != end && index.paths.size() < limit;) {
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        // is_directory follows links, so the second test is what makes a link to a folder count as
        // a plain entry. An entry whose type cannot be read also counts as one.
        const bool folder = entry.is_directory(type_ec) && !entry.is_symlink(type_ec);
        if (folder && entry.path().filename() == ".git") {
            // Stops the next increment from descending. The folder itself is not recorded either,
            // while a plain file named ".git" is.
            it.disable_recursion_pending();
        } else {
            index.paths.push_back(entry.path().lexically_relative(root).generic_string());
            index.folders.push_back(folder);
        }
        it.increment(ec);
        if (ec) {
            // The folder being entered could not be read: skip it and go on with the rest.
            index.unreadable = true;
            ec.clear();
        }
    }
    return index;
}

// The slash stays with the parent, so the two parts joined give back the typed text: "src/ma"
// becomes "src/" and "ma", "main" becomes "" and "main", and "src/.." becomes "src/.." and "".
std::pair<std::string, std::string> split_display_path(std::string_view typed) {
    const auto whole = [&] { return std::pair<std::string, std::string>{std::string(typed), {}}; };
    if (typed == "." || typed == ".." || typed == "./" || typed == "~")
        return whole();
    if (typed.ends_with("/.") || typed.ends_with("/.."))
        return whole();
    const std::size_t slash = typed.rfind('/');
    if (slash == std::string_view::npos)
        return {{}, std::string(typed)};
    return {std::string(typed.substr(0, slash + 1)), std::string(typed.substr(slash + 1))};
}

namespace {

// The parent part as a prefix of indexed paths ("src/" → "src"), or none when it leaves the folder.
std::optional<std::string> parent_prefix(std::string_view parent) {
    std::string p(parent);
    // Repeated, so "././src/" also comes down to "src" once the trailing slash is gone.
    while (p.starts_with("./"))
        p.erase(0, 2);
    if (p == ".")
        p.clear();
    while (!p.empty() && p.back() == '/')
        p.pop_back();
    // The test looks at the text and resolves nothing: "a/../b" is refused although it would stay
    // inside the folder.
    if (p.starts_with("/") || p.starts_with("~") || p == ".." || p.starts_with("../") ||
        p.find("/../") != std::string::npos || p.ends_with("/..")) {
        return std::nullopt;
    }
    return p;
}

}  // namespace

std::vector<std::size_t> search_paths(const PathIndex& index, std::string_view query,
                                      std::size_t limit) {
    const auto [parent, name] = split_display_path(query);
    const std::optional<std::string> prefix = parent_prefix(parent);
    std::vector<std::size_t> out;
    if (!prefix)
        return out;
    // The added slash keeps a search in "src" from matching "srcs/a.cpp".
    const std::string under = prefix->empty() ? std::string() : *prefix + "/";
    struct Hit {
        std::size_t index;
        std::uint16_t score;
        std::size_t length;
    };
    std::vector<Hit> hits;
    const file_search::FuzzyAtom atom = file_search::query_atom(name);
    for (std::size_t i = 0; i < index.paths.size(); ++i) {
        const std::string& p = index.paths[i];
        if (!p.starts_with(under) || p.size() == under.size())
            continue;
        const std::string_view rest = std::string_view(p).substr(under.size());
        // With no name to match, the parent's direct children are listed: for "src/" that takes
        // "src/a.cpp" but not "src/lib/b.cpp".
        if (name.empty()) {
            if (rest.find('/') == std::string_view::npos)
                hits.push_back({i, 0, rest.size()});
            continue;
        }
        const file_search::FuzzyScore s = file_search::fuzzy_atom_score(atom, rest);
        if (s.matched)
            hits.push_back({i, s.score, rest.size()});
    }
    // The path comparison settles the remaining ties, which matters because partial_sort does not
    // keep the order of equal elements. With an empty name the scores are all 0 and length is
    // ignored, so the order is by path.
    auto better = [&](const Hit& a, const Hit& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (!name.empty() && a.length != b.length)
            return a.length < b.length;
        return index.paths[a.index] < index.paths[b.index];
    };
    // Capped at the number of hits, so the middle iterator of the partial sort stays in range;
    // hits past it are left unsorted and dropped.
    const std::size_t keep = std::min(limit, hits.size());
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(keep), hits.end(),
                      better);
    for (std::size_t i = 0; i < keep; ++i)
        out.push_back(hits[i].index);
    return out;
}

// Searches at once with the empty query, so results are on their way before anything is typed.
// pending_ starts out true until the first page arrives.
PathPicker::PathPicker(fs::path root, gui::Context<PathPicker>& cx) : base_(std::move(root)) {
    start_search(gui::Duration{0}, cx);
}

PathPicker::~PathPicker() = default;

// Worked out from the query on each call. With base "/p", the query "src/ma" gives "/p/src"; a
// parent that leaves the folder gives the base itself.
fs::path PathPicker::root() const {
    const auto prefix = parent_prefix(split_display_path(query_).first);
    if (!prefix || prefix->empty())
        return base_;
    return base_ / fs::path(*prefix);
}

void PathPicker::set_query(std::string query, gui::Duration delay, gui::Context<PathPicker>& cx) {
    if (query == query_)
        return;
    query_ = std::move(query);
    // Set before start_search, which clears it again when it refuses the query and no page will
    // follow.
    pending_ = true;
    rows_.clear();
    selected_.reset();
    start_search(delay, cx);
    cx.notify();
}

void PathPicker::select(std::size_t row, gui::Context<PathPicker>& cx) {
    if (row >= rows_.size() || selected_ == row)
        return;
    selected_ = row;
    // live_ is null while the task waits out its delay and after a refused query.
    if (live_)
        live_->set_preferred(rows_[row].path);
    cx.notify();
}

void PathPicker::start_search(gui::Duration delay, gui::Context<PathPicker>& cx) {
    namespace index = file_search::index;
    // Gives up the previous search before the query is looked at, so a refused query also ends
    // with none held.
    live_.reset();
    searching_ = true;
    const auto [parent, name] = split_display_path(query_);
    if (!parent_prefix(parent)) {
        // A parent part that leaves the chat's folder finds nothing.
        rows_.clear();
        selected_.reset();
        searching_ = false;
        pending_ = false;
        search_.reset();
        return;
    }
    // The query, name and folder are copied in, because query_ may change while the task waits.
    // Replacing search_ drops the older task, so quick typing does not start a search for each
    // letter.
    search_.emplace(cx.spawn([delay, query = query_, name = name, folder = root()](
                                 gui::WeakEntity<PathPicker> weak,
                                 gui::App& app) -> gui::Task<void> {
        if (delay > gui::Duration{0})
            co_await gui::timer(delay);
        auto channel = gui::coalescing_channel<index::LiveSearch::Page>();
        gui::Receiver<index::LiveSearch::Page> rx = std::move(channel.second);
        index::SearchRequest request;
        request.roots = {folder};
        request.query = name;
        request.recursive = true;
        request.kinds = file_search::EntryKinds::Both;
        auto live =
            index::LiveSearch::start(index::app_search_index(app).shared(), std::move(request),
                                     [tx = std::move(channel.first)](index::LiveSearch::Page page) {
                                         (void)tx.try_send(std::move(page));
                                     });
        // The picker's live_ is meant to own the search; the loop below watches it through a weak
        // reference and ends when it has gone.
        std::weak_ptr<index::LiveSearch> weak_live = live;
        if (!weak.update(app,
                         [&](PathPicker& p, gui::Context<PathPicker>&) {
                             if (p.query_ == query)
                                 p.live_ = std::move(live);
                         })
                 .ok())
            co_return;
        while (true) {
            auto page = co_await rx.recv();
            if (!page || weak_live.expired())
                co_return;
            (void)weak.update(app, [&](PathPicker& p, gui::Context<PathPicker>& pcx) {
                if (p.query_ != query)
                    return;  // a newer search replaced this one
                std::vector<PathRow> rows;
                // A page holding anything other than a QueryResult is treated as a failure: the
                // rows become empty and unreadable_ is set.
                if (auto* result = std::get_if<index::QueryResult>(&*page)) {
                    for (auto& [path, folder_flag] : result->paths)
                        rows.push_back({path, folder_flag});
                    p.unreadable_ = result->status == file_search::IndexStatus::CompleteWithErrors;
                    // An incomplete result leaves searching_ on, and the loop goes round to wait
                    // for the next page.
                    p.searching_ = result->status == file_search::IndexStatus::Incomplete;
                    p.error_.reset();
                } else {
                    p.unreadable_ = true;
                    p.searching_ = false;
                }
                std::optional<fs::path> kept;
                // Keeps the selection on the same path when a later page reorders the rows: a path
                // selected at row 2 that now stands at row 5 moves the selection to 5, and one
                // that has gone falls back to row 0.
                if (p.selected_ && *p.selected_ < p.rows_.size() && !p.pending_)
                    kept = p.rows_[*p.selected_].path;
                p.rows_ = std::move(rows);
                p.selected_ = p.rows_.empty() ? std::nullopt : std::optional<std::size_t>(0);
                for (std::size_t i = 0; kept && i < p.rows_.size(); ++i)
                    if (p.rows_[i].path == *kept)
                        p.selected_ = i;
                // Cleared after the kept path was read above, since that test depends on it.
                p.pending_ = false;
                pcx.notify();
            });
        }
    }));
}

}  // namespace zephrin::chat::completion
