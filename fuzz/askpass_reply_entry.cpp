#include <cstdlib>

#include "fuzz_entries.h"
#include "machines/askpass.h"
#include "scratch.h"

namespace zephrin::fuzz {

// The application's reply frame to the password helper: whatever it holds, an answer printed
// for ssh is exactly one line.
void run_askpass_reply(const std::uint8_t* data, std::size_t size) {
    auto answer = machines::askpass_answer(as_text(data, size));
    if (answer && answer->find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
        std::abort();
}

}  // namespace zephrin::fuzz
