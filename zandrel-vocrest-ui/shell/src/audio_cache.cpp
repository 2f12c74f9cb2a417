/*
 * Finds the analysis sidecars of a project's audio files, totals them for the Audio Cache page and
 * turns a click on the clear key into commands. Sources become sidecar paths first, those paths
 * are then measured on disk, and the page draws the totals. No file is deleted here: the page
 * hands the commands back to its caller, and the one thing it edits directly is the transfer flag
 * passed by reference. The disk is read afresh on each call, with nothing remembered between
 * frames.
 */
#include "zandrel_vocrest_ui/audio_cache.h"

#include <cstdio>
#include <string_view>
#include <system_error>

#include "zandrel_vocrest_model/sidecar.h"
#include "zandrel_vocrest_ui/widgets.h"

namespace zandrel_vocrest_ui::audio_cache {
namespace {

namespace fs = std::filesystem;
using zandrel_vocrest_json::Value;

// The size of an existing file (links followed); none when its metadata cannot be read.
std::optional<std::uint64_t> sidecar_size(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A missing sidecar and one whose status cannot be read both give none, so callers neither
    // count nor clear them.
    if (error || !fs::exists(status)) return std::nullopt;
    // A directory or other special file counts as present with 0 bytes, because a file size is
    // only well defined for a regular file.
    if (!fs::is_regular_file(status)) return 0;
    const std::uintmax_t size = fs::file_size(path, error);
    // The file can vanish between the status call and this one; that also ends as none rather than
    // as an error value taken for a size.
    return error ? std::nullopt : std::optional<std::uint64_t>(size);
}

constexpr std::string_view explanation =
    "Detection results are kept beside each audio file as <file>.zandrel-vocrest-analysis, so any project that "
    "opens the same audio finds them.";


}  // namespace

std::vector<CacheEntry> entries_for(std::span<const std::pair<std::uint32_t, std::string>> sources) {
    std::vector<CacheEntry> entries;
    entries.reserve(sources.size());
    for (const auto& [id, path] : sources) entries.push_back({zandrel_vocrest_model::sidecar_path(path), id});
    return entries;
}

CacheSummary summarize(std::span<const CacheEntry> entries) {
    CacheSummary summary;
    for (const CacheEntry& entry : entries) {
        const auto size = sidecar_size(entry.sidecar);
        if (!size) continue;
        ++summary.files;
        summary.bytes += *size;
        fs::path folder = entry.sidecar.parent_path();
        bool known = false;
        // A folder is listed once, in the order first met: sidecars in /a, /b and /a give /a, /b.
        for (const fs::path& listed : summary.folders) known = known || listed == folder;
        if (!known) summary.folders.push_back(std::move(folder));
    }
    return summary;
}

// Units step by 1024: 1023 stays "1023 bytes", 1536 gives "1.5 KiB" and 5242880 gives "5.0 MiB".
// GiB is the last unit, so larger sizes only show a larger number.
std::string format_bytes(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    double value = static_cast<double>(bytes) / 1024.0;
    const char* unit = "KiB";
    if (value >= 1024.0) {
        value /= 1024.0;
        unit = "MiB";
        if (value >= 1024.0) {
            value /= 1024.0;
            unit = "GiB";
        }
    }
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.1f %s", value, unit);
    return buffer;
}

// Checks the disk again for each entry, so a source without a sidecar queues nothing.
CommandQueue clear_commands(std::span<const CacheEntry> entries) {
    CommandQueue commands;
    for (const CacheEntry& entry : entries)
        if (sidecar_size(entry.sidecar))
            commands.push_back({"source.remove_assignment", Value::object({{"source", entry.source}})});
    return commands;
}

CommandQueue page(toolkit::Area& area, bool& detect_after_transfer, std::span<const CacheEntry> entries,
                  const style::Palette& palette) {
    const toolkit::Font body = style::text_style(style::TextStyle::body);
    if (widgets::tiny_toggle(area, "Detect audio after transfer", "Detect audio after transfer",
                             {.size = 16.0f, .on = detect_after_transfer}, palette)
            .clicked)
        detect_after_transfer = !detect_after_transfer;

    const toolkit::Rect rule = area.allocate({area.rect().width(), 1.0f});
    area.painter().line({rule.min.x, rule.centre().y}, {rule.max.x, rule.centre().y}, 1.0f, palette.border);

    widgets::wrapped_label(area, explanation, body, palette.text_muted);

    const CacheSummary summary = summarize(entries);
    widgets::label(area,
                   "Audio cache of the open project: " + std::to_string(summary.files) +
                       (summary.files == 1 ? " file, " : " files, ") + format_bytes(summary.bytes),
                   body, palette.text_muted);
    for (const fs::path& folder : summary.folders)
        widgets::label(area, "Folder: " + folder.string(), body, palette.text_muted);

    const bool enabled = area.enabled();
    // Combined with the old state so that an area already disabled stays disabled; the old state
    // is put back after the key, or widgets drawn later would inherit this one.
    area.set_enabled(enabled && summary.files > 0);
    const bool clicked =
        widgets::pill_key(area, "Clear Audio Cache", "Clear Audio Cache", {.height = 24.0f}, palette).clicked;
    area.set_enabled(enabled);
    return clicked && summary.files > 0 ? clear_commands(entries) : CommandQueue{};
}

}  // namespace zandrel_vocrest_ui::audio_cache
