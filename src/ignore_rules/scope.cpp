#include "ignore_rules/scope.h"

#include <optional>

#include "ignore_rules/git_sources.h"

namespace zephrin::ignore_rules {

namespace fs = std::filesystem;

struct Scope::Outside {
    std::vector<RuleFile> files;  // "info/exclude", then the global excludes
    std::vector<std::string> problems;
};

namespace {

std::string join(const std::string& folder, std::string_view name) {
    if (folder.empty())
        return std::string(name);
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out += folder;
    out += '/';
    out += name;
    return out;
}

}  // namespace

void Scope::read_own_files() {
    for (const char* name : {".ignore", ".gitignore"}) {
        FileText file = read_ignore_file(folder_ / name, Follow::No);
        if (file.error)
            problems_.push_back(std::move(*file.error));
        if (!file.text)
            continue;
        std::string source = join(relative_, name);
        RuleFile rules(std::move(source), relative_, *file.text);
        if (!rules.empty())
            own_.push_back(std::move(rules));
    }
}

std::shared_ptr<const Scope> Scope::open(const fs::path& start) {
    std::error_code ec;
    fs::path folder = fs::absolute(start, ec);
    if (ec)
        folder = start;
    folder = folder.lexically_normal();
    if (folder.has_filename() == false && folder != folder.root_path())
        folder = folder.parent_path();

    const std::optional<Repository> repo = find_repository(folder);
    const fs::path top = repo ? repo->top : folder.root_path();
    const std::string start_relative = folder.lexically_relative(top).generic_string();

    auto outside = std::make_shared<Outside>();
    const std::string outside_base =
        repo ? std::string() : (start_relative == "." ? "" : start_relative);
    if (repo) {
        const fs::path exclude = repo->common_dir / "info" / "exclude";
        FileText file = read_ignore_file(exclude, Follow::Yes);
        if (file.error)
            outside->problems.push_back(std::move(*file.error));
        if (file.text) {
            std::string source = exclude.lexically_relative(repo->top).generic_string();
            if (source.empty() || source.starts_with(".."))
                source = exclude.string();
            outside->files.emplace_back(std::move(source), outside_base, *file.text);
        }
    }
    if (auto global = global_excludes_file(repo)) {
        FileText file = read_ignore_file(*global, Follow::Yes);
        if (file.error)
            outside->problems.push_back(std::move(*file.error));
        if (file.text)
            outside->files.emplace_back(global->string(), outside_base, *file.text);
    }

    // One node per folder from the top down to the start.
    std::shared_ptr<Scope> node(new Scope());
    node->outside_ = outside;
    node->folder_ = top;
    node->problems_ = outside->problems;
    node->read_own_files();
    if (start_relative != "." && !start_relative.empty()) {
        for (const fs::path& part : fs::path(start_relative)) {
            std::shared_ptr<Scope> child(new Scope());
            child->parent_ = node;
            child->outside_ = outside;
            child->folder_ = node->folder_ / part;
            child->relative_ = join(node->relative_, part.string());
            child->read_own_files();
            node = std::move(child);
        }
    }
    return node;
}

std::shared_ptr<const Scope> Scope::enter(std::string_view name) const {
    std::shared_ptr<Scope> child(new Scope());
    child->parent_ = shared_from_this();
    child->outside_ = outside_;
    child->folder_ = folder_ / name;
    child->relative_ = join(relative_, name);
    child->read_own_files();
    return child;
}

Match Scope::match(std::string_view name, EntryKind kind) const {
    const std::string path = join(relative_, name);
    for (const Scope* s = this; s != nullptr; s = s->parent_.get())
        for (const RuleFile& file : s->own_)
            if (const Rule* rule = file.match(path, kind))
                return {&file, rule};
    for (const RuleFile& file : outside_->files)
        if (const Rule* rule = file.match(path, kind))
            return {&file, rule};
    return {};
}

PathCheck check_path(const std::shared_ptr<const Scope>& scope, std::string_view path,
                     EntryKind kind) {
    std::shared_ptr<const Scope> at = scope;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            Match m = at->match(path.substr(start), kind);
            return {std::move(at), m};
        }
        const std::string_view name = path.substr(start, slash - start);
        if (!name.empty()) {
            Match m = at->match(name, EntryKind::Folder);
            if (m.ignored())
                return {std::move(at), m};
            at = at->enter(name);
        }
        start = slash + 1;
    }
}

}  // namespace zephrin::ignore_rules
