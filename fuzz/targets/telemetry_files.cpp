// Fuzz target: the files the usage-statistics service finds in its folder, on untrusted
// bytes: a left-over spool file (its lines filtered as a send would filter them), "id.txt",
// and the crash files "breadcrumb.txt" and "crashed.txt". A client id that is read is one
// that could have been written.
#include <cstdint>

#include "scratch_file.h"
#include "zandrel_vocrest_telemetry/breadcrumb.h"
#include "zandrel_vocrest_telemetry/contract.h"
#include "zandrel_vocrest_telemetry/options.h"
#include "zandrel_vocrest_telemetry/sender.h"

using namespace zandrel_vocrest_telemetry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& folder = zandrel_vocrest_fuzz::scratch();
    folder.clear();
    const std::span<const std::uint8_t> bytes(data, size);

    const std::vector<std::string> lines = sender::read_lines(folder.put("spool-1.jsonl", bytes));
    for (const std::string& line : lines) (void)contract::timestamp_of(line);
    (void)sender::still_wanted(lines, contract::now_micros());

    folder.put("id.txt", bytes);
    if (auto id = options::stored_client_id(folder.path())) {
        if (id->size() < 16) __builtin_trap();
        if (options::client_id_in(folder.path()) != *id) __builtin_trap();
    }
    (void)options::install_age(folder.path() / "id.txt", std::chrono::system_clock::now());

    folder.put("breadcrumb.txt", bytes);
    (void)breadcrumb::read_breadcrumb(folder.path());
    folder.put("crashed.txt", bytes);
    (void)breadcrumb::take_crash(folder.path());
    return 0;
}
