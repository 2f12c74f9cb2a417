// The per-user preferences every front end shares: the record of 22 keys (the current
// shortcut set is one of them), its JSON file and where that lives, and the three commands that
// carry preferences into a session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zandrel_vocrest_commands/queued_command.h"
#include "zandrel_vocrest_commands/shortcut_set.h"
#include "zandrel_vocrest_json/record_fields.h"
#include "zandrel_vocrest_math/result.h"

namespace zandrel_vocrest_commands::prefs {

/// The largest preferences file that is read; a bigger one is refused unread.
inline constexpr std::uint64_t preferences_file_limit = std::uint64_t{4} << 20;

/// How many unreadable preferences files a save over one keeps beside it ("{name}.bad",
/// "{name}.bad.1", ...), newest first.
inline constexpr std::size_t unreadable_generations = 4;

struct LoadedPreferences;

/// The per-user settings. Plain data; nothing is validated or clamped when read, only where a
/// value is applied. A default-built record holds the defaults.
struct Preferences {
    std::string language = "english";
    std::string pitch_labels = "english";
    std::string chord_spelling = "symbols";
    float contrast = 50.0f;
    double default_tuning_hz = 440.0;
    std::uint64_t undo_levels = 25;
    bool show_tooltips = true;
    bool detect_after_transfer = false;
    std::string audio_host;
    std::string audio_device;
    std::string input_device;
    std::uint32_t sample_rate = 48000;
    std::uint32_t buffer_size = 512;
    bool ignore_buffer_underruns = false;
    std::string recording_format = "wav";
    bool check_updates_at_launch = false;
    bool send_usage_statistics = true;
    ShortcutSet shortcuts = ShortcutSet::make_default();
    std::vector<std::string> recent_files;
    std::uint64_t recent_files_max = 10;
    std::string external_scales_folder;
    std::string theme = "dark";

    /// Where the file lives: `user_paths::preferences_path()`.
    static std::filesystem::path path();
    /// The record in the file, and why it could not be used. A missing file gives the
    /// defaults and no problem. A file that is there but is not a regular file (a symbolic link
    /// included), is too large, cannot be read or is not a valid record gives the defaults with
    /// `send_usage_statistics` off (consent fails closed) and the problem, naming the file.
    static LoadedPreferences read(const std::filesystem::path& path);
    /// `read(path)`'s record.
    static Preferences load(const std::filesystem::path& path);
    /// Writes the record as the file's whole content, creating missing folders. The file is
    /// replaced only once the new text is completely written, so a failed or interrupted save
    /// leaves the previous file as it was.
    /// A symbolic link at the path is replaced by the file, never written through.
    zandrel_vocrest_math::Result<void> save(const std::filesystem::path& path) const;
    /// `save` over a file that could not be read: that file is first kept beside it as
    /// "{name}.bad", the one kept there before moving to "{name}.bad.1", and so on up to
    /// `unreadable_generations` files; the oldest beyond them is dropped.
    zandrel_vocrest_math::Result<void> save_over_unreadable(const std::filesystem::path& path) const;
    /// Writes only `theme` into the file: the defaults with the theme when the file is missing.
    /// A file that exists but cannot be read or parsed is never overwritten: that is an error.
    static zandrel_vocrest_math::Result<void> store_theme(const std::filesystem::path& path, std::string_view theme);
    /// The record's JSON text, pretty-printed.
    std::string to_text() const;

    /// The three commands that carry the preferences into a session, in order.
    CommandQueue apply() const;

    friend bool operator==(const Preferences&, const Preferences&) = default;
};

/// The lowest and highest value of a number of the record.
struct Bounds {
    double minimum = 0.0;
    double maximum = 0.0;
};

/// The range the record's description gives the number `key` ("default_tuning_hz",
/// "undo_levels", "contrast"): the commands that carry it into a session take the same range,
/// and the Preferences window's controls offer it. {0, 0} for a key without one.
Bounds range_of(std::string_view key);

/// What `Preferences::read` found.
struct LoadedPreferences {
    Preferences prefs;
    /// "{path}: {why}" when the file is there but could not be used.
    std::optional<std::string> problem;
};

}  // namespace zandrel_vocrest_commands::prefs

template <>
struct zandrel_vocrest_json::Record<zandrel_vocrest_commands::prefs::Preferences> {
    using T = zandrel_vocrest_commands::prefs::Preferences;
    static constexpr std::string_view name = "Preferences";
    static constexpr Strictness strictness = Strictness::skip_unknown;
    // Kept and shown in the Preferences window, but read by nothing yet: the editor has one
    // language, one chord spelling, one contrast and always shows tooltips; transfers are not
    // detected when recorded; recordings are WAV files; underruns are never reported.
    static constexpr std::string_view kept_unread =
        "stored and shown in the Preferences window; nothing reads it yet";
    static constexpr auto fields = field_list(
        field("language", &T::language).describe(kept_unread), field("pitch_labels", &T::pitch_labels),
        field("chord_spelling", &T::chord_spelling).describe(kept_unread),
        field("contrast", &T::contrast).held_range(0, 100).describe(kept_unread),
        // The ranges of `scale.set_default_reference_pitch` and `options.set_undo_levels`.
        field("default_tuning_hz", &T::default_tuning_hz).held_range(380, 500),
        field("undo_levels", &T::undo_levels).held_range(1, 100),
        field("show_tooltips", &T::show_tooltips).describe(kept_unread),
        field("detect_after_transfer", &T::detect_after_transfer).describe(kept_unread),
        field("audio_host", &T::audio_host), field("audio_device", &T::audio_device),
        field("input_device", &T::input_device), field("sample_rate", &T::sample_rate),
        field("buffer_size", &T::buffer_size),
        field("ignore_buffer_underruns", &T::ignore_buffer_underruns).describe(kept_unread),
        field("recording_format", &T::recording_format).describe(kept_unread),
        field("check_updates_at_launch", &T::check_updates_at_launch),
        field("send_usage_statistics", &T::send_usage_statistics), field("shortcuts", &T::shortcuts),
        field("recent_files", &T::recent_files), field("recent_files_max", &T::recent_files_max),
        field("external_scales_folder", &T::external_scales_folder), field("theme", &T::theme));
};
