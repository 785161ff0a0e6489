#pragma once

// One path search kept live over the shared file index: it opens the search on a background
// thread, hands every page to `on_page` (the first pages, then a fresh one each time a refresh
// changes a searched root), and keeps its lease on the root indexes until the handle is dropped,
// which cancels it. `on_page` runs on background threads; views pass a channel's sender.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "file_search/index.h"

namespace zephrin::file_search::index {

class LiveSearch : public std::enable_shared_from_this<LiveSearch> {
public:
    using Page = std::variant<QueryResult, SearchFailure>;

    // `request.publish` and `request.subscribed` are the search's own; `request.token` is made
    // a child of the handle's token.
    static std::shared_ptr<LiveSearch> start(std::shared_ptr<IndexShared> index,
                                             SearchRequest request,
                                             std::function<void(Page)> on_page);
    ~LiveSearch();
    LiveSearch(const LiveSearch&) = delete;
    LiveSearch& operator=(const LiveSearch&) = delete;

    // The row the user highlighted: later pages keep it while it still matches.
    void set_preferred(std::optional<Path> path);
    void cancel() { token_.cancel(); }

private:
    LiveSearch() = default;
    void requery();

    std::shared_ptr<IndexShared> index_;
    gui::CancelToken token_;
    std::function<void(Page)> on_page_;
    std::mutex mutex_;
    std::unique_ptr<IndexLease> lease_;
    std::mutex preferred_mutex_;
    std::optional<Path> preferred_;
};

}  // namespace zephrin::file_search::index
