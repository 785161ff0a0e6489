/*
 * Starts a real server on a socket in a temporary folder and questions it over one connection, so
 * the replies cover the socket protocol as well as the path rules. The files, links and page roots
 * are set up first; then come the table of cases, a forgotten page and a malformed line, which has
 * to be last because it closes the connection.
 */
#include "webview_helper/file_check_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "base/testing/env.h"
#include "webview_helper/file_rules.h"

namespace zephrin::webview_files {
namespace {

namespace fs = std::filesystem;

// One web process's connection.
class Asker {
public:
    explicit Asker(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // This can succeed before the server thread accepts, since `start` has already called
        // `listen`.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Asker() { ::close(fd_); }
    bool connected() const { return connected_; }
    // The answer line, none when the helper hung up.
    std::optional<std::string> ask(const std::string& request) {
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            return std::nullopt;
        std::string reply;
        char c;
        pollfd p{fd_, POLLIN, 0};
        // Reads one byte at a time, waiting up to 5 seconds for each; a hang-up, an error or a
        // timeout leaves fewer than two bytes and so gives none.
        while (reply.size() < 2 && ::poll(&p, 1, 5000) > 0 && ::recv(fd_, &c, 1, 0) == 1)
            reply.push_back(c);
        if (reply.size() != 2)
            return std::nullopt;
        return reply;
    }

private:
    int fd_{-1};
    bool connected_{false};
};

// A page reads a file only when its resolved path lies below the root the helper gave that very
// page; a link inside the root that leads out reads nothing, and so does a page with no root.
TEST(FileCheckServer, AnswersOnTheResolvedPathAgainstThePagesOwnRoot) {
    zephrin::testing::TempDir dir("checks");
    // Resolved first, because the temporary folder may itself be reached through a link, while
    // `set_root` expects a resolved path.
    const fs::path base = fs::canonical(dir.path());
    const fs::path root = base / "site";
    fs::create_directories(root / "img");
    fs::create_directories(base / "other");
    std::ofstream(root / "img" / "a.png") << "a";
    std::ofstream(base / "other" / "b.png") << "b";
    fs::create_directory_symlink(base / "other", root / "out");
    fs::create_directory_symlink(root / "img", root / "in");
    auto server = FileCheckServer::start((base / "checks").string());
    ASSERT_TRUE(server);
    server->set_root(7, root.string());
    server->set_root(8, "");
    Asker asker((base / "checks").string());
    ASSERT_TRUE(asker.connected());

    struct Case {
        const char* why;
        uint64_t page;
        fs::path path;
        const char* answer;
    };
    // `other/b.png` exists, so the two refusals that lead to it come from its place, not its
    // absence. The name with a line feed also exercises the encoding: sent raw, it would end the
    // request early.
    const Case cases[] = {
        {"a file below the root", 7, root / "img" / "a.png", "1\n"},
        {"a link that resolves inside", 7, root / "in" / "a.png", "1\n"},
        {"a link that leads out", 7, root / "out" / "b.png", "0\n"},
        {"dot-dot out of the root", 7, root / "img" / ".." / ".." / "other" / "b.png", "0\n"},
        {"a missing file", 7, root / "none.png", "0\n"},
        {"a page without local reads", 8, root / "img" / "a.png", "0\n"},
        {"a page the helper never named", 9, root / "img" / "a.png", "0\n"},
        {"a name with a space and a line feed", 7, root / "img" / "a b\nc.png", "0\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(asker.ask(check_request(c.page, c.path.string())), c.answer) << c.why;
    // The same file was answered with 1 above, so a 0 now comes from the missing root.
    server->forget(7);
    EXPECT_EQ(asker.ask(check_request(7, (root / "img" / "a.png").string())), "0\n")
        << "a closed page";
    // A malformed question ends the connection.
    EXPECT_EQ(asker.ask("7\n"), std::nullopt);
}

}  // namespace
}  // namespace zephrin::webview_files
