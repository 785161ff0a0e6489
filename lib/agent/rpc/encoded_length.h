#pragma once

// The length of a value's compact JSON text, counted without writing it, so an oversized message
// can be refused before any of it is produced.

#include <cstdint>
#include <nlohmann/json.hpp>

namespace zephrin::agent {

// Bytes of the compact text (no white space, no line end); saturates at the largest value.
std::uint64_t json_encoded_len(const nlohmann::json& value);

}  // namespace zephrin::agent
