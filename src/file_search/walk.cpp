#include "file_search/walk.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zephrin::file_search {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> split_segments(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string_view::npos)
            slash = text.size();
        if (slash > start)
            out.emplace_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// "**" stands for any number of whole segments; every other segment is a shell pattern that never
// crosses a "/".
bool match_segments(const std::vector<std::string>& pattern, size_t p,
                    const std::vector<std::string>& path, size_t s) {
    if (p == pattern.size())
        return s == path.size();
    if (pattern[p] == "**") {
        for (size_t skip = s; skip <= path.size(); ++skip)
            if (match_segments(pattern, p + 1, path, skip))
                return true;
        return false;
    }
    if (s == path.size())
        return false;
    if (::fnmatch(pattern[p].c_str(), path[s].c_str(), 0) != 0)
        return false;
    return match_segments(pattern, p + 1, path, s + 1);
}

std::optional<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
}

std::optional<fs::path> home_folder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return std::nullopt;
    return fs::path(home);
}

// The user's global excludes: core.excludesFile from ~/.gitconfig when it names one, else git's
// default place under the configuration folder.
std::optional<fs::path> global_excludes_file() {
    const std::optional<fs::path> home = home_folder();
    if (home) {
        if (auto config = read_text(*home / ".gitconfig")) {
            std::istringstream lines(*config);
            std::string line;
            bool in_core = false;
            while (std::getline(lines, line)) {
                const size_t first = line.find_first_not_of(" \t");
                if (first == std::string::npos || line[first] == '#' || line[first] == ';')
                    continue;
                std::string lowered;
                for (char c : line.substr(first))
                    lowered.push_back(
                        static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
                if (lowered.starts_with("[")) {
                    in_core = lowered.starts_with("[core]");
                    continue;
                }
                if (!in_core || !lowered.starts_with("excludesfile"))
                    continue;
                const size_t eq = line.find('=');
                if (eq == std::string::npos)
                    continue;
                std::string value = line.substr(eq + 1);
                value.erase(0, value.find_first_not_of(" \t\""));
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t' ||
                                          value.back() == '"' || value.back() == '\r'))
                    value.pop_back();
                if (value.starts_with("~/"))
                    return *home / value.substr(2);
                if (!value.empty())
                    return fs::path(value);
            }
        }
    }
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0')
        return fs::path(xdg) / "git" / "ignore";
    if (home)
        return *home / ".config" / "git" / "ignore";
    return std::nullopt;
}

using IgnoreStack = std::vector<std::shared_ptr<const IgnoreRules>>;

// The rules a folder adds: its ".gitignore", then its ".ignore", which wins over it.
std::shared_ptr<const IgnoreRules> folder_rules(const fs::path& folder) {
    auto rules = std::make_shared<IgnoreRules>();
    for (const char* name : {".gitignore", ".ignore"})
        if (auto text = read_text(folder / name))
            rules->add(folder, *text);
    if (rules->empty())
        return nullptr;
    return rules;
}

