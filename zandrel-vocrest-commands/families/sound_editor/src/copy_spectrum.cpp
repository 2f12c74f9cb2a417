// sound_editor.copy_spectrum (Copy Spectrum from blobs): the bars of an area set from how much
// louder or softer the chosen notes are, bar by bar, than the mean of their whole source.
#include <algorithm>
#include <string>
#include <tuple>
#include <unordered_set>

#include "common/sound_common.h"
#include "zandrel_vocrest_commands/tuning_settings.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_render/sound_spectra.h"

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

std::string default_copy_area() { return "harmonics"; }

// `source` and `notes` are optional so that leaving one out can be told from giving it: only an
// absent `notes` falls back to the selection, while a given empty list stays empty.
struct CopySpectrum {
    std::optional<std::uint32_t> source;
    std::optional<std::vector<std::uint64_t>> notes;
    std::string area = default_copy_area();
};

}  // namespace

}  // namespace zandrel_vocrest_commands::cmd_sound

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::cmd_sound::CopySpectrum> {
    using T = zandrel_vocrest_commands::cmd_sound::CopySpectrum;
    static constexpr std::string_view name = "CopySpectrum";
    static constexpr Strictness strictness = Strictness::refuse_naming_nearest;
    static constexpr auto fields = field_list(
        field("source", &T::source)
            .describe("The source holding the notes (default: the source of the first selected note)."),
        field("notes", &T::notes).describe("The notes whose spectrum is copied (default: the selection)."),
        field("area", &T::area).describe("\"harmonics\" (also \"lo\" and \"hi\") or \"eq\"."));
};

namespace zandrel_vocrest_commands::cmd_sound {

namespace {

namespace numeric = zandrel_vocrest_math::numeric;

// The checks run from area to source, audio and analysis, and the first that fails names the
// error, so a call with both a bad area and an unknown source reports the area. No bar is written
// until all of them and the measurement have passed.
CmdResult<Value> copy_spectrum(Session& session, CopySpectrum args) {
    auto bars = area_len(args.area);
    if (!bars) return cmd_fail(std::move(bars).error());
    auto& document = session.document;
    const std::vector<std::uint64_t> ids = args.notes ? *args.notes : document.selection;
    std::uint32_t source_id = 0;
    if (args.source) {
        source_id = *args.source;
    } else {
        // Only the first id picks the source. If it is unknown the call fails, even when later ids
        // exist. A given `source` skips this step, so an empty note list then runs on to the check
        // for empty deltas.
        const auto first = ids.empty() ? std::nullopt : document.find_note(ids.front());
        if (!first) return failed("no notes selected");
        source_id = first->source;
    }
    auto* source = document.source(source_id);
    if (source == nullptr) return invalid_args("no source");
    const auto audio = session.audio_of(source_id);
    if (!audio) return failed("the source audio is not loaded");
    if (!source->analysis) return failed("the source has no analysis");

    const std::unordered_set<std::uint64_t> wanted(ids.begin(), ids.end());
    const auto& notes = source->notes.view();
    // Indices into `notes`, in the source's own order. Ids that belong to another source drop out
    // here and repeated ids count once: notes 2 and 3, with 3 on another source, leave one
    // position, and the result reports 1.
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (wanted.contains(notes[i].id)) positions.push_back(i);

    const auto& config = sound_config(session);
    const auto spectra =
        zandrel_vocrest_render::sound::source_spectra(*audio, source->analysis->frames, notes, positions, config);
    // "lo" and "hi" take the same harmonic deltas as "harmonics"; only "eq" reads the bands.
    const std::vector<float>& deltas = args.area == "eq" ? spectra.band_deltas : spectra.harmonic_deltas;
    if (deltas.empty()) return failed("the selected notes have no measured spectrum");

    // A negative or NaN limit counts as 0.
    const float limit = numeric::nan_max(config.spectrum_copy_limit_db, 0.0f);
    // Bars beyond the measured deltas keep their old values.
    const std::size_t count = std::min<std::size_t>(*bars, deltas.size());
    for (std::size_t i = 1; i <= count; ++i) {
        // Starting at 1 leaves the "<" bar alone, and bar i takes delta i - 1. With a limit of 12,
        // a delta of 20 is written as 12; `set_index` then applies its own bounds, so a limit of
        // 40 still cannot put a bar above 24 dB.
        auto written = set_index(source->sound, args.area, i, numeric::clamp(deltas[i - 1], -limit, limit));
        if (!written) return cmd_fail(std::move(written).error());
    }
    return Value::object({{"area", Value(args.area)},
                          {"notes", Value(static_cast<std::uint64_t>(positions.size()))},
                          {"source", Value(source_id)}});
}

}  // namespace

CommandSpec row_copy_spectrum() {
    return command<CopySpectrum>({.name = "sound_editor.copy_spectrum",
                                  .doc = "Copy Spectrum from blobs: set the bars of an area from the selected notes "
                                         "measured spectrum relative to the mean spectrum of the source.",
                                  .body = copy_spectrum,
                                  .undo = Undo::snapshot});
}

}  // namespace zandrel_vocrest_commands::cmd_sound
