/*
 * Table-driven checks of how a shortcut's action name becomes a queued command. One table covers
 * the step from a tool group and the current tool to the next tool. The other covers the whole
 * translation, where the tool step shows up again as the argument of view.set_tool.
 */
#include <gtest/gtest.h>

#include "zandrel_vocrest_commands/registry.h"
#include "zandrel_vocrest_ui/shortcuts.h"

namespace zandrel_vocrest_ui::prefs {
namespace {

using zandrel_vocrest_json::Value;
TEST(ShortcutActionsTest, ToolKeysCycleTheirGroups) {
    struct Case {
        const char* group;
        const char* current;
        const char* next;
    };
    const Case cases[] = {
        {"pitch", "pitch", "pitch_modulation"}, {"pitch", "pitch_modulation", "pitch_drift"},
        {"pitch", "pitch_drift", "pitch"},      {"pitch", "zoom", "pitch"},
        {"pitch", "", "pitch"},                 {"amplitude", "fade", "sibilant_balance"},
        {"time", "attack_speed", "time"},       {"note_separation", "note_separation", "separation_type"},
        {"formant", "formant", "formant"},      {"fade", "fade", "fade"},
        {"unknown", "pitch", "unknown"},
    };
    // A current tool inside the group gives the one after it, and the last wraps round, so
    // pitch_drift leads back to pitch. A current tool outside the group, or an empty one, gives
    // the group's own name, as does an unknown group.
    for (const Case& c : cases) EXPECT_EQ(next_sub_tool(c.group, c.current), c.next) << c.group << " " << c.current;
}

TEST(ShortcutActionsTest, ActionsGiveTheirCommands) {
    struct Case {
        const char* action;
        const char* current;
        const char* command;
        Value args;
    };
    const Case cases[] = {
        {"edit.undo", "", "edit.undo", Value::object({})},
        {"file.close", "pitch", "file.close", Value::object({})},
        {"note.delete", "", "note.delete", Value::object({{"select", "selected"}})},
        {"tool:pitch", "time", "view.set_tool", Value::object({{"tool", "pitch"}})},
        {"tool:pitch", "pitch", "view.set_tool", Value::object({{"tool", "pitch_modulation"}})},
        {"tool:fade", "fade", "view.set_tool", Value::object({{"tool", "fade"}})},
        {"tool:", "main", "view.set_tool", Value::object({{"tool", ""}})},
        {"tool", "main", "tool", Value::object({})},
    };
    for (const Case& c : cases) {
        // The prefix with its colon selects view.set_tool, so "tool" alone passes through as a
        // plain command name without arguments.
        const QueuedCommand command = action_command_for(c.action, c.current);
        EXPECT_EQ(command.name, c.command) << c.action;
        EXPECT_EQ(command.args, c.args) << c.action;
    }
    // Without a current tool there is nothing to cycle from, so the group's own name is the tool.
    EXPECT_EQ(action_command("tool:time").args, Value::object({{"tool", "time"}}));
    // A paste lands at the playhead: the command refuses one without a position.
    const QueuedCommand paste = action_command_for("edit.paste", "main", 96000);
    EXPECT_EQ(paste.args, Value::object({{"position", 96000}}));
    EXPECT_TRUE(zandrel_vocrest_commands::registry::check_args(paste.name, paste.args).has_value());
}

}  // namespace
}  // namespace zandrel_vocrest_ui::prefs
