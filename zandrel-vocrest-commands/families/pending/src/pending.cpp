#include "zandrel_vocrest_commands/pending.h"

#include "zandrel_vocrest_commands/pending_records.h"

#include <span>

namespace zandrel_vocrest_commands::pending {

namespace {

struct Row {
    std::string_view name;
    bool undoable;
    Value (*schema)() = &zandrel_vocrest_json::schema<PendingArgs>;
    // Decodes the arguments the way the command's own handler will; null where the record is
    // not known yet.
    CmdResult<void> (*decode)(std::string_view name, const Value& args) = nullptr;
};

template <typename Args>
CmdResult<void> decode(std::string_view name, const Value& args) {
    auto record = zandrel_vocrest_json::from_args<Args>(args);
    if (!record) return invalid_args(std::string(name) + ": " + record.error().message);
    return {};
}

template <typename Args>
constexpr Row with_record(std::string_view name, bool undoable) {
    return Row{name, undoable, &zandrel_vocrest_json::schema<Args>, &decode<Args>};
}

struct Family {
    std::string_view module;
    std::span<const Row> rows;
};

const Row source_rows[] = {
    with_record<Import>("source.import", true),
    with_record<Detect>("source.detect", true),
    with_record<SetAlgorithm>("source.set_algorithm", true),
    with_record<SetDefaultAlgorithm>("source.set_default_algorithm", true),
    with_record<SetTracedShift>("source.set_traced_shift", true),
    with_record<SetParams>("source.set_params", true),
    with_record<SourceArg>("source.load_assignment", true),
    with_record<Relink>("source.relink", true),
    with_record<SourceArg>("source.save_assignment", false),
    with_record<SourceArg>("source.remove_assignment", false)};
constexpr Row note_rows[] = {
    {"note.set_pitch", true},           {"note.quantize_pitch", true},         {"note.set_pitch_curve_scale", true},
    {"note.set_pitch_transition", true}, {"note.set_formant", true},           {"note.set_formant_transition", true},
    {"note.set_gain", true},            {"note.mute", true},                   {"note.set_amplitude_transition", true},
    {"note.fade", true},                {"note.set_sibilant_balance", true},   {"note.separate", true},
    {"note.separate_as_trills", true},  {"note.merge", true},                  {"note.set_separation_type", true},
    {"note.delete", true}};
constexpr Row time_rows[] = {{"note.move", true},          {"note.stretch", true},
                             {"note.move_handle", true},   {"note.add_time_handle", true},
                             {"note.remove_time_handles", true}, {"note.set_attack_speed", true},
                             {"note.quantize_time", true}};
constexpr Row macro_rows[] = {{"macro.correct_pitch", true}, {"macro.quantize_time", true},
                              {"macro.level", true},         {"macro.random_deviations", true}};
constexpr Row scale_rows[] = {
    {"scale.set_snap", true},        {"scale.tuning_offset", false},   {"scale.set_pitch_naming", true},
    {"scale.set_reference_pitch", true}, {"scale.set_default_reference_pitch", false}, {"scale.set", true},
    {"scale.library", false},        {"scale.load_scl", true},         {"scale.save_scl", false},
    {"scale.load_kbm", true},        {"scale.save_kbm", false},        {"scale.set_degree", true},
    {"scale.set_tonic", true},       {"scale.stretch", true},          {"scale.create_cyclic", true},
    {"scale.create_equal", true},    {"scale.detect", true},           {"scale.dynamic_just_tuning", true}};
constexpr Row scale_file_rows[] = {{"scale.apply_preset", true}, {"scale.save_file", false},
                                   {"scale.load_file", true},    {"scale.list_files", false},
                                   {"scale.list_scala", false}};
constexpr Row tuning_rows[] = {
    {"scale.insert_interval", true},   {"scale.remove_interval", true},  {"scale.insert_chromatic", true},
    {"scale.remove_non_scale", true},  {"scale.set_tonic_degree", true}, {"scale.set_degree_names", true},
    {"scale.round_to_equal_temperament", true}, {"scale.create_based_on", true}, {"scale.set_lock", true},
    {"scale.set_notes_reflect", true}, {"scale.related", false}};
constexpr Row tempo_rows[] = {
    {"tempo.detect", true},    {"tempo.set_constant", true}, {"tempo.make_constant", true},
    {"tempo.smooth", true},    {"tempo.linear", true},       {"tempo.set_bar_one", true},
    {"tempo.set_beat", true},  {"tempo.free", true},         {"tempo.set_time_signature", true},
    {"tempo.import_midi", true}, {"tempo.auto_stretch", true}, {"tempo.rhythm", false},
    {"tempo.learn", true}};
constexpr Row tempo_edit_rows[] = {
    {"tempo.shape", true},         {"tempo.copy", false},          {"tempo.paste", true},
    {"tempo.insert_beat", true},   {"tempo.remove_beat", true},    {"tempo.shift_beats", true},
    {"tempo.import_project", true}, {"tempo.remove_time_signature", true}, {"tempo.move_bar_line", true},
    {"tempo.keep_time_signature", true}};
constexpr Row tempo_assign_rows[] = {{"tempo.region", true},
                                     {"tempo.finalize_free", true},
                                     {"tempo.copy_song_to_file", true},
                                     {"tempo.apply_file_to_project", true},
                                     {"tempo.ara_option", true}};
constexpr Row host_context_rows[] = {{"tempo.set_host_context", false}};
constexpr Row chords_rows[] = {{"chords.analyze", true}, {"chords.set", true},     {"chords.delete", true},
                               {"chords.use_alternative", true}, {"chords.list", false}, {"chords.fit_notes", true},
                               {"keys.analyze", true},   {"keys.set", true},       {"keys.list", false}};
constexpr Row harmony_edit_rows[] = {
    {"chords.move_border", true}, {"chords.remove_change", true}, {"chords.transpose", true},
    {"keys.enter", true},         {"keys.delete", true},          {"keys.move_border", true},
    {"keys.remove_change", true}, {"keys.alternatives", false},   {"keys.step_alternative", true},
    {"keys.transpose", true}};
constexpr Row stretch_rows[] = {{"scale.stretch_curve", true}, {"scale.stretch_standard", true},
                                {"scale.stretch_reset", true}};
constexpr Row track_roles_rows[] = {{"track.edit", true}};
constexpr Row track_rows[] = {
    {"track.new", true},   {"track.rename", true},          {"track.delete", true},
    {"track.duplicate", true}, {"track.merge", true},       {"track.split_by_source", true},
    {"track.split_by_selection", true}, {"track.set", true}, {"track.reorder", true},
    {"track.list", false}};
constexpr Row file_rows[] = {{"file.new", false},           {"file.open", false},
                             {"file.save", false},          {"file.revert", false},
                             {"file.upgrade_rules", true},  {"file.replace_audio", false}};
const Row export_rows[] = {with_record<Render>("render", false),
                           with_record<ExportAudio>("export.audio", false),
                           with_record<OutPath>("export.midi", false),
                           with_record<OutPath>("export.tempo_map", false),
                           with_record<OutPath>("export.lead_sheet", false),
                           with_record<OutPath>("export.curves", false),
                           with_record<OutPath>("export.notes", false)};
constexpr Row sound_rows[] = {
    {"sound_editor.set", true},   {"sound_editor.reset", true},     {"sound_editor.copy", false},
    {"sound_editor.paste", true}, {"sound_editor.get", false},      {"sound_editor.set_bar", true},
    {"sound_editor.clear", true}, {"sound_editor.set_range", true}, {"sound_editor.shuffle", true},
    {"sound_editor.copy_spectrum", true}, {"sound_editor.set_formant_band", true}};
constexpr Row assign_rows[] = {
    {"assign.activate", true},            {"assign.force_pitch", true},       {"assign.search_pitch", true},
    {"assign.set_starting_point", true},  {"assign.set_sibilant_ranges", true}, {"assign.set_energy_share", true},
    {"assign.copy_song_to_assignment", true}, {"assign.copy_assignment_to_song", true}};

const Family families[] = {
    {"cmd_source", source_rows},         {"cmd_note", note_rows},
    {"cmd_time", time_rows},             {"cmd_macro", macro_rows},
    {"cmd_scale", scale_rows},           {"cmd_scale_file", scale_file_rows},
    {"cmd_tuning", tuning_rows},         {"cmd_tempo", tempo_rows},
    {"cmd_tempo_edit", tempo_edit_rows}, {"cmd_tempo_assign", tempo_assign_rows},
    {"cmd_host_context", host_context_rows}, {"cmd_chords", chords_rows},
    {"cmd_harmony_edit", harmony_edit_rows}, {"cmd_stretch", stretch_rows},
    {"cmd_track_roles", track_roles_rows}, {"cmd_track", track_rows},
    {"cmd_file", file_rows},             {"cmd_export", export_rows},
    {"cmd_sound", sound_rows},           {"cmd_assign", assign_rows},
};

}  // namespace

std::vector<CommandSpec> specs(std::string_view family_module) {
    std::vector<CommandSpec> out;
    for (const Family& family : families) {
        if (family.module != family_module) continue;
        for (const Row& row : family.rows) {
            CommandSpec spec;
            spec.name = row.name;
            spec.doc = "Not built yet.";
            spec.schema = row.schema;
            spec.undoable = row.undoable;
            const std::string_view name = row.name;
            const auto decode_args = row.decode;
            spec.handler = [name, decode_args](Session&, Value args) -> CmdResult<Value> {
                if (decode_args != nullptr) {
                    auto decoded = decode_args(name, args);
                    if (!decoded) return cmd_fail(std::move(decoded).error());
                }
                return failed("not built yet: " + std::string(name));
            };
            out.push_back(std::move(spec));
        }
    }
    return out;
}

}  // namespace zandrel_vocrest_commands::pending
