// Fuzz target: a batch recipe file on untrusted bytes, run as `zandrel-vocrest batch` runs it
// on a new session without a project. Recipes are kept to the commands that edit the session
// in memory: one naming a project, asking for a save, or holding a command that reads or
// writes files, plays, records or analyses audio is not run, so the fuzzer never reaches the
// file system or the network.
#include <array>
#include <cstdint>
#include <sstream>

#include "scratch_file.h"
#include "zandrel_vocrest_cli/workflows.h"
#include "zandrel_vocrest_json/reader.h"

using namespace zandrel_vocrest;

namespace {

bool in_memory_command(std::string_view name) {
    static constexpr std::array families = {"note.", "selection.", "edit.", "view.", "chords.", "keys.",
                                            "scale.", "track.", "sound_editor.", "tempo.", "macro.", "assign."};
    static constexpr std::array reaching_out = {"load", "save", "import", "export", "file", "list", "library",
                                                "read", "detect", "relink", "play", "record"};
    bool known = false;
    for (std::string_view family : families) known = known || name.starts_with(family);
    for (std::string_view word : reaching_out)
        if (name.find(word) != std::string_view::npos) return false;
    return known;
}

// Every member named "command" at any depth names such a command (or is no text at all).
bool only_in_memory(const Value& value) {
    if (const auto* members = value.if_object()) {
        for (const auto& member : *members) {
            if (member.key == "command" && member.value.is_string() && !in_memory_command(member.value.as_string()))
                return false;
            if (!only_in_memory(member.value)) return false;
        }
    } else if (value.is_array()) {
        for (const Value& item : value.as_array())
            if (!only_in_memory(item)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto recipe = zandrel_vocrest_json::parse(zandrel_vocrest_fuzz::as_text(data, size));
    if (recipe) {
        if (const auto* members = recipe->if_object(); members && (members->find("project") || members->find("save")))
            return 0;
        if (!only_in_memory(*recipe)) return 0;
    }
    Opts opts;
    opts.words = {"batch", zandrel_vocrest_fuzz::scratch().put("recipe.json", std::span(data, size)).string()};
    std::ostringstream out, err;
    (void)batch(Console{out, err}, std::move(opts));
    return 0;
}
