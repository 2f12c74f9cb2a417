// file.new: a new empty document at a sample rate, the settings layers kept.
#include <string>

#include "common/files.h"
#include "zandrel_vocrest_model/sample_rate.h"

namespace zandrel_vocrest_commands::cmd_file {

namespace {

/// Arguments of `file.new`.
struct New {
    // Not marked required in the record below, so a call may leave it out and get the session's
    // default rate.
    std::uint32_t sample_rate = Session::default_sample_rate;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_file

// Stands outside the commands namespace because a specialization must be declared in a namespace
// enclosing its template, and before `command<New>` first uses it.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_file::New> {
    using T = zandrel_vocrest_commands::cmd_file::New;
    static constexpr std::string_view name = "New";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(field("sample_rate", &T::sample_rate)
        .range(zandrel_vocrest_model::min_sample_rate, zandrel_vocrest_model::max_sample_rate));
};

namespace zandrel_vocrest_commands::cmd_file {

namespace {

// Checks the rate before touching the session, so a refused rate leaves the open document as it
// was.
CmdResult<Value> new_document(Session& session, New args) {
    if (auto supported = zandrel_vocrest_model::check_sample_rate(args.sample_rate); !supported)
        return invalid_args(std::move(supported).error());
    // A plain assignment of the new session would drop the settings layers, which have to outlive
    // the document.
    session.replace_keeping_settings(Session::make(args.sample_rate));
    return Value::object({{"sample_rate", args.sample_rate}});
}

}  // namespace

// The body has internal linkage, so other files reach it only through this row.
CommandSpec row_new() {
    return command<New>({.name = "file.new",
                         .doc = "Start a new empty document at a sample rate.",
                         .body = new_document, .tempo = TempoEffect::keeps_origin,
                         .changes = Changes::replaces,
                         .front_end = FrontEnd::opens_tab | FrontEnd::replaces_document});
}

}  // namespace zandrel_vocrest_commands::cmd_file
