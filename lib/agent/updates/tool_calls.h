#pragma once

// Tool calls as the chat shows them. Each `tool_call` or `tool_call_update` becomes one complete
// `Tool` item (what the tool works on, its status, output and diff line counts), followed by the
// output text that streams in separately. Whoever keeps the transcript merges successive items of
// one id.

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "agent/updates/chat_messages.h"
#include "agent/updates/dispatch_state.h"

namespace zephrin::agent {

// In order: the `Entry` with the tool item, then the streamed command output (Orvik), then the
// terminal output delta. Never fails: missing members fall back to empty values.
std::vector<ChatEvent> apply_tool_call_update(UpdateDispatchState& state,
                                              const nlohmann::json& update);

// The diff lines of a text: split at line feeds, one trailing carriage return dropped from each,
// no empty last line after a final line feed.
std::vector<std::string_view> diff_lines(std::string_view text);

// (added, removed): each new line that matches a left-over old line cancels it; the rest count.
std::array<uint32_t, 2> count_changed_lines(std::string_view old_text, std::string_view new_text);

// The changed hunks of a line diff with two lines of context, each line written as a sign ("-",
// "+" or a space), a space and the line; hunks are separated by a line holding "…". Identical
// texts render as empty.
std::string render_line_diff(std::string_view old_text, std::string_view new_text);

}  // namespace zephrin::agent
