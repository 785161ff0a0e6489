#include <cstdlib>

#include "chat/transcript/long_message.h"
#include "fuzz_entries.h"
#include "scratch.h"

namespace zephrin::fuzz {

// An agent's message as the transcript shows it: never more than the limit, always a prefix of
// the message, never cut inside a character.
void run_long_message(const std::uint8_t* data, std::size_t size) {
    std::string_view text = as_text(data, size);
    // Inputs are small; repeating them reaches past the limit.
    std::string whole(text);
    while (!text.empty() && whole.size() <= chat::kShownMessageBytes)
        whole += text;
    auto source = components::text::TextSource::markdown(whole);
    chat::ShownMessage shown = chat::shown_message(source);
    const std::string& head = shown.source.text();
    if (head.size() > chat::kShownMessageBytes && shown.cut)
        std::abort();
    if (whole.compare(0, head.size(), head) != 0)
        std::abort();
    if (shown.cut && head.size() < whole.size() &&
        (static_cast<unsigned char>(whole[head.size()]) & 0xC0) == 0x80 && head.size() > 0 &&
        head.back() != '\n')
        std::abort();
}

}  // namespace zephrin::fuzz
