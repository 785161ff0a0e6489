#pragma once

// Test helpers (header-only, for *_test.cpp files): scoped environment variables and temporary
// folders that clean up after themselves.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace zephrin::testing {

// Sets or clears an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// A path the build hands the program at run time (a helper program, a script), read from the
// environment; a program started without it stops with the variable's name, not a stray failure.
inline const char* build_path(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) {
        std::fprintf(stderr, "%s is not set: run this program from its build folder\n", name);
        std::abort();
    }
    return value;
}

// A fresh folder under `base` (the system temp folder unless given), removed with everything in
// it at scope end. Unique per process and instance, so tests may run in parallel.
class TempDir {
public:
    explicit TempDir(std::string_view tag = "test", std::filesystem::path base = {}) {
        static std::atomic<int> counter{0};
        if (base.empty())
            base = std::filesystem::temp_directory_path();
        path_ = base / ("zephrin-" + std::string(tag) + "-" + std::to_string(::getpid()) + "-" +
                        std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view child) const { return path_ / child; }

private:
    std::filesystem::path path_;
};

// The memory-backed folder (/dev/shm) when the machine has one, else the system temp folder: for
// tests of whole processes whose own time limits a busy disk's flushes would use up.
inline std::filesystem::path memory_backed_folder() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

}  // namespace zephrin::testing
