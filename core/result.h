// The outcome of an operation that can fail for a reason the user should
// read: the system's reason for a file that cannot be read or written, or a
// sentence saying why a file or a computation is refused.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace belvik {

struct Failure {
    std::string reason;
};

// A value, or the Failure that prevented it.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : reason_(std::move(failure.reason)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // Empty when ok().
    const std::string& reason() const { return reason_; }

private:
    std::optional<T> value_;
    std::string reason_;
};

// Success, or the Failure.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Failure failure) : ok_(false), reason_(std::move(failure.reason)) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& reason() const { return reason_; }

private:
    bool ok_ = true;
    std::string reason_;
};

}  // namespace belvik
