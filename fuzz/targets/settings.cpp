// Fuzz target: a settings file on untrusted bytes, read as the program reads one and merged
// over the defaults of each rule set as a layer.
#include <cstdint>

#include "scratch_file.h"
#include "zandrel_vocrest_commands/tuning_settings.h"

using namespace zandrel_vocrest_commands::tuning_settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto layer = read_layer(zandrel_vocrest_fuzz::scratch().put("settings.json", std::span(data, size)));
    if (!layer) return 0;
    const Value layers[] = {std::move(*layer)};
    for (std::uint32_t rules : {6u, 7u}) {
        auto settings = Settings::effective(rules, layers);
        if (settings) (void)settings->hash();
    }
    return 0;
}
