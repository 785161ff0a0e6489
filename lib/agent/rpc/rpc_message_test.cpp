#include "agent/rpc/rpc_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bounded_json.h"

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

// Text cut between the halves of a pair, or bytes that are not UTF-8, keep the rest of the
// message: U+FFFD stands in the flaw's place, and everything else reads as sent.
TEST(DecodeRpcLine, ALoneSurrogateOrABadByteReadsAsAReplacementCharacter) {
    using namespace std::string_literals;
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string text;  // the JSON string's inside, as sent
        std::string shown;
    } cases[] = {
        {R"(ok \ud800 tail)", "ok " + fffd + " tail"},
        {R"(\uDBFF)", fffd},
        {R"(\udb99 \ud839\udc00)", fffd + " \xF0\x9E\x90\x80"},
        {R"(a\udc00b)", "a" + fffd + "b"},
        {R"(\ud800\u0041)", fffd + "A"},
        {R"(\ud800\ud800\udc00)", fffd + "\xF0\x90\x80\x80"},
        {R"(\ud83d\ude00 \ud83d)", "\xF0\x9F\x98\x80 " + fffd},
        {R"(\\ud800 \"\ud800)", R"(\ud800 ")" + fffd},
        {R"(\\\ud800)", "\\" + fffd},
        {"x\xFFy\xC3", "x" + fffd + "y" + fffd},
    };
    for (const auto& c : cases) {
        const std::string line = R"({"method":"session/update","params":{"text":")" + c.text +
                                 R"(","\udfff":[1,"\\u"]}})";
        auto msg = decode_rpc_line(line);
        auto* note = std::get_if<RpcNotificationIn>(&msg);
        ASSERT_NE(note, nullptr) << line;
        EXPECT_EQ(note->method, "session/update");
        EXPECT_EQ(note->params["text"], c.shown) << line;
        EXPECT_EQ(note->params[fffd], nlohmann::json::parse(R"([1,"\\u"])")) << line;
    }
    // Not JSON for another reason: still ignored, mended or not.
    for (const char* line : {R"({"method":"m","params":"\ud800)", R"({"method":"m" "\ud800"})",
                             R"({"method":"m","params":"\ud8"})"})
        EXPECT_EQ(decode_rpc_line(line).index(), 0u) << line;
}

std::string arrays_nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// A line nested too deeply to be copied safely is malformed, whatever kind of message it would
// be and whether or not it needed mending; one level less is an ordinary message. (The message's
// own object is one level: params of depth N make a line of depth N + 1.)
TEST(DecodeRpcLine, ALineNestedBeyondTheLimitIsMalformed) {
    const std::size_t most = kJsonDepthLimit - 1;
    struct Case {
        std::string line;
        std::size_t kind;  // index in RpcIncoming
    } cases[] = {
        {R"({"jsonrpc":"2.0","method":"x/y","params":)" + arrays_nested(most) + "}", 2},
        {R"({"jsonrpc":"2.0","method":"x/y","params":)" + arrays_nested(most + 1) + "}", 0},
        {R"({"jsonrpc":"2.0","method":"x/y","params":)" + arrays_nested(100'000) + "}", 0},
        {R"({"id":1,"method":"x/y","params":)" + arrays_nested(most + 1) + "}", 0},
        {R"({"id":3,"result":)" + arrays_nested(most) + "}", 3},
        {R"({"id":3,"result":)" + arrays_nested(most + 1) + "}", 0},
        {R"({"id":3,"result":"\ud800","x":)" + arrays_nested(most) + "}", 3},  // mended
        {R"({"id":3,"result":"\ud800","x":)" + arrays_nested(100'000) + "}", 0},
    };
    for (const auto& c : cases) {
        auto msg = decode_rpc_line(c.line);
        ASSERT_EQ(msg.index(), c.kind) << c.line.substr(0, 48);
        if (auto* ignored = std::get_if<RpcIgnored>(&msg)) {
            EXPECT_STREQ(ignored->why, "a malformed line");
        }
    }
}

}  // namespace
}  // namespace zephrin::agent
