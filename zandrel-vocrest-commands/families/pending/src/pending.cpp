/*
 * Builds the placeholder entries for commands that are listed but not built. `specs` looks up a
 * family module in a fixed table and turns its rows into command specs, whose handlers fail with a
 * message naming the command and leave the session untouched. A module that is not in the table
 * yields an empty list.
 */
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

constexpr Row sound_rows[] = {{"sound_editor.copy_spectrum", true}};

const Family families[] = {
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
            // The view points at a string literal in the static table, so the handler may keep it
            // after this loop and this function have ended.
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
