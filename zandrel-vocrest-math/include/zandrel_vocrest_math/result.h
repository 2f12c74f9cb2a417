// The one result type of the system: a value, or the error that kept it from being made.
// Every fallible operation returns a Result; no exception crosses a component boundary.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "zandrel_vocrest_math/contract.h"

namespace zandrel_vocrest_math {

/// The plain error value: a short lower-case message with the offending value last, and the
/// chain of causes below it (outermost first). Context is added while the error climbs:
/// `return fail(std::move(inner).caused("settings file a.json"))`. Layers with richer errors
/// (FormatError, AudioError, CmdError) are `LayerError`s and become an `Error` by `to_error`.
struct Error {
    std::string message;
    std::vector<std::string> causes;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}
    explicit Error(const char* text) : message(text) {}
    Error(std::string text, std::vector<std::string> chain)
        : message(std::move(text)), causes(std::move(chain)) {}

    /// A new error with `outer` as its message and this error (message, then its causes) as
    /// its causes.
    Error caused(std::string outer) && {
        std::vector<std::string> chain;
        chain.reserve(causes.size() + 1);
        chain.push_back(std::move(message));
        for (std::string& cause : causes) chain.push_back(std::move(cause));
        return Error(std::move(outer), std::move(chain));
    }

    const std::string& text() const { return message; }
    friend bool operator==(const Error&, const Error&) = default;
};

/// The one shape of the layers' own errors: a kind, named by a text that prefixes the detail
/// (`Names::prefix(kind)`, for example "io: "), and the detail. `text()` is what callers show.
template <typename Kind, typename Names>
struct LayerError {
    Kind kind{};
    std::string detail;

    std::string text() const { return std::string(Names::prefix(kind)) + detail; }
    Error to_error() const { return Error(text()); }
    friend bool operator==(const LayerError&, const LayerError&) = default;
};

/// Wraps an error so that it converts into any Result with a compatible error type.
template <typename E>
struct Unexpected {
    E error;
};

/// `return fail(Error("no source 7"));` or `return fail("no source 7");`
template <typename E>
Unexpected<std::decay_t<E>> fail(E&& error) {
    return Unexpected<std::decay_t<E>>{std::forward<E>(error)};
}
inline Unexpected<Error> fail(const char* text) { return Unexpected<Error>{Error(text)}; }
inline Unexpected<Error> fail(std::string text) { return Unexpected<Error>{Error(std::move(text))}; }

template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    Result() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
    template <typename U = T>
        requires std::is_constructible_v<T, U&&> &&
                 (!std::is_same_v<std::remove_cvref_t<U>, Result>) &&
                 (!std::is_same_v<std::remove_cvref_t<U>, Unexpected<E>>)
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <typename G>
        requires std::is_constructible_v<E, G&&>
    Result(Unexpected<G> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

    bool has_value() const { return state_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Reading the value of an error, or the error of a value, breaks the caller's contract.
    T& value() & { return *std::get_if<0>(&checked_value()); }
    const T& value() const& { return *std::get_if<0>(&checked_value()); }
    T&& value() && { return std::move(*std::get_if<0>(&checked_value())); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return *std::get_if<1>(&checked_error()); }
    const E& error() const& { return *std::get_if<1>(&checked_error()); }
    E&& error() && { return std::move(*std::get_if<1>(&checked_error())); }

    template <typename U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E>& checked_value() {
        ZANDREL_VOCREST_ASSERT(state_.index() == 0, "value of a failed result");
        return state_;
    }
    const std::variant<T, E>& checked_value() const {
        ZANDREL_VOCREST_ASSERT(state_.index() == 0, "value of a failed result");
        return state_;
    }
    std::variant<T, E>& checked_error() {
        ZANDREL_VOCREST_ASSERT(state_.index() == 1, "error of a successful result");
        return state_;
    }
    const std::variant<T, E>& checked_error() const {
        ZANDREL_VOCREST_ASSERT(state_.index() == 1, "error of a successful result");
        return state_;
    }

    std::variant<T, E> state_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <typename G>
        requires std::is_constructible_v<E, G&&>
    Result(Unexpected<G> failure) : error_(std::move(failure.error)), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    void value() const { ZANDREL_VOCREST_ASSERT(!failed_, "value of a failed result"); }

    E& error() & { return checked_error(); }
    const E& error() const& { return const_cast<Result*>(this)->checked_error(); }
    E&& error() && { return std::move(checked_error()); }

private:
    E& checked_error() {
        ZANDREL_VOCREST_ASSERT(failed_, "error of a successful result");
        return error_;
    }

    E error_{};
    bool failed_ = false;
};

/// A Result<void> that succeeded.
inline Result<void> ok() { return {}; }

}  // namespace zandrel_vocrest_math
