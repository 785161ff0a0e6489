#include <cstdlib>
#include <string_view>
#include <variant>

#include "agent/rpc/rpc_message.h"
#include "fuzz_entries.h"

namespace zephrin::fuzz {

void run_rpc_lines(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A small line limit so that the skipping of oversized lines is reached too.
    constexpr std::size_t kLimit = 4096;
    agent::RpcLineReader reader(kLimit);
    // The first byte splits the input into two reads, as a pipe delivers it in pieces.
    std::size_t cut = size > 0 ? static_cast<std::uint8_t>(bytes[0]) % (size + 1) : 0;
    auto on_line = [](const std::string& line) {
        if (line.size() > kLimit + 65536)
            std::abort();  // a line beyond the limit got through
        agent::RpcIncoming msg = agent::decode_rpc_line(line);
        if (auto* req = std::get_if<agent::RpcRequestIn>(&msg)) {
            if (!req->id.is_string() && !req->id.is_number_integer())
                std::abort();
        }
    };
    reader.feed(bytes.substr(0, cut), on_line, [] {});
    reader.feed(bytes.substr(cut), on_line, [] {});
}

}  // namespace zephrin::fuzz
