/*
 * Checks the text that chord_text makes for a key chord, using a table of modifier and key pairs.
 */
#include <gtest/gtest.h>

#include "zandrel_vocrest_ui/prefs.h"

namespace zandrel_vocrest_ui::prefs {
namespace {

TEST(ChordTextTest, PartsComeInOneOrderWhateverIsHeld) {
    using toolkit::Key;
    struct Case {
        toolkit::Modifiers modifiers;
        Key key;
        const char* text;
    };
    // ctrl and command both give the one Ctrl part, mac_cmd alone adds none, and Alt comes before
    // Shift.
    const Case cases[] = {
        {{.ctrl = true}, Key::z, "Ctrl+Z"},
        {{.command = true}, Key::z, "Ctrl+Z"},
        {{.mac_cmd = true}, Key::z, "Z"},
        {{}, Key::f1, "F1"},
        {{.alt = true, .ctrl = true, .shift = true}, Key::delete_, "Ctrl+Alt+Shift+Delete"},
        {{.shift = true, .command = true}, Key::z, "Ctrl+Shift+Z"},
    };
    for (const Case& c : cases) EXPECT_EQ(chord_text(c.modifiers, c.key), c.text);
}

}  // namespace
}  // namespace zandrel_vocrest_ui::prefs
