// Overload: one visitor made of several lambdas, for std::visit over the
// variants of the error types.
#pragma once

namespace qel {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace qel
