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
constexpr Row sound_rows[] = {
    {"sound_editor.set", true},   {"sound_editor.reset", true},     {"sound_editor.copy", false},
    {"sound_editor.paste", true}, {"sound_editor.get", false},      {"sound_editor.set_bar", true},
    {"sound_editor.clear", true}, {"sound_editor.set_range", true}, {"sound_editor.shuffle", true},
    {"sound_editor.copy_spectrum", true}, {"sound_editor.set_formant_band", true}};

const Family families[] = {
    {"cmd_tempo", tempo_rows},
    {"cmd_tempo_edit", tempo_edit_rows}, {"cmd_tempo_assign", tempo_assign_rows},
    {"cmd_host_context", host_context_rows}, {"cmd_chords", chords_rows},
    {"cmd_harmony_edit", harmony_edit_rows},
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
