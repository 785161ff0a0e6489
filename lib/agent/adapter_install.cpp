#include "agent/adapter_install.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "agent/child_process.h"
#include "agent/harness_status.h"
#include "agent/records/strict_json.h"
#include "agent/semver.h"
#include "agent/state_dir.h"
#include "base/atomic_file.h"
#include "base/bounded_json.h"
#include "base/database_file.h"
#include "base/redact.h"
#include "base/user_notice.h"

namespace zephrin::agent {
namespace {

struct NpmInstallMutex : CancellableMutex {};

bool is_plain_file(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string read_text(const std::filesystem::path& p, bool& ok) {
    std::ifstream in(p, std::ios::binary);
    ok = static_cast<bool>(in);
    if (!ok)
        return {};
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

uint64_t fnv1a(std::string_view text) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

std::optional<std::string> pinned_adapter_spec(Harness harness) {
    switch (harness) {
        case Harness::Codex:
            return "@agentclientprotocol/codex-acp@2.2.2";
        case Harness::Claude:
            return "@agentclientprotocol/claude-agent-acp@0.95.0";
        case Harness::Pi:
            return "@earendil-works/pi-coding-agent@1.0.4";
        case Harness::Orvik:
            return std::nullopt;
    }
    return std::nullopt;
}

PackageSpec split_package_spec(std::string_view spec) {
    auto at = spec.rfind('@');
    if (at == std::string_view::npos || at == 0)
        return {std::string(spec), {}};
    return {std::string(spec.substr(0, at)), std::string(spec.substr(at + 1))};
}

std::optional<std::string> adapter_package_spec(Harness harness) {
    auto pinned = pinned_adapter_spec(harness);
    if (!pinned)
        return std::nullopt;
    auto split = split_package_spec(*pinned);
    auto installed = read_installed_harnesses();
    auto it = installed.packages.find(harness);
    if (it != installed.packages.end() && version_is_newer(it->second, split.version))
        return split.name + "@" + it->second;
    return pinned;
}

Result<InstalledHarnesses> parse_installed_harnesses(std::string_view text) {
    Json value;
    try {
        value = parse_json_bounded<Json>(text);
    } catch (const std::exception& e) {
        return Error(e.what());
    }
    if (!value.is_object())
        return Error("expected an object");
    auto packages = value.find("packages");
    if (packages == value.end() || !packages->is_object())
        return Error("missing field `packages`");
    InstalledHarnesses out;
    for (const auto& [key, version] : packages->items()) {
        auto harness = harness_from_name(key);
        if (!harness)
            return Error("unknown harness `" + key + "`");
        if (!version.is_string())
            return Error("version of `" + key + "` is not text");
        out.packages[*harness] = version.get<std::string>();
    }
    return out;
}

InstalledHarnesses read_installed_harnesses() {
    auto dir = agent_state_dir();
    if (!dir)
        return {};
    const auto path = *dir / "harnesses.json";
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return {};
    bool ok = false;
    std::string text = read_text(path, ok);
    auto parsed =
        ok ? parse_installed_harnesses(text) : Result<InstalledHarnesses>(Error("cannot be read"));
    if (parsed)
        return std::move(*parsed);
    // Unusable versions fall back to the pinned ones, which still work; the user is told once
    // why an upgrade seems undone.
    user_notice::post(std::string(kHarnessesUnreadable) + parsed.error().to_string());
    return {};
}

namespace {

Result<void> write_versions_file(std::string_view name, const InstalledHarnesses& installed) {
    auto dir = ZTRY(agent_state_dir());
    auto path = dir / std::string(name);
    if (auto made = create_private_folders(path.parent_path()); !made.ok())
        return Error("Cannot create " + path.parent_path().string() + ": " +
                     made.error().to_string());
    Json packages = Json::object();
    for (const auto& [harness, version] : installed.packages)
        packages[std::string(harness_name(harness))] = version;
    Json root = Json::object();
    root["packages"] = std::move(packages);
    auto text = ZTRY(dump_compact(root));
    // Private like the stores, and replaced whole: a crash leaves the old file or the new one.
    return write_file_atomic(path, text, {.sync = Sync::FileAndFolder, .mode = 0600});
}

constexpr std::string_view kFailedVersionsFile = "harnesses-failed.json";

}  // namespace

Result<void> write_installed_harnesses(const InstalledHarnesses& installed) {
    return write_versions_file("harnesses.json", installed);
}

InstalledHarnesses read_failed_adapter_versions() {
    auto dir = agent_state_dir();
    if (!dir)
        return {};
    bool ok = false;
    std::string text = read_text(*dir / std::string(kFailedVersionsFile), ok);
    if (!ok)
        return {};
    // Unusable, it only costs another try of a version that failed.
    auto parsed = parse_installed_harnesses(text);
    return parsed ? std::move(*parsed) : InstalledHarnesses{};
}

Result<void> write_failed_adapter_versions(const InstalledHarnesses& failed) {
    return write_versions_file(kFailedVersionsFile, failed);
}

Result<std::filesystem::path> adapters_folder() {
    return ZTRY(agent_state_dir()) / "adapters";
}

Result<std::filesystem::path> adapter_install_dir(std::string_view spec) {
    std::string name(spec);
    for (auto& c : name) {
        if (c == '/' || c == '@')
            c = '_';
    }
    return ZTRY(adapters_folder()) / name;
}

std::filesystem::path adapter_package_json(const std::filesystem::path& install_dir,
                                           std::string_view package) {
    return install_dir / "node_modules" / std::string(package) / "package.json";
}

std::optional<std::string> last_message_line(std::string_view text) {
    size_t end = text.size();
    while (end > 0) {
        size_t start = text.rfind('\n', end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\n')
            line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!trim_whitespace(line).empty())
            return std::string(line);
        if (start == 0)
            break;
        end = start - 1;
    }
    return std::nullopt;
}

bool adapter_install_needed(Harness harness) {
    auto spec = adapter_package_spec(harness);
    if (!spec)
        return false;
    auto dir = adapter_install_dir(*spec);
    return dir.ok() && !is_plain_file(adapter_package_json(*dir, split_package_spec(*spec).name));
}

namespace {

// npm writes "npm error <kind> <text>" (npm 10) or "npm ERR! <kind> <text>" (older) lines; the
// text after the prefix, or none for a line of another kind.
std::optional<std::string_view> npm_error_text(std::string_view line) {
    for (std::string_view prefix : {"npm error ", "npm ERR! "})
        if (line.substr(0, prefix.size()) == prefix)
            return trim_whitespace(line.substr(prefix.size()));
    return std::nullopt;
}

std::optional<std::string_view> after_word(std::string_view text, std::string_view word) {
    if (text.substr(0, word.size()) != word || text.size() == word.size() ||
        text[word.size()] != ' ')
        return std::nullopt;
    return trim_whitespace(text.substr(word.size() + 1));
}

// The error codes npm gives when the registry cannot be reached at all.
bool is_network_code(std::string_view code) {
    for (std::string_view c : {"ENOTFOUND", "ETIMEDOUT", "ECONNRESET", "ECONNREFUSED", "EAI_AGAIN",
                               "ENETUNREACH", "EHOSTUNREACH", "ERR_SOCKET_TIMEOUT"})
        if (code == c)
            return true;
    return false;
}

}  // namespace

std::string npm_failure_detail(std::string_view error_output, std::string_view spec) {
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < error_output.size();) {
        size_t end = error_output.find('\n', start);
        if (end == std::string_view::npos)
            end = error_output.size();
        std::string_view line = trim_whitespace(error_output.substr(start, end - start));
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    if (lines.empty())
        return "npm failed";
    // npm's last line is the one to show, except that npm 10 ends every failure with the place
    // of its log, which on its own hides the cause: then the cause comes first.
    const std::string last(lines.back());
    auto last_text = npm_error_text(last);
    if (!last_text || last_text->find("A complete log of this run") != 0)
        return last;
    std::optional<std::string_view> code;
    std::optional<std::string_view> first_text;
    for (std::string_view line : lines) {
        auto text = npm_error_text(line);
        if (!text)
            continue;
        if (auto c = after_word(*text, "code")) {
            if (!code)
                code = c->substr(0, c->find(' '));
            continue;
        }
        if (after_word(*text, "syscall") || after_word(*text, "errno") ||
            text->find("A complete log of this run") != std::string_view::npos)
            continue;
        if (!first_text)
            first_text = *text;
    }
    std::string cause;
    if (code && is_network_code(*code)) {
        cause = "The package registry cannot be reached (" + std::string(*code) + ")";
    } else if (code && (*code == "ETARGET" || *code == "E404")) {
        cause = std::string(spec) + " is not in the package registry (" + std::string(*code) + ")";
    } else if (code && *code == "ENOSPC") {
        cause = "The disk is full (ENOSPC)";
    } else if (first_text) {
        cause = std::string(*first_text);
    }
    if (cause.empty())
        return last;
    return cause + ". " + std::string(*last_text);
}

namespace {

// The global configuration file npm reads when it is run plainly. `--prefix` moves npm's idea of
// that file to <prefix>/etc/npmrc, so an install into a staging folder would lose what the user
// or the distribution set there (a CA file, a proxy, a registry mirror); the install names the
// real one instead. None when npm cannot say (the install then runs as npm decides).
std::optional<std::string> npm_global_config(const std::filesystem::path& npm,
                                             const std::string& path_text,
                                             const ChildCancel& cancel) {
    ChildCommand command;
    command.program = npm;
    command.args = {"config", "get", "globalconfig"};
    command_set_path(command, path_text);
    auto output = run_to_completion(command, cancel);
    if (!output.ok() || !output->success())
        return std::nullopt;
    std::string file(trim_whitespace(output->out));
    if (file.empty() || file.find('\n') != std::string::npos || file == "undefined")
        return std::nullopt;
    return file;
}

}  // namespace

Result<std::filesystem::path> npm_install_adapter(AgentStores& stores, std::string_view spec,
                                                  const SearchPath& search_path,
                                                  const ChildCancel& cancel) {
    auto split = split_package_spec(spec);
    auto install_dir = ZTRY(adapter_install_dir(spec));
    if (is_plain_file(adapter_package_json(install_dir, split.name)))
        return install_dir;

    // Another install may hold the lock for minutes; a cancelled caller stops waiting for it.
    auto lock = ZTRY(stores.get<NpmInstallMutex>().lock(cancel));
    if (is_plain_file(adapter_package_json(install_dir, split.name)))
        return install_dir;
    auto npm = find_executable(search_path, "npm");
    if (!npm)
        return HarnessStatus::node_missing().to_error();

    auto staging = install_dir;
    staging += ".partial-" + std::to_string(::getpid());
    std::error_code ec;
    std::filesystem::remove_all(staging, ec);
    // The adapters run with the user's rights: nobody else may plant code among them.
    if (auto made = create_private_folders(staging); !made.ok())
        return Error("Cannot create " + staging.string() + ": " + made.error().to_string());
    // Every way out but the move into place removes the staging: a cancel that lands while npm is
    // being started refuses the start itself, and npm may not start at all.
    auto result = [&]() -> Result<std::filesystem::path> {
        const std::string path_text = ZTRY(join_search_path_or_error(search_path));
        ChildCommand command;
        command.program = *npm;
        command.args = {"install",          "--no-audit", "--no-fund",
                        "--loglevel=error", "--prefix",   staging.string()};
        if (auto global = npm_global_config(*npm, path_text, cancel)) {
            command.args.push_back("--globalconfig");
            command.args.push_back(*global);
        }
        command.args.push_back(std::string(spec));
        command_set_path(command, path_text);
        auto output = ZTRY(run_to_completion(command, cancel));
        // A cancel kills npm: the package is not at fault.
        if (cancel.cancelled())
            return Error(std::string(kChildCancelled));
        if (output.success() && is_plain_file(adapter_package_json(staging, split.name))) {
            if (::rename(staging.c_str(), install_dir.c_str()) != 0)
                return os_error("Cannot move " + staging.string() + " into place", errno);
            return install_dir;
        }
        return HarnessStatus::install(
                   // npm echoes its configuration, registry tokens included, when it fails.
                   redact_secrets(npm_failure_detail(utf8_lossy(output.err), spec)))
            .to_error();
    }();
    if (!result.ok())
        std::filesystem::remove_all(staging, ec);
    return result;
}

std::string adapter_file_name(std::string_view name, std::string_view text) {
    return fmt::format("{}-{:016x}.mjs", name, fnv1a(text));
}

std::string random_suffix() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    size_t done = 0;
    while (done < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + done, sizeof bytes - done, 0);
        if (n > 0)
            done += static_cast<size_t>(n);
    }
    std::string out;
    for (unsigned char b : bytes)
        out += alphabet[b % 62];
    return out;
}

Result<std::filesystem::path> install_adapter_file(std::string_view name, std::string_view text) {
    auto folder = ZTRY(adapters_folder());
    auto target = folder / adapter_file_name(name, text);
    if (is_plain_file(target))
        return target;
    // The adapters run with the user's rights: nobody else may plant code among them.
    if (auto made = create_private_folders(folder); !made.ok())
        return Error("Cannot create " + folder.string() + ": " + made.error().to_string());
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 65536 && fd < 0; ++attempt) {
        temp = folder / (std::string(name) + random_suffix() + ".partial");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return os_error("Cannot create " + temp.string(), errno);
    }
    if (fd < 0)
        return Error("too many temporary files exist");
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int code = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return os_error("Cannot write " + temp.string(), code);
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // A link fails when the name exists, so concurrent writers of one text all succeed with one
    // file.
    if (::link(temp.c_str(), target.c_str()) != 0 && errno != EEXIST) {
        int code = errno;
        ::unlink(temp.c_str());
        return os_error("Cannot move " + temp.string() + " into place", code);
    }
    ::unlink(temp.c_str());
    return target;
}

}  // namespace zephrin::agent
