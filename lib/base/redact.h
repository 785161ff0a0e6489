#pragma once

// Secrets out of text the user sees or the log keeps. Adapters, tools and servers print their
// environment, request headers and configuration when they fail; the last line of such output
// becomes an error banner and a log line, so a key printed there would be shown on screen and
// kept on disk. Every such text passes through `redact_secrets` first.

#include <string>
#include <string_view>

namespace zephrin {

inline constexpr std::string_view kRedacted = "[redacted]";

// `text` with these values replaced by "[redacted]":
// - the value assigned to a name that says key, token, secret or password ("OPENAI_API_KEY=…",
//   "api_key: …", "\"password\": \"…\""), whatever the case;
// - the credential after "Bearer " or "Basic ";
// - strings of the usual API-key shapes wherever they stand ("sk-…", "ghp_…", "github_pat_…",
//   "xoxb-…", "glpat-…", "AKIA…", "AIza…", and JSON web tokens).
// Everything else is kept byte for byte.
std::string redact_secrets(std::string_view text);

}  // namespace zephrin
