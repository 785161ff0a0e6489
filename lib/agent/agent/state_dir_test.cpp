/*
 * Checks how the state folder follows from the environment: ZEPHRIN_STATE_DIR wins, then
 * ".zephrin" under HOME, else an error. Each case sets both variables in its own block, and the
 * guards put the earlier values back when it ends.
 */
#include "agent/state_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace zephrin::agent {
namespace {

// Sets or clears an environment variable for the scope of a test.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied into a string, because the pointer from getenv may not survive the setenv below.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvVar() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the guard, as string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(StateDir, EnvironmentDecides) {
    {
        EnvVar state("ZEPHRIN_STATE_DIR", "rel/state"), home("HOME", std::nullopt);
        EXPECT_EQ(agent_state_dir()->string(), "rel/state");
    }
    {
        // Set but empty still counts as set, so HOME is not consulted.
        EnvVar state("ZEPHRIN_STATE_DIR", ""), home("HOME", "/Users/a");
        EXPECT_EQ(agent_state_dir()->string(), "");
    }
    {
        EnvVar state("ZEPHRIN_STATE_DIR", std::nullopt), home("HOME", "/Users/a");
        EXPECT_EQ(agent_state_dir()->string(), "/Users/a/.zephrin");
    }
    {
        EnvVar state("ZEPHRIN_STATE_DIR", std::nullopt), home("HOME", std::nullopt);
        auto dir = agent_state_dir();
        ASSERT_FALSE(dir.ok());
        EXPECT_EQ(dir.error().to_string(), "Home directory is unavailable");
    }
}

}  // namespace
}  // namespace zephrin::agent
