// Save and Replace Audio: each analysed source rendered with its edits over its own audio file,
// the first original kept beside it as "<name>.orig.<ext>".
#include <system_error>
#include <utility>

#include "common/files.h"
#include "zandrel_vocrest_commands/audio_io.h"
#include "zandrel_vocrest_math/text.h"
#include "zandrel_vocrest_model/wav_reader.h"
#include "zandrel_vocrest_render/render.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::cmd_file {

namespace fs = std::filesystem;
namespace json = zandrel_vocrest_json;
using zandrel_vocrest_model::SampleFormat;

namespace {

// "take.wav" -> "take.orig.wav"; "take" -> "take.orig.wav".
fs::path original_of(const fs::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    if (extension.empty() || !zandrel_vocrest_math::text::is_utf8(extension)) extension = "wav";
    fs::path original = path;
    original.replace_extension("orig." + extension);
    return original;
}

// The file the source's audio was loaded from, found as opening finds it: the first candidate
// that still holds the source's content, or whose kept original does (an earlier replacement
// wrote over it). None when no file is the source's own, so that nothing else is written over.
std::optional<fs::path> loaded_file(const zandrel_vocrest_model::Source& source, const fs::path& folder) {
    for (const fs::path& candidate : files::candidates(source.path, folder)) {
        std::error_code error;
        if (!fs::is_regular_file(candidate, error)) continue;
        if (files::holds(candidate, source.sha256) || files::holds(original_of(candidate), source.sha256))
            return candidate;
    }
    return std::nullopt;
}

// The sample format of the rewritten file: the WAV file's own, else 24-bit integer.
SampleFormat format_of(const fs::path& path) {
    auto format = zandrel_vocrest_model::wav_reader::sample_format_of(path);
    return format ? *format : SampleFormat::int24;
}

struct Replacement {
    std::uint32_t source = 0;
    fs::path file;
};

CmdResult<Value> replace_audio(Session& session, NoArgs) {
    const auto& document = session.document;
    const fs::path folder = files::project_folder(session);

    // Every file is checked before the first one is written, so a source whose file cannot be
    // proved its own stops the command before anything changed on disk.
    std::vector<Replacement> replacements;
    for (const auto& source : document.sources) {
        if (!session.audio_of(source.id) || !source.analysis) continue;
        auto file = loaded_file(source, folder);
        if (!file) return failed("no audio file holds the content of source " + std::to_string(source.id) + ": " + source.path);
        if (auto writable = util::check_audio_path(*file); !writable) return cmd_fail(std::move(writable).error());
        replacements.push_back(Replacement{source.id, std::move(*file)});
    }

    json::Array replaced;
    for (const Replacement& replacement : replacements) {
        const auto* source = document.source(replacement.source);
        const auto audio = session.audio_of(replacement.source);
        const auto* track = document.track_of_source(replacement.source);
        const zandrel_vocrest_render::SourceInput input{
            .notes = source->notes.view(),
            .traced_shift = source->traced_shift ? &*source->traced_shift : nullptr,
            .audio = *audio,
            .frames = source->analysis->frames,
            .params = source->analysis->params,
            .sound = source->sound,
            .formant_cents = track != nullptr ? track->formant_cents : 0.0f,
        };
        const auto rendered = zandrel_vocrest_render::render_source(input, session.settings().render);

        const fs::path original = original_of(replacement.file);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(original, error))) {
            if (auto kept = files::copy_file(replacement.file, original); !kept) return cmd_fail(std::move(kept).error());
        }
        if (auto written = util::write_audio(rendered, replacement.file, format_of(replacement.file)); !written)
            return cmd_fail(std::move(written).error());
        replaced.push_back(Value::object({{"original", original.string()}, {"path", source->path}}));
    }
    return Value::object({{"replaced", Value(std::move(replaced))}});
}

}  // namespace

CommandSpec row_replace_audio() {
    return command<NoArgs>({.name = "file.replace_audio",
                            .doc = "Save and Replace Audio: write each edited source over its audio file and keep the "
                                   "original as <name>.orig.<ext>.",
                            .body = replace_audio,
                            .changes = Changes::replaces});
}

}  // namespace zandrel_vocrest_commands::cmd_file
