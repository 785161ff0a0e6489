#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/usage_history/records.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

namespace {

namespace usage = agent::usage_history;

// The file's bytes handed out in small pieces, so lines cross the reads as they do in a file
// that is still being written.
class PieceSource : public usage::ByteSource {
public:
    explicit PieceSource(std::string_view bytes) : bytes_(bytes) {}
    Result<size_t> read(char* into, size_t size) override {
        size_t n = std::min({size, bytes_.size(), size_t{97}});
        std::memcpy(into, bytes_.data(), n);
        bytes_.remove_prefix(n);
        return n;
    }

private:
    std::string_view bytes_;
};

}  // namespace

void run_usage_history(const std::uint8_t* data, std::size_t size) {
    auto text = as_text(data, size);
    // The saved per-file state is read from the store and written back after each import.
    if (auto state = usage::read_state(text)) {
        auto again = usage::read_state(usage::write_state(*state));
        if (!again || !(*again == *state))
            std::abort();
    }
    // A harness's session file, read line by line as the import does.
    std::atomic<bool> cancelled{false};
    for (auto harness :
         {usage::UsageHarness::Codex, usage::UsageHarness::Claude, usage::UsageHarness::Pi}) {
        usage::State state;
        PieceSource source(text);
        auto read = usage::read_records(
            source, harness, state, "", cancelled,
            [](const usage::Contribution& c) -> Result<void> {
                if (c.input < 0 || c.cached < 0 || c.cache_write < 0 || c.output < 0)
                    std::abort();  // the totals would go backwards
                return {};
            });
        if (read && state.offset > size)
            std::abort();
    }
}

}  // namespace zephrin::fuzz
