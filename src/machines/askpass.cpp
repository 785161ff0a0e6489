/*
 * Sends one SSH prompt to a listening Unix socket and prints the answer that comes back.
 * ssh_askpass_main gathers the arguments and two environment variables for askpass_exchange, which
 * connects, sends the frame built by askpass_request, reads the reply frame and has askpass_answer
 * check its body. The first step that fails ends the exchange with its error. Printing is the last
 * step, so an earlier failure leaves the output untouched.
 */
#include "machines/askpass.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "machines/texts.h"
#include "persist/json_read.h"
#include "persist/regular_file.h"

namespace zephrin::machines {

namespace {

constexpr size_t kMaxFrame = 65536;
// Stops after "yes/no" because ssh closes the question in more than one way, such as "(yes/no)?"
// and "(yes/no/[fingerprint])?".
constexpr std::string_view kHostKeyQuestion =
    "Are you sure you want to continue connecting (yes/no";

// Closes the socket on every path out of the exchange.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// send() may take only part of the buffer, so the loop moves on by what was taken. MSG_NOSIGNAL
// turns a peer that has hung up into an EPIPE error instead of a SIGPIPE that would end the
// process.
Result<void> write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return persist::system_error(errno);
        }
        if (n == 0)
            return Error("The SSH prompt connection accepted no data");
        data += n;
        size -= static_cast<size_t>(n);
    }
    return {};
}

// Fills the whole buffer or fails, since a stream socket may deliver one frame over several recv()
// calls. A size of 0 succeeds without touching the socket.
Result<void> read_exact(int fd, char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return persist::system_error(errno);
        }
        if (n == 0)
            return Error("The SSH prompt connection closed early");
        data += n;
        size -= static_cast<size_t>(n);
    }
    return {};
}

// Uses write() because send() works on sockets only, while `fd` may be a pipe or a terminal.
Result<void> write_fd(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return persist::system_error(errno);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return {};
}

}  // namespace

Result<std::string> askpass_request(const std::string& prompt,
                                    const std::optional<std::string>& prompt_mode) {
    // A prompt that is not UTF-8 cannot be shown faithfully; the helper refuses rather than
    // answer a question the user never saw.
    if (!utf8::is_valid(prompt))
        return Error("SSH prompt is not UTF-8");
    // An unset mode equals neither string, so both flags are then false unless the prompt holds
    // the host-key question.
    bool confirm = prompt_mode == "confirm" || prompt.find(kHostKeyQuestion) != std::string::npos;
    bool notification = prompt_mode == "none";
    nlohmann::ordered_json request;
    request["message"] = prompt;
    request["confirm"] = confirm;
    request["notification"] = notification;
    // dump() throws on text that is not UTF-8, so the check at the top has to come first.
    std::string text = request.dump();
    // Measured on the finished JSON, which is longer than the prompt: a line feed turns into the
    // two bytes \n, and the keys and braces count too.
    if (text.size() > kMaxFrame)
        return Error(std::string(texts::kPromptTooLong));
    return text;
}

Result<void> askpass_exchange(const std::vector<std::string>& args, const AskpassEnvironment& env,
                              int out_fd) {
    if (!env.socket_path)
        return Error(std::string(texts::kNoSocket));

    Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.fd() < 0)
        return persist::system_error(errno);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for a final zero. `address` starts zeroed, so copying a shorter
    // path needs no terminator of its own.
    if (env.socket_path->size() >= sizeof address.sun_path)
        return persist::system_error(ENAMETOOLONG);
    std::memcpy(address.sun_path, env.socket_path->data(), env.socket_path->size());
    if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return persist::system_error(errno);

    // The limits hold for each recv() and send() call, not for the exchange as a whole. A call
    // that runs out of time fails with EAGAIN, which the helpers return as an error.
    timeval receive_timeout{180, 0};
    timeval send_timeout{5, 0};
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &receive_timeout, sizeof receive_timeout);
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);

    std::string prompt = args.size() >= 3 ? args[2] : std::string();
    std::string request = ZTRY(askpass_request(prompt, env.prompt_mode));

    // The request is at most 65536 bytes, so its size fits in 32 bits. The top byte goes first:
    // 300 is 0x012C and is sent as 00 00 01 2C.
    std::array<char, 4> header{};
    auto length = static_cast<uint32_t>(request.size());
    for (int i = 0; i < 4; ++i)
        header[i] = static_cast<char>((length >> (24 - 8 * i)) & 0xFF);
    ZTRY(write_all(socket.fd(), header.data(), header.size()));
    ZTRY(write_all(socket.fd(), request.data(), request.size()));

    ZTRY(read_exact(socket.fd(), header.data(), header.size()));
    // The cast to unsigned char matters where char is signed: 0x80 would otherwise widen to
    // 0xFFFFFF80 and spoil the higher bytes.
    uint32_t reply_length = 0;
    for (char c : header)
        reply_length = (reply_length << 8) | static_cast<unsigned char>(c);
    // Checked before the buffer is allocated, because the four bytes can claim up to 4294967295.
    if (reply_length > kMaxFrame)
        return Error(std::string(texts::kResponseTooLong));
    std::string reply(reply_length, '\0');
    ZTRY(read_exact(socket.fd(), reply.data(), reply.size()));

    // The whole answer is checked before any of it is written. An empty answer still prints a lone
    // line feed.
    std::string answer = ZTRY(askpass_answer(reply));
    return write_fd(out_fd, answer + "\n");
}

Result<std::string> askpass_answer(std::string_view reply) {
    auto json = ZTRY(persist::json_read::parse(reply));
    if (json.is_null())
        return Error(std::string(texts::kCancelled));
    // The test below sees the decoded text, so a line feed escaped in the JSON is caught too. The
    // explicit length 3 keeps the NUL in the set, which would otherwise end after two characters.
    std::string answer = ZTRY(persist::json_read::read_string(json));
    // ssh reads one line: a line break would end the answer early or add a second one.
    if (answer.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
        return Error(std::string(texts::kInvalidResponse));
    return answer;
}

Result<void> ssh_askpass_main(int argc, char** argv) {
    // The arguments as the process got them: a copy read back from /proc is cut at its reader's
    // limit, and a prompt cut there would pass the request's size check it should fail.
    std::vector<std::string> args(argv, argv + argc);
    AskpassEnvironment env;
    if (const char* socket = std::getenv("ZEPHRIN_ASKPASS_SOCKET"))
        env.socket_path = socket;
    if (const char* mode = std::getenv("SSH_ASKPASS_PROMPT"); mode && utf8::is_valid(mode))
        env.prompt_mode = mode;
    return askpass_exchange(args, env, STDOUT_FILENO);
}

}  // namespace zephrin::machines
