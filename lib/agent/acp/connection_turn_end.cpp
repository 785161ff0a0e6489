/*
 * Settles an answered Orvik prompt request. The request leaves the record's list first, so a
 * second reply for the same prompt finds nothing and returns. The answer becomes a Result, in
 * which some successful replies turn into errors, and that Result together with the acknowledged
 * flag picks the outcome and the queue handling. orvik_tracked_ names the request whose reply ends
 * the turn; it moves on to the next request before run_ is rebuilt from it.
 */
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
void Connection::handle_turn_end(const RpcReply& raw, const Prompt& prompt) {
    auto* requests = current_.record.orvik_requests();
    if (!requests)
        return;
    auto found = std::find_if(requests->begin(), requests->end(), [&](const OrvikPromptRequest& r) {
        return r.prompt_id == prompt.id;
    });
    if (found == requests->end())
        return;
    // Copied before the erase below, which invalidates `found`.
    const bool acknowledged = found->acknowledged;
    requests->erase(found);
    const bool turn_reply = orvik_tracked_ == prompt.id;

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
            std::string preview(trim_unicode_space(current_.record.reply_preview()));
            result = Error(preview.empty() ? std::string(kRefused)
                                           : std::string(kRefused) + "\n" + preview);
        }
    }

    if (turn_reply) {
        // Steering requests the harness already echoed are part of this turn, not the next one.
        orvik_tracked_.reset();
        // Takes the first unacknowledged request in list order: with 4 acknowledged and 5 not, 5
        // is tracked, and the later reply for 4 runs with turn_reply false.
        for (const OrvikPromptRequest& r : *requests) {
            if (!r.acknowledged) {
                orvik_tracked_ = r.prompt_id;
                break;
            }
        }
        // Cleared after the refusal branch above has read it, so the next turn's preview starts
        // empty.
        current_.record.clear_reply_preview();
    }

    PromptOutcome outcome;
    if (result.ok()) {
        outcome = stop_reason == "cancelled" ? PromptOutcome::Stopped : PromptOutcome::Completed;
    } else {
        outcome = acknowledged ? PromptOutcome::Failed : PromptOutcome::Uncertain;
    }
    if (turn_reply)
        cancel_pending_requests();

    if (!result.ok()) {
        // An acknowledged steering request that fails matches neither branch: the queue is not
        // paused here and no failure is reported, but the run status is still published below.
        if (!acknowledged) {
            fail_prompt(prompt, result.error(), true);
        } else if (turn_reply) {
            queue_.paused = true;
            save_queue_and_publish();
            report_failure(result.error());
        }
    } else {
        if (turn_reply && run_.current)
            run_.delivery = RunDelivery::Accepted;
        if (auto taken = take_pending_prompt(queue_.prompts, prompt.id))
            record_sent_message(*taken);
    }

    if (!turn_reply) {
        publish_run_status();
        return;
    }
    if (run_.current) {
        run_.last = run_.current;
        run_.current.reset();
        run_.phase = RunPhase::Idle;
        run_.outcome = outcome;
    }
    // The finished run was copied to `last` above, so `current` can be refilled. The outcome is
    // reset because it describes the run that just ended.
    if (orvik_tracked_) {
        run_.current = RunKey{generation_, *orvik_tracked_};
        current_.dispatch.current_message_id.reset();
        run_.delivery = RunDelivery::Dispatched;
        run_.phase = RunPhase::Running;
        run_.outcome.reset();
    }
    publish_run_status();
    save_transcript_now_reporting();
    // While another request is tracked the conversation stays busy, so no event is sent.
    if (!orvik_tracked_)
        emit(chat_event::Busy{false});
}

}  // namespace zephrin::agent::connection
