#pragma once

// Once per start: removes the files of the image folder that no stored record and no part of the
// saved session names any more, and the leftovers of interrupted writes. Works only from complete
// knowledge: when the chat input store, the conversation store or the session cannot be read,
// nothing is removed. Files younger than a day are never touched, and neither is an image the
// stores still know as stored, since a record may name it again without writing its file.
// Reports nothing. Blocking: a background thread.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "agent/agent_stores.h"

namespace zephrin::agent {

inline constexpr std::chrono::seconds kImageSweepAge{86'400};

// `session_json` is the saved window session as written out (writing it stores the images of its
// drafts that were missing); none when it could not be written, and then nothing is removed.
void sweep_image_store(
    AgentStores& stores, const std::optional<std::string>& session_json,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Every maximal run of exactly 64 hexadecimal digits in `text`, case kept.
void scan_image_names(std::string_view text, std::set<std::string>& names);

}  // namespace zephrin::agent
