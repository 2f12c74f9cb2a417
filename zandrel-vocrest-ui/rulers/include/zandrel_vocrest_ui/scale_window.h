// The Scale window: the library scales and the scale files by category, played, applied to the
// project with a choice of aspects, tonic and reference pitch, and the project scale saved as
// a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zandrel_vocrest_commands/scale_files.h"
#include "zandrel_vocrest_model/scale.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"
#include "zandrel_vocrest_ui/host.h"
#include "zandrel_vocrest_ui/window_requests.h"

namespace zandrel_vocrest_ui {

namespace scale_window {

struct Library {
    std::string name;
    friend bool operator==(const Library&, const Library&) = default;
};
struct File {
    std::filesystem::path path;
    friend bool operator==(const File&, const File&) = default;
};
using Preset = std::variant<Library, File>;

struct CurrentTuning {
    friend bool operator==(const CurrentTuning&, const CurrentTuning&) = default;
};
struct PresetPitch {
    friend bool operator==(const PresetPitch&, const PresetPitch&) = default;
};
struct Hz {
    double hz = 440.0;
    friend bool operator==(const Hz&, const Hz&) = default;
};
using PitchChoice = std::variant<CurrentTuning, PresetPitch, Hz>;

/// The preset's scale on the chosen tonic (else the project's); none when it cannot be read.
std::optional<zandrel_vocrest_model::Scale> preset_scale(const Preset& preset, std::optional<std::uint8_t> chosen_tonic,
                                                         std::uint8_t project_tonic);
/// (degree index, Hz) of one period from the tonic in octave 4.
std::vector<std::pair<std::size_t, double>> degree_frequencies(const zandrel_vocrest_model::Scale& scale, double reference);

}  // namespace scale_window

struct ScaleWindow {
    std::optional<scale_window::Preset> selected_preset;
    scale_window::PitchChoice pitch_choice = scale_window::CurrentTuning{};
    std::string shown_category = "Current";
    std::string scales_folder;
    std::vector<zandrel_vocrest_commands::cmd_scale::ScaleEntry> scale_files;
    std::string scala_folder;
    std::vector<zandrel_vocrest_commands::cmd_scale::ScaleEntry> scala_files;
    std::string save_name;
    std::string save_category = "My Scales";
    std::string save_comment;
    std::optional<std::uint8_t> chosen_tonic;
    bool open = false;
    bool apply_mode = true;
    bool apply_tuning = true;
    bool apply_stretch = true;
    bool relevant_tonic = true;
    bool relevant_mode = true;
    bool relevant_tuning = true;
    bool relevant_pitch = false;
    bool relevant_stretch = true;
    bool refresh_pending = false;

    /// Reads both file lists again.
    void refresh();
    /// "Current", the library's categories, then the file categories.
    std::vector<std::string> categories() const;
    std::optional<QueuedCommand> apply_command() const;
    /// The "Save Scale As" command; none while the folder or name is empty, or the name or
    /// category would leave the scales folder.
    std::optional<QueuedCommand> save_command() const;
    /// Draws the window while open; "Stretch Tuning..." asks `windows` for the Stretch Tuning window.
    void show(toolkit::Area& area, const Session& session, Host& host, WindowRequests& windows, CommandQueue& queue);
};

}  // namespace zandrel_vocrest_ui
