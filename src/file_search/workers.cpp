#include "file_search/workers.h"

#include <unistd.h>

#include <algorithm>
#include <exception>

#include "base/panic.h"

namespace zephrin::file_search {

std::size_t worker_count_for(long online) {
    if (online <= 0)
        return 1;
    return std::min<std::size_t>(static_cast<std::size_t>(online), 4);
}

std::unique_ptr<gui::ThreadPool> build_file_search_workers(unsigned threads) {
    constexpr const char* kCannotStart = "cannot start filesystem search workers";
    std::unique_ptr<gui::ThreadPool> pool;
    try {
        pool = std::make_unique<gui::ThreadPool>("file-search", threads,
                                                 gui::ThreadPool::ThreadNames::Indexed);
        // Workers start on demand; the first one starts now, so a process that cannot make
        // threads stops here, where the reason is plain, and not inside its first search.
        pool->post([] {});
    } catch (const std::exception&) {
        panic(kCannotStart);
    }
    if (pool->thread_count() == 0)
        panic(kCannotStart);
    return pool;
}

gui::ThreadPool& start_file_search_workers() {
    // Never destroyed: searches may still be running while the process exits.
    static gui::ThreadPool* pool =
        build_file_search_workers(
            static_cast<unsigned>(worker_count_for(::sysconf(_SC_NPROCESSORS_ONLN))))
            .release();
    return *pool;
}

}  // namespace zephrin::file_search
