#include "agent/release_fetch.h"

#include <curl/curl.h>

#include <mutex>

namespace zephrin::agent {
namespace {

struct Sink {
    const BodySink* sink;
    std::optional<Error> failure;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* s = static_cast<Sink*>(user);
    size_t n = size * count;
    if (auto r = (*s->sink)(std::string_view(data, n)); !r.ok()) {
        s->failure = r.error();
        return 0;
    }
    return n;
}

bool is_loopback_http(std::string_view url) {
    for (std::string_view prefix :
         {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://[::1]:"}) {
        if (url.substr(0, prefix.size()) == prefix)
            return true;
    }
    return false;
}

}  // namespace

Result<void> http_get_streaming(const std::string& url, const BodySink& body,
                                std::optional<long> total_seconds, const std::string& ca_file) {
    // libcurl initialises itself on the first handle, safely across threads since 7.84 (the
    // protocol-list options used below need 7.85 anyway).
    CURL* curl = curl_easy_init();
    if (!curl)
        return Error("Cannot start an HTTP request");
    Sink sink{&body, std::nullopt};
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Release files only ever come over HTTPS; plain HTTP is allowed for a loopback host alone.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, is_loopback_http(url) ? "http" : "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    if (!ca_file.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    if (total_seconds) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, *total_seconds);
    } else {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    }
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (sink.failure)
        return *sink.failure;
    if (rc != CURLE_OK) {
        std::string message = error[0] ? error : curl_easy_strerror(rc);
        return Error("Request to " + url + " failed: " + message);
    }
    return ok();
}

Result<std::string> http_get_limited(const std::string& url, size_t max_bytes, long total_seconds,
                                     const std::string& ca_file) {
    std::string out;
    bool too_large = false;
    auto r = http_get_streaming(
        url,
        [&](std::string_view chunk) -> Result<void> {
            if (out.size() + chunk.size() > max_bytes) {
                too_large = true;
                return Error("too large");
            }
            out.append(chunk);
            return ok();
        },
        total_seconds, ca_file);
    if (too_large)
        return Error("The response from " + url + " is larger than " + std::to_string(max_bytes) +
                     " bytes");
    if (!r.ok())
        return r.error();
    return out;
}

}  // namespace zephrin::agent
