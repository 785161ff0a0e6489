#pragma once

// Every text the single-instance lock and the launch socket report, in one place.

namespace zephrin::instance::text {

// Single instance and activation.
inline constexpr const char* kAlreadyOwner = "This process already owns a session";
inline constexpr const char* kLockNotRegular = "Instance lock must be a regular file";
inline constexpr const char* kNotAccepting =
    "Zephrin owns this session but is not accepting activation requests";
inline constexpr const char* kCannotActivate = "Cannot activate the running Zephrin";
inline constexpr const char* kEndpointNotSocket = "Instance endpoint must be a socket";
inline constexpr const char* kCannotListen = "Cannot listen for Zephrin launches";
inline constexpr const char* kCannotReceiveActivation = "Cannot receive Zephrin activation: ";

}  // namespace zephrin::instance::text
