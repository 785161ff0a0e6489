#pragma once

// One HTTPS GET with the limits of release downloads: connected within 20 s, done within 120 s,
// a body no larger than the caller's limit, any failure status an error. No retries.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zephrin::agent {

Result<std::string> http_get_limited(const std::string& url, size_t max_bytes);

}  // namespace zephrin::agent
