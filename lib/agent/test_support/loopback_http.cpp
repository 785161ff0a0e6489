/*
 * Serves fixed bodies over HTTP on the loopback address and builds archives in memory to be
 * served. One background thread accepts and answers clients one after another, while the test's
 * thread registers bodies and reads counts; a mutex guards both maps. `TarGz` stands apart: it
 * collects entries and writes the archive only when `bytes` is called.
 */
#include "agent/test_support/loopback_http.h"

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace zephrin::agent::testing {

LoopbackHttp::LoopbackHttp() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    // The port was left at zero, so the system chose a free one; this reads back which.
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because the loop uses the listening socket at once.
    thread_ = std::thread([this] { run(); });
}

LoopbackHttp::~LoopbackHttp() {
    // The thread must have ended before the socket it polls is closed. An idle loop notices the
    // flag within the 50 ms poll timeout.
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

std::string LoopbackHttp::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackHttp::serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    // A second call for the same path replaces the body.
    bodies_[path] = std::move(body);
}

int LoopbackHttp::requests(const std::string& path) {
    std::lock_guard lock(mutex_);
    // A path nobody asked for gives 0; requests answered with 404 are counted too.
    return counts_[path];
}

void LoopbackHttp::run() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        std::string request;
        char buffer[4096];
        // Stops at the blank line that ends the headers, or when the client closes or the read
        // fails.
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
        }
        auto first_space = request.find(' ');
        auto second_space = request.find(' ', first_space + 1);
        // For "GET /a.tgz HTTP/1.0" the spaces are at 3 and 10, so six characters from 4 are
        // taken: "/a.tgz". A query string would stay part of the path.
        std::string path = first_space == std::string::npos
                               ? ""
                               : request.substr(first_space + 1, second_space - first_space - 1);
        std::string response;
        {
            // The response is a copy made under the lock and sent after its release, so a slow
            // client does not hold up `serve` or `requests`.
            std::lock_guard lock(mutex_);
            ++counts_[path];
            auto it = bodies_.find(path);
            if (it == bodies_.end()) {
                response =
                    "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            } else {
                response =
                    "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(it->second.size()) +
                    "\r\nConnection: close\r\n\r\n" + it->second;
            }
        }
        size_t done = 0;
        while (done < response.size()) {
            // May take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
            // gone into an error instead of a signal that would end the test program.
            ssize_t n =
                ::send(client, response.data() + done, response.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        ::close(client);
    }
}

TarGz& TarGz::file(const std::string& name, const std::string& content) {
    entries_.push_back({name, content, false});
    return *this;
}

TarGz& TarGz::symlink(const std::string& name, const std::string& target) {
    // For a link, `content` holds the target.
    entries_.push_back({name, target, true});
    return *this;
}

std::string TarGz::bytes() const {
    // The whole compressed archive has to fit into these 64 MiB; `used` receives the number of
    // bytes written.
    std::vector<char> out(64 << 20);
    size_t used = 0;
    struct archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    archive_write_set_format_pax_restricted(a);
    archive_write_open_memory(a, out.data(), out.size(), &used);
    for (const auto& e : entries_) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        if (e.link) {
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, e.content.c_str());
            archive_entry_set_perm(entry, 0777);
            archive_write_header(a, entry);
        } else {
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The size belongs to the header, so it must be set before the header is written.
            archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
            archive_write_header(a, entry);
            archive_write_data(a, e.content.data(), e.content.size());
        }
        archive_entry_free(entry);
    }
    // Closing flushes what the gzip filter still holds, so `used` is final only after this.
    archive_write_close(a);
    archive_write_free(a);
    return std::string(out.data(), used);
}

}  // namespace zephrin::agent::testing
