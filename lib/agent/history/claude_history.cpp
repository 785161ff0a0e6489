/*
 * Runs a helper script under node, gives it one JSON request on standard input and parses its
 * standard output as one JSON value. The overload that takes the stores only supplies the system
 * clock and the real command; the other does the work, from preparing the command to parsing the
 * answer. Each step returns its error at once, so nothing is spawned unless the command and the
 * request file are ready.
 */
#include "agent/history/claude_history.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "agent/adapter_install.h"
#include "agent/child_process.h"
#include "agent/harness_status.h"
#include "agent/upgrades/helper_scripts.h"
#include "base/utf8.h"

namespace zephrin::agent {
namespace {

// Closes the descriptor on every return path. A value of -1 means there is nothing to close, which
// lets the caller close it early without a second close here.
struct OwnedFd {
    int fd = -1;
    ~OwnedFd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The request in a file nobody else can open: created exclusively, 0600, and unlinked at once.
Result<void> write_request_file(OwnedFd& file, const std::string& text) {
    // mkostemp writes the chosen name over the X's in this string, and the unlink below needs that
    // name.
    std::string pattern = (system_temp_folder() / ".tmpXXXXXX").string();
    file.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (file.fd < 0) {
        if (errno == EEXIST)
            return Error("too many temporary files exist");
        return os_error("Cannot create a temporary file", errno);
    }
    ::unlink(pattern.c_str());
    std::string_view rest = text;
    while (!rest.empty()) {
        // A write may take only part of the text, so the loop goes on with what is left. An
        // interrupted write took nothing and is tried again.
        ssize_t n = ::write(file.fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return os_error("Cannot write a temporary file", errno);
        }
        rest.remove_prefix(static_cast<size_t>(n));
    }
    // Writing left the file offset at the end, and a child that inherits the descriptor shares
    // that offset. Without going back to 0 the helper would read an end of file at once.
    if (::lseek(file.fd, 0, SEEK_SET) != 0)
        return os_error("Cannot write a temporary file", errno);
    return {};
}

}  // namespace

Result<ChildCommand> claude_history_command(AgentStores& stores, const ChildCancel& cancel) {
    SearchPath search_path = agent_search_path();
    auto spec = adapter_package_spec(Harness::Claude);
    if (!spec)
        return Error("Claude is unavailable");
    auto install_dir = ZTRY(npm_install_adapter(stores, *spec, search_path, cancel));
    auto node = find_executable(search_path, "node");
    if (!node)
        return HarnessStatus::node_missing().to_error();
    auto script = ZTRY(install_adapter_file(helper_script_name(HelperScript::ClaudeHistory),
                                            helper_script(HelperScript::ClaudeHistory)));
    ChildCommand command;
    command.program = *node;
    command.args = {script.string(),
                    adapter_package_json(install_dir, split_package_spec(*spec).name).string()};
    command_set_envs(command, {});
    command_set_path(command, ZTRY(join_search_path_or_error(search_path)));
    return command;
}

Result<Json> read_claude_history(const ChatState& chat, Json request, const Clock& clock,
                                 const ChildCancel& cancel,
                                 const std::function<Result<ChildCommand>()>& prepare) {
    ChildCommand command = ZTRY(prepare());
    if (!utf8::is_valid(chat.directory.native()))
        return Error("The project folder's path is not valid UTF-8");
    // Both keys overwrite whatever the caller put there. A chat without a session sends null, so
    // the key is present either way.
    request["session"] = chat.session ? Json(*chat.session) : Json(nullptr);
    request["cwd"] = chat.directory.string();
    OwnedFd file;
    ZTRY(write_request_file(file, ZTRY(dump_compact(request))));

    SpawnOptions options;
    options.in_fd = file.fd;
    options.cwd = chat.directory;
    SteadyTime deadline = clock.now() + kClaudeHistoryDeadline;
    auto child = ZTRY(spawn_child(command, options, cancel));
    ::close(std::exchange(file.fd, -1));
    auto output = ZTRY(collect_output_until(child, deadline, clock));
    // No output means that the deadline passed; a failure while collecting has already returned
    // above.
    if (!output)
        return Error("Reading Claude's native history timed out");
    if (!output->success())
        return Error(std::string(trim_whitespace(utf8_lossy(output->err))));
    // The helper wraps the harness's own values in a document of its own, so the bound is that of
    // records that wrap outside values.
    auto parsed = ZTRY(parse_json_strict(output->out, kSavedJsonDepthLimit));
    return std::move(parsed.value);
}

std::set<std::string> collect_message_ids(const std::vector<Message>& messages) {
    std::set<std::string> ids;
    for (const Message& m : messages) {
        if (!m.agent && !m.accepted && !m.native)
            ids.insert(m.id);
    }
    return ids;
}

Result<Json> read_claude_history(AgentStores& stores, const ChatState& chat, Json request,
                                 const ChildCancel& cancel) {
    // The lambda may hold references because it is called before this function returns.
    return read_claude_history(
        chat, std::move(request), system_clock(), cancel,
        [&stores, &cancel] { return claude_history_command(stores, cancel); });
}

}  // namespace zephrin::agent
