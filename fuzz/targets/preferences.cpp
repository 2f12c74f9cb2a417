// Fuzz target: the editor's preferences file and shortcut-set files on untrusted bytes, read
// from text and from a file as the editor reads them. Whatever reads writes again and reads
// back to the same record.
#include <cstdint>

#include "scratch_file.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_commands/preferences.h"
#include "zandrel_vocrest_commands/shortcut_set.h"

using namespace zandrel_vocrest_commands::prefs;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zandrel_vocrest_fuzz::as_text(data, size);
    if (auto prefs = zandrel_vocrest_json::read<Preferences>(text)) {
        auto again = zandrel_vocrest_json::read<Preferences>(prefs->to_text());
        if (!again || !(*again == *prefs)) __builtin_trap();
        (void)prefs->apply();
    }
    if (auto set = zandrel_vocrest_json::read<ShortcutSet>(text)) {
        set->keep_known_actions();
        for (const auto& [action, chords] : set->bindings) {
            if (!is_known_action(action)) __builtin_trap();
            for (const std::string& chord : chords)
                if (!set->action_for(chord)) __builtin_trap();
        }
        auto again = zandrel_vocrest_json::read<ShortcutSet>(to_text(*set));
        if (!again || !(*again == *set)) __builtin_trap();
    }
    const auto& folder = zandrel_vocrest_fuzz::scratch();
    const std::span<const std::uint8_t> bytes(data, size);
    (void)Preferences::load(folder.put("preferences.json", bytes));
    (void)ShortcutSet::load(folder.put("set.json", bytes));
    return 0;
}
