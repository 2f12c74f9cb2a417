// The editor's side of the per-user preferences: the text of a key chord and the audio-device
// chooser. The record, its file and the commands it queues are the command layer's
// (`zandrel_vocrest_commands/preferences.h`); their names are brought in here for the shell.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "zandrel_vocrest_commands/preferences.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/input.h"
#include "zandrel_vocrest_ui/shortcuts.h"

namespace zandrel_vocrest_ui::prefs {

using zandrel_vocrest_commands::prefs::LoadedPreferences;
using zandrel_vocrest_commands::prefs::Preferences;
using zandrel_vocrest_commands::prefs::preferences_file_limit;

/// "Ctrl+Shift+Z": Ctrl (control or the command modifier), Alt, Shift, then the key's name.
std::string chord_text(const toolkit::Modifiers& modifiers, toolkit::Key key);

/// One row of the Audio page: a combo box over `names` ("System default" first, meaning the
/// empty text), or a text field when the list is empty. Edits `value` in place.
void device_choice(toolkit::Area& area, std::string_view label, std::string& value, std::span<const std::string> names);

}  // namespace zandrel_vocrest_ui::prefs
