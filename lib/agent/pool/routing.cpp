/*
 * Reads account news from JSON and sorts an adapter's messages among the chats using it. An item
 * for a session goes through route_item to the inbox routed for it, or waits in a pending batch
 * that route_locked later flushes in arrival order. Requests are held only while a chat may still
 * take their session, because the adapter waits for each answer. One mutex guards the tables, and
 * the methods ending in _locked, like route_item, expect it to be held already.
 */
#include "agent/pool/routing.h"

#include <algorithm>
#include <iterator>

namespace zephrin::agent {

using nlohmann::json;

namespace {
std::string session_of(const json& params) {
    if (params.is_object()) {
        auto it = params.find("sessionId");
        if (it != params.end() && it->is_string())
            return it->get<std::string>();
    }
    return {};
}

// Absent and JSON null both give an empty optional; any other non-string is an error that names
// the field through `what`.
Result<std::optional<std::string>> optional_string(const json* v, const char* what) {
    if (!v || v->is_null())
        return std::optional<std::string>();
    if (!v->is_string())
        return Error(std::string(what) + " must be a string");
    return std::optional<std::string>(v->get<std::string>());
}
}  // namespace

// Null or absent means no account at all, while `{}` or `[null]` gives an account without a plan.
// Unknown object fields are ignored, but the array form must have exactly one element.
Result<std::optional<AccountInfo>> read_account_info(const json* value) {
    if (!value || value->is_null())
        return std::optional<AccountInfo>();
    const json* plan = nullptr;
    if (value->is_object()) {
        auto it = value->find("plan");
        if (it != value->end())
            plan = &*it;
    } else if (value->is_array()) {
        if (value->size() != 1)
            return Error("account must list exactly one field");
        plan = &(*value)[0];
    } else {
        return Error("account must be an object");
    }
    AccountInfo info;
    info.plan = ZTRY(optional_string(plan, "plan"));
    return std::optional<AccountInfo>(std::move(info));
}

// Pointers left null mark missing fields: `kind` and `label` are then errors, but a missing
// `account` is accepted. So `{"kind":"k","label":"l"}` reads fine, while the array form needs its
// third place filled, as in `["k","l",null]`.
Result<AccountStatus> read_account_status(const json& value) {
    const json *kind = nullptr, *label = nullptr, *account = nullptr;
    if (value.is_object()) {
        if (auto it = value.find("kind"); it != value.end())
            kind = &*it;
        if (auto it = value.find("label"); it != value.end())
            label = &*it;
        if (auto it = value.find("account"); it != value.end())
            account = &*it;
    } else if (value.is_array()) {
        if (value.size() != 3)
            return Error("authStatus must list exactly three fields");
        kind = &value[0];
        label = &value[1];
        account = &value[2];
    } else {
        return Error("authStatus must be an object");
    }
    if (!kind || !kind->is_string())
        return Error("authStatus.kind must be a string");
    if (!label || !label->is_string())
        return Error("authStatus.label must be a string");
    AccountStatus status;
    status.kind = kind->get<std::string>();
    status.label = label->get<std::string>();
    status.account = ZTRY(read_account_info(account));
    return status;
}

void RoutingTable::pool_route_notification(const std::string& method, const json& params) {
    if (method == "session/update") {
        std::string session = session_of(params);
        json update =
            params.is_object() && params.contains("update") ? params["update"] : json(nullptr);
        SteadyTime now = clock_->now();
        std::lock_guard lock(mutex_);
        // Noting and delivering share one lock, so a chat that reads the announcement and routes
        // the child finds it already noted, and route_locked can clear the note.
        note_announced_locked(update, now);
        route_item(session, RoutedSessionUpdate{session, std::move(update), now}, now);
        return;
    }
    if (method == "_auth/status_update") {
        json raw = params.is_object() && params.contains("authStatus") ? params["authStatus"]
                                                                       : json(nullptr);
        auto status = read_account_status(raw);
        if (!status.ok())
            return;
        std::lock_guard lock(mutex_);
        // A repeated status is not sent again; chats hear only of changes, compared with the last
        // status stored.
        if (account_status_ && *account_status_ == *status)
            return;
        account_status_ = *status;
        std::erase_if(subscribers_, [](const std::weak_ptr<Inbox>& w) {
            auto s = w.lock();
            return !s || s->closed();
        });
        for (auto& w : subscribers_) {
            if (auto s = w.lock())
                s->try_send_value(RoutedItem(*status));
        }
    }
}

void RoutingTable::pool_route_request(const std::string& method, const json& params,
                                      std::shared_ptr<Responder> responder) {
    // The adapter waits for an answer to every request it makes, so one no chat could ever serve
    // is refused here at once instead of being held until it expires.
    if (method != "session/request_permission" && method != "elicitation/create") {
        responder->respond_error(kRpcMethodNotFound, "Method not found");
        return;
    }
    std::string session = session_of(params);
    if (session.empty()) {
        responder->respond_error(kRpcInvalidParams, "Invalid params");
        return;
    }
    SteadyTime now = clock_->now();
    std::unique_lock lock(mutex_);
    // The check and the holding happen under the same lock, so the last opening cannot end in
    // between and leave behind a request that nobody will route.
    if (!routes_.count(session) && !unconfirmed_.count(session) && !may_be_routed_locked(session)) {
        // No chat has the session or can get it: the dropped responder answers the adapter now
        // (outside the lock, as it writes to the adapter).
        lock.unlock();
        responder.reset();
        return;
    }
    route_item(session, RoutedRequest{method, params, std::move(responder), now}, now);
}

// A child that already has a route is not noted, since its requests can be delivered directly.
void RoutingTable::note_announced_locked(const json& update, SteadyTime now) {
    if (!update.is_object())
        return;
    auto kind = update.find("sessionUpdate");
    if (kind == update.end() || *kind != "subagent_spawned")
        return;
    auto child = update.find("subagentSessionId");
    if (child == update.end() || !child->is_string() || routes_.count(child->get<std::string>()))
        return;
    announced_[child->get<std::string>()] = now;
}

// While any opening runs, every unknown id may be the one it is about to receive, so this is true
// for all sessions, not just the announced ones.
bool RoutingTable::may_be_routed_locked(const std::string& session_id) const {
    return openings_ > 0 || announced_.count(session_id) > 0;
}

std::vector<RoutedItem> RoutingTable::take_unroutable_requests_locked() {
    std::vector<RoutedItem> out;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (may_be_routed_locked(it->first)) {
            ++it;
            continue;
        }
        auto& items = it->second.items;
        // Updates move to the front and stay held, requests move to the back and are taken out,
        // both in their old order: update 1, request, update 2 leaves updates 1 and 2. A batch
        // that held only requests is removed whole.
        auto requests = std::stable_partition(items.begin(), items.end(), [](const RoutedItem& i) {
            return !std::holds_alternative<RoutedRequest>(i);
        });
        std::move(requests, items.end(), std::back_inserter(out));
        items.erase(requests, items.end());
        it = items.empty() ? pending_.erase(it) : std::next(it);
    }
    return out;
}

