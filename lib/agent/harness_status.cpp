/*
 * Turns a status into its message and recognises that message again among an error's messages. The
 * text is all that links the two directions, so text() and find_in() must change together: "npm
 * install failed: E404" comes back as Install with the message "E404".
 */
#include "agent/harness_status.h"

namespace zephrin::agent {
namespace {
constexpr std::string_view kInstallPrefix = "npm install failed: ";
constexpr std::string_view kStoppedPrefix = "Adapter stopped: ";
}  // namespace

std::string HarnessStatus::text() const {
    switch (kind) {
        case Kind::SignIn:
            return "Authentication required";
        case Kind::NodeMissing:
            return "Node.js is not installed";
        case Kind::Install:
            return std::string(kInstallPrefix) + message;
        case Kind::Offline:
            return "Unable to connect";
        case Kind::Stopped:
            return std::string(kStoppedPrefix) + message;
    }
    return {};
}

std::optional<HarnessStatus> HarnessStatus::find_in(const Error& error) {
    for (const auto& m : error.chain()) {
        if (m == "Authentication required")
            return sign_in();
        if (m == "Node.js is not installed")
            return node_missing();
        if (m == "Unable to connect")
            return offline();
        // Searching backwards from position 0 can only match at the start, so a prefix further
        // inside a message does not count.
        if (m.rfind(kInstallPrefix, 0) == 0)
            return install(m.substr(kInstallPrefix.size()));
        if (m.rfind(kStoppedPrefix, 0) == 0)
            return stopped(m.substr(kStoppedPrefix.size()));
    }
    return std::nullopt;
}

}  // namespace zephrin::agent
