#include "zandrel_vocrest_commands/preferences.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <span>
#include <string>
#include <system_error>

#include "zandrel_vocrest_commands/user_paths.h"
#include "zandrel_vocrest_json/record.h"
#include "zandrel_vocrest_math/user_file.h"
#include "zandrel_vocrest_model/atomic_write.h"

namespace zandrel_vocrest_commands::prefs {
namespace fs = std::filesystem;
using zandrel_vocrest_json::Value;
using zandrel_vocrest_math::Result;

namespace {

enum class ReadOutcome { missing, unreadable, invalid, ok };

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::missing;
    Preferences prefs;
    std::string error;   // "{path}: {why}"
};

// Our own state file: a symbolic link or any other file that is not a regular one is refused
// unread, and so is a file above the limit.
ReadResult read_file(const fs::path& path) {
    ReadResult out;
    auto bytes = zandrel_vocrest_math::user_file::read_small(path, preferences_file_limit,
                                                              zandrel_vocrest_math::user_file::Links::refuse);
    if (!bytes) {
        if (bytes.error().kind == zandrel_vocrest_math::user_file::FileErrorKind::missing) return out;
        out.outcome = ReadOutcome::unreadable;
        out.error = bytes.error().text();
        return out;
    }
    // An empty file is invalid JSON, like any other text that is not a record.
    auto parsed = zandrel_vocrest_json::read<Preferences>(*bytes);
    if (!parsed) {
        out.outcome = ReadOutcome::invalid;
        out.error = path.string() + ": " + parsed.error().text();
        return out;
    }
    out.outcome = ReadOutcome::ok;
    out.prefs = std::move(*parsed);
    out.prefs.shortcuts.keep_known_actions();
    return out;
}

}  // namespace

fs::path Preferences::path() { return user_paths::preferences_path(); }

LoadedPreferences Preferences::read(const fs::path& path) {
    ReadResult read = read_file(path);
    LoadedPreferences out;
    if (read.outcome == ReadOutcome::ok) out.prefs = std::move(read.prefs);
    if (read.outcome == ReadOutcome::unreadable || read.outcome == ReadOutcome::invalid) {
        // Consent fails closed: what the user chose cannot be known.
        out.prefs.send_usage_statistics = false;
        out.problem = std::move(read.error);
    }
    return out;
}

Preferences Preferences::load(const fs::path& path) { return read(path).prefs; }

std::string Preferences::to_text() const {
    return zandrel_vocrest_json::write_record(*this, zandrel_vocrest_json::Style::pretty);
}

Result<void> Preferences::save(const fs::path& path) const {
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
        if (ec) return zandrel_vocrest_math::fail(ec.message());
    }
    const std::string text = to_text();
    // A link at the path is replaced by the file, never written through.
    return zandrel_vocrest_model::atomic_write::write_file(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        zandrel_vocrest_model::atomic_write::Links::replace);
}

Result<void> Preferences::save_over_unreadable(const fs::path& path) const {
    // The generations move up one place ("{name}.bad" to "{name}.bad.1" and so on); the oldest
    // beyond the last place is dropped.
    const auto generation = [&](std::size_t n) {
        fs::path kept = path;
        kept += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
        return kept;
    };
    for (std::size_t n = unreadable_generations - 1; n > 0; --n) {
        const fs::path from = generation(n - 1);
        if (::rename(from.c_str(), generation(n).c_str()) != 0 && errno != ENOENT)
            return zandrel_vocrest_math::fail(from.string() + ": " + std::generic_category().message(errno));
    }
    if (::rename(path.c_str(), generation(0).c_str()) != 0 && errno != ENOENT)
        return zandrel_vocrest_math::fail(path.string() + ": " + std::generic_category().message(errno));
    return save(path);
}

Result<void> Preferences::store_theme(const fs::path& path, std::string_view theme) {
    ReadResult read = read_file(path);
    if (read.outcome == ReadOutcome::unreadable || read.outcome == ReadOutcome::invalid)
        return zandrel_vocrest_math::fail("not replacing a file that is not a preferences file: " + read.error);
    read.prefs.theme = std::string(theme);
    return read.prefs.save(path);
}

Bounds range_of(std::string_view key) {
    Bounds found;
    zandrel_vocrest_json::apply_fields(
        [&](const auto&... f) {
            ((f.key == key && f.flags.has_range() ? (void)(found = Bounds{f.flags.minimum, f.flags.maximum}) : (void)0), ...);
        },
        zandrel_vocrest_json::Record<Preferences>::fields);
    return found;
}

CommandQueue Preferences::apply() const {
    // The values carried into the session lie within the commands' ranges, the record's own.
    Preferences held = *this;
    if (!(held.default_tuning_hz == held.default_tuning_hz)) held.default_tuning_hz = 440.0;   // NaN: the default
    std::vector<std::string> outside;
    zandrel_vocrest_json::hold_ranges(held, "", outside);
    const std::uint64_t levels = held.undo_levels;
    const double hz = held.default_tuning_hz;
    CommandQueue out;
    out.push_back({"view.set_option", Value::object({{"name", "pitch_names"}, {"value", pitch_labels}})});
    out.push_back({"options.set_undo_levels", Value::object({{"levels", Value(levels)}})});
    out.push_back({"scale.set_default_reference_pitch", Value::object({{"hz", Value(hz)}})});
    return out;
}

}  // namespace zandrel_vocrest_commands::prefs
