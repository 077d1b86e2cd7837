#pragma once
// The outcome of a routine whose failure its caller decides on, instead of
// an error text that means success when it is empty: either the value or
// the failure with the text a person reads. std::expected's shape, kept
// small for C++20. A failure always counts as one, whatever its text says
// (an empty server message included).

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace nmp {

/// Why a routine failed: the text as the operator and the logs read it.
struct TFalha {
    std::string texto;
};

template <class T>
class [[nodiscard]] TResultado {
public:
    TResultado(T valor) : v_(std::in_place_index<0>, std::move(valor)) {}
    TResultado(TFalha falha) : v_(std::in_place_index<1>, std::move(falha)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    /// The value; asking a failure for it raises the failure's text.
    const T& valor() const
    {
        if (!ok()) throw std::logic_error(falha().texto);
        return std::get<0>(v_);
    }
    /// Only for a failure.
    const TFalha& falha() const { return std::get<1>(v_); }
    /// The failure's text, empty on success: for the texts the screens
    /// show, never to decide whether it failed.
    std::string erro() const { return ok() ? std::string() : falha().texto; }

private:
    std::variant<T, TFalha> v_;
};

template <>
class [[nodiscard]] TResultado<void> {
public:
    TResultado() = default;
    TResultado(TFalha falha) : falha_(std::move(falha)) {}

    bool ok() const { return !falha_; }
    explicit operator bool() const { return ok(); }
    /// Only for a failure.
    const TFalha& falha() const { return *falha_; }
    std::string erro() const { return falha_ ? falha_->texto : std::string(); }

private:
    std::optional<TFalha> falha_;
};

}  // namespace nmp
