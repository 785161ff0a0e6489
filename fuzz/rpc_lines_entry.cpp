#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "agent/rpc/rpc_message.h"
#include "fuzz_entries.h"

namespace zephrin::fuzz {

namespace {

void decode_checked(const std::string& line) {
    agent::RpcIncoming msg = agent::decode_rpc_line(line);
    if (auto* req = std::get_if<agent::RpcRequestIn>(&msg)) {
        if (!req->id.is_string() && !req->id.is_number_integer())
            std::abort();
    }
}

}  // namespace

void run_rpc_lines(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A small line limit so that the skipping of oversized lines is reached too.
    constexpr std::size_t kLimit = 4096;
    // At most what the connection reads from the pipe at once.
    constexpr std::size_t kRead = 65536;
    agent::RpcLineReader reader(kLimit);
    // The first byte splits the input into two reads, as a pipe delivers it in pieces.
    std::size_t cut = size > 0 ? static_cast<std::uint8_t>(bytes[0]) % (size + 1) : 0;
    auto on_line = [](const std::string& line) {
        if (line.size() > kLimit + kRead)
            std::abort();  // a line beyond the limit got through
        decode_checked(line);
    };
    for (std::string_view piece : {bytes.substr(0, cut), bytes.substr(cut)}) {
        do {
            reader.feed(piece.substr(0, kRead), on_line, [] {});
            piece.remove_prefix(std::min(piece.size(), kRead));
        } while (!piece.empty());
    }
    // Every line also goes to the decoder whole, however long: the connection's own limit is far
    // above this one, so a large line (one nested very deeply) reaches the decoder there.
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        decode_checked(std::string(bytes.substr(start, end - start)));
        start = end + 1;
    }
}

}  // namespace zephrin::fuzz
