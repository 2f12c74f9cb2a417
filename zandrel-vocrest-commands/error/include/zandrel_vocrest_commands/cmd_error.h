// CmdError: the error value of every command, session operation and settings computation.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_commands {

/// The error of a command. Four kinds, each shown by its own text: "unknown command {}",
/// "invalid arguments: {}", the message itself, and "nothing to undo". Input and output errors
/// become `failed`; errors of the JSON reader and writer become `invalid_args`.
struct CmdError {
    enum class Kind : unsigned char { unknown_command, invalid_args, failed, nothing_to_undo };

    Kind kind = Kind::failed;
    std::string payload;   // the name asked for, or the message; empty for nothing_to_undo

    static CmdError unknown_command(std::string name) { return {Kind::unknown_command, std::move(name)}; }
    static CmdError invalid_args(std::string message) { return {Kind::invalid_args, std::move(message)}; }
    static CmdError failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static CmdError nothing_to_undo() { return {Kind::nothing_to_undo, {}}; }

    /// The text users see.
    std::string text() const;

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
/// An invalid-arguments failure.
inline zandrel_vocrest_math::Unexpected<CmdError> invalid_args(std::string message) {
    return cmd_fail(CmdError::invalid_args(std::move(message)));
}

}  // namespace zandrel_vocrest_commands
