// Fuzz target: loading a project container from untrusted bytes. The bytes are tried as a
// whole container and, so that the fuzzer reaches the document reader past the ZIP checksums,
// as the "project.json" entry of a container made around them.
#include <cstdint>

#include "zandrel_vocrest_model/project_container.h"
#include "zandrel_vocrest_model/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zandrel_vocrest_model;
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto document = load_project(bytes)) {
        // A project that opens saves again.
        auto saved = save_project(*document);
        (void)saved;
    }
    zip::ZipWriter writer;
    if (!writer.add("project.json", std::vector<std::uint8_t>(bytes.begin(), bytes.end()))) return 0;
    if (auto wrapped = writer.finish()) {
        if (auto document = load_project(*wrapped)) {
            auto saved = save_project(*document);
            (void)saved;
        }
    }
    return 0;
}
