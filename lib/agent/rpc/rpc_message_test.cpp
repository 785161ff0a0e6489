#include "agent/rpc/rpc_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zephrin::agent {
namespace {

struct Fed {
    std::vector<std::string> lines;
    int skipped = 0;
};

Fed feed_all(std::size_t limit, const std::vector<std::string>& chunks) {
    Fed fed;
    RpcLineReader reader(limit);
    for (const auto& c : chunks)
        reader.feed(
            c, [&](const std::string& line) { fed.lines.push_back(line); }, [&] { ++fed.skipped; });
    return fed;
}

TEST(RpcLineReader, LinesAreCutAtLineBreaksAcrossReads) {
    Fed fed = feed_all(100, {"ab", "c\nde\n\nf", "g\nunfinished"});
    EXPECT_EQ(fed.lines, (std::vector<std::string>{"abc", "de", "", "fg"}));
    EXPECT_EQ(fed.skipped, 0);
}

TEST(RpcLineReader, AnOversizedLineIsSkippedWholeAndReadingGoesOn) {
    Fed fed = feed_all(4, {"12", "345", "678\nok\n"});
    EXPECT_EQ(fed.lines, (std::vector<std::string>{"ok"}));
    EXPECT_EQ(fed.skipped, 1);
}

TEST(DecodeRpcLine, KindsOfMessage) {
    struct Case {
        const char* line;
        std::size_t kind;  // index in RpcIncoming
    } cases[] = {
        {"  \r", 0},
        {"not json", 0},
        {"[1]", 0},
        {R"({"id":1.5})", 0},
        {R"({"id":"x"})", 0},
        {R"({"method":"m","id":"r1","params":{}})", 1},
        {R"({"method":"m","id":4})", 1},
        {R"({"method":"m","id":null})", 2},
        {R"({"method":"m"})", 2},
        {R"({"id":3,"result":{}})", 3},
        {R"({"id":3,"error":{"code":-32000,"message":"no"}})", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_rpc_line(c.line).index(), c.kind) << c.line;
}

TEST(DecodeRpcLine, AnErrorReplyCarriesCodeMessageAndData) {
    auto msg = decode_rpc_line(R"({"id":3,"error":{"code":-32000,"message":"no","data":[1]}})");
    auto& reply = std::get<RpcReplyIn>(msg);
    EXPECT_EQ(reply.id, 3);
    auto& err = std::get<RpcError>(reply.reply);
    EXPECT_EQ(err.code, -32000);
    EXPECT_EQ(err.message, "no");
    EXPECT_EQ(err.data, nlohmann::json::array({1}));
}

}  // namespace
}  // namespace zephrin::agent
