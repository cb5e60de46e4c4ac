// The outcome of an operation that can fail: its value, or the problem that stopped it, in
// words fit for the log ("catalogue.json: entry \"Tunnel\": field \"state\": ..."). One type
// for every fallible operation, so that a caller always asks the same way:
//
//   Result<Sprite> read = ReadPng(file, name);
//   if (!read) return Problem{"the thumbnail of " + fx + " is not used: " + read.problem()};
//   Use(*read);
//
// A Result is [[nodiscard]]: dropping one unread is a warning, and warnings fail the build.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kestrel::platform {

// Why an operation failed: a message naming what was asked and what went wrong.
struct Problem {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Problem problem) : state_(std::in_place_index<1>, std::move(problem)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // The value, or `fallback` when the operation failed: for callers that report the
  // problem and go on with a default.
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }
  T value_or(T fallback) && { return ok() ? std::move(value()) : std::move(fallback); }

  // The problem's message; empty when ok().
  const std::string& problem() const {
    static const std::string kNone;
    return ok() ? kNone : std::get<1>(state_).message;
  }

 private:
  std::variant<T, Problem> state_;
};

// An operation that gives nothing back but may fail.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Problem problem) : problem_(std::move(problem.message)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& problem() const { return problem_; }

 private:
  std::string problem_;
  bool failed_ = false;
};

}  // namespace kestrel::platform
