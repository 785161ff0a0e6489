#include "file_search/workers.h"

#include <unistd.h>

#include <algorithm>

namespace zephrin::file_search {

std::size_t worker_count_for(long online) {
    if (online <= 0)
        return 1;
    return std::min<std::size_t>(static_cast<std::size_t>(online), 4);
}

gui::ThreadPool& start_file_search_workers() {
    // Never destroyed: searches may still be running while the process exits.
    static gui::ThreadPool* pool = new gui::ThreadPool(
        "file-search", static_cast<unsigned>(worker_count_for(::sysconf(_SC_NPROCESSORS_ONLN))),
        gui::ThreadPool::ThreadNames::Indexed);
    return *pool;
}

}  // namespace zephrin::file_search
