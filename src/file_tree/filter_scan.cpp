#include "file_tree/filter_scan.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "archive/zip_folder.h"
#include "base/lowercase.h"
#include "document/file_errors.h"
#include "file_search/fuzzy.h"

namespace zephrin::file_tree {
namespace {

using Clock = std::chrono::steady_clock;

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

Query prepare(const std::string& text) {
    Query q;
    const std::string lower = lowercase(text);
    auto slash = lower.rfind('/');
    std::string name = slash == std::string::npos ? lower : lower.substr(slash + 1);
    if (slash != std::string::npos && slash > 0)
        q.folder = "/" + lower.substr(0, slash);
    q.atom = file_search::query_atom(name);
    q.strong = file_search::fuzzy_atom_score(q.atom, name).score;
    return q;
}

std::optional<uint16_t> score_under_root(const Query& q, const Path& root, const Path& path,
                                         const std::string& name) {
    if (!q.folder.empty()) {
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

}  // namespace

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
        std::vector<Path> chain;
        for (Path p = match.path; p != root && path_within(p, root) && p.has_parent_path();
             p = p.parent_path())
            chain.push_back(p);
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

Result<FilterResult> run_filter_scan(const FilterScanInput& in,
                                     const std::function<void(FilterResult)>& progress) {
    const Path root = in.source->root();
    if (in.query.empty() || in.cancelled->load())
        return FilterResult{};
    if (DIR* d = ::opendir(root.c_str()))
        ::closedir(d);
    else
        return Error(document::file_operation_error(document::FileOperation::Open, root, errno));
    const Query q = prepare(in.query);
    FilterMatches held;
    std::optional<Clock::time_point> last_sent;
    auto add = [&](uint16_t score, uint64_t depth, FolderEntry e) {
        held.insert(score, depth, std::move(e));
        const auto now = Clock::now();
        if (!last_sent || now - *last_sent >= std::chrono::milliseconds(100)) {
            last_sent = now;
            progress(build_filter_result(root, held, q.strong));
        }
    };
    const bool plain = in.source->listing() == Listing::Plain;
    std::vector<std::pair<Path, uint64_t>> stack{{root, 0}};
    while (!stack.empty()) {
        if (in.cancelled->load())
            return FilterResult{};
        auto [folder, depth] = stack.back();
        stack.pop_back();
        FolderListing listing = list_folder(*in.source, folder);
        if (!listing.ok())
            continue;
        for (FolderEntry& e : listing.entries) {
            if (in.dotfiles == Dotfiles::Hidden && dotted(e.name))
                continue;
            if (e.ignored && !plain)
                continue;
            if (in.folders_only && !e.is_dir)
                continue;
            if (auto score = score_under_root(q, root, e.path, lowercase(e.name)))
                add(*score, depth + 1, e);
            if (e.is_dir) {
                stack.emplace_back(e.path, depth + 1);
            } else if (e.zip && e.zip->member.empty()) {
                auto zip = in.source->zip_folder(e.path);
                if (!zip)
                    continue;
                for (const auto& [member_folder, children] : (*zip)->folders) {
                    if (in.cancelled->load())
                        return FilterResult{};
                    for (const auto& child : children) {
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
                            uint64_t parts = 0;
                            for (const auto& part : Path(child.path))
                                parts += part.empty() ? 0 : 1;
                            add(*score, depth + 1 + parts, std::move(m));
                        }
                    }
                }
            }
        }
    }
    if (in.cancelled->load())
        return FilterResult{};
    return build_filter_result(root, held, q.strong);
}

}  // namespace zephrin::file_tree
