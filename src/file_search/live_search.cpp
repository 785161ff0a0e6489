/*
 * Builds a search object, opens its first query on a background thread and reruns the query when
 * the index subscription wakes it. The lease from the opening is stored under `mutex_`, and
 * requery holds that mutex while it queries and delivers its page, so reruns never overlap. A
 * failed opening delivers one failure page and stores no lease, so requery then does nothing.
 */
#include "file_search/live_search.h"

namespace zephrin::file_search::index {

std::shared_ptr<LiveSearch> LiveSearch::start(std::shared_ptr<IndexShared> index,
                                              SearchRequest request,
                                              std::function<void(Page)> on_page) {
    std::shared_ptr<LiveSearch> search(new LiveSearch());
    search->index_ = std::move(index);
    search->on_page_ = std::move(on_page);
    search->preferred_ = request.preferred;
    request.token = search->token_;
    std::weak_ptr<LiveSearch> weak = search;
    std::shared_ptr<IndexHost> host = search->index_->host;
    // The background work holds the search weakly: once the view drops it, nothing more runs.
    host->post_background([weak, request = std::move(request), host]() mutable {
        auto self = weak.lock();
        if (!self || self->token_.cancelled())
            return;
        request.publish = [&](QueryResult page) { self->on_page_(std::move(page)); };
        request.subscribed = [weak, host](IndexLease& lease) {
            lease.subscription->on_wake = [weak, host] {
                host->post_background([weak] {
                    if (auto s = weak.lock())
                        s->requery();
                });
            };
        };
        auto opened = open_search(self->index_, std::move(request));
        if (auto* failure = std::get_if<SearchFailure>(&opened)) {
            self->on_page_(std::move(*failure));
            return;
        }
        // Carried out of the locked block because requery locks `mutex_` itself, and one thread
        // can't lock a std::mutex twice.
        bool woken = false;
        {
            std::lock_guard lock(self->mutex_);
            self->lease_ = std::move(std::get<std::unique_ptr<IndexLease>>(opened));
            woken = self->lease_->subscription->pending.load(std::memory_order_acquire);
        }
        // A refresh that finished before the lease was stored woke nobody who could query.
        if (woken)
            self->requery();
    });
    return search;
}

LiveSearch::~LiveSearch() {
    token_.cancel();
}

void LiveSearch::set_preferred(std::optional<Path> path) {
    std::lock_guard lock(preferred_mutex_);
    preferred_ = std::move(path);
}

void LiveSearch::requery() {
    std::lock_guard lock(mutex_);
    // A wake can arrive before start has stored the lease. It returns here with `pending`
    // untouched, which start then reads.
    if (token_.cancelled() || !lease_)
        return;
    // Cleared before the query, not after, so a wake flagged while the query runs is not wiped
    // out.
    lease_->subscription->pending.store(false, std::memory_order_release);
    std::optional<Path> preferred;
    {
        // A separate mutex, held just for the copy, so set_preferred never waits for a running
        // query.
        std::lock_guard p(preferred_mutex_);
        preferred = preferred_;
    }
    QueryResult page = query_index(*lease_, preferred, token_);
    if (!token_.cancelled())
        on_page_(std::move(page));
}

}  // namespace zephrin::file_search::index
