#include "agent/rpc/rpc_message.h"

namespace zephrin::agent {

using nlohmann::json;

void RpcLineReader::feed(std::string_view chunk,
                         const std::function<void(const std::string& line)>& on_line,
                         const std::function<void()>& on_skipped) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        if (chunk[i] != '\n')
            continue;
        if (!skipping_) {
            line_.append(chunk.data() + start, i - start);
            on_line(line_);
        } else {
            on_skipped();
        }
        line_.clear();
        skipping_ = false;
        start = i + 1;
    }
    if (!skipping_ && chunk.size() > start) {
        line_.append(chunk.data() + start, chunk.size() - start);
        if (line_.size() > max_line_bytes_) {
            skipping_ = true;
            line_.clear();
            line_.shrink_to_fit();
        }
    }
}

RpcIncoming decode_rpc_line(const std::string& line) {
    if (line.find_first_not_of(" \t\r") == std::string::npos)
        return RpcIgnored{"a blank line"};
    json msg = json::parse(line, nullptr, false);
    if (msg.is_discarded() || !msg.is_object())
        return RpcIgnored{"a malformed line"};
    auto method = msg.find("method");
    auto id = msg.find("id");
    if (method != msg.end() && method->is_string()) {
        auto p = msg.find("params");
        json params = p != msg.end() ? *p : json(nullptr);
        if (id != msg.end() && (id->is_string() || id->is_number_integer())) {
            return RpcRequestIn{method->get<std::string>(), std::move(params), *id};
        }
        return RpcNotificationIn{method->get<std::string>(), std::move(params)};
    }
    if (id == msg.end() || !id->is_number_integer()) {
        return RpcIgnored{"a message without a method or a known id"};
    }
    RpcReplyIn out;
    out.id = id->get<std::int64_t>();
    auto err = msg.find("error");
    if (err != msg.end() && err->is_object()) {
        RpcError e;
        auto code = err->find("code");
        if (code != err->end() && code->is_number_integer())
            e.code = code->get<std::int64_t>();
        auto m = err->find("message");
        if (m != err->end() && m->is_string())
            e.message = m->get<std::string>();
        auto d = err->find("data");
        if (d != err->end())
            e.data = *d;
        out.reply = std::move(e);
    } else {
        auto r = msg.find("result");
        out.reply = r != msg.end() ? *r : json(nullptr);
    }
    return out;
}

}  // namespace zephrin::agent
