/*
 * Hashes text or a number into an id with ImGui's hash, seeding with the parent so that equal
 * names under different parents normally differ.
 */
#include "zandrel_vocrest_ui/memory.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace zandrel_vocrest_ui::toolkit {

Id text_key(std::string_view text) { return ImHashStr(text.data(), text.size(), 0); }

Id derive_key(Id parent, std::string_view text) { return ImHashStr(text.data(), text.size(), parent); }

Id derive_key(Id parent, std::uint64_t number) { return ImHashData(&number, sizeof number, parent); }

}  // namespace zandrel_vocrest_ui::toolkit
