// options.set_transfer_path: the folder of this project's transfer takes.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "zandrel_vocrest_commands/command.h"

namespace zandrel_vocrest_commands::cmd_options {

namespace {

// The path may be left out, and that is a valid request: it goes back to the default folder.
struct TransferPath {
    std::optional<std::string> path;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_options

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_options::TransferPath> {
    using T = zandrel_vocrest_commands::cmd_options::TransferPath;
    static constexpr std::string_view name = "TransferPath";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // Not marked required, so an empty object decodes and reaches the body without a path.
    static constexpr auto fields = field_list(field("path", &T::path));
};

namespace zandrel_vocrest_commands::cmd_options {

namespace {

CmdResult<Value> transfer_path(Session& session, TransferPath args) {
    auto& prefs = session.document.prefs;
    // A missing path, an empty one and one of white space alone all count as no path. A path with
    // other characters is used as given, without trimming.
    const bool blank = !args.path || args.path->find_first_not_of(" \t\n\v\f\r") == std::string::npos;
    if (blank) {
        prefs.transfer_path.reset();
        // The null in the reply shows that no folder of its own is set.
        return Value::object({{"transfer_path", Value()}});
    }
    std::error_code error;
    // Missing parent folders are made too. The overload with an error code is used so that a
    // failure becomes a refusal and not an exception.
    std::filesystem::create_directories(*args.path, error);
    // Catches a path that exists but is not a folder, should the call above report no error for
    // it.
    if (!error && !std::filesystem::is_directory(*args.path, error))
        error = std::make_error_code(std::errc::not_a_directory);
    // Returns before the preference is written, so a refused path leaves the earlier one in place.
    if (error) return invalid_args("cannot use " + *args.path + " for transfers: " + error.message());
    prefs.transfer_path = *args.path;
    return Value::object({{"transfer_path", *args.path}});
}

}  // namespace

CommandSpec row_set_transfer_path() {
    return command<TransferPath>({.name = "options.set_transfer_path",
                                  .doc = "Set Path for Transfers (Project Browser): the folder this project's "
                                         "transfer takes are written to; no path uses the default transfer folder.",
                                  .body = transfer_path, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_options
