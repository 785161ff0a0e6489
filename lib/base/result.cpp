#include "base/result.h"

#include <cstring>

namespace zephrin {

Error Error::context(std::string message) const& {
    Error outer(std::move(message));
    outer.cause_ = std::make_shared<const Error>(*this);
    return outer;
}

Error Error::context(std::string message) && {
    Error outer(std::move(message));
    outer.cause_ = std::make_shared<const Error>(std::move(*this));
    return outer;
}

std::vector<std::string> Error::chain() const {
    std::vector<std::string> out;
    for (const Error* e = this; e; e = e->cause())
        out.push_back(e->message_);
    return out;
}

std::string Error::to_string() const {
    std::string out = message_;
    for (const Error* e = cause(); e; e = e->cause()) {
        out += ": ";
        out += e->message_;
    }
    return out;
}

const std::string& Error::root_message() const {
    const Error* e = this;
    while (e->cause())
        e = e->cause();
    return e->message_;
}

Error os_error(std::string_view what, int code) {
    return Error(std::string(std::strerror(code))).context(std::string(what));
}

}  // namespace zephrin
