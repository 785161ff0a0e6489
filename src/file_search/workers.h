#pragma once

// The file-search worker pool: one per process, made on first use and never shut down, with the
// smaller of the online processors and 4 threads (at least 1), named "file-search-0" and on. The
// project text search's folder jobs run on it; the index's own work runs on the dispatcher's
// background executor instead.

#include <cstddef>
#include <memory>

#include "gui/executor/thread_pool.h"

namespace zephrin::file_search {

// The pool's size for a machine reporting `online` processors (0 or less: unknown).
std::size_t worker_count_for(long online);

// A pool of `threads` workers with its first worker started; a process that cannot start it stops
// (a broken invariant: nothing can search without it).
std::unique_ptr<gui::ThreadPool> build_file_search_workers(unsigned threads);

gui::ThreadPool& start_file_search_workers();

}  // namespace zephrin::file_search
