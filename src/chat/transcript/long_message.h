#pragma once

// An agent may send a message of any size: a broken or hostile one sends tens of megabytes in
// one chunk. The transcript lays out only the beginning of such a message, so that layout,
// drawing and the memory they take stay bounded whatever arrives; a visible line says where the
// message was cut. The conversation itself keeps the whole text: it is saved whole, found whole
// after a restart, and copied whole.

#include <cstddef>
#include <string>
#include <string_view>

#include "components/text/source.h"

namespace zephrin::chat {

// The most of one message the transcript lays out.
inline constexpr size_t kShownMessageBytes = 64 * 1024;

struct ShownMessage {
    // What the transcript lays out: the message itself when it is short enough.
    components::text::TextSource source;
    // The whole message's size, and whether `source` holds less.
    size_t total_bytes{0};
    bool cut{false};
    // Whether `source` writes the message's bidirectional controls as escapes: its offsets are
    // then its own, not the message's.
    bool escaped{false};
};

// A message of at most kShownMessageBytes is shown whole (the same source, nothing copied); a
// longer one is cut after its last line feed within the limit when that lies in the limit's second
// half, else at the last character boundary within it.
ShownMessage shown_message(const components::text::TextSource& whole);

// The same cut of a plain text (a user's message, which an agent may also send back in a replay).
ShownMessage shown_plain_text(std::string_view whole);

// The line under a cut message: "Only the first 64 KB of this 50.0 MB message are shown. The whole
// message is kept, and copying it copies all of it."
std::string message_cut_notice(size_t shown_bytes, size_t total_bytes);

}  // namespace zephrin::chat
