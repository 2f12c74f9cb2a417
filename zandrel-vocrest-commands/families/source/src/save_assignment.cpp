// source.save_assignment: the source's detection and notes written to its analysis sidecar.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "common/source_common.h"
#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/output_paths.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_model/sidecar.h"

namespace zandrel_vocrest_commands::cmd_source {

using zandrel_vocrest_model::Source;

namespace {

/// Arguments of `source.save_assignment`: the source and the sidecar file written.
struct SaveAssignment {
    // When absent, sidecar_source picks the source.
    std::optional<std::uint32_t> source;
    // When absent, the sidecar goes to the default place derived from the audio path.
    std::optional<std::string> path;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_source

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_source::SaveAssignment> {
    using T = zandrel_vocrest_commands::cmd_source::SaveAssignment;
    static constexpr std::string_view name = "SourceArg";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    using Kind = zandrel_vocrest_commands::util::FileKind;
    // The path is marked as an output of the sidecar kind, the same kind that save_assignment
    // checks the extension against.
    static constexpr auto fields =
        field_list(field("source", &T::source),
                   field("path", &T::path).output(zandrel_vocrest_commands::util::word_of(Kind::sidecar)));
};

namespace zandrel_vocrest_commands::cmd_source {

// Resolves the target, writes the file and reports the path actually used, which tells the caller
// where a defaulted save went. It does not check the extension or whether the path may be written;
// a caller passing a user's path has to do that first, as save_assignment does. Being outside the
// unnamed namespace, it can be called from other translation units.
CmdResult<Value> write_sidecar(const Source& source, const std::optional<std::string>& path) {
    const std::string target = target_path(source, path);
    auto written = zandrel_vocrest_model::save_sidecar_file(source, target);
    if (!written) return failed(std::move(written).error());
    return Value::object({{"path", target}});
}

namespace {

CmdResult<Value> save_assignment(Session& session, SaveAssignment args) {
    auto source = sidecar_source(session, args.source);
    if (!source) return cmd_fail(std::move(source).error());
    // These checks apply to an explicit path. A default path comes from sidecar_path and goes
    // straight to write_sidecar. The extension is tested first, so a path failing both checks is
    // reported for its extension, and either failure returns before anything is written.
    if (args.path) {
        if (auto checked = util::check_extension(*args.path, util::FileKind::sidecar); !checked)
            return cmd_fail(checked.error());
        if (auto checked = util::check_writable(*args.path); !checked) return cmd_fail(checked.error());
    }
    return write_sidecar(**source, args.path);
}

}  // namespace

// Saving reads the source and leaves the document unchanged, so no undo mode is given.
CommandSpec row_save_assignment() {
    return command<SaveAssignment>({.name = "source.save_assignment",
                               .doc = "Save the source's detection and notes as a sidecar "
                                      "`<audio>.zandrel-vocrest-analysis` keyed by the audio's SHA 256.",
                               .body = save_assignment});
}

}  // namespace zandrel_vocrest_commands::cmd_source
