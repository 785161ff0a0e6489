#include "agent/acp/connection_state.h"
#include "agent/unicode_text.h"
#include "base/json_member.h"

namespace zephrin::agent::connection {

namespace {

constexpr std::string_view kDropped =
    "orvik stopped before receiving this message. Send it again to continue.";
constexpr std::string_view kLimit = "orvik reached its limit before completing this request";
constexpr std::string_view kRefused = "orvik could not complete this request";

}  // namespace

// The reply of one Orvik prompt request: reads how it ended, settles the prompt's delivery and,
// for the turn's own request, ends the turn and starts the next request's.
void handle_turn_end(ConnectionState& s, const RpcReply& raw, const Prompt& prompt) {
    auto* requests = s.current.record.orvik_requests();
    if (!requests)
        return;
    auto found = std::find_if(requests->begin(), requests->end(), [&](const OrvikPromptRequest& r) {
        return r.prompt_id == prompt.id;
    });
    if (found == requests->end())
        return;
    const bool acknowledged = found->acknowledged;
    requests->erase(found);
    const bool turn_reply = s.orvik_tracked == prompt.id;

    Result<json> result = reply_to_result(raw);
    std::optional<std::string> stop_reason;
    if (result.ok()) {
        if (const json* reason = json_member(*result, "stopReason"); reason && reason->is_string())
            stop_reason = reason->get<std::string>();
        const json* meta = json_member(*result, "_meta");
        const json* orvik = meta ? json_member(*meta, "orvik") : nullptr;
        const json* steering = orvik ? json_member(*orvik, "steering") : nullptr;
        if (steering && *steering == "dropped") {
            result = Error(std::string(kDropped));
        } else if (turn_reply &&
                   (stop_reason == "max_tokens" || stop_reason == "max_output_tokens" ||
                    stop_reason == "max_turn_requests")) {
            result = Error(std::string(kLimit));
        } else if (turn_reply && stop_reason == "refused") {
            std::string preview(trim_unicode_space(s.current.record.reply_preview()));
            result = Error(preview.empty() ? std::string(kRefused)
                                           : std::string(kRefused) + "\n" + preview);
        }
    }

    if (turn_reply) {
        // Steering requests the harness already echoed are part of this turn, not the next one.
        s.orvik_tracked.reset();
        for (const OrvikPromptRequest& r : *requests) {
            if (!r.acknowledged) {
                s.orvik_tracked = r.prompt_id;
                break;
            }
        }
        s.current.record.clear_reply_preview();
    }

    PromptOutcome outcome;
    if (result.ok()) {
        outcome = stop_reason == "cancelled" ? PromptOutcome::Stopped : PromptOutcome::Completed;
    } else {
        outcome = acknowledged ? PromptOutcome::Failed : PromptOutcome::Uncertain;
    }
    if (turn_reply)
        cancel_pending_requests(s);

    if (!result.ok()) {
        if (!acknowledged) {
            fail_prompt(s, prompt, result.error(), true);
        } else if (turn_reply) {
            s.queue.paused = true;
            save_queue_and_publish(s);
            report_failure(s, result.error());
        }
    } else {
        if (turn_reply && s.run.current)
            s.run.delivery = RunDelivery::Accepted;
        if (auto taken = take_pending_prompt(s.queue.prompts, prompt.id))
            record_sent_message(s, *taken);
    }

    if (!turn_reply) {
        publish_run_status(s);
        return;
    }
    if (s.run.current) {
        s.run.last = s.run.current;
        s.run.current.reset();
        s.run.phase = RunPhase::Idle;
        s.run.outcome = outcome;
    }
    if (s.orvik_tracked) {
        s.run.current = RunKey{s.generation, *s.orvik_tracked};
        s.current.dispatch.current_message_id.reset();
        s.run.delivery = RunDelivery::Dispatched;
        s.run.phase = RunPhase::Running;
        s.run.outcome.reset();
    }
    publish_run_status(s);
    save_transcript_now_reporting(s);
    if (!s.orvik_tracked)
        emit(s, chat_event::Busy{false});
}

}  // namespace zephrin::agent::connection
