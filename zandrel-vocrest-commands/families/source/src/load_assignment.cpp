// source.load_assignment: detection and notes read from an analysis sidecar of the same audio.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "common/source_common.h"
#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_model/atomic_write.h"
#include "zandrel_vocrest_model/sidecar.h"

namespace zandrel_vocrest_commands::cmd_source {

using zandrel_vocrest_model::Source;

namespace {

// Why a sidecar's analysis no longer fits the detection settings in force; none when it fits.
std::optional<std::string> sidecar_mismatch(const Session& session,
                                            const std::optional<zandrel_vocrest_model::Analysis>& analysis) {
    const auto stamp = analysis_stamp(session);
    if (!stamp || !analysis) return std::nullopt;
    if (analysis->version <= 1) return "the sidecar holds a version 1 analysis, made with the settings of rule set 6";
    if (analysis->settings_hash != *stamp) return "the sidecar's analysis was made with other detection settings";
    return std::nullopt;
}

CmdResult<Value> load_assignment(Session& session, SourceArg args) {
    auto source = sidecar_source(session, args.source);
    if (!source) return cmd_fail(std::move(source).error());
    const std::uint32_t id = (*source)->id;
    const std::string path = target_path(**source, args.path);
    auto bytes = read_file(path);
    if (!bytes) return cmd_fail(std::move(bytes).error());
    if (bytes->empty()) return failed(path + ": empty file, not an analysis sidecar");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    auto contents = zandrel_vocrest_model::load_sidecar(std::span<const std::uint8_t>(data, bytes->size()));
    if (!contents) return failed(path + ": not an analysis sidecar", contents.error());
    if (contents->sha256 != (*source)->sha256) return failed("the sidecar belongs to different audio (hash mismatch)");

    if (auto reason = sidecar_mismatch(session, contents->analysis)) {
        auto result = detect(session, id, std::nullopt, std::nullopt);
        if (!result) return result;
        (*result)["detected_again"] = Value(std::move(*reason));
        return result;
    }

    // The stored ids belong to the document the sidecar was saved from; here every note takes
    // a fresh id from this document's counter, so no id can repeat another note's.
    auto& document = session.document;
    for (auto& note : contents->notes) note.id = document.take_note_id();
    const std::size_t count = contents->notes.size();
    Source& target = *document.source(id);
    target.notes = std::move(contents->notes);
    target.algorithm = contents->algorithm;
    target.analysis = contents->analysis ? zandrel_vocrest_model::share(std::move(*contents->analysis)) : nullptr;
    return Value::object({{"notes", count}, {"source", id}});
}

}  // namespace

CommandSpec row_load_assignment() {
    return command<SourceArg>({.name = "source.load_assignment",
                               .doc = "Load detection and notes from a sidecar (by default the one beside the audio); "
                                      "the hash must match.",
                               .body = load_assignment, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_source
