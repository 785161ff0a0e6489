#pragma once

// FileCheckServer: answers the web-process extension's question whether a local page may read a
// file, on the real disk. The engine's sandbox hides the disk from the web process, so the
// extension cannot resolve a path there; it asks the helper over a Unix socket in a folder the
// sandbox is given, and the helper resolves the path (links, "." and "..") and holds it to the
// root it gave that page, just as it checks navigations.
//
// Thread "file-checks": accepts the web processes' connections and answers each request line
// (file_rules.h) at once; it reads the page roots the main thread sets, under a lock, and touches
// nothing else of the helper. A connection that sends a malformed line is closed.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zephrin::webview_files {

class FileCheckServer {
public:
    // Listens at `socket_path` (a new socket file; none when it cannot) and serves until destroyed.
    static std::unique_ptr<FileCheckServer> start(const std::string& socket_path);
    ~FileCheckServer();
    FileCheckServer(const FileCheckServer&) = delete;
    FileCheckServer& operator=(const FileCheckServer&) = delete;

    // The resolved root the page may read below; empty for no local reads at all.
    void set_root(uint64_t page, const std::string& root);
    void forget(uint64_t page);

private:
    FileCheckServer(std::string socket_path, int listen_fd, int wake_read, int wake_write);
    void serve();
    // The answer to one request line: '1' when the page may read the file.
    char answer(const std::string& line);

    std::string socket_path_;
    int listen_fd_{-1};
    int wake_read_{-1};
    int wake_write_{-1};
    std::mutex mutex_;
    std::map<uint64_t, std::string> roots_;
    std::thread thread_;
};

}  // namespace zephrin::webview_files
