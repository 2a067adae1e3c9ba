#pragma once
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace os {

// A value or an error message. Helpers of the platform return these instead of
// throwing.
template <class T>
class Result {
public:
    static Result success(T value) { return Result(std::move(value)); }
    static Result failure(std::string message) {
        Result r;
        r.error_ = std::move(message);
        return r;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only meaningful when ok().
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& operator*() const& { return *value_; }
    const T* operator->() const { return &*value_; }
    T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }

    // Empty when ok().
    const std::string& error() const { return error_; }

private:
    Result() = default;
    explicit Result(T v) : value_(std::move(v)) {}
    std::optional<T> value_;
    std::string error_;
};

// Success or an error message, for operations without a value.
using Status = Result<std::monostate>;
inline Status succeeded() { return Status::success({}); }

}  // namespace os
