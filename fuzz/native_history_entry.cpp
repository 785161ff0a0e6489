#include "agent/history/compacted.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

void run_native_history(const std::uint8_t* data, std::size_t size) {
    // A harness's own session file, as a reopened chat projects it.
    auto path = scratch_dir() / "session.jsonl";
    write_bytes(path, as_text(data, size));
    agent::project_native_transcript(path);
}

}  // namespace zephrin::fuzz