// The returned guard takes back this count once, when ended or destroyed. Route the new session
// before ending it, or requests held for that session may be answered as unroutable.
RoutingTable::Opening RoutingTable::begin_opening(const std::shared_ptr<RoutingTable>& table) {
    std::lock_guard lock(table->mutex_);
    ++table->openings_;
    return Opening(table);
}

void RoutingTable::end_opening() {
    std::vector<RoutedItem> answered;
    {
        std::lock_guard lock(mutex_);
        // With two openings running, the first to end changes nothing for held requests, since
        // either could have been waiting for their session. Only the step from 1 to 0 collects
        // them.
        if (--openings_ == 0)
            answered = take_unroutable_requests_locked();
    }
    // Their responders answer the adapter as they go, outside the lock.
}

void RoutingTable::route_item(const std::string& session_id, RoutedItem item, SteadyTime now) {
    if (unconfirmed_.count(session_id))
        return;
    auto route = routes_.find(session_id);
    // A route whose inbox is gone still counts as a route: the item is dropped, not held for a
    // later chat.
    if (route != routes_.end()) {
        if (auto inbox = route->second.lock())
            inbox->try_send_value(std::move(item));
        return;
    }
    // Age counts from a batch's first item, and later items do not renew it. A batch begun at 0 s
    // survives an item arriving at 59 s but is dropped whole by one at 60 s, even one for the same
    // session, which then starts a fresh batch.
    std::erase_if(pending_, [&](const auto& entry) {
        return entry.second.first_seen <= now && now - entry.second.first_seen >= kHoldFor;
    });
    std::erase_if(announced_, [&](const auto& entry) {
        return entry.second <= now && now - entry.second >= kHoldFor;
    });
    auto [it, inserted] = pending_.try_emplace(session_id);
    if (inserted)
        it->second.first_seen = now;
    it->second.items.push_back(std::move(item));
}

