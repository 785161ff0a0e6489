#pragma once

// One entry per reader of outside input: each takes any bytes, runs them through the reader's
// public functions as the application does, and aborts on a broken promise (a validated record that
// cannot be written back and read again). The fuzz programs and the corpus replay test call these
// same functions, so what the fuzzer explores is what the suite replays.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zephrin::fuzz {

struct FuzzTarget {
    std::string_view name;  // also the corpus folder, fuzz/corpus/<name>/
    void (*run)(const std::uint8_t* data, std::size_t size);
};

// Adapter standard output: cut into lines, each line decoded as a JSON-RPC message.
void run_rpc_lines(const std::uint8_t* data, std::size_t size);
// The text of config.json: read, validated, written and read back.
void run_config(const std::uint8_t* data, std::size_t size);
// The stored session text: parsed, upgraded, read, cleaned, validated, written and read back.
void run_session_json(const std::uint8_t* data, std::size_t size);

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"rpc_lines", &run_rpc_lines},
    {"config", &run_config},
    {"session_json", &run_session_json},
};

}  // namespace zephrin::fuzz
