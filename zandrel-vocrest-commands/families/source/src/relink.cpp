// Relinking: a source pointed at another file with the same content, its audio loaded anew.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/source_common.h"
#include "zandrel_vocrest_commands/source_audio.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_model/sha256.h"

namespace zandrel_vocrest_commands::cmd_source {

namespace {

// Arguments of source.relink. The source id is a plain number rather than an optional, so the
// command has no fallback to a default source.
struct Relink {
    std::uint32_t source = 0;
    std::string path;
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_source

// The specialization has to sit outside the command namespace, which is why that namespace is
// closed above and reopened below.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_source::Relink> {
    using T = zandrel_vocrest_commands::cmd_source::Relink;
    static constexpr std::string_view name = "Relink";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    // Both members are required, so the zero default of source does not stand in for an omitted
    // id.
    static constexpr auto fields =
        field_list(field("source", &T::source).required(), field("path", &T::path).required());
};

namespace zandrel_vocrest_commands::cmd_source {

namespace {

CmdResult<Value> relink(Session& session, Relink args) {
    // The whole file is hashed before the document is touched, so an unreadable file or different
    // content leaves the source as it was.
    auto hash = zandrel_vocrest_model::file_sha256(args.path);
    if (!hash) return failed(args.path + ": " + hash.error().text());
    auto* source = session.document.source(args.source);
    if (source == nullptr) return invalid_args("no source " + std::to_string(args.source));
    if (*hash != source->sha256) return failed("the file's content differs from the source (hash mismatch)");
    // The stored path can differ from the one opened: bytes that are not valid UTF-8 are replaced
    // here, while load_audio below still gets the path as given.
    source->path = zandrel_vocrest_math::text::utf8_or_replaced(args.path);   // kept savable, as on import
    source->audio_missing = false;
    auto audio = load_audio(args.path, session.document.sample_rate);
    if (!audio) return cmd_fail(std::move(audio).error());
    // A new buffer is installed instead of overwriting the old samples, so a holder of the
    // previous shared pointer keeps consistent audio.
    session.audio[args.source] = std::make_shared<const zandrel_vocrest_model::AudioBuffer>(std::move(*audio));
    return Value::object({{"path", args.path}, {"source", args.source}});
}

}  // namespace

CommandSpec row_relink() {
    return command<Relink>({.name = "source.relink",
                            .doc = "Point a source at another audio file with the same content (its SHA-256), for "
                                   "example after the file moved; the audio is loaded from there.",
                            .body = relink, .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_source
