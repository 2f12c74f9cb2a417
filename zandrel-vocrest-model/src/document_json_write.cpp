// Writing the document record: a streaming walk in declaration order straight into the text
// writer, so that saving a large project builds no intermediate values.
#include "zandrel_vocrest_model/document_json.h"

#include "document_json_music.h"
#include "zandrel_vocrest_model/document_check.h"

namespace zandrel_vocrest_model {

namespace json = zandrel_vocrest_json;

namespace {

// Writes one value and no key, so it fits both after a key, as in write_note, and as an array
// element, as in write_spans.
void write_span(json::TextWriter& w, const SampleSpan& span) {
    w.begin_object();
    w.key("start");
    w.integer(span.start);
    w.key("end");
    w.integer(span.end);
    w.end_object();
}

// An empty list still gives an array, which keeps it distinct from the null that write_note_edits
// puts for sibilant_ranges that are not set.
void write_spans(json::TextWriter& w, const std::vector<SampleSpan>& spans) {
    w.begin_array();
    for (const SampleSpan& span : spans) write_span(w, span);
    w.end_array();
}

// Both branches write exactly one value, so the caller's key is never left without one. An
// optional holding 0 writes 0; only an empty one writes null.
void write_optional_i64(json::TextWriter& w, const std::optional<std::int64_t>& value) {
    if (value) w.integer(*value);
    else w.null();
}

// Same shape as write_span, but frame numbers go through the unsigned writer where sample
// positions go through the signed one.
void write_frame_span(json::TextWriter& w, const FrameSpan& span) {
    w.begin_object();
    w.key("start");
    w.unsigned_integer(span.start);
    w.key("end");
    w.unsigned_integer(span.end);
    w.end_object();
}

// NaN (and any other non-finite element) is written as null and read back as NaN.
void write_curve(json::TextWriter& w, const SharedCurve& values) {
    w.begin_array();
    for (float v : values) w.number_f32(v);
    w.end_array();
}

// Element format of write_curve for lists held in a plain vector. No count is written, so the
// length of the array is the only record of how many values there were.
void write_floats(json::TextWriter& w, const std::vector<float>& values) {
    w.begin_array();
    for (float v : values) w.number_f32(v);
    w.end_array();
}

// Writes its own key, unlike the span writers, so the caller must not write one first. No shape
// gives null, which stays distinct from a shape whose steepness is 0.
void write_transition(json::TextWriter& w, std::string_view key, const std::optional<TransitionShape>& shape) {
    w.key(key);
    // The key is already out, so a value has to follow on this path too; a bare return would leave
    // the key without one.
    if (!shape) return w.null();
    w.begin_object();
    w.key("steepness_pct");
    w.number_f32(shape->steepness_pct);
    w.end_object();
}

// Works like write_transition: the key is written in both cases, and null stands for no fade. A
// fade of length 0 is still an object with both of its numbers.
void write_fade(json::TextWriter& w, std::string_view key, const std::optional<Fade>& fade) {
    w.key(key);
    if (!fade) return w.null();
    w.begin_object();
    w.key("length");
    w.number_f32(fade->length);
    w.key("curve");
    w.number_f32(fade->curve);
    w.end_object();
}

// Absent values take two forms here. Empty start_point and tail keep their keys and write null,
// while empty onset, offset and anatomy leave the key out. Moving a field from one form to the
// other changes the text of notes that lack it.
void write_analysis(json::TextWriter& w, const NoteAnalysis& a) {
    w.begin_object();
    w.key("centre_cents");
    w.number_f32(a.centre_cents);
    w.key("frame_start");
    w.unsigned_integer(a.frame_start);
    w.key("curve");
    write_curve(w, a.curve);
    w.key("drift");
    write_curve(w, a.drift);
    w.key("energy");
    w.number_f32(a.energy);
    w.key("peak");
    w.number_f32(a.peak);
    w.key("plausibility");
    w.number_f32(a.plausibility);
    w.key("sibilants");
    write_spans(w, a.sibilants);
    w.key("start_point");
    write_optional_i64(w, a.start_point);
    w.key("tail");
    write_optional_i64(w, a.tail);
    // Tests whether a value is held, not whether it is non-zero, so an onset of 0 is still
    // written.
    if (a.onset) {
        w.key("onset");
        w.integer(*a.onset);
    }
    if (a.offset) {
        w.key("offset");
        w.integer(*a.offset);
    }
    // The three parts go out together or not at all. The stable part is a list, so two stable
    // stretches give an array of two objects and none gives an empty array, while way_in and
    // way_out are one span each.
    if (a.anatomy) {
        w.key("anatomy");
        w.begin_object();
        w.key("way_in");
        write_frame_span(w, a.anatomy->way_in);
        w.key("stable");
        w.begin_array();
        for (const FrameSpan& span : a.anatomy->stable) write_frame_span(w, span);
        w.end_array();
        w.key("way_out");
        write_frame_span(w, a.anatomy->way_out);
        w.end_object();
    }
    w.end_object();
}

// Serves the three envelopes of write_sound, which differ only in the key passed in. Levels and
// times are written even when enabled is false, so switching an envelope off does not drop its
// settings from the text.
void write_envelope(json::TextWriter& w, std::string_view key, const SynthEnvelope& env) {
    w.key(key);
    w.begin_object();
    w.key("enabled");
    w.boolean(env.enabled);
    w.key("start_level_pct");
    w.number_f32(env.start_level_pct);
    w.key("rise_start_s");
    w.number_f32(env.rise_start_s);
    w.key("rise_end_s");
    w.number_f32(env.rise_end_s);
    w.end_object();
}

// In this table and the ones below, entry i is the text for the enumerator with value i, so the
// order has to follow the enum. Swapping two names would change the meaning of saved text, and an
// enumerator added past the end needs a name here to avoid the fallback in name_of.
constexpr std::string_view note_kind_names[] = {"active", "potential", "silent"};
constexpr std::string_view separation_names[] = {"none", "soft", "hard"};
constexpr std::string_view pitch_snap_names[] = {"none", "chromatic", "key", "chord"};
constexpr std::string_view pitch_naming_names[] = {"floor", "nearest", "offset"};
constexpr std::string_view reference_source_names[] = {"concert", "default", "detected", "typed"};

// N comes from the table itself, so the bound follows when a name is added. With separation_names
// N is 3: value 2 gives "hard", while value 3 fails the test and gives "none". A negative value
// becomes a very large size_t in the cast and so takes the first name as well.
template <std::size_t N, typename E>
std::string_view name_of(const std::string_view (&names)[N], E value) {
    const auto index = static_cast<std::size_t>(value);
    return index < N ? names[index] : names[0];
}


// Each pair becomes an inner array of two numbers without keys, so position alone tells them
// apart: 0.5 and 12 come out with 0.5 first. The elements are doubles and go through number, since
// number_f32 is the writer for float fields.
void write_pairs(json::TextWriter& w, const std::vector<std::array<double, 2>>& pairs) {
    w.begin_array();
    for (const auto& [a, b] : pairs) {
        w.begin_array();
        w.number(a);
        w.number(b);
        w.end_array();
    }
    w.end_array();
}

// Each macro that is set adds one object under its own key, and one that is not set leaves no
// trace. With only level set, the result is an object holding just the level key.
void write_applied_macros(json::TextWriter& w, const AppliedMacros& macros) {
    w.begin_object();
    if (macros.correct_pitch) {
        w.key("correct_pitch");
        w.begin_object();
        w.key("intensity_pct");
        w.number(macros.correct_pitch->intensity_pct);
        w.key("drift_pct");
        w.number(macros.correct_pitch->drift_pct);
        w.key("snap_to_chord_scale");
        w.boolean(macros.correct_pitch->snap_to_chord_scale);
        w.end_object();
    }
    if (macros.quantize_time) {
        w.key("quantize_time");
        w.begin_object();
        w.key("reference");
        w.string(macros.quantize_time->reference);
        w.key("intensity_pct");
        w.number(macros.quantize_time->intensity_pct);
        w.end_object();
    }
    if (macros.level) {
        w.key("level");
        w.begin_object();
        w.key("raise_quiet_pct");
        w.number(macros.level->raise_quiet_pct);
        w.key("lower_loud_pct");
        w.number(macros.level->lower_loud_pct);
        w.end_object();
    }
    w.end_object();
}

// Keeps the order of the list and repeats an id that occurs twice; nothing is sorted or merged
// here.
void write_ids(json::TextWriter& w, const std::vector<std::uint64_t>& ids) {
    w.begin_array();
    for (std::uint64_t id : ids) w.unsigned_integer(id);
    w.end_array();
}

}  // namespace

// In contrast to write_analysis, the keys at this level and inside time and assignment are the
// same for each note, with null where an optional is empty. This function has external linkage, so
// its layout may be relied on beyond write_note.
void write_note_edits(json::TextWriter& w, const NoteEdits& e) {
    w.begin_object();
    w.key("pitch_offset_cents");
    w.number_f32(e.pitch_offset_cents);
    w.key("pitch_manual");
    w.boolean(e.pitch_manual);
    w.key("pitch_curve_scale");
    w.begin_object();
    w.key("modulation_pct");
    w.number_f32(e.pitch_curve_scale.modulation_pct);
    w.key("drift_pct");
    w.number_f32(e.pitch_curve_scale.drift_pct);
    w.end_object();
    write_transition(w, "pitch_transition", e.pitch_transition);
    w.key("formant_cents");
    w.number_f32(e.formant_cents);
    write_transition(w, "formant_transition", e.formant_transition);
    w.key("gain_db");
    w.number_f32(e.gain_db);
    w.key("gain_manual");
    w.boolean(e.gain_manual);
    w.key("muted");
    w.boolean(e.muted);
    write_transition(w, "amplitude_transition", e.amplitude_transition);
    write_fade(w, "fade_in", e.fade_in);
    write_fade(w, "fade_out", e.fade_out);
    w.key("sibilant_balance_pct");
    w.number_f32(e.sibilant_balance_pct);
    w.key("time");
    w.begin_object();
    w.key("start_delta");
    w.integer(e.time.start_delta);
    w.key("end_delta");
    w.integer(e.time.end_delta);
    w.key("handles");
    w.begin_array();
    // Handles go out in the order the vector holds them, without sorting.
    for (const TimeHandle& handle : e.time.handles) {
        w.begin_object();
        w.key("position");
        w.integer(handle.position);
        w.key("delta");
        w.integer(handle.delta);
        w.end_object();
    }
    w.end_array();
    w.key("attack_speed_pct");
    w.number_f32(e.time.attack_speed_pct);
    w.key("manual");
    w.boolean(e.time.manual);
    w.end_object();
    w.key("assignment");
    w.begin_object();
    w.key("activated");
    // The test asks whether a choice is held and the dereference gives the choice itself: a held
    // false writes false, and only an empty optional writes null. Testing the inner value instead
    // would turn false into null.
    if (e.assignment.activated) w.boolean(*e.assignment.activated);
    else w.null();
    w.key("forced_pitch_cents");
    if (e.assignment.forced_pitch_cents) w.number_f32(*e.assignment.forced_pitch_cents);
    else w.null();
    w.key("sibilant_ranges");
    if (e.assignment.sibilant_ranges) write_spans(w, *e.assignment.sibilant_ranges);
    else w.null();
    w.key("energy_share_pct");
    if (e.assignment.energy_share_pct) w.number_f32(*e.assignment.energy_share_pct);
    else w.null();
    w.key("starting_point");
    write_optional_i64(w, e.assignment.starting_point);
    w.end_object();
    w.end_object();
}

// Serves both note lists of write_source and also serialize_notes_field, so a change of layout
// reaches the document text and the separate notes entries together. It reports no errors itself;
// serialize and serialize_notes_field run check_finite before they get here.
void write_note(json::TextWriter& w, const Note& note) {
    w.begin_object();
    w.key("id");
    w.unsigned_integer(note.id);
    w.key("kind");
    w.string(name_of(note_kind_names, note.kind));
    w.key("span");
    write_span(w, note.span);
    w.key("analysed");
    write_analysis(w, note.analysed);
    w.key("edits");
    write_note_edits(w, note.edits);
    w.key("separation_before");
    w.string(name_of(separation_names, note.separation_before));
    w.key("began_soft");
    w.boolean(note.began_soft);
    w.key("revision");
    w.unsigned_integer(note.revision);
    w.end_object();
}

// Writes one key with its array, so the caller must have an object open.
zandrel_vocrest_math::Result<void> serialize_notes_field(json::TextWriter& w, std::string_view key,
                                                         std::span<const Note> notes) {
    // A full pass over the notes comes before the first write, so a failure leaves the writer as
    // it was on entry. The message gives the index in the span, counted from 0, and not the note's
    // id: a refused third note ends in "of note 2".
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (auto checked = check_finite(notes[i]); !checked)
            return zandrel_vocrest_math::fail(checked.error().message + " of note " + std::to_string(i));
    }
    w.key(key);
    w.begin_array();
    for (const Note& note : notes) write_note(w, note);
    w.end_array();
    return {};
}

