#include "agent/release_fetch.h"

#include <curl/curl.h>

#include <mutex>

namespace zephrin::agent {
namespace {

struct Sink {
    std::string body;
    size_t limit;
    bool too_large = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    if (sink->body.size() + n > sink->limit) {
        sink->too_large = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

bool is_loopback_http(std::string_view url) {
    for (std::string_view prefix : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://[::1]:"}) {
        if (url.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

}  // namespace

Result<std::string> http_get_limited(const std::string& url, size_t max_bytes) {
    // libcurl initialises itself on the first handle, safely across threads since 7.84 (the
    // protocol-list options used below need 7.85 anyway).
    CURL* curl = curl_easy_init();
    if (!curl) return Error("Cannot start an HTTP request");
    Sink sink{{}, max_bytes};
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Release files only ever come over HTTPS; plain HTTP is allowed for a loopback host alone.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, is_loopback_http(url) ? "http" : "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (sink.too_large) return Error("The response from " + url + " is larger than " + std::to_string(max_bytes) + " bytes");
    if (rc != CURLE_OK) {
        std::string message = error[0] ? error : curl_easy_strerror(rc);
        return Error("Request to " + url + " failed: " + message);
    }
    return std::move(sink.body);
}

}  // namespace zephrin::agent
