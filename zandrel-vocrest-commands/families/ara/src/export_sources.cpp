// ara.export_sources: the rendered audio of every source of an ARA document written to a
// folder (answered by the ARA document).
#include <string>

#include "zandrel_vocrest_commands/command.h"
#include "zandrel_vocrest_commands/output_paths.h"

namespace zandrel_vocrest_commands::cmd_ara {

namespace {

/// Arguments of `ara.export_sources`.
struct ExportSources {
    std::string dir;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_ara

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_ara::ExportSources> {
    using T = zandrel_vocrest_commands::cmd_ara::ExportSources;
    static constexpr std::string_view name = "ExportSources";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    using Kind = zandrel_vocrest_commands::util::FileKind;
    static constexpr auto fields =
        field_list(field("dir", &T::dir).required().output(zandrel_vocrest_commands::util::word_of(Kind::audio)));
};

namespace zandrel_vocrest_commands::cmd_ara {

CommandSpec row_export_sources() {
    return answered_by_front_end<ExportSources>(
        "ara.export_sources",
        "Write each source's rendered audio to dir as {id}-{name}.wav (an ARA document, remote only).");
}

}  // namespace zandrel_vocrest_commands::cmd_ara
