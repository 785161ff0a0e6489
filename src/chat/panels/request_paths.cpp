/*
 * Follows a path named in a permission request through its symbolic links, component by component,
 * and compares the result with the project folder resolved the same way. `details_outside` takes a
 * request's details through `leads_outside` and turns a target found outside into the card's text.
 * The walk keeps its state in locals and reads the file system on every call, so an answer holds
 * for the moment it was taken.
 */
#include "chat/panels/request_paths.h"

#include <limits.h>
#include <sys/stat.h>

#include <deque>

#include "common/visible_name.h"

namespace zephrin::chat::panels {

namespace fs = std::filesystem;

namespace {

// Links followed before a path counts as going round; the kernel's own limit.
constexpr int kLinkLimit = 40;

// Compares whole components, so `/a/bc` is not inside `/a/b`, which a string prefix test would
// accept. A path equal to the root counts as inside.
bool lies_within(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty())
            continue;
        if (p == path.end() || *p != *r)
            return false;
    }
    return true;
}

}  // namespace

bool names_path(const agent::RequestDetail& detail) {
    return detail.label_is_path && !detail.label.empty();
}

std::optional<fs::path> resolve_links(const fs::path& path) {
    const fs::path relative = path.relative_path();
    std::deque<fs::path> rest(relative.begin(), relative.end());
    fs::path done = "/";
    bool exists = true;
    int links = 0;
    while (!rest.empty()) {
        const fs::path part = rest.front();
        rest.pop_front();
        if (part.empty() || part == ".")
            continue;
        struct stat st {};
        // `done` holds no link, so its parent is where ".." goes.
        if (part == "..") {
            done = done.parent_path();
            // Looked up afresh because the part just left may have been missing: in
            // `/a/gone/../link`, `/a` exists again and `link` must still be followed.
            exists = ::lstat(done.c_str(), &st) == 0;
            continue;
        }
        fs::path next = done / part;
        const bool found = exists && ::lstat(next.c_str(), &st) == 0;
        if (!found || !S_ISLNK(st.st_mode)) {
            exists = found;
            done = std::move(next);
            continue;
        }
        if (++links > kLinkLimit)
            return std::nullopt;
        std::error_code error;
        const fs::path to = fs::read_symlink(next, error);
        if (error)
            return std::nullopt;
        // A relative target starts from `done`, which is still the folder holding the link.
        if (to.is_absolute())
            done = "/";
        const fs::path below = to.relative_path();
        // The target's parts go before what is left: at `/p` with `link/x` to go and `link`
        // pointing to `../q`, the walk continues with `../q/x` and ends at `/q/x`.
        rest.insert(rest.begin(), below.begin(), below.end());
    }
    return done;
}

std::optional<fs::path> leads_outside(std::string_view named, const fs::path& project) {
    // A path longer than the system takes names no file the edit could reach; it is not walked.
    if (named.empty() || named.size() >= PATH_MAX || !project.is_absolute())
        return std::nullopt;
    fs::path path{std::string(named)};
    if (path.is_relative())
        path = project / path;
    // The project is resolved too; otherwise a project opened through a link would make its own
    // files look outside.
    const std::optional<fs::path> root = resolve_links(project);
    const std::optional<fs::path> target = resolve_links(path);
    if (!root || !target || lies_within(*target, *root))
        return std::nullopt;
    return target;
}

std::string leads_outside_text(const fs::path& target) {
    return "Leads outside the project folder: " + common::visible_name(target.string());
}

std::vector<std::optional<std::string>> details_outside(
    const std::vector<agent::RequestDetail>& details, const fs::path& project) {
    std::vector<std::optional<std::string>> out;
    out.reserve(details.size());
    for (const agent::RequestDetail& detail : details) {
        std::optional<fs::path> target =
            names_path(detail) ? leads_outside(detail.label, project) : std::nullopt;
        out.push_back(target ? std::optional<std::string>(leads_outside_text(*target))
                             : std::nullopt);
    }
    return out;
}

}  // namespace zephrin::chat::panels
