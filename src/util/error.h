#pragma once
// Failures travel as values: an `Error` has its text, and keeps apart the part
// that came from outside (a platform's answer), which may be large and which
// the entry shows with care.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tarn {

class [[nodiscard]] Error {
 public:
  explicit Error(std::string message) : head_(std::move(message)) {}
  // `prefix` and then text that came from outside, such as a response body.
  // That text is held once, however many messages are made from this one.
  static Error withOutsideText(std::string_view prefix, std::string text) {
    Error e{std::string(prefix)};
    e.outside_ = std::make_shared<const std::string>(std::move(text));
    return e;
  }

  // The whole text.
  std::string message() const { return outside_ ? head_ + *outside_ + tail_ : head_; }
  // The text in its parts: what stands before the text from outside, that
  // text (empty when there is none) and what follows it.
  const std::string& head() const { return head_; }
  std::string_view outsideText() const { return outside_ ? std::string_view(*outside_) : std::string_view(); }
  const std::string& tail() const { return tail_; }
  bool hasOutsideText() const { return outside_ != nullptr; }

  // Whether the same request may well succeed when made again soon: the
  // connection broke before an answer came. `wrap` keeps it.
  bool transient() const { return transient_; }
  Error& markTransient() {
    transient_ = true;
    return *this;
  }

  // The exit status a failure asks for; 0 means the ordinary status 1.
  int code() const { return code_; }
  Error& withCode(int code) {
    code_ = code;
    return *this;
  }

 private:
  friend Error wrap(std::string_view prefix, Error cause, std::string_view suffix);

  std::string head_;
  std::shared_ptr<const std::string> outside_;
  std::string tail_;
  int code_ = 0;
  bool transient_ = false;
};

// The failure with `prefix` before its text and `suffix` after it, for the "%w"
// of a message format: "workspace list: %w". The exit status it asked for is
// the ordinary one again.
inline Error wrap(std::string_view prefix, Error cause, std::string_view suffix = {}) {
  cause.head_.insert(0, prefix);
  cause.tail_.append(suffix);
  cause.code_ = 0;
  return cause;
}

// Nothing, or the failure of an operation that yields no value. It has no
// conversion to bool, whose sense would be the opposite of a Result's: the
// test is spelled `failed()`. [[nodiscard]], so that a dropped failure is a
// compile error. `Failure` is `Error` (`Status`) or a failure that says more
// (config::WriteStatus).
template <class Failure>
class [[nodiscard]] BasicStatus {
 public:
  BasicStatus() = default;
  BasicStatus(std::nullopt_t) {}
  BasicStatus(Failure failure) : failure_(std::move(failure)) {}
  BasicStatus(std::optional<Failure> failure) : failure_(std::move(failure)) {}

  bool failed() const { return failure_.has_value(); }
  // The failure; only when `failed()`.
  const Failure& operator*() const& { return *failure_; }
  Failure& operator*() & { return *failure_; }
  Failure&& operator*() && { return std::move(*failure_); }
  const Failure* operator->() const { return &*failure_; }
  Failure* operator->() { return &*failure_; }

 private:
  std::optional<Failure> failure_;
};

using Status = BasicStatus<Error>;

// A value, or the failure that prevented it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  // A temporary result hands its value over rather than a reference into
  // itself, which would outlive it (`for (auto& w : fetch().value().items)`
  // keeps the value alive; `fetch()->items` does not compile).
  T value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T operator*() && { return std::move(*this).value(); }
  T* operator->() & { return &value(); }
  const T* operator->() const& { return &value(); }
  T* operator->() && = delete;
  const T* operator->() const&& = delete;

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace tarn
