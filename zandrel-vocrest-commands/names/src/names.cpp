/*
 * Works out the semitone each note is called, in one of two ways chosen by the naming preference.
 * The default way gathers the sounding notes of all sources, takes the project's scale or fits one
 * to them, and names each edited centre on the reference grid. The offset way goes source by
 * source: it first names the analysed centres on a grid moved by that source's own offset, then
 * adds the distance that editing moved each note. Both ways take the reference offset from the
 * document, so the names follow the reference pitch.
 */
#include "zandrel_vocrest_commands/names.h"

#include <cmath>
#include <vector>

#include "zandrel_vocrest_analysis/harmony.h"
#include "zandrel_vocrest_analysis/naming.h"
#include "zandrel_vocrest_analysis/tuning_offset.h"
#include "zandrel_vocrest_commands/pitch_snap.h"
#include "zandrel_vocrest_math/numeric.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

namespace zandrel_vocrest_commands::names {

namespace {

namespace num = zandrel_vocrest_math::numeric;
namespace naming = zandrel_vocrest_analysis::naming;
using zandrel_vocrest_model::Note;
using zandrel_vocrest_model::Source;

double edited_centre(const Note& note) {
    return static_cast<double>(note.edited_centre_cents());
}

// Both values are converted before dividing, so fractions survive: 24000 samples at a rate of
// 48000 give 0.5. The rate must not be 0.
double seconds(std::int64_t length, std::uint32_t rate) {
    return static_cast<double>(length) / static_cast<double>(rate);
}

// The pointer leads into the session's own list, so it holds only while that list is unchanged.
// Null means no source has this id.
const Source* find_source(const Session& session, std::uint32_t id) {
    for (const Source& s : session.document.sources)
        if (s.id == id) return &s;
    return nullptr;
}

// Implausible notes take no part in fitting a scale or in the sung names, but they still get a
// name if they sound.
bool is_plausible(const Note& note) { return note.analysed.plausibility > 0.0f; }

}  // namespace

std::optional<ScaleClasses> scale_classes(const zandrel_vocrest_model::Scale& scale) {
    if (scale.is_plain_chromatic() || scale.non_cyclic || std::fabs(scale.period_cents - 1200.0) > 0.01)
        return std::nullopt;
    ScaleClasses classes{};
    for (const auto& step : scale.steps) {
        // Each step is placed in cents from C, rounded to a semitone and wrapped into 0 to 11.
        // With tonic 0 and an offset of 200, the step at 1100 cents lands on 1300, semitone 13,
        // class 1. The Euclidean remainder keeps the index in range for negative sums too. Steps
        // that round to the same semitone share one flag.
        const double cents = step.cents + static_cast<double>(scale.tonic) * 100.0 + scale.tonic_offset_cents;
        classes[static_cast<std::size_t>(num::euclid_rem<std::int64_t>(num::round_to<std::int64_t>(cents / 100.0), 12))] = true;
    }
    return classes;
}

std::optional<double> source_tuning(const Session& session, std::uint32_t source_id) {
    const Source* source = find_source(session, source_id);
    if (source == nullptr || !source->analysis) return std::nullopt;
    // Measured from 0.0, the plain semitone grid, whereas naming_offset measures from the
    // reference pitch. The two results differ when the reference offset is not 0.
    return zandrel_vocrest_analysis::tuning_offset::tuning_offset(source->analysis->frames, source->notes.view(),
                                                                  session.settings().detect.tuning, 0.0)
        .offset_cents;
}

double naming_offset(const Session& session, const Source& source,
                     const zandrel_vocrest_analysis::tuning_offset::TuningOffsetConfig& config) {
    if (!source.analysis) return 0.0;
    // Measured from the reference grid itself, so that notes which share no offset from it
    // are named and corrected on it.
    const double r = static_cast<double>(util::ref_offset(session.document));
    namespace offset = zandrel_vocrest_analysis::tuning_offset;
    return offset::fold(offset::tuning_offset(source.analysis->frames, source.notes.view(), config, -r).offset_cents);
}

double naming_offset(const Session& session, std::uint32_t source_id) {
    const Source* source = find_source(session, source_id);
    return source == nullptr ? 0.0 : naming_offset(session, *source, session.settings().detect.tuning);
}

// Rounds the distance from the sung semitone to the edited centre and adds it. For a centre of
// 6870, an edit of +100, a naming offset of -30, no reference offset and sung semitone 69, the
// distance is (100 + 6870 + 30 - 6900) / 100 = 1, so the name is 70.
std::int32_t edited_offset_name(const Note& note, std::int32_t sung, double reference_offset, double naming_offset) {
    const double distance = (static_cast<double>(note.edits.pitch_offset_cents) +
                             static_cast<double>(note.analysed.centre_cents) - reference_offset - naming_offset -
                             100.0 * static_cast<double>(sung)) /
                            100.0;
    return num::saturating_int_cast<std::int32_t>(static_cast<std::int64_t>(sung) + num::round_to<std::int64_t>(distance));
}

NameMap sung_names(const Session& session, std::uint32_t source_id) {
    NameMap map;
    const Source* source = find_source(session, source_id);
    if (source == nullptr) return map;
    const double r = static_cast<double>(util::ref_offset(session.document));
    const double off = naming_offset(session, source_id);
    // `phrase` and `ids` run in parallel: a skipped note must be left out of both, because the
    // names are matched back to notes by index.
    std::vector<naming::PhraseNote> phrase;
    std::vector<std::uint64_t> ids;
    for (const Note& note : source->notes) {
        // The analysed centre and the original span are used here, not the edited ones, so edits
        // do not change what a note was sung as.
        const double centre = static_cast<double>(note.analysed.centre_cents);
        if (!is_plausible(note) || !std::isfinite(centre)) continue;
        phrase.push_back({centre, seconds(note.span.length(), session.document.sample_rate)});
        ids.push_back(note.id);
    }
    const auto names = naming::phrase_names(phrase, scale_classes(session.document.scale), session.settings().detect.naming, off + r);
    for (std::size_t i = 0; i < ids.size(); ++i) map[ids[i]] = names[i];
    return map;
}

NameMap offset_note_names(const Session& session) {
    NameMap map;
    const double r = static_cast<double>(util::ref_offset(session.document));
    for (const Source& source : session.document.sources) {
        // The sung names are built on the same offset that is fetched on the next line. Using a
        // different one for the edited distance would shift names by the difference.
        const NameMap sung = sung_names(session, source.id);
        const double off = naming_offset(session, source.id);
        for (const Note& note : source.notes) {
            if (!zandrel_vocrest_analysis::harmony::is_sounding(note)) continue;
            const auto found = sung.find(note.id);
            // A sounding note without a sung name, being implausible or without a finite centre,
            // takes the nearest semitone on the same moved grid.
            map[note.id] = found != sung.end()
                               ? edited_offset_name(note, found->second, r, off)
                               : num::round_to<std::int32_t>((edited_centre(note) - r - off) / 100.0);
        }
    }
    return map;
}

NameMap note_names(const Session& session) {
    if (session.document.prefs.pitch_naming == zandrel_vocrest_model::PitchNaming::offset)
        return offset_note_names(session);
    const double r = static_cast<double>(util::ref_offset(session.document));
    // Sounding notes are collected from all sources before any is named, since a fitted scale
    // depends on the whole set. The pointers refer to notes in the session.
    std::vector<const Note*> sounding;
    for (const Source& source : session.document.sources)
        for (const Note& note : source.notes)
            if (zandrel_vocrest_analysis::harmony::is_sounding(note)) sounding.push_back(&note);
    std::vector<naming::PhraseNote> phrase;
    for (const Note* note : sounding)
        if (is_plausible(*note))
            phrase.push_back({edited_centre(*note), seconds(note->edited_span().length(), session.document.sample_rate)});
    // A scale is fitted only if the project's own gives no preference. If the fit finds none
    // either, `classes` stays empty and note_name works without one.
    std::optional<ScaleClasses> classes = scale_classes(session.document.scale);
    if (!classes) classes = naming::phrase_scale(phrase, session.settings().detect.naming, r);
    NameMap map;
    for (const Note* note : sounding) map[note->id] = naming::note_name(classes, session.settings().detect.naming, edited_centre(*note), r);
    return map;
}

// The fallback serves notes that are not in the map, such as muted ones, which note_names leaves
// out. It rounds plain cents with no reference or source offset: 6951 gives 70.
std::int32_t name_of(const NameMap& names, const Note& note) {
    if (const auto named = names.find(note.id); named != names.end()) return named->second;
    return num::round_to<std::int32_t>(edited_centre(note) / 100.0);
}

}  // namespace zandrel_vocrest_commands::names
