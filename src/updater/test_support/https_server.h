#pragma once

// A release host on the loopback interface that speaks real TLS: a fresh key and a self-signed
// certificate for 127.0.0.1 each run, and a table of paths it answers with fixed bodies. Each
// connection carries one GET; an unknown path gets 404.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace zephrin::updater::testing {

class HttpsServer {
public:
    HttpsServer();
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // "127.0.0.1:<port>".
    std::string host() const;
    // The PEM file of the server's certificate, the only authority a client should trust.
    const std::filesystem::path& certificate_file() const { return certificate_file_; }
    void serve(const std::string& path, std::string body);

private:
    void run();
    void answer(void* ssl);

    std::filesystem::path folder_;
    std::filesystem::path certificate_file_;
    void* context_{nullptr};
    int listener_{-1};
    int port_{0};
    std::mutex mutex_;
    std::map<std::string, std::string> bodies_;
    std::thread thread_;
};

}  // namespace zephrin::updater::testing
