/*
 * Tests that pin down how Result and Error carry a value or a failure. Two helpers form a small
 * call chain: parse_port fails on empty text, and open_session adds context and passes the failure
 * up. The tests then check the chain's text and links, void and move-only results, and payload
 * lookup by type.
 */
#include "base/result.h"

#include <gtest/gtest.h>

namespace zephrin {
namespace {

Result<int> parse_port(std::string_view s) {
    if (s.empty())
        return Error("empty port");
    return std::stoi(std::string(s));
}

Result<int> open_session(std::string_view port) {
    // A failure leaves the function here, already wrapped in its context, so the addition below
    // runs only on a parsed port.
    int p = ZTRY(parse_port(port).context("Invalid address"));
    return p + 1;
}

TEST(Result, ValueAndErrorAreExclusive) {
    Result<int> good = 5;
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 5);
    Result<int> bad = Error("nope");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message(), "nope");
    EXPECT_EQ(bad.value_or(7), 7);
}

// Context is prefixed outermost first; printing joins the chain with ": ".
TEST(Result, ContextBuildsAChainPrintedWithColons) {
    auto r = open_session("");
    ASSERT_FALSE(r.ok());
    Error e = std::move(r).error().context("Cannot open Zephrin session");
    EXPECT_EQ(e.to_string(), "Cannot open Zephrin session: Invalid address: empty port");
    EXPECT_EQ(e.chain(), (std::vector<std::string>{"Cannot open Zephrin session", "Invalid address",
                                                   "empty port"}));
    EXPECT_EQ(e.root_message(), "empty port");
    // cause() goes one link inward, to "Invalid address", while root_message() goes to the
    // innermost, "empty port".
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->message(), "Invalid address");
    EXPECT_EQ(*open_session("41"), 42);
}

TEST(Result, VoidResultAndOsErrors) {
    Result<void> fine = ok();
    EXPECT_TRUE(fine.ok());
    Result<void> failed = os_error("open config.json", ENOENT);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().to_string(), "open config.json: No such file or directory");
    Result<void> copy = failed;
    EXPECT_EQ(std::move(copy).context("Cannot load settings").error().to_string(),
              "Cannot load settings: open config.json: No such file or directory");
    // Context on a success changes nothing: the result stays ok.
    EXPECT_TRUE(Result<void>().context("never shown").ok());
}

TEST(Result, HoldsMoveOnlyValues) {
    Result<std::unique_ptr<int>> r = std::make_unique<int>(3);
    // unique_ptr cannot be copied, so the value has to be moved out of an rvalue result.
    std::unique_ptr<int> p = std::move(r).value();
    EXPECT_EQ(*p, 3);
}

TEST(Result, PayloadIsFoundThroughAddedContext) {
    struct Kind {
        int code;
    };
    Error inner = Error("boom").with_payload(Kind{7});
    Error outer = inner.context("Cannot start").context("Chat");
    ASSERT_NE(outer.find_payload<Kind>(), nullptr);
    EXPECT_EQ(outer.find_payload<Kind>()->code, 7);
    // Lookup goes by the payload's own type: Kind holding an int does not match int.
    EXPECT_EQ(outer.find_payload<int>(), nullptr);
    EXPECT_EQ(outer.to_string(), "Chat: Cannot start: boom");
    EXPECT_EQ(Error("plain").find_payload<Kind>(), nullptr);
}

}  // namespace
}  // namespace zephrin
