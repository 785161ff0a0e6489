#pragma once

// The C++ exceptions thrown anywhere in this test program, on any thread, recorded so that a test
// can check that an ordinary path throws none (each throw unwinds through tables a launch would
// otherwise never touch).

#include <cstddef>
#include <string>
#include <vector>

namespace zephrin::agent::testing {

// How many exceptions have been thrown so far: a mark for `thrown_since`.
std::size_t thrown_count();

// "type: message" of each exception thrown after `mark`, in order.
std::vector<std::string> thrown_since(std::size_t mark);

}  // namespace zephrin::agent::testing