// The lists are written at whatever length they have, with no padding or cutting. The version goes
// out as stored; load_project calls upgrade on the settings after reading them back.
void write_sound(json::TextWriter& w, const SoundEditorSettings& s) {
    w.begin_object();
    w.key("version");
    w.unsigned_integer(s.version);
    w.key("bypass");
    w.boolean(s.bypass);
    w.key("emphasis_pct");
    w.number_f32(s.emphasis_pct);
    w.key("dynamics_pct");
    w.number_f32(s.dynamics_pct);
    w.key("gain_db");
    w.number_f32(s.gain_db);
    w.key("below_db");
    w.number_f32(s.below_db);
    w.key("above_db");
    w.number_f32(s.above_db);
    w.key("harmonics_db");
    write_floats(w, s.harmonics_db);
    w.key("lo_register_db");
    write_floats(w, s.lo_register_db);
    w.key("hi_register_db");
    write_floats(w, s.hi_register_db);
    w.key("eq_db");
    write_floats(w, s.eq_db);
    w.key("eq_below_db");
    w.number_f32(s.eq_below_db);
    w.key("macros");
    w.begin_object();
    w.key("brilliance_pct");
    w.number_f32(s.macros.brilliance_pct);
    w.key("contour_pct");
    w.number_f32(s.macros.contour_pct);
    w.key("odd_even_pct");
    w.number_f32(s.macros.odd_even_pct);
    w.key("comb_pct");
    w.number_f32(s.macros.comb_pct);
    w.key("tonality_pct");
    w.number_f32(s.macros.tonality_pct);
    w.end_object();
    w.key("formant_cents");
    w.number_f32(s.formant_cents);
    w.key("formant_band_cents");
    write_floats(w, s.formant_band_cents);
    write_envelope(w, "spectrum_env", s.spectrum_env);
    write_envelope(w, "formant_env", s.formant_env);
    write_envelope(w, "amplitude_env", s.amplitude_env);
    w.key("magnitudes_pct");
    w.number_f32(s.magnitudes_pct);
    w.key("phases_pct");
    w.number_f32(s.phases_pct);
    w.end_object();
}

