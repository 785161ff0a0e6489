#include "agent/release_fetch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "agent/test_support/loopback_http.h"
#include "base/testing/env.h"
#include "base/testing/mapped.h"

namespace zephrin::agent {
namespace {

using testing::LoopbackHttp;
using zephrin::testing::ScopedEnv;

using zephrin::testing::maps_library;

// Every request answers as it did in this process: the body, the failure status as an error,
// the size limit; what differs is only where the request runs.
TEST(ReleaseFetch, AnswersAsARequestOfThisProcess) {
    LoopbackHttp http;
    http.serve("/latest.txt", "0.0.15\n");
    http.serve("/big", std::string(5000, 'x'));
    struct Case {
        const char* path;
        size_t limit;
        std::optional<std::string> body;
        const char* error_part;
    } cases[] = {
        {"/latest.txt", 256, "0.0.15\n", nullptr},
        {"/big", 5000, std::string(5000, 'x'), nullptr},
        // Over the limit: the caller's own error, not the helper's.
        {"/big", 4999, std::nullopt, "is larger than 4999 bytes"},
        // A failure status is an error naming the request.
        {"/missing", 256, std::nullopt, "failed: The requested URL returned error: 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto got = http_get_limited(http.url() + c.path, c.limit);
        if (c.body) {
            ASSERT_TRUE(got.ok()) << got.error().to_string();
            EXPECT_EQ(*got, *c.body);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_NE(got.error().to_string().find(c.error_part), std::string::npos)
                << got.error().to_string();
        }
    }
}

// libcurl and its TLS libraries stay out of the application: the request runs in the helper.
TEST(ReleaseFetch, NeverMapsTheHttpLibraryHere) {
    LoopbackHttp http;
    http.serve("/latest.txt", "0.0.15\n");
    ASSERT_TRUE(http_get_limited(http.url() + "/latest.txt", 256).ok());
    EXPECT_FALSE(maps_library("libcurl"));
    EXPECT_FALSE(maps_library("libssl"));
}

// A sink that fails ends the request with its own error; the body is handed on as it arrives.
TEST(ReleaseFetch, FailingSinkEndsTheRequestWithItsError) {
    LoopbackHttp http;
    http.serve("/archive", std::string(1 << 20, 'a'));
    size_t seen = 0;
    auto r = http_get_streaming(
        http.url() + "/archive",
        [&](std::string_view chunk) -> Result<void> {
            seen += chunk.size();
            if (seen > 1000)
                return Error("No space left for the download");
            return ok();
        },
        std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "No space left for the download");
}

// Without its helper the request fails at once, as a request that cannot start.
TEST(ReleaseFetch, MissingHelperIsARequestThatCannotStart) {
    ScopedEnv helper{"ZEPHRIN_FETCH_HELPER", "/nonexistent/zephrin-fetch"};
    auto r = http_get_limited("http://127.0.0.1:9/latest.txt", 256);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string().rfind("Cannot start an HTTP request", 0), 0u)
        << r.error().to_string();
}

}  // namespace
}  // namespace zephrin::agent
