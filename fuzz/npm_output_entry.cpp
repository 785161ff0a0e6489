#include <cstdlib>

#include "agent/adapter_install.h"
#include "base/redact.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

void run_npm_output(const std::uint8_t* data, std::size_t size) {
    std::string_view output = as_text(data, size);
    // The line an install failure shows, and every text shown or logged, pass the redaction.
    auto line = agent::last_message_line(output);
    if (line && line->size() > output.size())
        std::abort();
    // A text is redacted again when it is logged after being shown. A second pass may redact a
    // little more (a marker can complete a new name-and-value pair), so only its safety is
    // checked here, by the sanitizers.
    std::string redacted = redact_secrets(output);
    (void)redact_secrets(redacted);
}

}  // namespace zephrin::fuzz
