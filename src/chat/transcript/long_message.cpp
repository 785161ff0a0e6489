#include "chat/transcript/long_message.h"

#include <fmt/format.h>

namespace zephrin::chat {
namespace {

bool continues_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Sizes as people read them: whole kilobytes below a megabyte, one decimal above.
std::string size_label(size_t bytes) {
    if (bytes < 1024 * 1024)
        return fmt::format("{} KB", (bytes + 1023) / 1024);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

// Where a message whose first kShownMessageBytes + 1 bytes are `head` is cut.
size_t cut_end(std::string_view head) {
    size_t end = kShownMessageBytes;
    size_t line = head.rfind('\n', kShownMessageBytes - 1);
    if (line != std::string::npos && line >= kShownMessageBytes / 2)
        return line + 1;
    while (end > 0 && continues_character(head[end]))
        --end;
    return end;
}

}  // namespace

ShownMessage shown_message(const components::text::TextSource& whole) {
    ShownMessage out;
    out.total_bytes = whole.size();
    if (out.total_bytes <= kShownMessageBytes) {
        out.source = whole;
        return out;
    }
    // One byte more than the limit shows whether the limit falls inside a character.
    std::string head = whole.prefix(kShownMessageBytes + 1);
    head.resize(cut_end(head));
    out.source = components::text::TextSource(whole.format(), std::move(head));
    out.cut = true;
    return out;
}

ShownMessage shown_plain_text(std::string_view whole) {
    if (whole.size() <= kShownMessageBytes)
        return {components::text::TextSource::plain(std::string(whole)), whole.size(), false};
    std::string_view head = whole.substr(0, kShownMessageBytes + 1);
    return {components::text::TextSource::plain(std::string(head.substr(0, cut_end(head)))),
            whole.size(), true};
}

std::string message_cut_notice(size_t shown_bytes, size_t total_bytes) {
    return fmt::format(
        "Only the first {} of this {} message are shown. The whole message is kept, and copying "
        "it copies all of it.",
        size_label(shown_bytes), size_label(total_bytes));
}

}  // namespace zephrin::chat
