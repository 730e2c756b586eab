#pragma once
// One callable made of several lambdas, for std::visit: each alternative of the
// variant picks the overload that takes it, and an alternative that none takes
// fails to compile.

namespace tarn {

template <class... F>
struct Overloads : F... {
  using F::operator()...;
};
template <class... F>
Overloads(F...) -> Overloads<F...>;

}  // namespace tarn
