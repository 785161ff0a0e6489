#pragma once

// Claude's session file across a compaction. Claude keeps a session as JSON lines chained by
// "parentUuid"; a compaction writes a boundary entry after which the conversation goes on, and the
// adapter replays only what follows it. This rebuilds the part before the last boundary as session
// updates in the shape a "session/update" notification carries, oldest first, so that a reopened
// chat still shows its earlier history. Never fails: whatever cannot be read yields fewer updates.
// Blocking on one file read.

#include <filesystem>
#include <vector>

#include "agent/records/strict_json.h"

namespace zephrin::agent {

std::vector<Json> project_native_transcript(const std::filesystem::path& transcript);

// {"type":"diff","oldText":old,"newText":new}; a missing value is null.
Json diff_content(const Json* old_text, const Json* new_text);

}  // namespace zephrin::agent
