// tempo.ara_option: the four tempo options of the Tempo window in a host: confirm the file
// tempo, let the project follow it, give the file the project's tempo, or make it constant
// and let the project follow.
#include <string>
#include <tuple>

#include "common/assign.h"
#include "common/tempo_common.h"

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {
// The option is plain text as far as the record is concerned; ara_option() checks it against the
// four accepted words.
struct AraOption {
    std::uint32_t source = 0;
    std::string option;
};
}  // namespace
}  // namespace zandrel_vocrest_commands::cmd_tempo

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_tempo::AraOption> {
    using T = zandrel_vocrest_commands::cmd_tempo::AraOption;
    static constexpr std::string_view name = "AraOption";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("source", &T::source).required(),
        field("option", &T::option)
            .required()
            .describe("\"confirm_file\", \"assign_file\", \"apply_project\" or \"apply_constant\"."));
};

namespace zandrel_vocrest_commands::cmd_tempo {
namespace {

// Marks the source's file tempo as confirmed, first making its map constant if asked. The project
// map is not touched.
CmdResult<void> confirm(Session& session, std::uint32_t source, bool constant) {
    auto file = file_tempo_mut(session.document, source);
    if (!file) return cmd_fail(std::move(file).error());
    if (constant) (*file)->map.make_constant();
    (*file)->confirmed = true;
    return {};
}

// Expects an option already checked: a word it does not know would be handled like "assign_file".
// "confirm_file" changes the file tempo only, "apply_project" copies the project map to the file,
// and the other two confirm the file tempo and copy it to the project.
CmdResult<void> carry_out(Session& session, const AraOption& args) {
    if (args.option == "confirm_file") return confirm(session, args.source, false);
    if (args.option == "apply_project") return copy_song_to_file(session, args.source);
    const bool constant = args.option == "apply_constant";
    // Must come before the copy, so that "apply_constant" hands the project the map already made
    // constant.
    if (auto confirmed = confirm(session, args.source, constant); !confirmed) return confirmed;
    return apply_file_to_project(session, args.source);
}

CmdResult<Value> ara_option(Session& session, AraOption args) {
    // Checked before anything is changed, since carry_out() has no branch for a wrong word.
    if (args.option != "confirm_file" && args.option != "assign_file" && args.option != "apply_project" &&
        args.option != "apply_constant")
        return invalid_args("bad ARA tempo option " + args.option);
    if (auto done = carry_out(session, args); !done) return cmd_fail(std::move(done).error());
    // Looked up after the work is done, so both averages in the answer describe the new state,
    // whichever way the map was copied.
    auto file = file_tempo_mut(session.document, args.source);
    if (!file) return cmd_fail(std::move(file).error());
    return Value::object({{"file_bpm", number_or_null(average_bpm((*file)->map))},
                          {"song_bpm", number_or_null(average_bpm(session.document.tempo))}});
}

}  // namespace

CommandSpec row_ara_option() {
    return command<AraOption>({.name = "tempo.ara_option",
                               .doc = "The four ARA tempo options of the Tempo window: confirm_file, assign_file, "
                                      "apply_project or apply_constant.",
                               .body = ara_option,
                               .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_tempo
