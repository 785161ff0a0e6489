#pragma once

// One HTTPS GET with the limits of release downloads: connected within 20 s, done within 120 s,
// a body no larger than the caller's limit, any failure status an error. No retries.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zephrin::agent {

// `ca_file`, when not empty, is the only set of certificate authorities the request trusts (a
// release host with its own authority); empty: the system's.
Result<std::string> http_get_limited(const std::string& url, size_t max_bytes,
                                     long total_seconds = 120, const std::string& ca_file = {});

// The same request with the body handed on in chunks as it arrives; a failing sink ends the
// request with its error. Without `total_seconds` only a stall of 30 s ends it.
using BodySink = std::function<Result<void>(std::string_view chunk)>;
Result<void> http_get_streaming(const std::string& url, const BodySink& sink,
                                std::optional<long> total_seconds, const std::string& ca_file = {});

}  // namespace zephrin::agent
