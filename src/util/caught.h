#pragma once
// An exception kept where it may not unwind: in a callback that a C library
// (libcurl, OpenSSL) calls, whose frames know nothing of exceptions. The
// callback returns the library's value for stopping instead, and the exception
// is thrown again once the library has returned to the caller.

#include <exception>
#include <utility>

namespace tarn {

class Caught {
 public:
  // What `f` returns; if it throws, the exception is kept (the first one
  // only) and `stop` returned.
  template <class T, class F>
  T call(T stop, F&& f) noexcept {
    try {
      return std::forward<F>(f)();
    } catch (...) {
      if (!failure_) failure_ = std::current_exception();
      return stop;
    }
  }
  // Throws the kept exception, if there is one, once.
  void rethrow() {
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  std::exception_ptr failure_;
};

}  // namespace tarn
