// Fuzz target: the reply of the release address on untrusted bytes, and the version text it
// names compared with this build's.
#include <cstdint>

#include "scratch_file.h"
#include "zandrel_vocrest_ui/updates.h"

using namespace zandrel_vocrest_ui::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = zandrel_vocrest_fuzz::as_text(data, size);
    if (auto found = parse_release(text)) {
        (void)is_newer(found->version, "0.6.3");
        (void)message(UpdateStatus{*found}, "0.6.3");
    } else {
        (void)message(UpdateStatus{Failed{found.error().message}}, "0.6.3");
    }
    // The bytes as a version text themselves: never newer than itself.
    if (is_newer(text, text)) __builtin_trap();
    (void)version_parts(text);
    return 0;
}
