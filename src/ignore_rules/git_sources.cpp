/*
 * Locates ignore sources by walking up from a folder to its repository, then settling one global
 * excludes path from environment variables and configuration files. The result of find_repository
 * goes into global_excludes_file, because the repository's own configuration is read last and can
 * override the user's. File contents come through read_ignore_file, which keeps a missing file (no
 * text, no error) apart from an unreadable one (an error), though the callers here look only at
 * the text.
 */
#include "ignore_rules/git_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/lowercase.h"
#include "ignore_rules/rule_file.h"

namespace zephrin::ignore_rules {

namespace fs = std::filesystem;

namespace {

// A variable set to the empty string counts as unset; otherwise an empty HOME would make
// ".config/git/config" relative to the current directory.
std::optional<fs::path> env_path(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return fs::path(value);
}

std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    // Cannot be npos, since a byte outside the set was found above; for " ab " first is 1 and last
    // is 2, giving 2 bytes.
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// A config value: quotes removed, a "#" or ";" outside quotes ends it, backslash escapes kept
// simple (the next byte as it is).
std::string config_value(std::string_view raw) {
    std::string out;
    bool quoted = false;
    // Unquoted blanks wait here until another output byte follows, so those before a comment or
    // the end vanish while quoted ones stay: a "b " ; x gives "a b " with its last space.
    std::string pending_spaces;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == '#' || c == ';')) {
            break;
        } else if (c == '\\' && i + 1 < raw.size()) {
            const char e = raw[++i];
            out += pending_spaces;
            pending_spaces.clear();
            out.push_back(e == 't' ? '\t' : e == 'n' ? '\n' : e);
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (!out.empty())
                pending_spaces.push_back(c);
        } else if (c != '\r') {
            out += pending_spaces;
            pending_spaces.clear();
            out.push_back(c);
        }
    }
    return out;
}

// core.excludesFile of one configuration file, if it sets one.
std::optional<std::string> excludes_file_setting(const fs::path& config) {
    FileText file = read_ignore_file(config, Follow::Yes);
    if (!file.text)
        return std::nullopt;
    std::optional<std::string> found;
    bool in_core = false;
    std::string_view text = *file.text;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const auto close = line.find(']');
            // The whole name must be "core" in any letter case, so a header with a subsection, or
            // one without "]", switches the section off.
            in_core = close != std::string::npos &&
                      ascii_lowercase(trim(line.substr(1, close - 1))) == "core";
            // A key may share the header's line, as in "[core] excludesFile = x", so the remainder
            // is parsed like a line of its own.
            line = close == std::string::npos ? std::string() : trim(line.substr(close + 1));
            if (line.empty())
                continue;
        }
        if (!in_core)
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        // The scan goes on after a hit, so a later entry in the same file replaces an earlier one.
        if (ascii_lowercase(trim(line.substr(0, eq))) == "excludesfile")
            found = config_value(trim(line.substr(eq + 1)));
    }
    return found;
}

fs::path expand_home(const std::string& value) {
    // "~/x" takes "x" from offset 2 and "~" takes the empty rest from offset 1. "~name/x" is
    // returned as written, as is any value while HOME is unset.
    if (value == "~" || value.starts_with("~/"))
        if (auto home = env_path("HOME"))
            return *home / value.substr(value.size() > 1 ? 2 : 1);
    return fs::path(value);
}

}  // namespace

std::optional<Repository> find_repository(const fs::path& folder) {
    for (fs::path p = folder;; p = p.parent_path()) {
        const fs::path dot_git = p / ".git";
        struct stat st {};
        if (::lstat(dot_git.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return Repository{p, dot_git};
            if (S_ISREG(st.st_mode)) {
                // "gitdir: <folder>" of a linked worktree or a submodule; its "commondir" leads
                // to the folder shared with the main worktree.
                FileText file = read_ignore_file(dot_git, Follow::No);
                if (file.text && file.text->starts_with("gitdir:")) {
                    fs::path gitdir = trim(std::string_view(*file.text).substr(7));
                    // A relative gitdir counts from the folder holding ".git", not from the
                    // process's current directory.
                    if (gitdir.is_relative())
                        gitdir = p / gitdir;
                    fs::path common = gitdir;
                    FileText common_text = read_ignore_file(gitdir / "commondir", Follow::Yes);
                    // With gitdir "/r/.git/worktrees/w" and commondir "../..", the joined path
                    // normalizes to the folder "/r/.git". Without a commondir text, gitdir itself
                    // is the shared folder.
                    if (common_text.text) {
                        fs::path c = trim(*common_text.text);
                        common = c.is_relative() ? gitdir / c : c;
                    }
                    return Repository{p, common.lexically_normal()};
                }
                // The search ends here even without a "gitdir:" line. Paths built below a regular
                // file fail with ENOTDIR, which read_ignore_file reports as missing.
                return Repository{p, dot_git};
            }
        }
        // The parent of "/" is "/" itself, so without this test the loop would never end.
        if (p == p.parent_path() || p.empty())
            return std::nullopt;
    }
}

std::optional<fs::path> global_excludes_file(const std::optional<Repository>& repo) {
    const std::optional<fs::path> home = env_path("HOME");
    const std::optional<fs::path> xdg = env_path("XDG_CONFIG_HOME");
    // Filled from weakest to strongest: the loop below lets each setting replace the one before,
    // so the order of these pushes is the precedence.
    std::vector<fs::path> configs;
    if (!env_path("GIT_CONFIG_NOSYSTEM"))
        configs.emplace_back("/etc/gitconfig");
    if (xdg)
        configs.push_back(*xdg / "git" / "config");
    else if (home)
        configs.push_back(*home / ".config" / "git" / "config");
    if (home)
        configs.push_back(*home / ".gitconfig");
    if (repo)
        configs.push_back(repo->common_dir / "config");
    std::optional<std::string> setting;
    for (const fs::path& config : configs)
        if (auto value = excludes_file_setting(config))
            setting = std::move(value);
    if (setting && !setting->empty())
        return expand_home(*setting);
    if (xdg)
        return *xdg / "git" / "ignore";
    if (home)
        return *home / ".config" / "git" / "ignore";
    return std::nullopt;
}

FileText read_ignore_file(const fs::path& path, Follow follow) {
    // O_NOFOLLOW makes open fail with ELOOP when the last component is a symbolic link, so a link
    // surfaces as an error, not as missing. Links among the parent folders are still followed.
    const int flags = O_RDONLY | O_CLOEXEC | (follow == Follow::No ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return {std::nullopt, path.string() + ": " + std::strerror(errno)};
    }
    FileText out;
    struct stat st {};
    // Asking the open descriptor ties type and size to the file being read, even if the path is
    // replaced meanwhile. A folder opens with O_RDONLY and is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {std::nullopt, path.string() + ": not a regular file"};
    }
    if (static_cast<std::uintmax_t>(st.st_size) > RuleFile::max_size) {
        ::close(fd);
        return {std::nullopt, path.string() + ": too large to read as an ignore file"};
    }
    std::string text;
    char buffer[16384];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The message is built before close, which may change errno. Bytes read so far are
            // dropped, as out.text is set only after a complete read.
            out.error = path.string() + ": " + std::strerror(errno);
            ::close(fd);
            return out;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked again because the file can grow after fstat, and some, such as those under
        // /proc, report size 0.
        if (text.size() > RuleFile::max_size) {
            ::close(fd);
            return {std::nullopt, path.string() + ": too large to read as an ignore file"};
        }
    }
    ::close(fd);
    out.text = std::move(text);
    return out;
}

}  // namespace zephrin::ignore_rules
