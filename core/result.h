// The outcome of an operation that can fail for a reason the user should
// read: the kind of refusal, which code branches on, and the sentence that
// says why, which the user is shown.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace belvik {

enum class Refusal {
    Other,
    // Reading a recording.
    CannotRead,      // the system could not read the file: its reason
    NotAccepted,     // not a WAV file the program opens, or a damaged one
    NotMono,         // more than one channel where one is needed
    BadSample,       // a sample that is not a number, or too large to analyse
    TooLarge,        // the recording does not fit in memory
    Stopped,         // the user stopped it
    // Computing.
    NoRecording,
    BadWidth,        // not 1 to 2048 samples
    OutsideRecording,
    NoEnergy,        // a bin without energy before the cursor
    NotFinite,       // a quotient or a spectrum beyond the float range
    OutOfMemory,
    // Saving.
    CannotWrite,     // the system's reason
    WouldDestroy,    // the target is the recording, or another input of the run
};

struct Failure {
    std::string reason;
    Refusal kind = Refusal::Other;
};

// A value, or the Failure that prevented it.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : failure_(std::move(failure)) {}
    // A value made in place, for values too large to move cheaply.
    explicit Result(std::in_place_t) : value_(std::in_place) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // Empty when ok().
    const std::string& reason() const { return failure_.reason; }
    Refusal kind() const { return failure_.kind; }
    const Failure& failure() const { return failure_; }

private:
    std::optional<T> value_;
    Failure failure_;
};

// Success, or the Failure.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Failure failure) : ok_(false), failure_(std::move(failure)) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& reason() const { return failure_.reason; }
    Refusal kind() const { return failure_.kind; }
    const Failure& failure() const { return failure_; }

private:
    bool ok_ = true;
    Failure failure_;
};

}  // namespace belvik
