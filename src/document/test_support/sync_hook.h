#pragma once

// A pause at the moment a save syncs its temporary file, for the tests of an outside change made
// while a save writes: the only moment between the save's two comparisons with the file, which no
// test could otherwise reach without a race. The test program's own `fsync` (sync_hook.cpp) runs
// the armed step on the saving thread, then syncs as the system would.

#include <filesystem>
#include <functional>

namespace zephrin::document::testing {

// While it lives: runs `then` once, on the thread that syncs, just before the next sync of a file
// in `folder`. Dropped unused, it is disarmed, so that no later test meets it.
class BeforeNextSync {
public:
    BeforeNextSync(const std::filesystem::path& folder, std::function<void()> then);
    ~BeforeNextSync();
    BeforeNextSync(const BeforeNextSync&) = delete;
    BeforeNextSync& operator=(const BeforeNextSync&) = delete;
};

}  // namespace zephrin::document::testing
