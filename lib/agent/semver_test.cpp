/*
 * Checks version_in_range against a table of ranges, each paired with a version and the expected
 * answer. The rows go through the operators with full and partial versions, wildcards, hyphen
 * ranges, alternatives and text that must be refused. Many come in pairs on either side of a
 * limit, so a bound that is off by one release shows up as a failing row.
 */
#include "agent/semver.h"

#include <gtest/gtest.h>

namespace zephrin::agent {
namespace {

// Ranges as packages declare the Node.js they need, read as npm reads them.
TEST(SemVerRange, NodeVersionsAgainstDeclaredRanges) {
    // An empty `in` means that the range must be refused, which is a different answer from false.
    // The row "<20.1" with 20.1.0-rc.1 expects false because the limit is 20.1.0-0, below every
    // pre-release of 20.1.0.
    struct Case {
        const char* range;
        const char* version;
        std::optional<bool> in;
    } cases[] = {
        {">=18", "20.20.2", true},
        {">=22", "20.20.2", false},
        {">= 20.19.0", "20.19.0", true},
        {">20", "20.99.0", false},
        {">20", "21.0.0", true},
        {">20.20.1", "20.20.2", true},
        {"<20", "19.99.0", true},
        {"<20", "20.0.0", false},
        {"<20.1", "20.0.9", true},
        {"<20.1", "20.1.0", false},
        {"<=20", "20.99.0", true},
        {"<=20", "21.0.0", false},
        {"<=20.20.2", "20.20.2", true},
        {"^20.19.0 || >=22.12.0", "20.20.2", true},
        {"^20.19.0 || >=22.12.0", "21.7.0", false},
        {"^20.19.0 || >=22.12.0", "22.11.0", false},
        {"^20.19.0 || >=22.12.0", "22.12.0", true},
        {"^0.2.3", "0.2.9", true},
        {"^0.2.3", "0.3.0", false},
        {"^0.0.3", "0.0.3", true},
        {"^0.0.3", "0.0.4", false},
        {"^0.x", "0.9.0", true},
        {"^0.0", "0.1.0", false},
        {"~20.1", "20.1.9", true},
        {"~20.1", "20.2.0", false},
        {"~20.1.2", "20.1.1", false},
        {"~20", "20.9.0", true},
        {"~>20.1", "20.2.0", false},
        {"20.x", "20.5.1", true},
        {"20.x", "21.0.0", false},
        {"20", "20.0.0", true},
        {"20.1.x", "20.2.0", false},
        {"20.x.3", "20.5.0", true},
        {"=20.20.2", "20.20.2", true},
        {"v20.20.2", "20.20.3", false},
        {">=18 <21", "20.20.2", true},
        {">=18 <21", "21.0.0", false},
        {"18 - 20", "20.99.0", true},
        {"18 - 20", "21.0.0", false},
        {"18.1 - 20.2.3", "18.0.9", false},
        {"18.1 - 20.2.3", "20.2.3", true},
        {"18.1 - 20.2.3", "20.2.4", false},
        {"*", "20.20.2", true},
        {"", "20.20.2", true},
        {"x", "1.0.0", true},
        {"<*", "1.0.0", false},
        {">=22.0.0-0", "22.0.0-nightly", true},
        {"<=20.0.0", "20.0.0+build.7", true},
        {"18 - twenty", "20.20.2", std::nullopt},
        {"<20.20.2", "20.20.2", false},
        {">20.20.2", "20.20.2", false},
        {"<=20", "19.0.0", true},
        {"20.x", "19.9.9", false},
        {"^20.19.0", "20.18.0", false},
        {"<20.1", "20.1.0-rc.1", false},
        {"=20.20.2+build.1", "20.20.2", true},
        {">=*", "1.0.0", true},
        {">*", "1.0.0", false},
        {">=20.1-rc.1", "20.20.2", std::nullopt},
        {">=20.1.0-!", "20.20.2", std::nullopt},
        {"node >= 20", "20.20.2", std::nullopt},
        {">=twenty", "20.20.2", std::nullopt},
        {"1.2.3.4", "1.2.3", std::nullopt},
        {">=", "1.2.3", std::nullopt},
        {">=20 || lts", "20.20.2", std::nullopt},
    };
    for (const Case& c : cases) {
        auto version = SemVer::parse(c.version);
        // An unreadable version is a mistake in the table; it ends the test here, before the
        // optional is dereferenced, and later rows do not run.
        ASSERT_TRUE(version) << c.version;
        // Compares the optionals themselves, so a refused range cannot pass for a false one. The
        // range and version are printed to identify the row.
        EXPECT_EQ(version_in_range(*version, c.range), c.in) << c.range << " " << c.version;
    }
}

}  // namespace
}  // namespace zephrin::agent
