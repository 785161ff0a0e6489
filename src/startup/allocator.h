#pragma once

namespace zephrin::startup {

// Sets the allocator up before any thread starts: every thread gets a malloc arena of its own, so
// no worker ever allocates in the main thread's arena.
//
// A worker that shares the main arena makes the main thread pay for its work: a reparse of a
// large document frees hundreds of thousands of tree nodes there, and the main thread's next
// large allocation (the first element of a frame) consolidates them all, some 30 ms in a frame
// typed into; the main thread also waits on the arena's lock while the worker holds it. Arenas are
// made only for threads that allocate, so this costs an idle launch no resident memory.
void configure_allocator();

// The cap on arenas configure_allocator sets: above any number of threads the application runs
// (its pool has at most one worker per core, next to some twenty threads of its own).
int arena_cap();

}  // namespace zephrin::startup
