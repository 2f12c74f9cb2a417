// Fuzz target: loading an analysis sidecar from untrusted bytes, as a whole file and as the
// "sidecar.json" entry of a sidecar made around them.
#include <cstdint>

#include "zandrel_vocrest_model/sidecar.h"
#include "zandrel_vocrest_model/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zandrel_vocrest_model;
    const std::span<const std::uint8_t> bytes(data, size);
    auto contents = load_sidecar(bytes);
    (void)contents;
    zip::ZipWriter writer;
    if (!writer.add("sidecar.json", std::vector<std::uint8_t>(bytes.begin(), bytes.end()))) return 0;
    if (auto wrapped = writer.finish()) {
        auto inner = load_sidecar(*wrapped);
        (void)inner;
    }
    return 0;
}