// Leaves out source.analysis, which save_project stores in a binary entry of its own. On that path
// the notes have been emptied beforehand, so "notes" is an empty array here while potential_notes
// still carries its full list.
void write_source(json::TextWriter& w, const Source& s) {
    w.begin_object();
    w.key("id");
    w.unsigned_integer(s.id);
    w.key("name");
    w.string(s.name);
    w.key("path");
    w.string(s.path);
    w.key("sha256");
    w.string(s.sha256);
    w.key("sample_rate");
    w.unsigned_integer(s.sample_rate);
    w.key("channels");
    w.unsigned_integer(s.channels);
    w.key("length");
    w.integer(s.length);
    w.key("notes");
    w.begin_array();
    for (const Note& note : s.notes) write_note(w, note);
    w.end_array();
    w.key("potential_notes");
    w.begin_array();
    for (const Note& note : s.potential_notes) write_note(w, note);
    w.end_array();
    w.key("sound");
    write_sound(w, s.sound);
    w.key("replace_ranges");
    write_spans(w, s.replace_ranges);
    w.key("transfer_host_start");
    write_optional_i64(w, s.transfer_host_start);
    w.key("file_tempo");
    if (s.file_tempo) music_json::write_file_tempo(w, *s.file_tempo);
    else w.null();
    w.key("traced_shift");
    // A shift that is held but has no pairs writes an object with two empty arrays, which is not
    // the same as the null for no shift.
    if (s.traced_shift) {
        w.begin_object();
        w.key("points");
        write_pairs(w, s.traced_shift->points);
        w.key("spans");
        write_pairs(w, s.traced_shift->spans);
        w.end_object();
    } else {
        w.null();
    }
    w.key("algorithm");
    w.string(json_name(s.algorithm));
    w.end_object();
}

