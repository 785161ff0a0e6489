/*
 * Finds out from the Linux /proc files which processes belong to a terminal's session and whether
 * one of them is a known coding agent. refresh_foreground_agent drives the search: it tests the
 * cached agent first, then the leader of the foreground group, then the group's other members.
 * What it remembers between calls lies in the cache the caller passes in. Processes can end
 * between two reads, so during the search a failed read means no match and not an error.
 */
#include "terminal/title/process_inspection.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>

namespace zephrin::terminal_title {

namespace {

// The file's bytes up to `limit`; none when it cannot be opened.
std::optional<std::string> read_file(const std::string& path, size_t limit) {
    // Reads on to the end, as /proc files do not tell their size beforehand. With a limit of 65536
    // the buffer grows 512, 2048, 8192, 32768, 65536; the rest is left out.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Most of these files fit one small read; the buffer grows only for long argument lists.
    std::string out(std::min<size_t>(limit, 512), '\0');
    size_t have = 0;
    for (;;) {
        ssize_t n = ::read(fd, out.data() + have, out.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
        // Without growing, the next read would ask for zero bytes, return 0 and pass for the end
        // of the file.
        if (have == out.size()) {
            if (out.size() >= limit)
                break;
            out.resize(std::min(limit, out.size() * 4));
        }
    }
    ::close(fd);
    out.resize(have);
    return out;
}

std::string read_small_file(const std::string& path, size_t limit) {
    return read_file(path, limit).value_or(std::string());
}

// The children of every thread of `pid`; none when the system does not list them.
std::optional<std::vector<pid_t>> children_of(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return std::nullopt;
    std::vector<pid_t> out;
    bool listed = false;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        auto text = read_file(tasks + "/" + entry->d_name + "/children", 65536);
        if (!text)
            continue;
        // Tells a process without children (an empty list) from a system that gives no lists
        // (none), for which group_members has another way.
        listed = true;
        for (size_t at = 0; at < text->size();) {
            pid_t child = 0;
            auto [end, ec] = std::from_chars(text->data() + at, text->data() + text->size(), child);
            if (ec == std::errc() && child > 1)
                out.push_back(child);
            // The + 1 steps over the blank and moves on even when nothing was parsed, so the loop
            // ends. In "12 34 " the numbers start at 0 and 3, and 6 is the end.
            at = static_cast<size_t>(end - text->data()) + 1;
        }
    }
    ::closedir(dir);
    if (!listed)
        return std::nullopt;
    return out;
}

// Empty parts are skipped: "/usr//bin/" gives usr and bin. The parts are views into `path`, which
// must outlive them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::optional<std::string> read_link(const std::string& path) {
    std::string buffer(4096, '\0');
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    // readlink cuts without telling, so a full buffer may hold half a path.
    if (n < 0 || static_cast<size_t>(n) >= buffer.size())
        return std::nullopt;
    buffer.resize(static_cast<size_t>(n));
    return strip_deleted(std::move(buffer));
}

}  // namespace

