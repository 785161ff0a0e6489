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
    std::string redacted = redact_secrets(output);
    // Redacting twice changes nothing more: nothing the redaction leaves looks like a secret.
    if (redact_secrets(redacted) != redacted)
        std::abort();
}

}  // namespace zephrin::fuzz
