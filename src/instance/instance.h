#pragma once

// One application process per state directory. The owner holds an advisory exclusive lock on
// `instance.lock` and listens on `instance.sock`; a later launch that finds the lock taken
// connects to the socket (the connection alone asks the owner to come to the front) and exits.
// The owner's main loop watches the listening socket (no thread waits on it): a launch is one
// waiting connection, taken when the loop finds the socket readable.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <utility>
#include <variant>

#include "base/result.h"

namespace zephrin::instance {

// The owner's listening socket: each connection waiting on it is one activation request.
// Move-only; closes the socket when it goes.
class ActivationSocket {
public:
    explicit ActivationSocket(int listen_fd = -1) : fd_(listen_fd) {}
    ActivationSocket(ActivationSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ActivationSocket& operator=(ActivationSocket&& other) noexcept;
    ActivationSocket(const ActivationSocket&) = delete;
    ActivationSocket& operator=(const ActivationSocket&) = delete;
    ~ActivationSocket();

    // The descriptor to watch for readability; -1 once listening ended.
    int fd() const { return fd_; }
    bool listening() const { return fd_ >= 0; }
    // Accepts and closes every connection waiting, without blocking: true when there was at least
    // one (a burst of launches is one request). A failure other than "none waiting" is printed and
    // ends listening.
    bool take();

private:
    int fd_;
};

// This process owns the state directory; activations from later launches arrive here.
struct Owner {
    std::filesystem::path state_dir;  // canonical
    ActivationSocket activations;
};

// Another process owns the state directory and has been asked to come to the front.
struct Activated {};

using Claim = std::variant<Owner, Activated>;

// Write-once holder of the lock file's descriptor; filling it keeps the lock for the life of the
// process.
class OwnershipSlot {
public:
    bool filled() const { return fd_.load() >= 0; }
    void fill(int fd) { fd_.store(fd); }

private:
    std::atomic<int> fd_{-1};
};

struct ClaimOptions {
    // How long a launch keeps trying to reach an owner that holds the lock but does not listen.
    std::chrono::milliseconds activation_wait{5000};
    std::chrono::milliseconds retry_interval{25};
};

// Claims the state directory of `agent_state_dir` for this process (the process-wide slot).
Result<Claim> claim_session();

// The same against an explicit (not yet canonical) state directory and slot.
Result<Claim> claim_session_at(const std::filesystem::path& state_dir, OwnershipSlot& slot,
                               const ClaimOptions& options = {});

}  // namespace zephrin::instance