// The arguments are ended by NUL bytes: an empty one between two others is kept, while the last
// NUL adds none. The list is empty for a process that is gone.
std::vector<std::string> read_proc_cmdline(pid_t pid) {
    std::string all = read_small_file("/proc/" + std::to_string(pid) + "/cmdline", 65536);
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// Linux appends this once the file or directory is removed, as when a program is updated while it
// runs: "/usr/bin/fish (deleted)" becomes "/usr/bin/fish".
std::string strip_deleted(std::string link) {
    constexpr std::string_view kDeleted = " (deleted)";
    if (link.size() > kDeleted.size() &&
        link.compare(link.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        link.resize(link.size() - kDeleted.size());
    return link;
}

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
    // The name in parentheses may itself hold blanks and parentheses, so the last one closes it:
    // in "7 (a) b) S 1" the fields start at S.
    size_t close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 >= text.size())
        return std::nullopt;
    std::string_view rest = text.substr(close + 2);
    // Fields from the third on: state, ppid, pgrp, session, ..., starttime is the 22nd.
    std::vector<std::string_view> fields;
    size_t start = 0;
    while (start < rest.size() && fields.size() < 21) {
        size_t end = rest.find(' ', start);
        if (end == std::string_view::npos)
            end = rest.size();
        fields.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    // Field n of the file is fields[n - 3], so the start time, the 22nd, is fields[19] and 20
    // fields are enough.
    if (fields.size() < 20 || fields[0].size() != 1)
        return std::nullopt;
    ProcStat stat;
    stat.state = fields[0][0];
    auto number = [](std::string_view f, auto& out) {
        auto [p, ec] = std::from_chars(f.data(), f.data() + f.size(), out);
        return ec == std::errc() && p == f.data() + f.size();
    };
    if (!number(fields[1], stat.parent) || !number(fields[2], stat.group) ||
        !number(fields[3], stat.session) || !number(fields[19], stat.start_ticks))
        return std::nullopt;
    return stat;
}

std::optional<ProcStat> read_proc_stat(pid_t pid) {
    if (pid < 1)
        return std::nullopt;
    std::string text = read_small_file("/proc/" + std::to_string(pid) + "/stat", 4096);
    if (text.empty())
        return std::nullopt;
    return parse_proc_stat(text);
}

// Compares whole components from the end: "/usr/bin/codex" ends with "codex", "/usr/bin/mycodex"
// does not. An empty suffix matches nothing.
bool path_ends_with(std::string_view path, std::string_view suffix) {
    auto p = components(path);
    auto s = components(suffix);
    if (s.empty() || s.size() > p.size())
        return false;
    return std::equal(s.rbegin(), s.rend(), p.rbegin());
}

std::optional<AgentHarness> harness_of_executable(std::string_view exe) {
    if (path_ends_with(exe, "codex"))
        return AgentHarness::Codex;
    if (path_ends_with(exe, "pi"))
        return AgentHarness::Pi;
    if (path_ends_with(exe, "claude") || path_ends_with(exe, "claude-code"))
        return AgentHarness::Claude;
    // Here the file's own name is left open: "/opt/claude/versions/2.0" matches by its parent
    // folder.
    auto slash = exe.rfind('/');
    if (slash != std::string_view::npos && path_ends_with(exe.substr(0, slash), "claude/versions"))
        return AgentHarness::Claude;
    return std::nullopt;
}

std::optional<AgentHarness> harness_of_script_arguments(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "pi")
        return AgentHarness::Pi;
    std::string script = args.size() > 1 ? args[1] : std::string();
    char resolved[PATH_MAX];
    // A command can be a link to the script inside its package, and then only the resolved path
    // holds the package's name. If it can't be resolved, the argument is compared as it stands.
    if (!script.empty() && ::realpath(script.c_str(), resolved))
        script = resolved;
    if (path_ends_with(script, "@anthropic-ai/claude-code/cli.js"))
        return AgentHarness::Claude;
    if (path_ends_with(script, "@openai/codex/bin/codex.js"))
        return AgentHarness::Codex;
    if (path_ends_with(script, "@earendil-works/pi-coding-agent/dist/bundle/cli.js"))
        return AgentHarness::Pi;
    return std::nullopt;
}

std::optional<AgentHarness> detect_agent_script(pid_t pid) {
    auto args = read_proc_cmdline(pid);
    if (args.empty())
        return std::nullopt;
    return harness_of_script_arguments(args);
}

// The cheapest test comes first: one getsid call drops programs of other sessions and processes
// that are gone.
std::optional<AgentProcess> detect_agent_process(pid_t pid, pid_t session_id) {
    if (pid < 1 || ::getsid(pid) != session_id)
        return std::nullopt;
    auto stat = read_proc_stat(pid);
    // Stopped, traced and zombie processes are not working agents.
    if (!stat || stat->state == 'T' || stat->state == 't' || stat->state == 'Z' ||
        stat->state == 'X')
        return std::nullopt;
    auto exe = read_link("/proc/" + std::to_string(pid) + "/exe");
    if (!exe)
        return std::nullopt;
    std::optional<AgentHarness> harness;
    // For these the executable is just the runtime, so the arguments decide.
    if (path_ends_with(*exe, "node") || path_ends_with(*exe, "bun"))
        harness = detect_agent_script(pid);
    else
        harness = harness_of_executable(*exe);
    if (!harness)
        return std::nullopt;
    // The start time tells this process from a later one that is given the same pid.
    return AgentProcess{*harness, pid, stat->start_ticks};
}

// Reads a stat file for every process of the system. A running session leader is in the list
// itself, so an idle shell gives one entry.
Result<std::vector<pid_t>> session_processes(pid_t session_id) {
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return Error(std::strerror(errno));
    std::vector<pid_t> out;
    while (dirent* entry = ::readdir(dir)) {
        pid_t pid = 0;
        std::string_view name = entry->d_name;
        auto [p, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The whole name must be a number, which leaves out entries such as "self".
        if (ec != std::errc() || p != name.data() + name.size() || pid <= 1)
            continue;
        auto stat = read_proc_stat(pid);
        // A zombie has ended; it only waits for its parent to collect it.
        if (stat && stat->session == session_id && stat->state != 'Z' && stat->state != 'X')
            out.push_back(pid);
    }
    ::closedir(dir);
    return out;
}

// Leaves out the leader, which refresh_foreground_agent has tested before it calls this.
std::vector<pid_t> group_members(pid_t group, pid_t shell_pid, size_t limit) {
    std::vector<pid_t> out;
    auto take = [&](pid_t pid, const std::optional<ProcStat>& stat) {
        if (pid != group && stat && stat->group == group && out.size() < limit)
            out.push_back(pid);
    };
    // The group's members are the shell's descendants unless one outlived its parent: that is
    // looked for only when the group's leader is gone, as listing every process of the system
    // costs milliseconds, too much for a check that runs every half second.
    if (read_proc_stat(group)) {
        constexpr size_t kMostVisited = 1024;
        std::vector<pid_t> pending{shell_pid};
        size_t visited = 0;
        bool listed = true;
        while (!pending.empty() && visited < kMostVisited && out.size() < limit) {
            pid_t pid = pending.back();
            pending.pop_back();
            ++visited;
            auto children = children_of(pid);
            if (!children) {
                // `visited` is 1 for the shell itself. If even its list is missing, `out` is still
                // empty when the session scan below takes over, so the two ways do not add a pid
                // twice.
                listed = visited > 1;  // a child that ended meanwhile lists none
                if (!listed)
                    break;
                continue;
            }
            for (auto it = children->rbegin(); it != children->rend(); ++it) {
                take(*it, read_proc_stat(*it));
                // Done for children of other groups too, as their own children may belong to this
                // one.
                pending.push_back(*it);
            }
        }
        if (listed)
            return out;
    }
    auto everyone = session_processes(shell_pid);
    if (!everyone)
        return out;
    for (pid_t pid : *everyone)
        take(pid, read_proc_stat(pid));
    return out;
}

// `n` is what readlink returned and `error` its errno, used when `n` is negative. A removed folder
// comes back under its former path, so the result need not exist.
Result<std::filesystem::path> cwd_from_link(ssize_t n, std::string buffer, int error) {
    if (n < 0)
        return Error(std::strerror(error));
    // The link's target came back empty: nothing was read of it.
    if (n == 0)
        return Error("Could not read the shell's working directory");
    if (static_cast<size_t>(n) >= buffer.size())
        return Error("Invalid shell working directory");
    buffer.resize(static_cast<size_t>(n));
    buffer = strip_deleted(std::move(buffer));
    if (buffer.empty() || buffer[0] != '/')
        return Error("The shell's working directory is unavailable");
    return std::filesystem::path(buffer);
}

Result<std::filesystem::path> process_cwd(pid_t pid) {
    std::string buffer(4096, '\0');
    std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    return cwd_from_link(n, std::move(buffer), errno);
}

bool refresh_foreground_agent(ForegroundAgentCache& cache, pid_t group, bool running,
                              pid_t shell_pid, std::chrono::steady_clock::time_point now) {
    using namespace std::chrono_literals;
    // The pause holds only while the shell runs and the group stays the same. After a check at 0
    // ms, a call at 300 ms returns here, but one with a new group looks again.
    if (running && group == cache.foreground_group && cache.last_check &&
        (now < *cache.last_check || now - *cache.last_check < 500ms))
        return false;
    cache.last_check = now;
    cache.foreground_group = group;

    bool still_valid = false;
    if (const auto& p = cache.agent) {
        auto again = detect_agent_process(p->pid, shell_pid);
        if (again && *again == *p) {
            auto stat = read_proc_stat(p->pid);
            if (stat && stat->group == group) {
                still_valid = true;
            } else {
                // The agent started a program that holds the terminal: walk up from the group.
                pid_t x = group;
                // Take agent 500 and group 620, whose leader has the parent 610, itself a child of
                // 500: the third step meets the agent and it stays. Without the walk it would
                // count as gone while its command runs.
                for (int i = 0; i < 64 && x > 0; ++i) {
                    if (x == p->pid) {
                        still_valid = true;
                        break;
                    }
                    auto xs = read_proc_stat(x);
                    if (!xs || xs->parent == 0 || xs->parent == 1 || xs->parent == x)
                        break;
                    x = xs->parent;
                }
            }
        }
    }

    std::optional<AgentProcess> next;
    // Tested before `still_valid`, so an agent that outlives the shell is dropped too.
    if (!running || group < 1) {
        next = std::nullopt;
    } else if (still_valid) {
        return false;
    } else {
        // The leader costs one look; the members are listed only when it is no agent.
        next = detect_agent_process(group, shell_pid);
        if (!next) {
            // Only the first 128 other members of the group are looked at.
            auto members = group_members(group, shell_pid, 128);
            for (pid_t pid : members)
                if ((next = detect_agent_process(pid, shell_pid)))
                    break;
        }
    }
    // Also holds when there was no agent and still is none, so the session's tracker is not reset
    // for nothing.
    if (next == cache.agent)
        return false;
    cache.agent = next;
    return true;
}

}  // namespace zephrin::terminal_title
