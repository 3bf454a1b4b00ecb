// Failures as values. A call that can fail returns a Status (success, or a
// Failure) or a Result<T> (a value, or a Failure); both must be looked at.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace korvan::platform {

// What went wrong: one line for people, and the errno of the system call
// that failed (0 when no system call is to blame).
struct Failure {
  std::string message;
  int error = 0;
};

// `what` failed with errno `err`: the message is "what: <strerror>".
inline Failure SystemFailure(std::string_view what, int err = errno) {
  return {std::string(what) + ": " + std::strerror(err), err};
}

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  Status(Failure failure) : failed_(true), failure_(std::move(failure)) {}

  bool ok() const { return !failed_; }
  // Meaningful only when !ok().
  const Failure& failure() const { return failure_; }
  const std::string& message() const { return failure_.message; }
  int error() const { return failure_.error; }

 private:
  bool failed_ = false;
  Failure failure_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : v_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return v_.index() == 0; }
  // The value; only when ok().
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // Only when !ok().
  const Failure& failure() const { return std::get<1>(v_); }
  const std::string& message() const { return failure().message; }
  int error() const { return failure().error; }
  Status status() const { return ok() ? Status() : Status(failure()); }

 private:
  std::variant<T, Failure> v_;
};

}  // namespace korvan::platform