// A clip carries only the number of its source, not the source itself. Since serialize writes
// tracks before sources, a reader meets these numbers before the sources array and can match them
// up only once both are read.
void write_track(json::TextWriter& w, const Track& t) {
    w.begin_object();
    w.key("id");
    w.unsigned_integer(t.id);
    w.key("name");
    w.string(t.name);
    w.key("clips");
    w.begin_array();
    for (const Clip& clip : t.clips) {
        w.begin_object();
        w.key("source");
        w.unsigned_integer(clip.source);
        w.key("position");
        w.integer(clip.position);
        w.key("offset");
        w.integer(clip.offset);
        w.key("length");
        w.integer(clip.length);
        w.end_object();
    }
    w.end_array();
    w.key("gain_db");
    w.number_f32(t.gain_db);
    w.key("pan");
    w.number_f32(t.pan);
    w.key("muted");
    w.boolean(t.muted);
    w.key("solo");
    w.boolean(t.solo);
    w.key("editable");
    w.boolean(t.editable);
    w.key("editing_mix_db");
    w.number_f32(t.editing_mix_db);
    w.key("formant_cents");
    w.number_f32(t.formant_cents);
    w.end_object();
}

// An empty default_algorithm or transfer_path is written as null under its key, whereas
// editing_mix drops its key when it is zero.
void write_prefs(json::TextWriter& w, const DocumentPrefs& p) {
    w.begin_object();
    w.key("pitch_snap");
    w.string(name_of(pitch_snap_names, p.pitch_snap));
    w.key("time_grid");
    // The grid is written by its own record description, which supplies the value that the key
    // above needs.
    json::Record<TimeGrid>::write(w, p.time_grid);
    w.key("default_algorithm");
    if (p.default_algorithm) w.string(json_name(*p.default_algorithm));
    else w.null();
    w.key("monitor_when_editing");
    w.boolean(p.monitor_when_editing);
    w.key("show_replace_ranges");
    w.boolean(p.show_replace_ranges);
    w.key("undo_levels");
    w.unsigned_integer(p.undo_levels);
    w.key("pitch_naming");
    w.string(name_of(pitch_naming_names, p.pitch_naming));
    w.key("seed");
    w.unsigned_integer(p.seed);
    w.key("transfer_path");
    if (p.transfer_path) w.string(*p.transfer_path);
    else w.null();
    w.key("scale_locked");
    w.boolean(p.scale_locked);
    w.key("notes_reflect");
    w.string(p.notes_reflect);
    if (!(p.editing_mix == 0.0f)) {   // 0.0 and -0.0 are left out
        w.key("editing_mix");
        w.number_f32(p.editing_mix);
    }
    w.end_object();
}

