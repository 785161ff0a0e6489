#include "base/redact.h"

#include <gtest/gtest.h>

namespace zephrin {
namespace {

TEST(Redact, SecretsAreReplacedAndEverythingElseKept) {
    struct Case {
        const char* text;
        const char* redacted;
    };
    const Case cases[] = {
        {"OPENAI_API_KEY=sk-proj-abcdefghijklmnop1234", "OPENAI_API_KEY=[redacted]"},
        {"Error: ANTHROPIC_API_KEY=abc123 is not valid",
         "Error: ANTHROPIC_API_KEY=[redacted] is not valid"},
        {"export GITHUB_TOKEN='ghx-value with space'", "export GITHUB_TOKEN='[redacted]'"},
        {"{\"apiKey\":\"k-1234\",\"model\":\"opus\"}",
         "{\"apiKey\":\"[redacted]\",\"model\":\"opus\"}"},
        {"db_password: hunter2, retrying", "db_password: [redacted], retrying"},
        {"client_secret = s3cr3t", "client_secret = [redacted]"},
        {"https://h/x?access_token=abc&page=2", "https://h/x?access_token=[redacted]&page=2"},
        {"Authorization: Bearer abcdefgh12345678", "Authorization: Bearer [redacted]"},
        {"request failed with sk-ant-api03-AAAAAAAAAAAAAAAAAAAA in body",
         "request failed with [redacted] in body"},
        {"token ghp_0123456789abcdefghijABCDEFGHIJ leaked", "token [redacted] leaked"},
        {"aws AKIAIOSFODNN7EXAMPLE here", "aws [redacted] here"},
        {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl.", "jwt [redacted]."},
        // Not secrets: counts of tokens, comparisons, prose and short look-alikes.
        {"max_tokens: 4096 exceeded", "max_tokens: 4096 exceeded"},
        {"if key == other", "if key == other"},
        {"std::key::value", "std::key::value"},
        {"panic: the model stream broke", "panic: the model stream broke"},
        {"task-runner sk-1 failed", "task-runner sk-1 failed"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redact_secrets(c.text), c.redacted) << c.text;
}

TEST(Redact, LongTextIsScannedWhole) {
    std::string text(1 << 20, 'x');
    text += " PASSWORD=abc";
    std::string out = redact_secrets(text);
    EXPECT_TRUE(out.ends_with("x PASSWORD=[redacted]"));
    EXPECT_EQ(out.size(), text.size() - 3 + 10);
}

}  // namespace
}  // namespace zephrin