// What applies at the start folder before its own files: the global excludes, the repository's
// exclude file, and the ignore files of every folder above it, outermost first.
IgnoreStack starting_rules(const fs::path& start) {
    IgnoreStack stack;
    std::error_code ec;
    fs::path absolute = fs::absolute(start, ec);
    if (ec)
        absolute = start;
    absolute = absolute.lexically_normal();
    if (auto file = global_excludes_file()) {
        if (auto text = read_text(*file)) {
            // Global patterns are relative to the walked tree's repository, or the start folder.
            auto rules = std::make_shared<IgnoreRules>();
            rules->add(absolute, *text);
            stack.push_back(std::move(rules));
        }
    }
    std::vector<fs::path> above;
    for (fs::path p = absolute.parent_path(); !p.empty(); p = p.parent_path()) {
        above.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (fs::path p = absolute;; p = p.parent_path()) {
        if (fs::is_directory(p / ".git", ec)) {
            if (auto text = read_text(p / ".git" / "info" / "exclude")) {
                auto rules = std::make_shared<IgnoreRules>();
                rules->add(p, *text);
                stack.push_back(std::move(rules));
            }
            break;
        }
        if (p == p.parent_path() || p.empty())
            break;
    }
    for (auto it = above.rbegin(); it != above.rend(); ++it)
        if (auto rules = folder_rules(*it))
            stack.push_back(std::move(rules));
    return stack;
}

// The deepest folder's rules that say anything about the path decide.
bool stack_ignores(const IgnoreStack& stack, const fs::path& path, bool directory) {
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (auto verdict = (*it)->match(path, directory))
            return *verdict;
    return false;
}

struct Walker {
    const WalkOptions& options;
    const std::function<bool(IndexEntry)>& visit;
    const CancelFlag& cancel;
    size_t limit;
    fs::path root;
    WalkOutcome outcome;
    size_t taken = 0;

    // Returns false once the walk must stop.
    bool walk(const fs::path& folder, const std::string& relative, uint32_t depth,
              IgnoreStack& rules) {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) {
            if (depth == 0)
                outcome.error = std::error_code(errno, std::generic_category());
            else
                outcome.unreadable = true;
            return true;
        }
        bool pushed = false;
        if (options.honour_ignore_files) {
            if (auto own = folder_rules(folder)) {
                rules.push_back(std::move(own));
                pushed = true;
            }
        }
        bool go_on = true;
        while (go_on) {
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                outcome.stopped = true;
                go_on = false;
                break;
            }
            errno = 0;
            dirent* item = ::readdir(dir);
            if (item == nullptr) {
                if (errno != 0)
                    outcome.unreadable = true;
                break;
            }
            const std::string_view name = item->d_name;
            if (name == "." || name == ".." || name == ".git")
                continue;
            if (!options.show_hidden && name.front() == '.')
                continue;
            const fs::path path = folder / item->d_name;
            unsigned char type = item->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st {};
                if (::lstat(path.c_str(), &st) != 0)
                    continue;
                type = S_ISDIR(st.st_mode)   ? DT_DIR
                       : S_ISREG(st.st_mode) ? DT_REG
                       : S_ISLNK(st.st_mode) ? DT_LNK
                                             : DT_FIFO;
            }
            bool directory = false;
            bool descend = false;
            if (type == DT_DIR) {
                directory = true;
                descend = true;
            } else if (type == DT_REG) {
                directory = false;
            } else if (type == DT_LNK) {
                // A link is listed as what it points at, and never entered.
                struct stat st {};
                if (::stat(path.c_str(), &st) != 0)
                    continue;
                if (S_ISDIR(st.st_mode))
                    directory = true;
                else if (!S_ISREG(st.st_mode))
                    continue;
            } else {
                continue;
            }
            if (options.honour_ignore_files && stack_ignores(rules, path, directory))
                continue;
            std::string child =
                relative.empty() ? std::string(name) : relative + "/" + std::string(name);
            if (taken >= limit) {
                outcome.stopped = true;
                go_on = false;
                break;
            }
            ++taken;
            if (!visit(IndexEntry{child, depth, directory})) {
                outcome.stopped = true;
                go_on = false;
                break;
            }
            if (descend && (!options.max_depth || depth + 1 < *options.max_depth))
                go_on = walk(path, child, depth + 1, rules);
        }
        ::closedir(dir);
        if (pushed)
            rules.pop_back();
        return go_on;
    }
};

}  // namespace

void IgnoreRules::add(const fs::path& base, std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Trailing blanks do not count unless escaped.
        while (!line.empty() && line.back() == ' ' &&
               !(line.size() >= 2 && line[line.size() - 2] == '\\'))
            line.pop_back();
        if (line.empty() || line.front() == '#')
            continue;
        Rule rule;
        rule.base = base;
        if (line.front() == '!') {
            rule.negate = true;
            line.erase(0, 1);
        } else if (line.starts_with("\\#") || line.starts_with("\\!")) {
            line.erase(0, 1);
        }
        if (!line.empty() && line.back() == '/') {
            rule.directory_only = true;
            while (!line.empty() && line.back() == '/')
                line.pop_back();
        }
        if (line.empty())
            continue;
        rule.anchored = line.find('/') != std::string::npos;
        rule.segments = split_segments(line);
        if (rule.segments.empty())
            continue;
        rules_.push_back(std::move(rule));
    }
}

bool IgnoreRules::ignored(const fs::path& path, bool directory) const {
    return match(path, directory).value_or(false);
}

std::optional<bool> IgnoreRules::match(const fs::path& path, bool directory) const {
    for (auto it = rules_.rbegin(); it != rules_.rend(); ++it) {
        const Rule& rule = *it;
        if (rule.directory_only && !directory)
            continue;
        const std::string& whole = path.native();
        const std::string& base = rule.base.native();
        if (whole.size() <= base.size() || whole.compare(0, base.size(), base) != 0)
            continue;
        size_t from = base.size();
        if (base.empty() || base.back() != '/') {
            if (whole[from] != '/')
                continue;
            ++from;
        }
        const std::string_view relative = std::string_view(whole).substr(from);
        bool matched = false;
        if (rule.anchored) {
            matched = match_segments(rule.segments, 0, split_segments(relative), 0);
        } else {
            const size_t slash = relative.rfind('/');
            const std::string name(slash == std::string_view::npos ? relative
                                                                   : relative.substr(slash + 1));
            matched = ::fnmatch(rule.segments.front().c_str(), name.c_str(), 0) == 0;
        }
        if (matched)
            return !rule.negate;
    }
    return std::nullopt;
}

WalkOutcome walk_folder(const fs::path& start, const WalkOptions& options,
                        const std::function<bool(IndexEntry)>& visit, const CancelFlag& cancel,
                        size_t limit) {
    Walker walker{options, visit, cancel, limit, start, {}, 0};
    IgnoreStack rules;
    if (options.honour_ignore_files)
        rules = starting_rules(start);
    std::error_code ec;
    fs::path folder = fs::absolute(start, ec);
    if (ec)
        folder = start;
    walker.walk(folder.lexically_normal(), {}, 0, rules);
    return walker.outcome;
}

}  // namespace zephrin::file_search
