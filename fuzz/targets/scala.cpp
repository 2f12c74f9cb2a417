// Fuzz target: Scala scale (".scl") and keyboard-mapping (".kbm") texts, and the program's own
// scale files, on untrusted bytes. A scale that reads writes again and reads back with as many
// degrees; so does a mapping.
#include <cstdint>

#include "scratch_file.h"
#include "zandrel_vocrest_commands/scale_files.h"
#include "zandrel_vocrest_model/scala.h"

using namespace zandrel_vocrest_model;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zandrel_vocrest_fuzz::as_text(data, size);
    const std::uint8_t tonic = size == 0 ? 0 : static_cast<std::uint8_t>(data[0] % 12);
    if (auto parsed = scale::parse_scl(text, tonic)) {
        auto again = scale::parse_scl(scale::write_scl(*parsed), tonic);
        if (!again || again->steps.size() != parsed->steps.size()) __builtin_trap();
    }
    if (auto mapping = scale::parse_kbm(text)) {
        auto again = scale::parse_kbm(scale::write_kbm(*mapping));
        if (!again || again->mapping.size() != mapping->mapping.size()) __builtin_trap();
    }
    namespace files = zandrel_vocrest_commands::cmd_scale;
    const auto& folder = zandrel_vocrest_fuzz::scratch();
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto own = files::read_scale_file(folder.put("scale.mts", bytes))) {
        if (auto written = files::scale_file_text(*own)) {
            auto again = files::read_scale_file(folder.put("again.mts", std::span(
                reinterpret_cast<const std::uint8_t*>(written->data()), written->size())));
            if (!again) __builtin_trap();
        }
    }
    (void)files::read_any_scale_file(folder.put("scale.SCL", bytes), tonic);
    return 0;
}
