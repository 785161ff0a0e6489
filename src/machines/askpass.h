#pragma once

// The password helper OpenSSH starts when it has no terminal (SSH_ASKPASS): it relays ssh's prompt
// to the waiting application over the Unix socket named by ZEPHRIN_ASKPASS_SOCKET and prints the
// answer for ssh. One prompt, one exchange, one line of output; on any failure nothing is printed.
//
// Frames, both ways: a 4-byte big-endian length, then that many bytes of JSON.
//   request: {"message":<prompt>,"confirm":<bool>,"notification":<bool>}   (compact, this order)
//   reply:   a JSON string (the answer) or null (the user cancelled)
// Either frame is at most 65536 bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zephrin::machines {

struct AskpassEnvironment {
    std::optional<std::string> socket_path;  // ZEPHRIN_ASKPASS_SOCKET
    std::optional<std::string> prompt_mode;  // SSH_ASKPASS_PROMPT; unset when not UTF-8
};

// Runs one exchange. `args` are the process arguments including the program; the prompt is the
// one after "--ssh-askpass". The answer and a line feed are written to `out_fd` only on success.
Result<void> askpass_exchange(const std::vector<std::string>& args, const AskpassEnvironment& env,
                              int out_fd);

// The request text for a prompt and ssh's prompt mode (exposed for tests).
Result<std::string> askpass_request(const std::string& prompt,
                                    const std::optional<std::string>& prompt_mode);

// The answer a reply frame's JSON holds: the text, or the cancel and invalid-response errors.
Result<std::string> askpass_answer(std::string_view reply);

// The helper as the process runs it: its own arguments, the environment, stdout.
Result<void> ssh_askpass_main(int argc, char** argv);

}  // namespace zephrin::machines
