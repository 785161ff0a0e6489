#pragma once

// A tiny HTTP/1.0 file server on 127.0.0.1 for tests: serves fixed bodies by path, 404 otherwise,
// and counts the requests per path.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zephrin::agent::testing {

class LoopbackHttp {
public:
    LoopbackHttp();
    ~LoopbackHttp();
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    // "http://127.0.0.1:<port>"
    std::string url() const;
    void serve(const std::string& path, std::string body);
    int requests(const std::string& path);

private:
    void run();
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
    std::map<std::string, int> counts_;
    std::thread thread_;
};

// A gzip-compressed tar archive built entry by entry.
class TarGz {
public:
    TarGz& file(const std::string& name, const std::string& content);
    TarGz& symlink(const std::string& name, const std::string& target);
    std::string bytes() const;

private:
    struct Entry {
        std::string name;
        std::string content;
        bool link = false;
    };
    std::vector<Entry> entries_;
};

}  // namespace zephrin::agent::testing
