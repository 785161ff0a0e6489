#pragma once

// Errors are values: every fallible operation returns a Result<T>. An Error carries a message and
// the chain of causes behind it; callers add their own context on the way up, and printing joins
// the chain with ": " ("Cannot open Zephrin session: database is locked").

#include <any>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace zephrin {

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}

    // The outermost message of the chain.
    const std::string& message() const { return message_; }
    // The error this one was caused by, or null at the end of the chain.
    const Error* cause() const { return cause_.get(); }

    // Returns a new error with `message` in front and this error as its cause.
    Error context(std::string message) const&;
    Error context(std::string message) &&;

    // Every message from the outermost to the root cause.
    std::vector<std::string> chain() const;
    // The chain joined with ": ".
    std::string to_string() const;
    // The innermost cause's message.
    const std::string& root_message() const;

    // A typed value that travels with this error, for callers that must recognise a kind of failure
    // after context has been added on top (the message stays the error's text).
    template <typename T>
    Error with_payload(T value) && {
        payload_ = std::make_shared<const std::any>(std::move(value));
        return std::move(*this);
    }
    // The first payload of type T along the chain, outermost first; null when there is none.
    template <typename T>
    const T* find_payload() const {
        for (const Error* e = this; e; e = e->cause()) {
            if (e->payload_) {
                if (const T* v = std::any_cast<T>(e->payload_.get()))
                    return v;
            }
        }
        return nullptr;
    }

    friend bool operator==(const Error& a, const Error& b) {
        return a.to_string() == b.to_string();
    }

private:
    std::string message_;
    std::shared_ptr<const Error> cause_;
    std::shared_ptr<const std::any> payload_;
};

// Builds an error from errno-style codes: "<what>: <strerror(code)>".
Error os_error(std::string_view what, int code);

template <typename T>
class [[nodiscard]] Result {
public:
    using value_type = T;

    template <typename U = T, typename = std::enable_if_t<std::is_constructible_v<T, U&&>>>
    Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const& { return std::get<1>(v_); }
    Error&& error() && { return std::get<1>(std::move(v_)); }

    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

    // Prefixes the error, if any, with `message`.
    Result context(std::string message) && {
        if (ok())
            return std::move(*this);
        return std::move(*this).error().context(std::move(message));
    }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::make_unique<Error>(std::move(error))) {}
    Result(const Result& other)
        : error_(other.error_ ? std::make_unique<Error>(*other.error_) : nullptr) {}
    Result(Result&&) noexcept = default;
    Result& operator=(const Result& other) {
        error_ = other.error_ ? std::make_unique<Error>(*other.error_) : nullptr;
        return *this;
    }
    Result& operator=(Result&&) noexcept = default;

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const& { return *error_; }
    Error&& error() && { return std::move(*error_); }

    Result context(std::string message) && {
        if (ok())
            return {};
        return std::move(*error_).context(std::move(message));
    }

private:
    std::unique_ptr<Error> error_;
};

inline Result<void> ok() {
    return {};
}

}  // namespace zephrin

// Propagates the error of a Result expression, else yields its value. Uses a GNU statement
// expression, which g++ and clang both offer.
#define ZTRY(expr)                                          \
    ({                                                      \
        auto _ztry_result = (expr);                         \
        if (!_ztry_result.ok())                             \
            return std::move(_ztry_result).error();         \
        ::zephrin::detail::unwrap(std::move(_ztry_result)); \
    })

namespace zephrin::detail {
template <typename T>
T unwrap(Result<T>&& r) {
    return std::move(r).value();
}
inline void unwrap(Result<void>&&) {}
}  // namespace zephrin::detail
