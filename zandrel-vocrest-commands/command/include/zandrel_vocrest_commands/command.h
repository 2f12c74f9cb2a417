// One entry of the command table (`CommandSpec`) and `cmd`, which builds an entry from a
// command's name, help text, argument record and body: the handler reads the JSON arguments
// into the record ("invalid arguments: {name}: {message}" when they do not fit) and calls the
// body, and the schema is the record's JSON Schema.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <tuple>

#include "zandrel_vocrest_commands/cmd_error.h"
#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_json/schema.h"
#include "zandrel_vocrest_json/value.h"

namespace zandrel_vocrest_commands {

/// The handler of a command: the session for the length of one command and the arguments.
using Handler = std::function<CmdResult<Value>(Session&, Value)>;

/// One entry of the command table. Built once per process and never changed.
struct CommandSpec {
    std::string_view name;
    std::string_view doc;
    Value (*schema)() = nullptr;   // the JSON Schema of the argument record
    Handler handler;
    bool undoable = false;
};

/// The argument record of commands without arguments; unknown members are ignored.
struct NoArgs {};

/// A command body: the session and the decoded record, giving the result or an error.
template <typename Args>
using Body = CmdResult<Value> (*)(Session&, Args);

/// The table entry of a command whose arguments decode into `Args`.
template <typename Args>
CommandSpec cmd(std::string_view name, std::string_view doc, Body<Args> body, bool undoable) {
    CommandSpec spec;
    spec.name = name;
    spec.doc = doc;
    spec.schema = &zandrel_vocrest_json::schema<Args>;
    spec.undoable = undoable;
    spec.handler = [name, body](Session& session, Value args) -> CmdResult<Value> {
        auto record = zandrel_vocrest_json::from_args<Args>(args);
        if (!record) return invalid_args(std::string(name) + ": " + record.error().message);
        return body(session, std::move(*record));
    };
    return spec;
}

}  // namespace zandrel_vocrest_commands

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::NoArgs> {
    static constexpr std::string_view name = "NoArgs";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = std::make_tuple();
};
