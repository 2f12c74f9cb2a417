// The sound pane: the sound settings of one source (emphasis, dynamics, gain, bypass, formant
// shift, the bars of four spectrum areas, the harmonic macros, three synth envelopes and the
// randomisation). Every edit is a `sound_editor` command on the frame's queue. The bar view
// draws the source's mean spectrum, measured on one side thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zandrel_vocrest_commands/session.h"
#include "zandrel_vocrest_math/side_thread.h"
#include "zandrel_vocrest_model/sound.h"
#include "zandrel_vocrest_render/sound_spectra.h"
#include "zandrel_vocrest_ui/area.h"
#include "zandrel_vocrest_ui/command_queue.h"

namespace zandrel_vocrest_ui::sound_pane {

using toolkit::Vec2;
using zandrel_vocrest_commands::Session;
using zandrel_vocrest_render::sound::SourceSpectra;
using SharedSpectra = std::shared_ptr<const SourceSpectra>;

/// The bar view's layout and drag constants.
struct BarsConfig {
    float min_db = -40.0f;
    float max_db = 12.0f;
    float bars_height = 120.0f;
    float formant_strip_height = 16.0f;
    float alt_drag_factor = 0.1f;
    float formant_cents_per_px = 2.0f;
    float formant_full_cents = 1200.0f;
    float bar_max_db = 24.0f;
    float zone_height = 12.0f;
    float zone_db_per_unit = 12.0f;
};

/// The mapping of one frame of the bar view.
struct Geom {
    std::size_t count = 64;
    float min_db = -40.0f, max_db = 12.0f;
    float left = 0.0f, bar_width = 1.0f;
    float top = 0.0f, bottom = 0.0f;
    float px_per_db = 1.0f;
    float zero_y = 0.0f;

    static Geom of(toolkit::Rect bars, std::size_t count, const BarsConfig& config);
    float y_of(float db) const;
    float db_at(float y) const;
    std::size_t index_at(float x) const;
};

/// What a measurement reads: the source's audio, analysis frames, notes and the settings.
struct MeasureInputs {
    zandrel_vocrest_model::SharedAudioBuffer audio;
    zandrel_vocrest_model::SharedAnalysis analysis;
    std::vector<zandrel_vocrest_model::Note> notes;
    zandrel_vocrest_render::sound::SoundConfig config;
};
using Measure = std::function<SourceSpectra(const MeasureInputs&)>;

/// Where a measuring thread leaves its result; shared by the thread and the pane.
struct SpectraCell {
    std::mutex mutex;
    SharedSpectra result;
    bool done = false;
};

/// How a measuring thread asks for a new frame: it holds this weakly, and the pane clears it
/// when it goes, so a thread that outlives the pane never reaches the GUI.
class Waker {
public:
    void set(std::function<void()> wake) {
        std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
    }
    bool empty() {
        std::lock_guard lock(mutex_);
        return !wake_;
    }
    void operator()() {
        std::lock_guard lock(mutex_);
        if (wake_) wake_();
    }

private:
    std::mutex mutex_;
    std::function<void()> wake_;
};

/// A measurement on its side thread.
struct Measurement {
    std::uint64_t key = 0;
    std::uint32_t source = 0;
    std::shared_ptr<SpectraCell> cell;
    std::optional<zandrel_vocrest_math::SideThread<bool>> thread;
};

/// The last delivered measurement.
struct CachedSpectra {
    SharedSpectra spectra;
    std::uint64_t key = 0;
    std::uint32_t source = 0;
};

/// The pane's state, kept by the editor for the life of its window.
struct SoundPane {
    /// 0 Lo, 1 Harmonics, 2 Hi, 3 EQ, 4 Synth.
    std::uint8_t tab = 1;
    BarsConfig config;
    std::vector<std::size_t> marked;
    std::uint32_t marked_source = 0;
    std::uint8_t marked_area = 5;
    std::optional<Vec2> bar_drag;
    std::optional<Vec2> zone_drag;
    struct FormantDrag {
        std::size_t band = 0;
        float start_cents = 0.0f;
        float press_x = 0.0f;
    };
    std::optional<FormantDrag> formant_drag;
    /// The widths the groups of the top row and of the tab row took in the last frame: a group
    /// that would reach past the pane's right edge starts a new line.
    std::vector<float> top_row_widths, tab_row_widths;
    /// The bars' last press was a double click: its release is no plain click.
    bool double_press = false;
    /// The measurement running; at most one runs at a time.
    std::optional<Measurement> running;
    /// The (key, source) wanted while another measurement still ran; started when it ends.
    std::optional<std::pair<std::uint64_t, std::uint32_t>> pending;
    std::optional<CachedSpectra> cached;
    /// How a source is measured (`source_spectra`; tests put a slower one in).
    Measure measure;
    /// Lives as long as the pane: the measuring threads hold it weakly to ask for a frame.
    std::shared_ptr<Waker> waker = std::make_shared<Waker>();

    SoundPane();
    ~SoundPane();
    SoundPane(SoundPane&&) noexcept = default;
    SoundPane& operator=(SoundPane&&) = delete;
};

/// Draws the pane into `area` and queues its commands.
void show(SoundPane& pane, toolkit::Area& area, const Session& session, CommandQueue& queue);
/// The source the pane edits: that of the first selected note, else the first source.
std::optional<std::uint32_t> current_source(const zandrel_vocrest_model::Document& document);

// ---- the bar view ----

/// The bar view of one area (0 lo, 1 harmonics, 2 hi, 3 eq).
void show_bars(toolkit::Area& area, SoundPane& pane, const Session& session, std::uint32_t source, std::uint8_t bar_area,
               CommandQueue& queue);
/// The commands of a finished drag over the bars.
CommandQueue drag_commands(std::uint32_t source, const zandrel_vocrest_model::SoundEditorSettings& settings,
                           std::uint8_t bar_area, const Geom& geom, bool alt, Vec2 press, Vec2 release,
                           const BarsConfig& config);
QueuedCommand formant_command(std::uint32_t source, std::size_t band, float cents);
/// The mean spectrum as a polyline over the bars, relative to its largest finite value.
std::vector<Vec2> mean_line(std::span<const float> values, std::size_t first, const Geom& geom);
/// The bars an octave apart from `index`.
std::vector<std::size_t> octave_bars(std::size_t index, std::uint8_t bar_area, std::size_t count);
/// The area's name as the commands take it.
const char* area_name(std::uint8_t bar_area);

/// The key of a source's measurement: its note spans and decoded audio length.
std::uint64_t spectra_key(const Session& session, std::uint32_t source);
/// The source's measured spectra to draw in this frame, or none yet; never waits.
SharedSpectra mean_spectra(toolkit::Ui& ui, SoundPane& pane, const Session& session, std::uint32_t source);
/// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::span<const std::uint8_t> bytes);

}  // namespace zandrel_vocrest_ui::sound_pane
