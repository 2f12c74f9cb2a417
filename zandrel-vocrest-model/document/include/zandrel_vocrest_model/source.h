// One analysed audio source of a document: its file, hash, notes, sound settings, per-source
// tempo and traced shift, and its shared analysis.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_model/algorithm.h"
#include "zandrel_vocrest_model/analysis.h"
#include "zandrel_vocrest_model/file_tempo.h"
#include "zandrel_vocrest_model/note_list.h"
#include "zandrel_vocrest_model/sound.h"
#include "zandrel_vocrest_model/span.h"
#include "zandrel_vocrest_model/traced.h"

namespace zandrel_vocrest_model {

/// Wraps a finished analysis for sharing between sources, snapshots and jobs.
inline SharedAnalysis share(Analysis analysis) { return std::make_shared<Analysis>(std::move(analysis)); }

/// One analysed audio file of the document.
///
/// Copying is cheap: the note lists share their notes until one copy changes them, and the
/// analysis is shared by reference counting (never duplicated by a copy). `analysis` and
/// `audio_missing` live only in memory; the analysis is stored in the detection encoding of the
/// project and sidecar files, never in the source's JSON record.
struct Source {
    std::uint32_t id = 0;
    std::string name;
    std::string path;
    std::string sha256;              // SHA-256 of the audio file's bytes, 64 lower-case hex digits
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::int64_t length = 0;         // samples
    NoteList notes;
    NoteList potential_notes;        // the alternatives of Note Assignment Mode
    SoundEditorSettings sound;
    std::vector<SampleSpan> replace_ranges;
    std::optional<std::int64_t> transfer_host_start;
    std::optional<FileTempo> file_tempo;
    std::optional<TracedShift> traced_shift;
    Algorithm algorithm = Algorithm::melodic;
    SharedAnalysis analysis;         // made with `share`; immutable while shared
    bool audio_missing = false;      // the audio file could not be loaded

    /// The analysis for change: a private copy when another holder still shares it, a new
    /// default analysis when the source has none.
    Analysis& analysis_mut();

    /// The first note of `notes` with this id, for change (potential notes are not searched).
    Note* note_mut(std::uint64_t id) { return notes.find_mut(id); }
    const Note* note(std::uint64_t id) const { return notes.find(id); }

    /// Sorts `notes` stably by span start, then by analysed centre in the total order of
    /// floats (a NaN centre after every number). `potential_notes` stay as they are.
    void sort_notes();

    /// Stored fields equal and the same shared analysis.
    friend bool operator==(const Source&, const Source&) = default;
};

}  // namespace zandrel_vocrest_model

// ---- JSON record ------------------------------------------------------------

/// The stored fields only: `analysis` goes to the detection encoding and `audio_missing`
/// lives in memory.
template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_model::Source> {
    using T = zandrel_vocrest_model::Source;
    static constexpr std::string_view name = "Source";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    static constexpr auto fields = field_list(
        field("id", &T::id).required(), field("name", &T::name).required(), field("path", &T::path).required(),
        field("sha256", &T::sha256).required(), field("sample_rate", &T::sample_rate).required(),
        field("channels", &T::channels).required(), field("length", &T::length).required(),
        field("notes", &T::notes).required(), field("potential_notes", &T::potential_notes),
        field("sound", &T::sound), field("replace_ranges", &T::replace_ranges),
        field("transfer_host_start", &T::transfer_host_start), field("file_tempo", &T::file_tempo),
        field("traced_shift", &T::traced_shift), field("algorithm", &T::algorithm).required());
};

template <>
struct zandrel_vocrest_json::Codec<zandrel_vocrest_model::Source>
    : zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::Source> {};
extern template struct zandrel_vocrest_json::CompiledCodec<zandrel_vocrest_model::Source>;
