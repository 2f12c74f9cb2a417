// The analysis sidecar commands: a source's detection and notes saved beside its audio file,
// loaded back when the audio and the detection settings still match, and removed.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "bodies.h"
#include "zandrel_vocrest_commands/detect_job.h"
#include "zandrel_vocrest_commands/util.h"
#include "zandrel_vocrest_model/atomic_write.h"
#include "zandrel_vocrest_model/sidecar.h"

namespace zandrel_vocrest_commands::cmd_source {

using zandrel_vocrest_model::Source;

CmdResult<std::string> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return failed(path + ": " + std::error_code(errno, std::generic_category()).message());
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (file.bad()) return failed(path + ": " + std::error_code(errno, std::generic_category()).message());
    return bytes.str();
}

namespace {

// The source the sidecar commands act on: the given id or the document's first source.
CmdResult<Source*> sidecar_source(Session& session, std::optional<std::uint32_t> given) {
    auto id = util::pick_source(session.document, given);
    if (!id) return cmd_fail(std::move(id).error());
    auto* source = session.document.source(*id);
    if (source == nullptr) return invalid_args("no source");
    return source;
}

std::string target_path(const Source& source, const std::optional<std::string>& given) {
    return given ? *given : zandrel_vocrest_model::sidecar_path(source.path).string();
}

// Why a sidecar's analysis no longer fits the detection settings in force; none when it fits.
std::optional<std::string> sidecar_mismatch(const Session& session,
                                            const std::optional<zandrel_vocrest_model::Analysis>& analysis) {
    const auto stamp = analysis_stamp(session);
    if (!stamp || !analysis) return std::nullopt;
    if (analysis->version <= 1) return "the sidecar holds a version 1 analysis, made with the settings of rule set 6";
    if (analysis->settings_hash != *stamp) return "the sidecar's analysis was made with other detection settings";
    return std::nullopt;
}

}  // namespace

CmdResult<Value> save_assignment(Session& session, SourceArg args) {
    auto source = sidecar_source(session, args.source);
    if (!source) return cmd_fail(std::move(source).error());
    const std::string path = target_path(**source, args.path);
    auto bytes = zandrel_vocrest_model::save_sidecar(**source);
    if (!bytes) return failed(bytes.error().text());
    auto written = zandrel_vocrest_model::atomic_write::write_file(path, *bytes);
    if (!written) return failed(path + ": " + written.error().message);
    return Value::object({{"path", path}});
}

CmdResult<Value> load_assignment(Session& session, SourceArg args) {
    auto source = sidecar_source(session, args.source);
    if (!source) return cmd_fail(std::move(source).error());
    const std::uint32_t id = (*source)->id;
    const std::string path = target_path(**source, args.path);
    auto bytes = read_file(path);
    if (!bytes) return cmd_fail(std::move(bytes).error());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    auto contents = zandrel_vocrest_model::load_sidecar(std::span<const std::uint8_t>(data, bytes->size()));
    if (!contents) return failed(contents.error().text());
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

CmdResult<Value> remove_assignment(Session& session, SourceArg args) {
    auto source = sidecar_source(session, args.source);
    if (!source) return cmd_fail(std::move(source).error());
    const std::string path = zandrel_vocrest_model::sidecar_path((*source)->path).string();
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, error)) && !std::filesystem::remove(path, error))
        return failed(path + ": " + error.message());
    return Value::object({{"removed", path}});
}

}  // namespace zandrel_vocrest_commands::cmd_source
