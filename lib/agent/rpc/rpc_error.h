#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace zephrin::agent {

// A JSON-RPC error object as an adapter returned it (or as the machinery made it up when the
// connection could not send or ended first).
struct RpcError {
    std::int64_t code = 0;
    std::string message;
    std::optional<nlohmann::json> data;
};

inline constexpr std::int64_t kRpcMethodNotFound = -32601;
inline constexpr std::int64_t kRpcInvalidParams = -32602;
inline constexpr std::int64_t kRpcInternalError = -32603;
inline constexpr std::int64_t kRpcAuthRequired = -32000;
// What an adapter answers for a session (or another resource) it does not know.
inline constexpr std::int64_t kRpcResourceNotFound = -32002;

}  // namespace zephrin::agent
