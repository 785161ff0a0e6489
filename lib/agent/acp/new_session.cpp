/*
 * Turns the adapter's JSON reply into a session id and optional options, failing without a usable
 * id but tolerating unusable options.
 */
#include "agent/acp/new_session.h"

#include "agent/rpc/texts.h"

namespace zephrin::agent {

Result<NewSessionReply> read_new_session_reply(const nlohmann::json& reply) {
    NewSessionReply out;
    if (!reply.is_object())
        return Error(std::string(texts::kNoSessionId));
    auto id = reply.find("sessionId");
    if (id == reply.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) {
        return Error(std::string(texts::kNoSessionId));
    }
    out.session_id = id->get<std::string>();
    // An empty array still counts as a list; null or an object leaves the field unset.
    if (auto options = reply.find("configOptions"); options != reply.end() && options->is_array()) {
        out.config_options = *options;
    }
    return out;
}

}  // namespace zephrin::agent
