// Kept apart from the transcript itself so that the transcript builds and runs against a
// conversation alone (tests, benchmarks) without the controller's implementation.

#include "chat/transcript/transcript.h"

namespace zephrin::chat {

TranscriptChat transcript_chat(const ChatController& controller) {
    TranscriptChat chat;
    chat.error = controller.error();
    chat.agent_stop = controller.agent_stop();
    chat.phase = controller.phase();
    chat.status_panel_shows_error =
        (controller.session_status() && controller.session_status()->remedy) ||
        controller.folder_missing();
    chat.wake_check = controller.wake_check();
    chat.resumes_session = controller.state().session.has_value();
    chat.folder = controller.state().directory;
    chat.edit_block_reason = [&controller](size_t index) {
        return controller.edit_block_reason(index);
    };
    return chat;
}

}  // namespace zephrin::chat
