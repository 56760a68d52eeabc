// Builds one visitor for std::visit out of several lambdas.
#pragma once

namespace vornik {

template <class... Fs>
struct Overload : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

}  // namespace vornik
