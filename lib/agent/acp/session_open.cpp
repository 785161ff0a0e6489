#include "agent/acp/session_open.h"

// Asio's coroutine frames pair their own allocation and deallocation functions, which g++ 12
// cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "agent/acp/new_session.h"
#include "agent/pool/adapter_pool.h"

namespace zephrin::agent {

using nlohmann::json;

asio::awaitable<Result<void>> adopt_session(SessionSlot& slot, SessionLink link, std::string id) {
    Result<void> opened = co_await link.lease->open_session(*link.owner, id);
    if (!opened.ok())
        co_return opened;
    std::string previous = slot.id;
    slot.id = id;
    if (previous == id)
        co_return Result<void>();
    // The id is recorded even when the generation cannot advance: the claim already happened.
    Result<void> generation = link.next_generation ? link.next_generation() : Result<void>();
    if (!generation.ok())
        co_return generation;
    if (!previous.empty()) {
        link.lease->acp_cancel_and_close_session(previous);
        link.owner->release(previous);
    }
    co_return Result<void>();
}

asio::awaitable<Result<void>> acp_new_session(SessionSlot& slot, ChatState& chat,
                                              SessionLink link) {
    json params = json::object();
    params["cwd"] = chat.directory.string();
    params["mcpServers"] = json::array();
    std::string method = "session/new";
    // Until the new session is routed, requests for a session nobody has may be for it.
    RoutingTable::Opening opening = RoutingTable::begin_opening(link.lease->adapter()->routing);
    Result<json> reply =
        co_await acp_request(link.lease->adapter()->connection, method, params, link.deadline);
    if (!reply.ok())
        co_return std::move(reply).error();
    Result<NewSessionReply> read = read_new_session_reply(*reply);
    if (!read.ok())
        co_return std::move(read).error();
    std::string id = read->session_id;
    if (read->config_options)
        slot.config_options = std::move(*read->config_options);
    slot.dispatch = UpdateDispatchState::create(id, chat.harness);
    slot.record.reset();
    chat.session.reset();
    co_return co_await adopt_session(slot, std::move(link), std::move(id));
}

}  // namespace zephrin::agent
