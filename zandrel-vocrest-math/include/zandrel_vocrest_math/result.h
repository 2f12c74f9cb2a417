// The one result type of the system: a value, or the error that kept it from being made.
// Every fallible operation returns a Result; no exception crosses a component boundary.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace zandrel_vocrest_math {

/// The plain error value: a short lower-case message with the offending value last.
/// Layers with richer errors (FormatError, AudioError, CmdError) use their own type as `E`.
struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}
    explicit Error(const char* text) : message(text) {}

    const std::string& text() const { return message; }
    friend bool operator==(const Error&, const Error&) = default;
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

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(state_); }
    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

    template <typename U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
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
    void value() const {}

    E& error() & { return error_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_{};
    bool failed_ = false;
};

/// A Result<void> that succeeded.
inline Result<void> ok() { return {}; }

}  // namespace zandrel_vocrest_math
