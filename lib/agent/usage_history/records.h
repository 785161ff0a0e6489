#pragma once

// The harnesses' session files as usage: one JSON object a line, turned into usage contributions
// by the rules of each harness (Codex keeps running totals, Claude and Pi report each request).
// The reader reads only the complete lines after the file's saved offset, never holds more than
// 64 KiB of a line, and records in the file's reading state what it could not account for instead
// of failing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "agent/records/json_box.h"
#include "base/result.h"

namespace zephrin::agent::usage_history {

enum class UsageHarness : uint8_t { Codex, Claude, Pi };
// "codex", "claude", "pi": the names the store keeps.
std::string_view harness_name(UsageHarness harness);

struct Counts {
    int64_t input{0}, cached{0}, cache_write{0}, output{0}, reasoning{0}, total{0};
    bool operator==(const Counts&) const = default;
};

// How far a session file was read and the harness context carried from line to line.
struct State {
    uint64_t offset{0};
    std::string model;
    std::string session;
    std::string turn;
    std::optional<Counts> previous;
    bool incomplete{false};
    bool operator==(const State&) const = default;
};

// The stored form: compact JSON with the keys in a fixed order.
std::string write_state(const State& state);
Result<State> read_state(std::string_view text);

struct Contribution {
    std::string key;
    std::string day;  // UTC "%Y-%m-%d"
    std::string at;   // RFC 3339 UTC, three fraction digits, "Z"
    std::string model;
    int64_t input{0}, cached{0}, cache_write{0}, output{0};
    bool operator==(const Contribution&) const = default;
};

// Codex's payload of a line.
struct Payload {
    std::string type;
    std::optional<std::string> model, id, turn_id;
    struct Info {
        Counts total, last;
    };
    std::optional<Info> info;
};

// The model's message of a Claude or Pi line.
struct Message {
    std::string role;
    std::optional<std::string> model, provider, id, response_id;
    std::optional<agent::JsonBox<nlohmann::json>> usage;
};

// One line, as far as usage needs it.
struct SessionRecord {
    std::string type;
    std::optional<std::string> id, uuid, request_id, model, model_id, provider;
    agent::JsonBox<nlohmann::json> timestamp;  // null when absent
    std::optional<agent::JsonBox<nlohmann::json>> usage;
    std::optional<Payload> payload;
    std::optional<Message> message;
};

// Why a line gave no record.
enum class LineFault : uint8_t { NotUsage, Malformed };

// Parses one line (or a line streamed through `stream`).
std::optional<SessionRecord> parse_record(std::string_view line, LineFault* fault = nullptr);
std::optional<SessionRecord> parse_record(std::istream& stream, LineFault* fault = nullptr);

// The UTC day and instant of an RFC 3339 timestamp; none when it is none.
struct RecordTime {
    std::string day, at;
};
std::optional<RecordTime> record_time(std::string_view timestamp);

// The contribution one record yields for its harness, changing the file's state as the
// harness's rules say.
std::optional<Contribution> usage_from_record(const SessionRecord& record, State& state,
                                              UsageHarness harness);

// The key of a Codex token count event: the turn (or session) and the totals as compact JSON.
std::string codex_event_key(std::string_view id, const Counts& totals);

// Bytes of the file from the saved offset up to the size the import began with.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `size` bytes; 0 at the end.
    virtual Result<size_t> read(char* into, size_t size) = 0;
};

// Reads the complete lines of `source`, advancing `state.offset` past each, and hands every
// contribution dated `since` or later to `store`. Stops with "Usage import cancelled" when the
// flag is set before or between lines.
Result<void> read_records(ByteSource& source, UsageHarness harness, State& state,
                          std::string_view since, const std::atomic<bool>& cancelled,
                          const std::function<Result<void>(const Contribution&)>& store);

inline constexpr size_t kLineBuffer = 65536;
inline constexpr const char* kCancelled = "Usage import cancelled";

}  // namespace zephrin::agent::usage_history
