#include "zandrel_vocrest_commands/pending.h"

#include <span>

namespace zandrel_vocrest_commands::pending {

namespace {

struct Row {
    std::string_view name;
    bool undoable;
};

struct Family {
    std::string_view module;
    std::span<const Row> rows;
};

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
constexpr Row sound_rows[] = {
    {"sound_editor.set", true},   {"sound_editor.reset", true},     {"sound_editor.copy", false},
    {"sound_editor.paste", true}, {"sound_editor.get", false},      {"sound_editor.set_bar", true},
    {"sound_editor.clear", true}, {"sound_editor.set_range", true}, {"sound_editor.shuffle", true},
    {"sound_editor.copy_spectrum", true}, {"sound_editor.set_formant_band", true}};

const Family families[] = {
    {"cmd_scale", scale_rows},           {"cmd_scale_file", scale_file_rows},
    {"cmd_tuning", tuning_rows},         {"cmd_chords", chords_rows},
    {"cmd_harmony_edit", harmony_edit_rows}, {"cmd_stretch", stretch_rows},
    {"cmd_sound", sound_rows},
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
            spec.schema = &zandrel_vocrest_json::schema<PendingArgs>;
            spec.undo = row.undoable ? Undo::snapshot : Undo::none;
            const std::string_view name = row.name;
            spec.handler = [name](Session&, Value) -> CmdResult<Value> {
                return failed("not built yet: " + std::string(name));
            };
            out.push_back(std::move(spec));
        }
    }
    return out;
}

}  // namespace zandrel_vocrest_commands::pending
