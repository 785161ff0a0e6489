#pragma once

// Sorting an adapter's incoming messages: session updates and requests go to the chat that holds
// the session (held for a while when no chat has opened it yet), account news goes to every chat
// of the adapter.

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "agent/records/account_status.h"
#include "agent/rpc/rpc_connection.h"
#include "agent/runtime/channel.h"
#include "base/result.h"

namespace zephrin::agent {

// Reads the account member (object, array of one, null or absent).
Result<std::optional<AccountInfo>> read_account_info(const nlohmann::json* value);
// Reads a status from its object form or its three-element array form.
Result<AccountStatus> read_account_status(const nlohmann::json& value);

struct RoutedSessionUpdate {
    std::string session_id;
    nlohmann::json update;
    SteadyTime received;
};

struct RoutedRequest {
    std::string method;
    nlohmann::json params;
    std::shared_ptr<Responder> responder;
    SteadyTime received;
};

using RoutedItem = std::variant<AccountStatus, RoutedSessionUpdate, RoutedRequest>;
using Inbox = Channel<RoutedItem>;

class RoutingTable {
public:
    // Messages held for a session that no chat has opened are dropped once they are this old and
    // another message needs holding.
    static constexpr std::chrono::seconds kHoldFor{60};

    struct PendingItems {
        SteadyTime first_seen;
        std::vector<RoutedItem> items;
    };

    // The handlers every adapter connection is given.
    void pool_route_notification(const std::string& method, const nlohmann::json& params);
    void pool_route_request(const std::string& method, const nlohmann::json& params,
                            std::shared_ptr<Responder> responder);

    // Drops what has been held kHoldFor or longer. Run at the adapter's idle checks, so that a
    // request held for a session no chat opens is answered even when the adapter sends nothing
    // more.
    void expire_held(SteadyTime now);

    // A chat asking the adapter for a session whose id it learns only from the answer (a new
    // session, a fork), from before the request until the session is routed. The adapter waits
    // for an answer to each of its requests: one for a session no chat has, none announced and
    // no such opening running, is for a session that does not exist, and is answered at once.
    class Opening {
    public:
        Opening() = default;
        explicit Opening(std::shared_ptr<RoutingTable> table) : table_(std::move(table)) {}
        Opening(Opening&& other) noexcept = default;
        Opening& operator=(Opening&& other) noexcept {
            end();
            table_ = std::move(other.table_);
            return *this;
        }
        ~Opening() { end(); }
        void end() {
            if (auto table = std::exchange(table_, nullptr))
                table->end_opening();
        }

    private:
        std::shared_ptr<RoutingTable> table_;
    };
    static Opening begin_opening(const std::shared_ptr<RoutingTable>& table);
    // Subscribes an inbox; it first receives the stored account status, if any.
    void subscribe(const std::shared_ptr<Inbox>& inbox);
    // Routes `session_id` to `inbox` (replacing an earlier route) and flushes what was held for it.
    void route(const std::string& session_id, const std::shared_ptr<Inbox>& inbox);
    // Removes the route of `session_id` when it still leads to `inbox`.
    void unroute_if(const std::string& session_id, const std::shared_ptr<Inbox>& inbox);
    // Removes the route and the held items of `session_id`.
    void forget(const std::string& session_id);
    void mark_unconfirmed(const std::string& session_id);
    bool is_unconfirmed(const std::string& session_id) const;
    std::optional<AccountStatus> account_status() const;

    // The lock that the close check takes before the session registry's.
    std::mutex& mutex() { return mutex_; }
    // Variants used with mutex() already held.
    void route_locked(const std::string& session_id, const std::shared_ptr<Inbox>& inbox);
    void forget_locked(const std::string& session_id);
    void mark_unconfirmed_locked(const std::string& session_id) { unconfirmed_.insert(session_id); }
    bool is_unconfirmed_locked(const std::string& session_id) const {
        return unconfirmed_.count(session_id) > 0;
    }

    explicit RoutingTable(const Clock& clock = system_clock()) : clock_(&clock) {}

private:
    void route_item(const std::string& session_id, RoutedItem item, SteadyTime now);
    void end_opening();
    // Notes the sub-agent sessions an update announces: their requests may come before a chat
    // routes them.
    void note_announced_locked(const nlohmann::json& update, SteadyTime now);
    // Whether a chat may still route `session_id`.
    bool may_be_routed_locked(const std::string& session_id) const;
    // Takes out the held requests that no chat can route any more.
    std::vector<RoutedItem> take_unroutable_requests_locked();

    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<Inbox>> subscribers_;
    std::optional<AccountStatus> account_status_;
    std::map<std::string, std::weak_ptr<Inbox>> routes_;
    std::map<std::string, PendingItems> pending_;
    std::set<std::string> unconfirmed_;
    // Sub-agent sessions announced in a session's updates and not routed yet, with when.
    std::map<std::string, SteadyTime> announced_;
    int openings_ = 0;
    const Clock* clock_;
};

}  // namespace zephrin::agent
