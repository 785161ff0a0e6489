#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "agent/limits/account_limits.h"
#include "agent/limits/codex_app_server.h"
#include "agent/records/strict_json.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

// The lines the Codex app server prints while it is asked for the account, its rate limits and
// its models: the handshake's answer (id 1), then the request's (id 2), anything else skipped.
void run_codex_app_server(const std::uint8_t* data, std::size_t size) {
    std::string_view text = as_text(data, size);
    agent::LineChannel lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        (void)lines.send(std::string(text.substr(start, end - start)));
        start = end + 1;
    }
    lines.close_sender();
    static const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink < 0)
        std::abort();
    const auto& clock = agent::system_clock();
    const auto deadline = clock.now() + std::chrono::seconds(30);
    auto handshake = agent::app_server_call(deadline, clock, lines, sink, 1, "initialize",
                                            agent::Json::object());
    if (!handshake)
        return;
    for (const char* method : {"account/read", "account/rateLimits/read", "model/list"}) {
        auto answer =
            agent::app_server_call(deadline, clock, lines, sink, 2, method, agent::Json::object());
        if (!answer)
            return;
        (void)agent::parse_codex_limits(*answer);
    }
}

}  // namespace zephrin::fuzz
