/*
 * Runs askpass_exchange against a fake application on a real Unix socket and checks the printed
 * line, the request sent and the errors. run() joins the parts: frame() builds the reply bytes,
 * FakeApplication serves them from a thread, and a pipe takes the place of stdout. The rules for
 * building a request are tested straight through askpass_request, with no socket.
 */
#include "machines/askpass.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/testing/env.h"
#include "machines/texts.h"

namespace zephrin::machines {
namespace {

// `length` lets a test put a false size in the header: frame("", 65537) gives the bytes 00 01 00
// 01 and no body.
std::string frame(const std::string& body, std::optional<uint32_t> length = std::nullopt) {
    uint32_t n = length.value_or(static_cast<uint32_t>(body.size()));
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((n >> (24 - 8 * i)) & 0xFF);
    return out + body;
}

// A one-shot application side: accepts one connection, records the request frame and sends
// `reply` verbatim.
class FakeApplication {
public:
    FakeApplication(const std::filesystem::path& path, std::string reply) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 1), 0);
        // Started after listen(), so a client that connects before accept() runs waits in the
        // backlog instead of being refused. The closure owns the reply, which therefore outlives
        // the constructor's parameter.
        thread_ = std::thread([this, reply = std::move(reply)] {
            int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            char header[4];
            // MSG_WAITALL holds recv() until all the bytes are there, as the header and body may
            // arrive in pieces.
            if (::recv(client, header, 4, MSG_WAITALL) == 4) {
                uint32_t n = 0;
                for (char c : header)
                    n = (n << 8) | static_cast<unsigned char>(c);
                request_.resize(n);
                ::recv(client, request_.data(), n, MSG_WAITALL);
            }
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
        });
    }
    // If no client ever came, the thread still sits in accept(); on Linux, shutting down the
    // listening socket wakes it so that join() can return. The descriptor is closed after the
    // join, so the thread cannot use a number that has been given away.
    ~FakeApplication() {
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    // The join comes first because the thread writes `request_`; reading it earlier would be a
    // data race. A second call finds the thread already joined and just returns the text.
    const std::string& request() {
        if (thread_.joinable())
            thread_.join();
        return request_;
    }

private:
    std::filesystem::path path_;
    int fd_{-1};
    std::thread thread_;
    std::string request_;
};

struct Outcome {
    std::string error;  // empty on success
    std::string output;
    std::string request;
};

Outcome run(const std::string& reply, std::vector<std::string> args,
            std::optional<std::string> mode = std::nullopt) {
    zephrin::testing::TempDir dir("askpass");
    auto socket = dir / "askpass.sock";
    FakeApplication app(socket, reply);
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    // Nothing reads the pipe until the exchange returns, so the output has to fit the pipe's
    // buffer, 65536 bytes by default on Linux. The longest answer in these tests takes 65534 + 1 =
    // 65535.
    auto result = askpass_exchange(args, AskpassEnvironment{socket.string(), mode}, pipe_fds[1]);
    ::close(pipe_fds[1]);
    std::string output;
    char buf[256];
    ssize_t n;
    // read() returns 0 once the pipe is drained, but only because the write end is closed by now;
    // with it open the loop would block.
    while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0)
        output.append(buf, static_cast<size_t>(n));
    ::close(pipe_fds[0]);
    // request() waits for the server thread, and so for a client: run() suits only exchanges that
    // get as far as connecting.
    return Outcome{result ? "" : result.error().to_string(), output, app.request()};
}

const std::vector<std::string> kArgs = {"zephrin", "--ssh-askpass", "me@box's password: "};

TEST(Askpass, RelaysThePromptAndPrintsTheAnswer) {
    auto out = run(frame("\"hunter2\""), kArgs);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.output, "hunter2\n");
    EXPECT_EQ(out.request,
              "{\"message\":\"me@box's password: \",\"confirm\":false,\"notification\":false}");
}

// The two flags follow ssh's prompt mode, and the host-key question always asks to confirm.
TEST(Askpass, RequestFlags) {
    struct Case {
        std::string prompt;
        std::optional<std::string> mode;
        bool confirm;
        bool notification;
    };
    // An unknown mode such as "other" counts as no mode. The host-key case has no mode either, so
    // its confirm flag comes from the prompt text alone.
    std::vector<Case> cases = {
        {"Password:", std::nullopt, false, false},
        {"Password:", "confirm", true, false},
        {"Allow?", "none", false, true},
        {"Password:", "other", false, false},
        {"The authenticity of host 'x' can't be established.\nAre you sure you want to continue "
         "connecting (yes/no/[fingerprint])? ",
         std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        auto request = askpass_request(c.prompt, c.mode);
        ASSERT_TRUE(request);
        auto json = nlohmann::json::parse(*request);
        EXPECT_EQ(json["confirm"], c.confirm) << c.prompt;
        EXPECT_EQ(json["notification"], c.notification) << c.prompt;
    }
    // The prompt alone is past the 65536-byte limit, before the JSON around it is counted. In the
    // check after it, 0xFF is a byte that never occurs in UTF-8.
    EXPECT_EQ(askpass_request(std::string(70000, 'x'), std::nullopt).error().to_string(),
              texts::kPromptTooLong);
    EXPECT_FALSE(askpass_request("bad \xFF prompt", std::nullopt));
}

// Every refused reply fails with its text and prints nothing.
TEST(Askpass, RefusedRepliesPrintNothing) {
    struct Case {
        const char* why;
        std::string reply;
        std::string error;
    };
    // "*" accepts any error text. The last case promises 10 bytes but sends the 5 of "abc" with
    // its quotes, so read_exact meets the end of the stream with 5 still to come.
    std::vector<Case> cases = {
        {"cancelled", frame("null"), std::string(texts::kCancelled)},
        {"escaped line feed", frame("\"a\\nb\""), std::string(texts::kInvalidResponse)},
        {"carriage return", frame("\"a\\rb\""), std::string(texts::kInvalidResponse)},
        {"NUL", frame("\"a\\u0000b\""), std::string(texts::kInvalidResponse)},
        {"length over the limit, no body read", frame("", 65537),
         std::string(texts::kResponseTooLong)},
        {"not a string", frame("42"), "*"},
        {"connection closed early", frame("\"abc\"", 10), "*"},
    };
    for (const auto& c : cases) {
        auto out = run(c.reply, kArgs);
        if (c.error == "*")
            EXPECT_NE(out.error, "") << c.why;
        else
            EXPECT_EQ(out.error, c.error) << c.why;
        EXPECT_EQ(out.output, "") << c.why;
    }
}

TEST(Askpass, AReplyOfExactlyTheLimitIsRead) {
    // 65534 letters and two quotes make a body of 65536 bytes, the largest the length check lets
    // through.
    std::string answer(65534, 'a');
    auto out = run(frame("\"" + answer + "\""), kArgs);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.output, answer + "\n");
}

TEST(Askpass, NoSocketVariable) {
    // The descriptor -1 is never used, since a missing socket path returns before anything is
    // opened or written.
    auto result = askpass_exchange(kArgs, AskpassEnvironment{}, -1);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), texts::kNoSocket);
}

TEST(Askpass, MissingPromptArgumentSendsAnEmptyMessage) {
    // With two arguments there is no args[2], and the exchange goes on with an empty prompt
    // instead of failing.
    auto out = run(frame("\"y\""), {"zephrin", "--ssh-askpass"});
    EXPECT_EQ(out.output, "y\n");
    EXPECT_EQ(out.request, "{\"message\":\"\",\"confirm\":false,\"notification\":false}");
}

}  // namespace
}  // namespace zephrin::machines
