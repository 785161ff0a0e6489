/*
 * One background thread accepts connections and answers newline-ended requests, in order within
 * each connection. `start` acquires the socket and a wake pipe and hands them to the object, whose
 * constructor starts that thread; the destructor writes to the pipe, joins the thread and then
 * closes the descriptors. The page roots may change while the thread runs, so they are used under
 * the mutex.
 */
#include "webview_helper/file_check_server.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "webview_helper/file_rules.h"

namespace zephrin::webview_files {
namespace {

// A request line longer than this is no path the engine would ask about.
constexpr size_t kLineLimit = 64 * 1024;

void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        // `MSG_NOSIGNAL` turns a write to a closed connection into an error instead of a signal
        // that could end the process; after a partial send the loop continues with the rest.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= size_t(n);
    }
}

}  // namespace

std::unique_ptr<FileCheckServer> FileCheckServer::start(const std::string& socket_path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminator must fit too: a 108-byte `sun_path` takes a path of at most 107 bytes.
    if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path)
        return nullptr;
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // `bind` creates the socket file and fails if the path exists, so a leftover file makes
    // `start` return null.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        ::close(fd);
        return nullptr;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        ::close(fd);
        ::unlink(socket_path.c_str());
        return nullptr;
    }
    return std::unique_ptr<FileCheckServer>(new FileCheckServer(socket_path, fd, wake[0], wake[1]));
}

FileCheckServer::FileCheckServer(std::string socket_path, int listen_fd, int wake_read,
                                 int wake_write)
    : socket_path_(std::move(socket_path)),
      listen_fd_(listen_fd),
      wake_read_(wake_read),
      wake_write_(wake_write) {
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "file-checks");
        serve();
    });
}

FileCheckServer::~FileCheckServer() {
    char stop = 0;
    (void)::write(wake_write_, &stop, 1);
    // Join before closing, or the thread could poll descriptor numbers already reused elsewhere.
    if (thread_.joinable())
        thread_.join();
    ::close(listen_fd_);
    ::close(wake_read_);
    ::close(wake_write_);
    ::unlink(socket_path_.c_str());
}

void FileCheckServer::set_root(uint64_t page, const std::string& root) {
    std::lock_guard lock(mutex_);
    roots_[page] = root;
}

void FileCheckServer::forget(uint64_t page) {
    std::lock_guard lock(mutex_);
    roots_.erase(page);
}

// Returns 0, not the character '0', for a malformed line, which tells `serve` to close the
// connection.
char FileCheckServer::answer(const std::string& line) {
    auto request = parse_check_request(line);
    if (!request)
        return 0;
    // Copied so that `may_read` runs without the lock and does not hold up `set_root`.
    std::string root;
    {
        std::lock_guard lock(mutex_);
        auto it = roots_.find(request->page);
        if (it == roots_.end())
            return '0';
        root = it->second;
    }
    return may_read(request->path, root) ? '1' : '0';
}

void FileCheckServer::serve() {
    struct Client {
        int fd;
        std::string pending;
    };
    std::vector<Client> clients;
    while (true) {
        // Rebuilt each round so that `fds[i]` belongs to `clients[i - 2]`; a client accepted below
        // goes at the end and has no entry until the next round.
        std::vector<pollfd> fds{{wake_read_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        for (const auto& c : clients)
            fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                clients.push_back({fd, {}});
        }
        // Back to front, so a closed client can go from the list in place.
        for (size_t i = fds.size(); i-- > 2;) {
            if (!fds[i].revents)
                continue;
            Client& client = clients[i - 2];
            char buffer[4096];
            ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
            bool keep = n > 0 || (n < 0 && errno == EINTR);
            if (n > 0)
                client.pending.append(buffer, size_t(n));
            size_t start = 0;
            // Several lines may arrive in one read. With line feeds at offsets 2 and 5 of 8 bytes,
            // `start` goes 0, 3, 6 and the last two bytes wait for more.
            for (size_t nl; keep && (nl = client.pending.find('\n', start)) != std::string::npos;
                 start = nl + 1) {
                const char verdict = answer(client.pending.substr(start, nl - start));
                if (verdict == 0) {
                    keep = false;
                    break;
                }
                const char reply[2] = {verdict, '\n'};
                write_all(client.fd, reply, 2);
            }
            if (keep) {
                client.pending.erase(0, start);
                // The limit applies to the unfinished rest, after the complete lines are gone.
                keep = client.pending.size() <= kLineLimit;
            }
            if (!keep) {
                ::close(client.fd);
                clients.erase(clients.begin() + std::ptrdiff_t(i - 2));
            }
        }
    }
    for (const auto& c : clients)
        ::close(c.fd);
}

}  // namespace zephrin::webview_files