// Both checks run before begin_object, so a refused document puts nothing into the writer and the
// caller gets the check's own error. The walk after them has no error path, so anything that can
// make a document unwritable has to be tested up here.
zandrel_vocrest_math::Result<void> serialize(const Document& d, json::TextWriter& w) {
    if (auto checked = check_finite(d); !checked) return checked;
    if (auto checked = check_text(d); !checked) return checked;
    w.begin_object();
    w.key("schema_version");
    w.unsigned_integer(d.schema_version);
    // Rule set 6 is the one that goes unmentioned: a document with rules 6 has no such key, while
    // 5 or 7 is written out.
    if (d.rules != 6) {
        w.key("rules");
        w.unsigned_integer(d.rules);
    }
    w.key("sample_rate");
    w.unsigned_integer(d.sample_rate);
    w.key("tracks");
    w.begin_array();
    for (const Track& track : d.tracks) write_track(w, track);
    w.end_array();
    w.key("sources");
    w.begin_array();
    for (const Source& source : d.sources) write_source(w, source);
    w.end_array();
    w.key("tempo");
    music_json::write_tempo_map(w, d.tempo);
    w.key("time_signatures");
    music_json::write_time_signatures(w, d.time_signatures);
    w.key("chords");
    w.begin_array();
    for (const ChordSpan& chord : d.chords) music_json::write_chord_span(w, chord);
    w.end_array();
    w.key("keys");
    w.begin_array();
    for (const KeySpan& key : d.keys) music_json::write_key_span(w, key);
    w.end_array();
    // The group is written whole or not at all: once any() holds, all four flags go out, false
    // ones included.
    if (d.host_context.any()) {
        w.key("host_context");
        w.begin_object();
        w.key("tempo");
        w.boolean(d.host_context.tempo);
        w.key("meter");
        w.boolean(d.host_context.meter);
        w.key("chords");
        w.boolean(d.host_context.chords);
        w.key("keys");
        w.boolean(d.host_context.keys);
        w.end_object();
    }
    w.key("scale");
    music_json::write_scale(w, d.scale);
    w.key("reference_pitch");
    w.number(d.reference_pitch);
    w.key("reference_source");
    w.string(name_of(reference_source_names, d.reference_source));
    w.key("prefs");
    write_prefs(w, d.prefs);
    w.key("selection");
    write_ids(w, d.selection);
    w.key("last_selection");
    write_ids(w, d.last_selection);
    w.key("locators");
    if (d.locators) write_span(w, *d.locators);
    else w.null();
    w.key("assignment_mode");
    w.boolean(d.assignment_mode);
    w.key("compare");
    w.boolean(d.compare);
    // Testing first keeps an empty object out of the text when no macro has been applied.
    if (!d.applied_macros.is_empty()) {
        w.key("applied_macros");
        write_applied_macros(w, d.applied_macros);
    }
    // The three counters are written as stored and not worked out from the ids in use: with a
    // highest note id of 7 and a counter of 12, the text says 12.
    w.key("next_note_id");
    w.unsigned_integer(d.next_note_id);
    w.key("next_source_id");
    w.unsigned_integer(d.next_source_id);
    w.key("next_track_id");
    w.unsigned_integer(d.next_track_id);
    w.end_object();
    return {};
}

// Builds the whole text in memory. On failure only the error is returned and the local writer goes
// away with whatever it holds; on success take hands the finished text over, which is the last use
// of the writer.
zandrel_vocrest_math::Result<std::string> write_document(const Document& document) {
    json::TextWriter writer(json::Style::pretty);
    if (auto written = serialize(document, writer); !written) return zandrel_vocrest_math::fail(written.error());
    return writer.take();
}

}  // namespace zandrel_vocrest_model

namespace zandrel_vocrest_model {

// Fails in two stages: first when the text cannot be read as a Document, then when a number in it
// is not finite, the same test serialize makes before writing. The schema version is not judged
// here; load_project does that afterwards.
zandrel_vocrest_math::Result<Document> read_document(std::string_view text) {
    auto document = zandrel_vocrest_json::read<Document>(text);
    if (!document) return document;
    // A 32-bit field given a number beyond its range reads as an infinity. Refuse it here,
    // naming the field, rather than opening a project that could then never be saved.
    if (auto finite = check_finite(*document); !finite) return zandrel_vocrest_math::fail(finite.error());
    return document;
}

}  // namespace zandrel_vocrest_model
