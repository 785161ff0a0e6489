#pragma once

// Reading what an adapter writes on its standard output: the bytes are cut into lines, each line
// decoded into one JSON-RPC message. Kept apart from the connection so that any bytes can be fed
// through without a process.

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "agent/rpc/rpc_error.h"

namespace zephrin::agent {

// Cuts a byte stream into lines at '\n'. A line that outgrows `max_line_bytes` is dropped whole
// (reported once when its end arrives) instead of growing without bound.
class RpcLineReader {
public:
    explicit RpcLineReader(std::size_t max_line_bytes) : max_line_bytes_(max_line_bytes) {}
    void feed(std::string_view chunk, const std::function<void(const std::string& line)>& on_line,
              const std::function<void()>& on_skipped);

private:
    std::size_t max_line_bytes_;
    std::string line_;
    bool skipping_ = false;  // inside a line that outgrew the limit
};

struct RpcIgnored {
    const char* why;
};
struct RpcRequestIn {
    std::string method;
    nlohmann::json params;
    nlohmann::json id;  // a string or an integer
};
struct RpcNotificationIn {
    std::string method;
    nlohmann::json params;
};
struct RpcReplyIn {
    std::int64_t id = 0;
    std::variant<nlohmann::json, RpcError> reply;
};
using RpcIncoming = std::variant<RpcIgnored, RpcRequestIn, RpcNotificationIn, RpcReplyIn>;

// Decodes one line; blank, malformed or unaddressed lines come back as RpcIgnored, and so does a
// line nested deeper than kJsonDepthLimit (base/bounded_json.h), which reads as malformed. A lone
// surrogate escape or bytes that are not UTF-8 in a string read as U+FFFD, the rest as sent.
RpcIncoming decode_rpc_line(const std::string& line);

}  // namespace zephrin::agent
