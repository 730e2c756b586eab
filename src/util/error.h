#pragma once
// Failures travel as values: an `Error` has its full text and, when it was made
// from another failure (the "%w" of a message format), that failure as its cause.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tarn {

class [[nodiscard]] Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  // `message` already holds the cause's text where the format had %w.
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {
    if (cause_->outside_) {
      size_t at = message_.find(cause_->message_);
      if (at != std::string::npos) outside_ = Span{at + cause_->outside_->at, cause_->outside_->size};
    }
  }
  // `prefix` and then text that came from outside, such as a response body.
  static Error withOutsideText(std::string_view prefix, std::string_view text) {
    Error e(std::string(prefix) + std::string(text));
    e.outside_ = Span{prefix.size(), text.size()};
    return e;
  }

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // The exit status a failure asks for; 0 means the ordinary status 1.
  int code() const { return code_; }
  Error& withCode(int code) {
    code_ = code;
    return *this;
  }

  // Where in the message the text from outside stands, kept through every
  // message made from this one, so that the entry can show it safely.
  struct Span {
    size_t at;
    size_t size;
  };
  const std::optional<Span>& outsideText() const { return outside_; }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
  int code_ = 0;
  std::optional<Span> outside_;
};

// `prefix` followed by the cause's text, keeping the cause: "workspace list: %w".
inline Error wrap(std::string_view prefix, Error cause) {
  std::string text(prefix);
  text += cause.message();
  return Error(std::move(text), std::move(cause));
}

// Nothing, or the failure of an operation that yields no value. A class rather
// than an alias so that a dropped failure is a compile error.
class [[nodiscard]] Status : public std::optional<Error> {
 public:
  using std::optional<Error>::optional;
  Status() = default;
  Status(std::optional<Error> s) : std::optional<Error>(std::move(s)) {}
};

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
