// The Audio Cache page of the Preferences window: the analysis sidecars of the open project's
// sources, how many exist, how much space they take and in which folders, and the commands that
// delete them (`source.remove_assignment`, one per source; the page itself deletes nothing).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/style.h"

namespace zandrel_vocrest_ui::audio_cache {

/// One source of the open document and the sidecar beside its audio file.
struct CacheEntry {
    std::filesystem::path sidecar;
    std::uint32_t source = 0;
};

/// What the existing sidecars of a list of entries add up to.
struct CacheSummary {
    std::vector<std::filesystem::path> folders;   // each once, in the order first met
    std::size_t files = 0;
    std::uint64_t bytes = 0;
};

/// One entry per (source id, audio path), in the same order. Looks at no file.
std::vector<CacheEntry> entries_for(std::span<const std::pair<std::uint32_t, std::string>> sources);

/// Counts the sidecars that exist (following links); one that cannot be read is absent.
CacheSummary summarize(std::span<const CacheEntry> entries);

/// "0 bytes" to "1023 bytes", then KiB, MiB and GiB with one decimal ("1.5 MiB"); the unit is
/// chosen before rounding, so 1048575 bytes are "1024.0 KiB".
std::string format_bytes(std::uint64_t bytes);

/// `source.remove_assignment` for each entry whose sidecar exists, in order.
CommandQueue clear_commands(std::span<const CacheEntry> entries);

/// Draws the page top to bottom: the "Detect audio after transfer" checkbox, the summary, one
/// line per folder and "Clear Audio Cache". The commands to queue: `clear_commands` in the
/// frame the button was clicked, else none.
CommandQueue page(toolkit::Area& area, bool& detect_after_transfer, std::span<const CacheEntry> entries,
                  const style::Palette& palette);

}  // namespace zandrel_vocrest_ui::audio_cache
