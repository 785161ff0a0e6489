// zephrin-fetch: one HTTPS GET for the application, in a process of its own. libcurl brings TLS,
// Kerberos, LDAP and SSH libraries with it, several megabytes the application would otherwise map
// for the rest of its run because of a release check every few hours; here they live only as long
// as one request.
//
// zephrin-fetch [--max-time SECONDS] [--ca-file PATH] URL
//   The body goes to standard output as it arrives. Exit status 0 when the whole body came with a
//   success status; otherwise 1, and standard error holds the one-line reason. 2: a usage error.
//   Without --max-time only a stall of 30 s ends the request; connecting may take 20 s.
//   The helper ends with the thread that started it (a parent-death signal).

#include <curl/curl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool is_loopback_http(std::string_view url) {
    for (std::string_view prefix :
         {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://[::1]:"}) {
        if (url.substr(0, prefix.size()) == prefix)
            return true;
    }
    return false;
}

// Standard output is a pipe to the application; a write that fails ends the request.
size_t on_data(char* data, size_t size, size_t count, void*) {
    const size_t n = size * count;
    for (size_t done = 0; done < n;) {
        ssize_t w = ::write(STDOUT_FILENO, data + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return 0;
        done += static_cast<size_t>(w);
    }
    return n;
}

int usage() {
    std::fputs("usage: zephrin-fetch [--max-time SECONDS] [--ca-file PATH] URL\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    long max_time = 0;
    std::string ca_file;
    std::string url;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--max-time" && i + 1 < argc) {
            char* end = nullptr;
            max_time = std::strtol(argv[++i], &end, 10);
            if (!end || *end || max_time <= 0)
                return usage();
        } else if (arg == "--ca-file" && i + 1 < argc) {
            ca_file = argv[++i];
        } else if (url.empty() && !arg.starts_with("--")) {
            url = arg;
        } else {
            return usage();
        }
    }
    if (url.empty())
        return usage();

    CURL* curl = curl_easy_init();
    if (!curl) {
        std::fputs("Cannot start an HTTP request\n", stderr);
        return 1;
    }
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
    if (max_time > 0) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, max_time);
    } else {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    }
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        std::string message = error[0] ? error : curl_easy_strerror(rc);
        message += "\n";
        std::fputs(message.c_str(), stderr);
        return 1;
    }
    return 0;
}