void RoutingTable::expire_held(SteadyTime now) {
    std::lock_guard lock(mutex_);
    // Dropping a held request's responder answers it.
    std::erase_if(pending_, [&](const auto& entry) {
        return entry.second.first_seen <= now && now - entry.second.first_seen >= kHoldFor;
    });
}

// The stored status is sent and the inbox added under one lock, so a status change cannot slip
// between the two and be missed.
void RoutingTable::subscribe(const std::shared_ptr<Inbox>& inbox) {
    std::lock_guard lock(mutex_);
    if (account_status_)
        inbox->try_send_value(RoutedItem(*account_status_));
    std::erase_if(subscribers_, [](const std::weak_ptr<Inbox>& w) {
        auto s = w.lock();
        return !s || s->closed();
    });
    subscribers_.push_back(inbox);
}

void RoutingTable::route(const std::string& session_id, const std::shared_ptr<Inbox>& inbox) {
    std::lock_guard lock(mutex_);
    route_locked(session_id, inbox);
}

void RoutingTable::route_locked(const std::string& session_id,
                                const std::shared_ptr<Inbox>& inbox) {
    // Setting the route and flushing the held items under the same lock keeps order: a newer
    // message cannot reach the inbox ahead of the older held ones.
    routes_[session_id] = inbox;
    announced_.erase(session_id);
    auto held = pending_.find(session_id);
    if (held != pending_.end()) {
        for (auto& item : held->second.items)
            inbox->try_send_value(std::move(item));
        pending_.erase(held);
    }
}

// If another live inbox has since taken the session, its route stays, so a chat closing late
// cannot cut off its successor. A route whose inbox is gone is removed whoever asks.
void RoutingTable::unroute_if(const std::string& session_id, const std::shared_ptr<Inbox>& inbox) {
    std::lock_guard lock(mutex_);
    auto it = routes_.find(session_id);
    if (it == routes_.end())
        return;
    auto current = it->second.lock();
    if (!current || current == inbox)
        routes_.erase(it);
}

void RoutingTable::forget(const std::string& session_id) {
    std::lock_guard lock(mutex_);
    forget_locked(session_id);
}

// Unlike unroute_if, this removes the route whichever inbox holds it. An unconfirmed mark stays in
// place.
void RoutingTable::forget_locked(const std::string& session_id) {
    routes_.erase(session_id);
    pending_.erase(session_id);
}

// From here on route_item drops whatever arrives for the session, even when it has a route. No
// method of this class takes the mark back.
void RoutingTable::mark_unconfirmed(const std::string& session_id) {
    std::lock_guard lock(mutex_);
    unconfirmed_.insert(session_id);
}

bool RoutingTable::is_unconfirmed(const std::string& session_id) const {
    std::lock_guard lock(mutex_);
    return unconfirmed_.count(session_id) > 0;
}

std::optional<AccountStatus> RoutingTable::account_status() const {
    std::lock_guard lock(mutex_);
    return account_status_;
}

}  // namespace zephrin::agent
