// CmdError: the error value of every command, session operation and settings computation.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_commands {

/// The error of a command, the one error shape of the command layer. Five kinds, each shown by
/// its own text: "unknown command {}", "invalid arguments: {}", the message itself,
/// "nothing to undo" and "nothing to redo". Input and output errors become `failed`; errors of the JSON reader and
/// writer become `invalid_args`. An error that came up from a lower layer keeps that layer's
/// chain in `causes` (outermost first), which the front ends show below the text: a lower
/// error is never flattened to its text at the command boundary (`failed(error)`,
/// `failed(path, error)`, `failed(std::move(error).caused(outer))`).
struct CmdError {
    enum class Kind : unsigned char { unknown_command, invalid_args, failed, nothing_to_undo, nothing_to_redo };

    Kind kind = Kind::failed;
    std::string payload;               // the name asked for, or the message; empty for nothing to undo or redo
    std::vector<std::string> causes;   // what led to it, outermost first

    static CmdError unknown_command(std::string name) { return {Kind::unknown_command, std::move(name), {}}; }
    static CmdError invalid_args(std::string message) { return {Kind::invalid_args, std::move(message), {}}; }
    /// A lower layer's error as invalid arguments, its message the text and its chain kept.
    static CmdError invalid_args(zandrel_vocrest_math::Error error) {
        return {Kind::invalid_args, std::move(error.message), std::move(error.causes)};
    }
    static CmdError failed(std::string message) { return {Kind::failed, std::move(message), {}}; }
    /// A lower layer's error as a failure, its message the text and its chain kept.
    static CmdError failed(zandrel_vocrest_math::Error error) {
        return {Kind::failed, std::move(error.message), std::move(error.causes)};
    }
    /// A lower layer's error as a failure shown as "{context}: {message}", its chain kept.
    static CmdError failed(std::string_view context, zandrel_vocrest_math::Error error) {
        return {Kind::failed, std::string(context) + ": " + error.message, std::move(error.causes)};
    }
    /// An error of the JSON reader as invalid arguments shown as "invalid arguments: {context}:
    /// {message}", its chain kept.
    static CmdError invalid_args(std::string_view context, zandrel_vocrest_math::Error error) {
        return {Kind::invalid_args, std::string(context) + ": " + error.message, std::move(error.causes)};
    }
    static CmdError nothing_to_undo() { return {Kind::nothing_to_undo, {}, {}}; }
    static CmdError nothing_to_redo() { return {Kind::nothing_to_redo, {}, {}}; }

    /// A failure with `outer` as its text and this error (text, then causes) below it:
    /// `failed(std::move(error).caused(path))`.
    CmdError caused(std::string outer) &&;

    /// The text users see (without the causes).
    std::string text() const;
    /// The text and the causes as one plain error.
    zandrel_vocrest_math::Error to_error() const { return zandrel_vocrest_math::Error(text(), causes); }

    friend bool operator==(const CmdError&, const CmdError&) = default;
};

template <typename T>
using CmdResult = zandrel_vocrest_math::Result<T, CmdError>;

/// `return cmd_fail(CmdError::failed("no source in the document"));`
inline zandrel_vocrest_math::Unexpected<CmdError> cmd_fail(CmdError error) {
    return zandrel_vocrest_math::Unexpected<CmdError>{std::move(error)};
}
/// A free-text failure.
inline zandrel_vocrest_math::Unexpected<CmdError> failed(std::string message) {
    return cmd_fail(CmdError::failed(std::move(message)));
}
/// A lower layer's error as a failure, keeping its causes.
inline zandrel_vocrest_math::Unexpected<CmdError> failed(zandrel_vocrest_math::Error error) {
    return cmd_fail(CmdError::failed(std::move(error)));
}
/// A layer error (`FormatError`, `AudioError`, ...) as a failure.
template <typename Kind, typename Names>
zandrel_vocrest_math::Unexpected<CmdError> failed(const zandrel_vocrest_math::LayerError<Kind, Names>& error) {
    return cmd_fail(CmdError::failed(error.to_error()));
}
/// A lower layer's error as the failure "{context}: {message}" (a path, most often), its
/// chain kept.
inline zandrel_vocrest_math::Unexpected<CmdError> failed(std::string_view context, zandrel_vocrest_math::Error error) {
    return cmd_fail(CmdError::failed(context, std::move(error)));
}
/// A layer error as the failure "{context}: {text}".
template <typename Kind, typename Names>
zandrel_vocrest_math::Unexpected<CmdError> failed(std::string_view context,
                                                  const zandrel_vocrest_math::LayerError<Kind, Names>& error) {
    return cmd_fail(CmdError::failed(context, error.to_error()));
}
/// An invalid-arguments failure.
inline zandrel_vocrest_math::Unexpected<CmdError> invalid_args(std::string message) {
    return cmd_fail(CmdError::invalid_args(std::move(message)));
}

inline zandrel_vocrest_math::Unexpected<CmdError> invalid_args(zandrel_vocrest_math::Error error) {
    return cmd_fail(CmdError::invalid_args(std::move(error)));
}
/// An error of the JSON reader as the invalid-arguments failure "{context}: {message}", its
/// chain kept.
inline zandrel_vocrest_math::Unexpected<CmdError> invalid_args(std::string_view context,
                                                                zandrel_vocrest_math::Error error) {
    return cmd_fail(CmdError::invalid_args(context, std::move(error)));
}

}  // namespace zandrel_vocrest_commands
