/*
 * Sorts an adapter's JSON-RPC error into a typed harness status or a plain message, from the code
 * first, then the structured data, then words in the detail text. The first match returns, so the
 * order of the tests decides the result. The fallback messages at the end pass through one helper,
 * which adds a payload when the code says the resource was not found.
 */
#include "agent/rpc/adapter_error.h"

#include <algorithm>
#include <cctype>

#include "base/lowercase.h"

namespace zephrin::agent {

namespace {

bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

// A plain message keeps whether the adapter did not know what it was asked about.
Error marked(const RpcError& error, Error plain) {
    if (error.code == kRpcResourceNotFound)
        return std::move(plain).with_payload(UnknownToAdapter{});
    return plain;
}

}  // namespace

Error status_error(const HarnessStatus& status) {
    return Error(status.text()).with_payload(status);
}

std::string harness_status_debug(const HarnessStatus& status) {
    switch (status.kind) {
        case HarnessStatus::Kind::SignIn:
            return "SignIn";
        case HarnessStatus::Kind::NodeMissing:
            return "NodeMissing";
        case HarnessStatus::Kind::Install:
            // dump() adds the quotes and escapes, so the message a"b prints as Install("a\"b").
            return "Install(" + nlohmann::json(status.message).dump() + ")";
        case HarnessStatus::Kind::Offline:
            return "Offline";
        case HarnessStatus::Kind::Stopped:
            return "Stopped(" + nlohmann::json(status.message).dump() + ")";
    }
    return {};
}

Error map_adapter_error(const RpcError& error) {
    if (error.code == kRpcAuthRequired)
        return status_error(HarnessStatus::sign_in());
    const nlohmann::json* data = error.data ? &*error.data : nullptr;
    std::optional<std::string> details;
    if (data && data->is_object()) {
        auto it = data->find("details");
        if (it != data->end() && it->is_string())
            details = it->get<std::string>();
    }
    // Data such as {"piAcp":{"processError":"spawn"},"code":"ENOENT"} gives "Pi is not installed"
    // and, on the next line, the details or else the error's message.
    if (data && data->is_object()) {
        auto pi = data->find("piAcp");
        if (pi != data->end() && pi->is_object()) {
            auto pe = pi->find("processError");
            if (pe != pi->end() && pe->is_string()) {
                std::string which = pe->get<std::string>();
                std::optional<std::string> text;
                if (which == "spawn") {
                    std::string code;
                    auto c = data->find("code");
                    if (c != data->end() && c->is_string())
                        code = c->get<std::string>();
                    if (code == "ENOENT")
                        text = "Pi is not installed";
                    else if (code == "EACCES")
                        text = "Pi couldn’t start: permission denied";
                    else
                        text = "Pi couldn’t start";
                } else if (which == "exit") {
                    text = "Pi stopped unexpectedly";
                }
                // Another processError value leaves the text unset and falls through to the
                // general rules below.
                if (text)
                    return Error(*text + "\n" + details.value_or(error.message));
            }
        }
    }
    // Lowercasing makes "DNS error" match too; one hit reports offline, and the details are then
    // left out.
    if (details) {
        const std::string low = ascii_lowercase(*details);
        for (std::string_view w :
             {"timed out", "dns error", "error sending request", "stream disconnected",
              "connection refused", "connection reset"}) {
            if (contains(low, w))
                return status_error(HarnessStatus::offline());
        }
        return marked(error, Error(error.message + ": " + *details));
    }
    // Reached only without string details. A bare string under this code is the shape
    // internal_error in rpc_connection.cpp builds when the adapter has ended.
    if (data && data->is_string() && error.code == kRpcInternalError) {
        return status_error(HarnessStatus::stopped(data->get<std::string>()));
    }
    return marked(error, Error(error.message));
}

}  // namespace zephrin::agent
